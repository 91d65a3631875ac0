// The core functions and operators run on a real engine: each case is a
// script, what it writes to output 0, and the messages it leaves.
#include <gtest/gtest.h>

#include "pagescript/pgcore.h"
#include "pagescript/tests/page_runner.h"

namespace pgs::testing {
namespace {

// One script run in normal mode, so no <% %> is needed and columns count from the script's first
// character.
struct Case {
  const char* script;
  const char* out;
  const char* msgs;  // "" when the run leaves none
};

// Each case runs on a new engine, so no variable or output carries over, and SCOPED_TRACE names
// the script when an expectation fails.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const PageResult r = RunScript(c.script);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.msgs, c.msgs);
    // Execute must return false exactly when the messages hold one of these markers. Runtime
    // errors carry "ERROR", and a page refused at compile time carries "Can't execute".
    EXPECT_EQ(r.ok, std::string_view(c.msgs).find("ERROR") == std::string_view::npos &&
                        std::string_view(c.msgs).find("Error:") == std::string_view::npos &&
                        std::string_view(c.msgs).find("Can't execute") == std::string_view::npos);
  }
}

TEST(CoreFunctions, RegistersFortyNineInTableOrder) {
  TPageScript e;
  // The count must equal kCoreFunctionCount, and each index must hold the name at the same place
  // in the list, so adding a core function means extending both.
  ASSERT_EQ(static_cast<int>(e.Functions().size()), kCoreFunctionCount);
  const char* names[] = {"SCRIPT", "BEGIN", "SET", "SETARRAY", "TYPE", "ADDOUTPUT", "GETACTIVEOUTPUT",
                         "SETACTIVEOUTPUT", "GETOUTPUTCOUNT", "GETOUTPUT", "SETOUTPUT", "SEND", "SENDLN", "SENDTO",
                         "SENDLNTO", "SENDFILE", "LOADPLUGIN", "UNLOADPLUGIN", "GETPLUGININFO", "GETLOADEDPLUGIN",
                         "EXIT", "BREAK", "CONTINUE", "FORWARD", "IF", "WHILE", "REPEAT", "FOR", ">", "<", "=",
                         "<>", ">=", "<=", "NOT", "AND", "OR", "XOR", "~", "+", "-", "*", "/", "DIV", "MOD", "INC",
                         "DEC", "LENGTH", "COPYRIGHT"};
  for (int i = 0; i < kCoreFunctionCount; ++i) EXPECT_EQ(e.Functions()[static_cast<size_t>(i)]->Name(), names[i]);
}

// Integer arithmetic is 32-bit and wraps: 2147483647 + 1 gives -2147483648, 65536 * 65536 = 2^32
// gives 0, and negating -2147483648 gives itself. div truncates toward zero (-7 div 2 = -3, -7 mod
// 2 = -1), but -2147483648 div -1 raises Integer overflow instead of wrapping. Each fault points
// at its operator, column 16 for the div in "x := 0; Send(1 div x)", and 0 / 0 counts as an
// invalid operation rather than a division by zero.
TEST(CoreFunctions, IntegerArithmeticWrapsAndTraps) {
  RunCases({
      {"x := 2147483647; Send(x + 1)", "-2147483648", ""},
      {"x := -2147483647 - 1; Send(x - 1)", "2147483647", ""},
      {"x := 65536; Send(x * x, ' ', x * 32768)", "0 -2147483648", ""},
      {"x := -2147483647 - 1; y := 5; f := 2.5; Send(-x, ' ', -y, ' ', -f)", "-2147483648 -5 -2,5", ""},
      {"x := 2147483647; inc(x); Send(x); dec(x); Send(' ', x); dec(x, 2147483647); Send(' ', x)",
       "-2147483648 2147483647 0", ""},
      {"x := 7 div 2; y := 7 mod 2; z := 7 / 2; Send(x, ' ', y, ' ', z)", "3 1 3,5", ""},
      {"x := -7; Send(x div 2, ' ', x mod 2)", "-3 -1", ""},
      {"x := -2147483647 - 1; y := -1; Send(x div y)", "", "RUNTIME ERROR: Integer overflow [line: 1, column: 39]"},
      {"x := -2147483647 - 1; y := -1; Send(x mod y)", "", "RUNTIME ERROR: Integer overflow [line: 1, column: 39]"},
      {"x := 0; Send(1 div x)", "", "RUNTIME ERROR: Division by zero [line: 1, column: 16]"},
      {"x := 0; Send(1 mod x)", "", "RUNTIME ERROR: Division by zero [line: 1, column: 16]"},
      {"x := 0; Send(1 / x)", "", "RUNTIME ERROR: Floating point division by zero [line: 1, column: 16]"},
      {"x := 0; Send(x / x)", "", "RUNTIME ERROR: Invalid floating point operation [line: 1, column: 16]"},
      {"x := 1e308; Send(x * 10)", "", "RUNTIME ERROR: Floating point overflow [line: 1, column: 20]"},
      {"x := 1e308; Send(x + x)", "", "RUNTIME ERROR: Floating point overflow [line: 1, column: 20]"},
  });
}

