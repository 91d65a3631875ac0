/*
 * Provides the component's default output and its unit "StdOut". TStringAdapter makes each run's
 * result a TStringResult, and Print and PrintLn append text to that result. The constructor
 * installs its own adapter through SetAdapter. SetAdapter keeps one adapter unit listed in the
 * configuration at a time: either a TcsAdapter or the component itself. Watchers are told when the
 * component is destroyed.
 */
#include "calcscript/cscalcscript.h"

#include <algorithm>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/heap.h"

namespace cs {

namespace {

// The component's own adapter: every run writes into a string.
class TStringAdapter : public IAdapter {
 public:
  std::unique_ptr<TResult> CreateResult() override { return std::make_unique<TStringResult>(); }
  std::string Transform(std::string text, TMsgs&) override { return text; }
};

// Print(v) and PrintLn(v): v as text, appended to the running program's
// output.
template <bool kNewLine>
class TPrintFunction : public TInternalFunction {
 public:
  void Execute() override {
    TProgram& program = *Info().Caller;
    // When another adapter's result type is in use, Print writes nothing.
    auto* output = dynamic_cast<TStringResult*>(program.GetResult());
    if (output == nullptr) return;
    std::string text = rtl::VarToStr(Info().Value("v"));
    if (kNewLine) text += "\r\n";
    const size_t limit = program.Root->Limits.MaxStringSize;
    // The check uses subtraction so no sum can overflow: with limit 10, 7 characters held and 4 to
    // add, 7 > 6 throws.
    if (text.size() > limit || output->Text.size() > limit - text.size()) throw rtl::EOutOfMemory("Out of memory");
    output->AddString(text);
  }
};

}  // namespace

TCalcScript::TCalcScript() : own_adapter_(std::make_shared<TStringAdapter>()) {
  rtl::KeepHeapForScripts();
  // Lists this component as "StdOut" with own_adapter_, which has to be created before this call.
  SetAdapter(nullptr);
}

TCalcScript::~TCalcScript() {
  // A unit may stop watching while it is told.
  const std::vector<IScriptUnit*> watchers = watchers_;
  for (IScriptUnit* unit : watchers) unit->ScriptDestroyed(*this);
}

void TCalcScript::Watch(IScriptUnit* unit) {
  // Each unit is listed once, so each is told once.
  if (std::find(watchers_.begin(), watchers_.end(), unit) == watchers_.end()) watchers_.push_back(unit);
}

void TCalcScript::Unwatch(IScriptUnit* unit) { std::erase(watchers_, unit); }

std::unique_ptr<TProgram> TCalcScript::Compile(std::string_view text) { return compiler_.CompileText(text, config_); }

void TCalcScript::AddUnit(IScriptUnit* unit) {
  RemoveUnit(unit);
  if (unit != nullptr) config_.Units.push_back({unit->GetUnitName(), unit});
}

bool TCalcScript::RemoveUnit(IScriptUnit* unit) {
  auto it = std::find_if(config_.Units.begin(), config_.Units.end(), [unit](const TUnitEntry& e) { return e.Unit == unit; });
  if (it == config_.Units.end()) return false;
  config_.Units.erase(it);
  return true;
}

void TCalcScript::SetAdapter(TcsAdapter* adapter) {
  // Takes out whichever unit the present adapter brought, the adapter itself or "StdOut", so only
  // one of them stays listed.
  RemoveUnit(adapter_ != nullptr ? static_cast<IScriptUnit*>(adapter_) : this);
  if (adapter != nullptr) {
    config_.Adapter = adapter->GetAdapter();
    AddUnit(adapter);
  } else {
    config_.Adapter = own_adapter_;
    AddUnit(this);
  }
  adapter_ = adapter;
}

void TCalcScript::AdapterRemoved(TcsAdapter* adapter) {
  // Removing an adapter other than the present one changes nothing.
  if (adapter != nullptr && adapter == adapter_) SetAdapter(nullptr);
}

std::unique_ptr<TSymbolTable> TCalcScript::GetUnitTable(TSymbolTable& system_table, TSymbolTable&) {
  auto table = std::make_unique<TSymbolTable>(&system_table);
  TInternalFunction::Create<TPrintFunction<false>>(*table, "Print", {"v", "Variant"}, "");
  TInternalFunction::Create<TPrintFunction<true>>(*table, "PrintLn", {"v", "Variant"}, "");
  return table;
}

}  // namespace cs
