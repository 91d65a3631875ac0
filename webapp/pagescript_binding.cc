/*
 * Adapts the page engine and its web library to the producer's interfaces. Execute turns the
 * engine's forward exception into a result, and Messages copies each message along with its place.
 */
#include "webapp/pagescript_binding.h"

#include <limits>

#include "pagescript/pgcomp.h"
#include "pagescript/pgerrors.h"

namespace webapp {

TRunResult TPageScriptEngine::Execute() {
  try {
    // A false return from the engine means the run ended with messages; only EForward supplies a
    // forward target.
    return {script_.Execute() ? TRunResult::kDone : TRunResult::kErrors, ""};
  } catch (const pgs::EForward& forward) {
    return {TRunResult::kForward, forward.FileName()};
  }
}

std::vector<TPageMessage> TPageScriptEngine::Messages() const {
  std::vector<TPageMessage> messages;
  for (int i = 0; i < script_.Msgs.Count(); ++i) {
    const pgs::TMsg& msg = script_.Msgs.Msgs(i);
    TPageMessage message{msg.AsInfo(), false, ""};
    // Only script messages carry a position; any other message stays unpositioned, with an empty
    // source line.
    if (const auto* placed = dynamic_cast<const pgs::TScriptMsg*>(&msg)) {
      message.Positioned = true;
      message.SourceLine = script_.Msgs.GetSourceLine(placed->Position());
      message.Line = placed->Position().Line;
    }
    messages.push_back(std::move(message));
  }
  return messages;
}

TReleaseCounts TPageScriptEngine::ReleaseScriptVariables() {
  TReleaseCounts counts;
  const std::vector<pgs::TDataItem*> items = script_.Variables();
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    auto* variable = dynamic_cast<pgs::TVariable*>(*it);
    // Host globals and items that are not variables stay on the list.
    if (variable == nullptr || variable->HostGlobal) continue;
    if (variable->value.kind() == pgs::Value::kArray) {
      ++counts.arrays_found;
      variable->value.Clear();
      ++counts.arrays_released;
    }
    variable->Reset();
    script_.RemoveVariable(variable);
  }
  return counts;
}

void TIsapiLibSession::SetPageLength(int64_t length) {
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // Longer lengths are clamped: 3,000,000,000 becomes 2,147,483,647.
  lib_.PageLength = static_cast<int32_t>(length > kMax ? kMax : length);
}

}  // namespace webapp