// Operators on integer variables take a shorter road; values of other
// kinds, undefined variables and traps must come out as on the long one.
TEST(CoreFunctions, IntegerShortcutsKeepTheGeneralRules) {
  // x keeps INTEGER even inside a loop. Storing 'a' on pass 2 fails at the := in column 62. In the
  // second case x + 0.5 fails after "True " was written, and that text stays in the output.
  // Undefined variables appear as VAR VOID in the argument list, and length refuses an integer
  // variable.
  RunCases({
      {"x := 1; for i := 1 to 3 do begin x := x + i; if i = 2 then x := 'a' end; Send(x)", "",
       "RUNTIME ERROR: Variable X expects type INTEGER instead of type STRING. [line: 1, column: 62]"},
      {"x := 1; for i := 1 to 3 do begin Send(x < 2, ' '); x := x + 0.5 end", "True ",
       "RUNTIME ERROR: Variable X expects type INTEGER instead of type FLOAT. [line: 1, column: 54]"},
      {"x := 5; x := 'text'", "", "RUNTIME ERROR: Variable X expects type INTEGER instead of type STRING. [line: 1, column: 11]"},
      {"Send(y + 1)", "",
       "RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (VAR VOID, INTEGER) Parameter patterns: "
       "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) [line: 1, column: 8]"},
      {"Send(length(z))", "",
       "RUNTIME ERROR: Bad arguments for function \"LENGTH\": Arguments: (VAR VOID) Parameter patterns: "
       "(ARRAY INTEGER/FLOAT/STRING/BOOLEAN) (STRING) [line: 1, column: 6]"},
      {"s := 'abc'; Send(length(s), length('hello'))", "35", ""},
      {"x := 12345; Send(length(x))", "",
       "RUNTIME ERROR: Bad arguments for function \"LENGTH\": Arguments: (VAR INTEGER) Parameter patterns: "
       "(ARRAY INTEGER/FLOAT/STRING/BOOLEAN) (STRING) [line: 1, column: 18]"},
      {"i := 0; x := 2.5; inc(x); inc(i); dec(i); dec(i); Send(x, ' ', i)", "3,5 -1", ""},
      {"x := 10; y := 0; Send(x mod 3 + 1); Send(x + x div y)", "2", "RUNTIME ERROR: Division by zero [line: 1, column: 48]"},
      {"x := 3; Send(x = 3, x <> 3, x <= 2, x >= 3, x > 2, x * 3 - 1)", "TrueFalseFalseTrueTrue8", ""},
  });
}

// An integer combined with a float gives a float, and / divides as floats, 6 / 3 printing as 2
// without a fraction. inc and dec on a float take integer or float steps: 2,5 + 1 = 3,5, then + 2
// = 5,5, then - 0,5 = 5.
TEST(CoreFunctions, MixedNumbersMakeFloats) {
  RunCases({
      {"x := 1; Send(x + 0.5, ' ', x - 0.5, ' ', x * 2.5, ' ', 6 / 3)", "1,5 0,5 2,5 2", ""},
      {"x := 2.5; inc(x); Send(x); inc(x, 2); Send(' ', x); dec(x, 0.5); Send(' ', x)", "3,5 5,5 5", ""},
  });
}

