// Integer kernels: a page run unwatched (through the kernels) gives the same
// output and messages, positions included, as the same page run node by
// node (a step budget switches the kernels off), and a kernel that meets a
// value it does not take hands over to the nodes without changing anything.
#include <gtest/gtest.h>

#include "pagescript/tests/page_runner.h"

namespace pgs::testing {
namespace {

PageResult RunNodeByNode(std::string_view text) {
  TPageScript e;
  e.MaxSteps = uint64_t{1} << 40;
  return RunScript(e, text);
}

struct Case {
  const char* script;
  const char* out;   // expected output
  const char* msgs;  // expected messages
};

// Each page gives the expected output and messages, and the same run node
// by node gives them too.
template <size_t N>
void ExpectSameAsNodeByNode(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    const PageResult fast = RunScript(c.script);
    const PageResult nodes = RunNodeByNode(c.script);
    EXPECT_EQ(fast.out, c.out) << c.script;
    EXPECT_EQ(fast.msgs, c.msgs) << c.script;
    EXPECT_EQ(fast.out, nodes.out) << c.script;
    EXPECT_EQ(fast.msgs, nodes.msgs) << c.script;
    EXPECT_EQ(fast.ok, nodes.ok) << c.script;
  }
}

TEST(Kernels, SameResultsAsNodeByNode) {
  const Case cases[] = {
      {"x := 0; for i := 1 to 100 do x := x + i mod 7; Send(x)", "297", ""},
      {"i := 0; while i < 1000 do inc(i); Send(i)", "1000", ""},
      {"i := 10; while i > 0 do dec(i); Send(i)", "0", ""},
      // 32-bit wrapping on every operator.
      {"x := 2147483647; y := 1; z := x + y; w := z - y; m := x * x; Send(z, ' ', w, ' ', m)",
       "-2147483648 2147483647 1", ""},
      {"x := 2147483647; for i := 1 to 3 do x := x + i * 1000000000; Send(x)", "-442450945", ""},
      {"a := -7; b := 3; Send(a div b, ' ', a mod b, ' ', 7 mod -3, ' ', a div -b)", "-2 -1 1 2", ""},
      {"a := 3; b := 4; Send(a < b, a > b, a = b, a <> b, a <= b, a >= b)", "TrueFalseFalseTrueTrueFalse", ""},
      // Division by zero and MinInt div -1 deep in a tree: reported at the
      // operator that raised, after the passes before it ran.
      {"a := 5; b := 0; c := 0; for i := 1 to 3 do c := c + a + (i - 1) div b; Send(c)", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 65]"},
      {"m := -2147483647 - 1; n := -1; x := 1; x := x + m div n", "",
       "RUNTIME ERROR: Integer overflow [line: 1, column: 51]"},
      {"m := 5; n := 0; x := 1; while x < 3 do x := x + m mod n", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 51]"},
      // Values the kernels do not take.
      {"x := 1.5; y := 2; for i := 1 to 2 do y := y + i; z := x + y * 3; Send(z)", "16,5", ""},
      {"s := 'ab'; n := 0; for i := 1 to 3 do n := n + length(s); Send(n)", "6", ""},
      {"n := 0; for i := 1 to 3 do n := n + length(t)", "",
       "RUNTIME ERROR: Bad arguments for function \"LENGTH\": Arguments: (VAR VOID) Parameter patterns: "
       "(ARRAY INTEGER/FLOAT/STRING/BOOLEAN) (STRING) [line: 1, column: 37]"},
      {"while k < 3 do inc(k)", "", "RUNTIME ERROR: Bad arguments for function \"<\": Arguments: (VAR VOID, INTEGER) Parameter patterns: "
       "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) (BOOLEAN, BOOLEAN) [line: 1, column: 9]"},
      {"x := 1; y := 'a'; for i := 1 to 2 do x := y", "",
       "RUNTIME ERROR: Variable X expects type INTEGER instead of type STRING. [line: 1, column: 40]"},
      {"s := 'a'; for i := 1 to 3 do s := s + 'b'; Send(s)", "abbb", ""},
      // The first assignment defines the variable through the nodes; later
      // passes take the kernels.
      {"for i := 1 to 3 do begin y := i * 2; inc(y); z := y end; Send(y, ' ', z, ' ', i)", "7 7 4", ""},
      {"i := 0; j := 0; while i < 10 do begin inc(i); j := j + i * 2; dec(j) end; Send(i, ' ', j)", "10 100", ""},
      {"x := 0; for i := 10 downto 1 do x := x * 2 + i; Send(x)", "9217", ""},
      {"i := 0; repeat inc(i) until i >= 5; Send(i)", "5", ""},
      {"for i := 1 to 5 do x := i; Send(i)", "6", ""},
      // Integer calls as arguments of other calls, through their kernels
      // once planned, through their nodes when a kernel declines.
      {"for i := 1 to 3 do begin y := 18 + i mod 60; Send(y, ',') end", "19,20,21,", ""},
      {"for i := 1 to 4 do Send(i mod 3, ' ')", "1 2 0 1 ", ""},
      {"a := AddOutput; SetOutput(a, 'xy'); n := 0; for i := 1 to 4 do n := n + Length(GetOutput(i mod 1 + a)); "
       "Send(n)",
       "8", ""},
      {"a := AddOutput; n := 0; for i := 1 to 4 do n := n + Length(GetOutput(a div (3 - i))); Send(n)", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 72]"},
      {"for i := 1 to 3 do Send(10 div (2 - i), ' ')", "10 ",
       "RUNTIME ERROR: Division by zero [line: 1, column: 28]"},
      // Set from a call of another function: the call runs as a node.
      {"x := 0; for i := 1 to 5 do begin x := x + 1; n := GetActiveOutput; s := copyright end; Send(x, n)", "50",
       ""},
      {"x := 1; for i := 1 to 2 do x := copyright", "",
       "RUNTIME ERROR: Variable X expects type INTEGER instead of type STRING. [line: 1, column: 30]"},
      {"x := 0; for i := 1 to 5 do begin inc(x); y := break end; Send(x)", "1", ""},
      {"x := 0; i := 0; while i < 5 do begin inc(i); x := continue; inc(x) end; Send(i, x)", "50", ""},
      {"i := 0; while i < 3 do begin inc(i); n := AddOutput end; Send(i, n, GetOutputCount)", "334", ""},
      // A loop stopped by a statement that is not a kernel's.
      {"i := 0; while i < 10 do begin inc(i); if i = 4 then break end; Send(i)", "4", ""},
  };
  ExpectSameAsNodeByNode(cases);
}

// Loops whose condition and statements are all integer kernels run as
// straight steps; a division that would raise hands the rest of the pass
// to the nodes, where it is reported, and the loop variable's range and
// overflow end the loop as before.
TEST(Kernels, StepLoopsMatchNodeByNode) {
  const Case cases[] = {
      {"x := 0; for i := -3 to 3 do x := x + 12 div i; Send(x)", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 41]"},
      {"m := -2147483647 - 1; x := 0; i := 0; while i < 2 do begin inc(i); x := m div -1 end; Send(x)", "",
       "RUNTIME ERROR: Integer overflow [line: 1, column: 75]"},
      {"m := 7; x := 0; for i := 1 to 3 do x := x + m mod 0", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 47]"},
      {"k := 3; n := 0; while 12 div k > 0 do begin dec(k); inc(n) end; Send(n)", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 26]"},
      {"a := 0; b := 0; for i := -2 to 2 do begin inc(a); b := b + 6 div i; inc(a) end; Send(a, ' ', b)", "",
       "RUNTIME ERROR: Division by zero [line: 1, column: 62]"},
      {"a := 0; b := 0; for i := -2 to 2 do begin inc(a); if i = 0 then break; b := b + 6 div i end; Send(a, b)", "3-9",
       ""},
      // The body changes the variable; the range ends the loop at the edges
      // of 32 bits with the variable at its last value.
      {"n := 0; for i := 1 to 10 do begin i := i + 2; inc(n) end; Send(n, ' ', i)", "4 13", ""},
      {"x := 0; for i := 2147483645 to 2147483647 do x := x + 1; Send(x, ' ', i)", "3 2147483647", ""},
      {"x := 0; for i := -2147483646 downto -2147483647 - 1 do dec(x); Send(x, ' ', i)", "-3 -2147483648", ""},
      {"t := 0; for i := 1 to 4 do for j := i downto 1 do t := t * 2 + j; Send(t, ' ', i, ' ', j)", "1473 5 0", ""},
      {"x := 0; for i := 5 to 1 do inc(x); Send(x, ' ', i)", "0 5", ""},
      // Comparisons of two variables, copies, constants and lengths.
      {"i := 0; n := 5; while i <> n do inc(i); Send(i)", "5", ""},
      {"i := 9; while 3 <= i do i := i - 2; Send(i)", "1", ""},
      {"for i := 1 to 3 do begin y := i; z := 7; w := y * z - i end; Send(y, z, w)", "3718", ""},
      {"s := 'abc'; n := 0; i := 0; while i < 4 do begin inc(i); n := n + length(s) * i + length('xy') end; Send(n)",
       "38", ""},
      {"i := 0; while i < 3 do begin inc(i); n := length(s) end", "",
       "RUNTIME ERROR: Bad arguments for function \"LENGTH\": Arguments: (VAR VOID) Parameter patterns: "
       "(ARRAY INTEGER/FLOAT/STRING/BOOLEAN) (STRING) [line: 1, column: 43]"},
      // x := x + y: integers through the kernels, texts appended in place.
      {"i := 0; while i < 1000 do i := i + 1; Send(i)", "1000", ""},
      {"x := 0; for i := 1 to 10 do begin x := x + i; x := x - 1 end; Send(x)", "45", ""},
      {"s := 'a'; t := 'bc'; for i := 1 to 3 do s := s + t; Send(s)", "abcbcbc", ""},
      {"x := 1; y := 'z'; for i := 1 to 2 do x := x + y", "",
       "RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (VAR INTEGER, VAR STRING) Parameter patterns: "
       "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) [line: 1, column: 45]"},
      {"x := 'n'; y := 5; for i := 1 to 2 do x := x + y; Send(x)", "",
       "RUNTIME ERROR: Bad arguments for function \"+\": Arguments: (VAR STRING, VAR INTEGER) Parameter patterns: "
       "(INTEGER/FLOAT, INTEGER/FLOAT) (STRING, STRING) [line: 1, column: 45]"},
      // Longer than a program holds: the kernels run it.
      {"x := 0; for i := 1 to 3 do x := x + i + i + i + i + i + i + i + i + i + i + i + i + i + i + i + i + i + i + "
       "i + i + i + i + i + i + i + i + i + i + i + i; Send(x)",
       "180", ""},
      // A condition that is not an integer comparison, a float in the body.
      {"x := 1.5; i := 0; while i < 3 do begin inc(i); x := x + i end; Send(x, ' ', i)", "7,5 3", ""},
  };
  ExpectSameAsNodeByNode(cases);
}

// Every comparison and every integer operation of a one-statement loop.
TEST(Kernels, OneStepLoopsMatchNodeByNode) {
  const Case cases[] = {
      {"i := 0; while i < 10 do inc(i); Send(i)", "10", ""},
      {"i := 10; while i > 0 do dec(i); Send(i)", "0", ""},
      {"i := 0; while i = 0 do i := 5; Send(i)", "5", ""},
      {"i := 1; while i <> 4096 do i := i * 2; Send(i)", "4096", ""},
      {"i := 1000; while 1 <= i do i := i div 3; Send(i)", "0", ""},
      {"i := 1000; n := 7; while i >= 100 do i := i mod n; Send(i)", "6", ""},
      {"d := 2; i := 1000; while i > 1 do i := i div d; Send(i)", "1", ""},
      {"i := 100; while i > 20 do i := i mod 17; Send(i)", "15", ""},
      {"d := 0; i := 5; while i > 1 do i := i div d", "", "RUNTIME ERROR: Division by zero [line: 1, column: 39]"},
      {"d := 0; i := 5; while i > 1 do i := i mod d", "", "RUNTIME ERROR: Division by zero [line: 1, column: 39]"},
      {"x := 1; for k := 1 to 5 do x := x * 3; Send(x)", "243", ""},
      {"x := 1; for k := 1 to 5 do x := k - x; Send(x)", "2", ""},
      {"x := 0; for k := 1 to 5 do x := 100 div k; Send(x)", "20", ""},
      {"x := 0; for k := 1 to 5 do x := 100 mod k; Send(x)", "0", ""},
      {"x := 0; for k := -1 to 1 do x := 100 div k", "", "RUNTIME ERROR: Division by zero [line: 1, column: 38]"},
      {"x := 0; for k := -1 to 1 do x := 100 mod k", "", "RUNTIME ERROR: Division by zero [line: 1, column: 38]"},
      {"x := 0; for k := 1 to 5 do x := k; Send(x)", "5", ""},
  };
  ExpectSameAsNodeByNode(cases);
}

// Text + text joins in the call node itself: the left text is copied when
// it is a constant or variable, taken when it was computed for the call,
// and the size limit holds either way.
TEST(Kernels, TextsJoinedWithinTheLimit) {
  TPageScript e;
  PageResult r = RunScript(e, "a := 'ab'; b := a + 'cd'; c := 'x' + a; d := (a + 'y') + (b + 'z'); Send(a, b, c, d)");
  EXPECT_EQ(r.out, "ababcdxababyabcdz");
  EXPECT_EQ(r.msgs, "");
  e.MaxStringSize = 5;
  r = RunScript(e, "a := 'abc'; b := a + 'de'; c := a + 'def'");
  EXPECT_EQ(r.msgs, "RUNTIME ERROR: String too long [line: 1, column: 35]");
}

// A watcher of assignments sees every one, kernels or not.
TEST(Kernels, WatchedAssignmentsAreAllSeen) {
  TPageScript e;
  int changes = 0;
  e.OnVarChange = [&changes](TScriptContext&, TDataItem& item, const Value&, const Value&) {
    if (item.Name == "X") ++changes;
  };
  const PageResult r = RunScript(e, "x := 0; i := 0; while i < 5 do begin inc(i); x := x + i end; inc(x)");
  EXPECT_TRUE(r.ok) << r.msgs;
  EXPECT_EQ(changes, 7);
}

TEST(Kernels, DebuggerSeesEveryNode) {
  TPageScript e;
  std::string seen;
  e.OnDebug = [&seen](TScriptContext&, TExpr& node) { seen += node.Name() + " "; };
  const PageResult r = RunScript(e, "i := 0; while i < 2 do i := i + 1 * 1");
  EXPECT_TRUE(r.ok) << r.msgs;
  // 1 * 1 is folded when compiled.
  EXPECT_EQ(seen, "* SCRIPT SET WHILE < SET + < SET + < ");
}

TEST(Kernels, TimeoutEndsAKernelLoop) {
  TPageScript e;
  e.Timeout = 1;
  // Loops that look at the clock only every few passes of their kernels.
  for (const char* page : {"i := 0; while i < 2000000000 do begin inc(i); dec(i) end",
                           "x := 0; for i := 1 to 2000000000 do begin inc(x); dec(x) end",
                           "i := 0; while i < 1 do i := 0", "for i := 1 to 2 do i := 1",
                           "j := 0; for i := 1 to 2 do begin j := 0; while j < 1 do j := 0 end",
                           "j := 0; for i := 1 to 2 do for j := 1 to 2 do j := 1"}) {
    const PageResult r = RunScript(e, page);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: The timeout interval of 1 second(s) elapsed! [line: 1", 0), 0u)
        << page << ": " << r.msgs;
  }
}

// An inner loop without end, run as steps of its outer loop's passes,
// meets the deadline where its node would: at the WHILE, or after the FOR's
// range.
TEST(Kernels, TimeoutInAnInnerLoopIsReportedAtIt) {
  TPageScript e;
  e.Timeout = 1;
  const struct {
    const char* page;
    const char* msgs;
  } kCases[] = {
      {"j := 0; for i := 1 to 2 do begin j := 0; while j < 1 do j := 0 end", "column: 50]"},
      {"j := 0; for i := 1 to 2 do for j := 1 to 2 do j := 1", "column: 28]"},
      {"j := 0; x := 0; for i := 1 to 2 do for j := 1 + x to 2 + x do j := 1", "column: 58]"},
  };
  for (const auto& c : kCases) {
    const PageResult r = RunScript(e, c.page);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msgs, std::string("RUNTIME ERROR: The timeout interval of 1 second(s) elapsed! [line: 1, ") + c.msgs)
        << c.page;
  }
}

}  // namespace
}  // namespace pgs::testing
