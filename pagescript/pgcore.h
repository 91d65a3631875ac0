// The core functions every engine registers at creation: the statements the
// parser builds (SCRIPT, BEGIN, IF, WHILE, REPEAT, FOR, SET, SEND), the
// operators, and the built-ins for outputs, arrays, plugins and control
// flow.
#pragma once

namespace pgs {

class TPageScript;

// The number of core functions and their registration.
inline constexpr int kCoreFunctionCount = 49;
void RegisterCoreFunctions(TPageScript& engine);

}  // namespace pgs