// Texts compare byte by byte, so '12' is below '3' and 'B' below 'b'; false sorts below true.
TEST(CoreFunctions, Comparisons) {
  RunCases({
      {"x := 1; Send(x = 1, x <> 1, x < 2, x <= 1, x > 1, x >= 1)", "TrueFalseTrueTrueFalseTrue", ""},
      {"x := 1; Send(x < 1.5, ' ', x = 1.0, ' ', 2.5 > x)", "True True True", ""},
      {"a := 'b'; Send(a > 'a', a < 'ab', 'B' < a, '12' > '3', '' < a)", "TrueFalseTrueFalseTrue", ""},
      // cp1251: the Russian letters sort above every ASCII byte.
      {"a := 'я'; Send(a > 'z', 'Я' < 'я', 'а' = 'а')", "TrueTrueTrue", ""},
      {"t := true; f := false; Send(f < t, t = t, t <> f, f >= t)", "TrueTrueTrueFalse", ""},
  });
}

// On integers the logic operators work on bits: 12 and 10 = 8, 12 or 3 = 15, 12 xor 5 = 9, not 12
// = -13.
TEST(CoreFunctions, LogicOnBooleansAndIntegers) {
  RunCases({
      {"t := true; f := false; Send(t and f, t or f, t xor t, not f)", "FalseTrueFalseTrue", ""},
      {"x := 12; Send(x and 10, ' ', x or 3, ' ', x xor 5, ' ', not x)", "8 15 9 -13", ""},
      {"x := -1; Send(x and 2147483647)", "2147483647", ""},
  });
}

// 'a' + 1 over two constants is refused before the run, so the compile refusal follows the message
// and nothing is written. Type accepts only variables, defined or not. The call Type(1) at column
// 46 fails, and because the arguments are evaluated before Send writes, nothing from the first
// three arguments appears.
TEST(CoreFunctions, StringsAndLength) {
  RunCases({
      {"s := 'a' + 'b'; s := s + 'c'; Send(s, length(s), length(''))", "abc30", ""},
      // Appends in place, from a constant, a variable, itself; a number still adds.
      {"s := 'a'; t := 'b'; s := s + t; s := s + s; u := s; s := s + 'c'; n := 1; n := n + 2; Send(s, u, n)",
       "ababcabab3", ""},
      {"Send('a' + 1)", "",
       "RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (STRING, INTEGER) Parameter patterns: "
       "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) [line: 1, column: 10] | "
       "Script compiled with errors. Can't execute!"},
      {"s := 'xyz'; Send(Type(s), ' ', Type(t), ' ', Type(1))", "",
       "RUNTIME ERROR: Function TYPE expects type VAR VOID/INTEGER/FLOAT/STRING/BOOLEAN instead of type INTEGER "
       "at argument 1 [line: 1, column: 46]"},
      {"s := 'xyz'; i := 1; f := 1.5; b := true; Send(Type(s), ' ', Type(i), ' ', Type(f), ' ', Type(b))",
       "48 36 40 34", ""},
  });
}

// SetArray with two arguments resizes and keeps existing elements: a[2] = 5 survives growing from
// 3 to 5, and a size of 0 is allowed. The size product is checked wide enough to report 100000 *
// 100000 = 10000000000. Negative sizes are refused, and so is 2147483647 on a resize. The element
// type must be a basic type name, so the integer in t is refused.
TEST(CoreFunctions, Arrays) {
  RunCases({
      {"SetArray(a, INTEGER, 3); a[2] := 5; Send(length(a)); SetArray(a, 5); Send(' ', length(a), ' ', a[2])",
       "3 5 5", ""},
      {"SetArray(a, STRING, 2, 3); a[1, 2] := 'x'; Send(length(a), a[1, 2], Type(a))", "2x112", ""},
      {"SetArray(a, FLOAT, 2); SetArray(a, 0); Send(length(a))", "0", ""},
      {"n := -1; SetArray(a, INTEGER, n)", "", "RUNTIME ERROR: Bad array size (-1) [line: 1, column: 10]"},
      {"n := 100000; SetArray(a, INTEGER, n, n)", "",
       "RUNTIME ERROR: Bad array size (10000000000) [line: 1, column: 14]"},
      {"SetArray(a, INTEGER, 2); n := -5; SetArray(a, n)", "",
       "RUNTIME ERROR: Bad array size (-5) [line: 1, column: 35]"},
      {"SetArray(a, INTEGER, 2); n := 2147483647; SetArray(a, n)", "",
       "RUNTIME ERROR: Bad array size (2147483647) [line: 1, column: 43]"},
      {"t := 3; SetArray(a, t, 2)", "",
       "RUNTIME ERROR: Bad array type! (VOID/BOOLEAN) Only basic types allowed. [line: 1, column: 9]"},
  });
}

