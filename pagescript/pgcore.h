// The core functions every engine registers at creation: the statements the
// parser builds (SCRIPT, BEGIN, IF, WHILE, REPEAT, FOR, SET, SEND), the
// operators, and the built-ins for outputs, arrays, plugins and control
// flow.
#pragma once

#include <string>
#include <string_view>

#include "pagescript/pgscript.h"

namespace pgs {

// The number of core functions and their registration.
inline constexpr int kCoreFunctionCount = 49;
void RegisterCoreFunctions(TPageScript& engine);

// Whether a call is of the core IF or SEND.
bool IsIfCall(const TFuncExpr& call);
bool IsSendCall(const TFuncExpr& call);

// Appends text to an output as SEND does, within the string size limit and
// the memory budget.
inline void AppendText(TPageScript& engine, std::string& out, std::string_view text) {
  engine.CheckStringSize(out.size() + text.size());
  engine.ChargeMemory(text.size());
  out.append(text);
}

}  // namespace pgs
