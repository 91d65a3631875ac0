// Deep and long scripts against the native stack: real nesting ends with
// the nesting message where the stack runs short, on the main thread and
// on a thread made like the site's request workers; flat operator chains
// are not nesting; recursion is bounded by the data size and the stack,
// not by a count of calls.
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"
#include "platform/rtl/stack.h"

namespace cs {
namespace {

using fixture::RunCases;
using fixture::RunScript;

std::string Repeat(const std::string& piece, int times) {
  std::string s;
  s.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) s += piece;
  return s;
}

// Runs fn on the test's main thread, then on a thread started the way the
// request workers are.
void OnEveryScriptThread(const std::function<void()>& fn) {
  {
    SCOPED_TRACE("main thread");
    fn();
  }
  SCOPED_TRACE("worker thread");
  rtl::TStackThread(rtl::kScriptThreadStackSize, fn).join();
}

constexpr int kDeep = 100000;

struct DeepCase {
  const char* name;
  std::string source;
  std::string met;  // the text at the position where the limit is met
};

std::vector<DeepCase> DeepCases() {
  const std::string call = "function F(n: Integer): Integer; begin Result := n; end;\n";
  return {
      {"if", "var x: Boolean;\n" + Repeat("if x then ", kDeep) + "Print(1)", "if"},
      {"else if", "var x: Boolean;\nif x then Print(0) " + Repeat("else if x then Print(0) ", kDeep), "if"},
      {"while", "var x: Boolean;\n" + Repeat("while x do ", kDeep) + "Print(1)", "wh"},
      {"for", "var i: Integer;\n" + Repeat("for i := 1 to 1 do ", kDeep) + "Print(1)", "fo"},
      {"case", Repeat("case 1 of 1: ", kDeep) + "Print(1)" + Repeat(" end", kDeep), "ca"},
      {"begin", Repeat("begin ", kDeep) + "Print(1)" + Repeat(" end", kDeep), "be"},
      {"calls", call + "Print(" + Repeat("F(", kDeep) + "1" + Repeat(")", kDeep) + ")", "F("},
      {"parentheses", "Print(" + Repeat("(", kDeep) + "1" + Repeat(")", kDeep) + ")", "(("},
      {"unary", "Print(" + Repeat("- ", kDeep) + "1)", "- "},
      {"types", "var a: " + Repeat("array[1..1] of ", kDeep) + "Integer;", "ar"},
  };
}

// "Syntax Error: Nesting too deep (more than N levels) [line: L, column: C]"
// with C on the statement or expression where the stack ran short.
void ExpectNestingStop(const DeepCase& c) {
  SCOPED_TRACE(c.name);
  const fixture::RunResult r = RunScript(c.source);
  ASSERT_EQ(r.messages.size(), 1u) << r.Messages().substr(0, 500);
  std::smatch m;
  static const std::regex kNesting(R"(Syntax Error: Nesting too deep \(more than (\d+) levels\) \[line: (\d+), column: (\d+)\])");
  ASSERT_TRUE(std::regex_match(r.messages[0], m, kNesting)) << r.messages[0];
  EXPECT_GT(std::stoi(m[1]), 200);
  size_t offset = 0;
  for (int line = std::stoi(m[2]); line > 1; --line) offset = c.source.find('\n', offset) + 1;
  offset += static_cast<size_t>(std::stoi(m[3])) - 1;
  EXPECT_EQ(c.source.substr(offset, c.met.size()), c.met) << r.messages[0];
  EXPECT_EQ(r.output, "");
}

TEST(CsNesting, DeepScriptsEndWithTheNestingMessage) {
  const std::vector<DeepCase> cases = DeepCases();
  OnEveryScriptThread([&] {
    for (const DeepCase& c : cases) ExpectNestingStop(c);
  });
}

TEST(CsNesting, ModerateNestingRuns) {
  OnEveryScriptThread([] {
    RunCases({
        {"var x: Boolean = true;\n" + Repeat("if x then ", 1000) + "Print(1)", "1"},
        {Repeat("begin ", 1000) + "Print(2)" + Repeat(" end", 1000), "2"},
        {"function F(n: Integer): Integer; begin Result := n + 1; end;\nPrint(" + Repeat("F(", 500) + "0" +
             Repeat(")", 500) + ")",
         "500"},
        {"Print(" + Repeat("(", 1000) + "3" + Repeat(")", 1000) + ")", "3"},
    });
  });
}

// The old count limit, when configured, still holds.
TEST(CsNesting, ConfiguredMaxDepth) {
  TCalcScript engine;
  engine.Config().MaxDepth = 256;
  EXPECT_EQ(RunScript(engine, Repeat("begin ", 125) + "Print(1)" + Repeat(" end", 125)).Messages(), "");
  EXPECT_EQ(RunScript(engine, Repeat("begin ", 127) + "Print(1)" + Repeat(" end", 127)).Messages().substr(0, 52),
            "Syntax Error: Nesting too deep (more than 256 levels");
  EXPECT_EQ(RunScript(engine, "Print(" + Repeat("(", 300) + "1" + Repeat(")", 300) + ")").Messages().substr(0, 52),
            "Syntax Error: Nesting too deep (more than 256 levels");
}

std::string Chain(const std::string& first, const std::string& op, const std::string& term, int terms) {
  return first + Repeat(op + term, terms - 1);
}

TEST(CsNesting, FlatChainsAreNotNesting) {
  const std::string recursive =
      "function F(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := " +
      Chain("1", " + ", "1", 100) + " + F(n - 1) + " + Chain("1", " + ", "1", 99) + "; end;\nPrint(F(3))";
  OnEveryScriptThread([&] {
    RunCases({
        {"Print(" + Chain("1", "+", "1", 10000) + ")", "10000"},
        {"var a: Integer = 2; Print(" + Chain("a", " * a - ", "a", 10000) + ")", "-39990"},
        {"var a: Integer = 1; Print(" + Chain("a", " + ", "0.5", 10000) + ")", "5000,5"},
        {"var s: String; s := " + Chain("'a'", " + ", "'b'", 300) + "; Print(Length(s))", "300"},
        {"var s: String = 'x'; s := " + Chain("s", " + ", "'b'", 300) + "; Print(Length(s))", "300"},
        {"var x: Boolean; Print(" + Chain("x", " or ", "x", 10000) + ")", "False"},
        {"Print((" + Chain("1", "+", "1", 10000) + ") * (" + Chain("1", "+", "1", 200) + "))", "2000000"},
        // A call in the middle of a chain runs the same chain again.
        {recursive, "597"},
    });
  });
}

// A divide-and-conquer sort that recurses once per element on sorted data,
// and a recursive walk of a linked list.
constexpr char kDeepRecursion[] = R"(
var a: array[1..5000] of Integer;
var next: array[1..5000] of Integer;
var i: Integer;
procedure Sort(lo, hi: Integer);
var p, j, k, t: Integer;
begin
  if lo >= hi then exit;
  p := a[hi]; j := lo;
  for k := lo to hi - 1 do
    if a[k] < p then begin t := a[k]; a[k] := a[j]; a[j] := t; j := j + 1; end;
  t := a[hi]; a[hi] := a[j]; a[j] := t;
  Sort(lo, j - 1);
  Sort(j + 1, hi);
end;
function Walk(node: Integer): Integer;
begin
  if node = 0 then Result := 0 else Result := a[node] + Walk(next[node]);
end;
for i := 1 to 5000 do begin a[i] := i; next[i] := i + 1; end;
next[5000] := 0;
Sort(1, 5000);
Print(a[1]); Print(' '); Print(a[5000]); Print(' '); Print(Walk(1))
)";

TEST(CsNesting, RecursionFiveThousandDeepRuns) {
  OnEveryScriptThread([] { RunCases({{kDeepRecursion, "1 5000 12502500"}}); });
}

TEST(CsNesting, EndlessRecursionEndsAtTheNativeStack) {
  OnEveryScriptThread([] {
    const fixture::RunResult r = RunScript("procedure P; begin P; end; P");
    ASSERT_EQ(r.messages.size(), 1u) << r.Messages();
    EXPECT_TRUE(std::regex_match(
        r.messages[0], std::regex(R"(Runtime Error: Maximal call depth exceeded \(\d+\) \[line: 1, column: 20\])")))
        << r.messages[0];
  });
}

}  // namespace
}  // namespace cs