// AddOutput returns the new output's index, 1 here, which makes the count 2; text sent while that
// output is active appears only through GetOutput. An output index must lie from 0 to the count
// minus one, and a run starts with one output. For SendFile the "..\" check wins over the
// file-not-found one.
TEST(CoreFunctions, Outputs) {
  RunCases({
      {"Send(1, 'x', true); SendLn('a'); SendLn", "1xTruea\r\n\r\n", ""},
      {"n := AddOutput; SetActiveOutput(n); Send('hidden'); SetActiveOutput(0); Send(GetOutputCount, "
       "GetActiveOutput, GetOutput(n))",
       "20hidden", ""},
      {"SetOutput(0, 'abc'); Send('d')", "abcd", ""},
      // SendTo appends the text of its second argument only.
      {"SendTo(0, '12'); SendTo(0, 3); SendTo(0, 'x', 'ignored'); SendTo(0); SendLnTo(0, 4); SendLnTo(0)",
       "123x4\r\n\r\n", ""},
      {"SetActiveOutput(2)", "", "RUNTIME ERROR: Invalid Output index: 2. Should be >= 0 and < 1 [line: 1, column: 1]"},
      {"x := GetOutput(-1)", "",
       "RUNTIME ERROR: Invalid Output index: -1. Should be >= 0 and < 1 [line: 1, column: 6]"},
      {"SetOutput(1, 'a')", "", "RUNTIME ERROR: Invalid Output index: 1. Should be >= 0 and < 1 [line: 1, column: 1]"},
      {"SendTo(3, 'a')", "", "RUNTIME ERROR: Invalid Output index: 3. Should be >= 0 and < 1 [line: 1, column: 1]"},
      {"SendFile('x.txt')", "", "RUNTIME ERROR: File \"x.txt\" not found! [line: 1, column: 1]"},
      {"SendFile('..\\x.txt')", "", "RUNTIME ERROR: You can't use \"..\\\" in a filename! [line: 1, column: 1]"},
  });
}

// After a FOR ends normally, its variable is one step past the bound: 4 after 1 to 3, 0 after 3
// downto 1. At the ends of the integer range it stays on the last value instead of wrapping. An
// empty range runs no pass but still leaves the start value, 3. The body may move the variable: i
// := i + 3 plus the step gives 1, 5, 9, then 13, which ends the loop.
TEST(CoreFunctions, Loops) {
  RunCases({
      {"i := 0; while i < 3 do inc(i); Send(i)", "3", ""},
      // A variable condition is read on every pass.
      {"b := true; i := 0; while b do begin inc(i); if i = 4 then b := false end; Send(i)", "4", ""},
      {"b := false; i := 0; repeat inc(i); b := i >= 2 until b; Send(i)", "2", ""},
      {"SetArray(a, BOOLEAN, 1); a[0] := true; i := 0; while a[0] do begin inc(i); a[0] := i < 3 end; Send(i)",
       "3", ""},
      {"i := 0; repeat inc(i) until i >= 5; Send(i)", "5", ""},
      {"for i := 1 to 3 do begin if i = 2 then continue; Send(i) end", "13", ""},
      {"for i := 1 to 3 do Send(i); Send(' ', i)", "123 4", ""},
      {"for i := 3 downto 1 do Send(i); Send(' ', i)", "321 0", ""},
      {"for i := 3 to 1 do Send(i); Send('-', i)", "-3", ""},
      {"for i := 2147483646 to 2147483647 do Send(i, ','); Send(i)", "2147483646,2147483647,2147483647", ""},
      {"for i := -2147483647 downto -2147483647 - 1 do Send(i, ','); Send(i)",
       "-2147483647,-2147483648,-2147483648", ""},
      {"for i := 1 to 10 do begin Send(i); i := i + 3 end; Send(' ', i)", "159 13", ""},
      {"for i := 1 to 10 do begin if i > 3 then break; Send(i) end; Send(' ', i)", "123 4", ""},
      {"i := 0; while true do begin inc(i); if i < 3 then continue; break end; Send(i)", "3", ""},
      {"i := 0; repeat inc(i); if i = 2 then break until false; Send(i)", "2", ""},
      {"for i := 1 to 2 do for j := 1 to 2 do begin if j = 2 then break; Send(i, j) end", "1121", ""},
  });
}

// The parser gives FOR a step of 1 or -1; a host calling it with 0 is refused.
TEST(CoreFunctions, ForRefusesAStepOfZero) {
  TPageScript e;
  TVariable item("I");
  TVarExpr variable(e, TScriptPos(), item);
  // The arguments go in as the loop variable, the start, the end and the step, here 1, 2 and 0.
  TConstExpr one(Value(int32_t{1}), TScriptPos()), two(Value(int32_t{2}), TScriptPos()),
      zero(Value(int32_t{0}), TScriptPos());
  TArgList args;
  for (TExpr* arg : std::initializer_list<TExpr*>{&variable, &one, &two, &zero}) args.Add(arg);
  Value result;
  try {
    CallFunction(e, *e.FindFunction("FOR"), args, result);
    FAIL() << "a step of 0 ran";
  } catch (const ERTE& x) {
    EXPECT_EQ(x.Message(), "FOR loop with a step of 0");
  }
}

TEST(CoreFunctions, ControlFlow) {
  RunCases({
      {"Send('a'); exit; Send('b')", "a", ""},
      {"if 1 > 2 then Send('a') else Send('b')", "b", ""},
      {"x := 1; if x = 1 then Send('a'); if x = 2 then Send('b')", "a", ""},
      {"Send('a'); break", "a", "RUNTIME ERROR: BREAK outside a loop [line: 1, column: 12]"},
      {"Send('a');\r\nif true then continue", "a", "RUNTIME ERROR: CONTINUE outside a loop [line: 2, column: 14]"},
      // Through blocks and branches, in loops and out of them.
      {"begin Send('a'); if true then begin Send('b'); exit; Send('c') end; Send('d') end; Send('e')", "ab", ""},
      {"for i := 1 to 3 do begin Send(i); if i = 2 then begin exit end end; Send('x')", "12", ""},
      {"i := 0; while true do begin i := i + 1; if i > 3 then begin Send('.'); break end else Send(i) end; Send(i)",
       "123.4", ""},
      {"for i := 1 to 2 do begin begin for j := 1 to 3 do if j = 2 then break else Send(i, j) end; "
       "if i = 1 then continue; Send('/') end",
       "1121/", ""},
      {"i := 0; repeat i := i + 1; if i mod 2 = 0 then continue; Send(i) until i >= 5", "135", ""},
      {"if true then begin Send('a'); if 1 < 2 then break end", "a",
       "RUNTIME ERROR: BREAK outside a loop [line: 1, column: 45]"},
      {"for i := 1 to 2 do Send(i); begin continue end", "12",
       "RUNTIME ERROR: CONTINUE outside a loop [line: 1, column: 35]"},
  });
}

TEST(CoreFunctions, ForwardLeavesExecute) {
  TPageScript e;
  e.Mode = tmNormal;
  e.SetText("Send('x'); forward('other.html'); Send('y')");
  try {
    e.Execute();
    FAIL() << "no forward";
  } catch (const EForward& f) {
    EXPECT_EQ(f.FileName(), "other.html");
    // Column 12 is the forward call, right after "Send('x'); ".
    EXPECT_EQ(f.Position().Col, 12);
  }
  // The engine is no longer running even though the run ended by an escaping exception.
  EXPECT_FALSE(e.Running());
}

TEST(CoreFunctions, CopyrightNamesEngineAndVersion) {
  const PageResult r = RunScript("Send(copyright)");
  EXPECT_NE(r.out.find("Page script engine"), std::string::npos);
  EXPECT_NE(r.out.find("1.6"), std::string::npos);
}

// Floats print with a comma as decimal separator and no trailing zeros: 7 / 2 gives 3,5 and 0.25 *
// 3 gives 0,75.
TEST(CoreFunctions, ProcessFormatSettingsShapeFloats) {
  RunCases({{"x := 7; Send(x / 2, ' ', 0.25 * 3)", "3,5 0,75", ""}});
}

}  // namespace
}  // namespace pgs::testing
