// Deep and long scripts against the native stack: real nesting ends with
// the nesting message where the stack runs short, on the main thread and
// on a thread made like the site's request workers; flat operator chains
// are not nesting; recursion is bounded by the data size and the stack,
// not by a count of calls.
#include <algorithm>
#include <cstdio>
#include <functional>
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
  // The script nesting its construct depth times.
  std::function<std::string(int depth)> source;
  // The texts the position where the limit is met may show: the construct,
  // or an expression in it.
  std::vector<std::string> met;
  int levels;  // nesting levels per construct; 0: too slow to compile nearly as deep
};

std::vector<DeepCase> DeepCases() {
  const std::string call = "function F(n: Integer): Integer; begin Result := n; end;\n";
  return {
      {"if", [](int d) { return "var x: Boolean;\n" + Repeat("if x then ", d) + "Print(1)"; }, {"if", "x "}, 1},
      {"else if", [](int d) { return "var x: Boolean;\nif x then Print(0) " + Repeat("else if x then Print(0) ", d); },
       {"if", "x ", "0)"}, 1},
      {"while", [](int d) { return "var x: Boolean;\n" + Repeat("while x do ", d) + "Print(1)"; }, {"while", "x "}, 1},
      {"for", [](int d) { return "var i: Integer;\n" + Repeat("for i := 1 to 1 do ", d) + "Print(1)"; }, {"for", "i ", "1 "}, 1},
      {"case", [](int d) { return Repeat("case 1 of 1: ", d) + "Print(1)" + Repeat(" end", d); }, {"case", "1 "}, 2},
      {"begin", [](int d) { return Repeat("begin ", d) + "Print(1)" + Repeat(" end", d); }, {"begin", "Print"}, 2},
      {"calls", [call](int d) { return call + "Print(" + Repeat("F(", d) + "1" + Repeat(")", d) + ")"; }, {"F(", "1)"}, 2},
      {"parentheses", [](int d) { return "Print(" + Repeat("(", d) + "1" + Repeat(")", d) + ")"; }, {"((", "1)"}, 2},
      {"unary", [](int d) { return "Print(" + Repeat("- ", d) + "1)"; }, {"- ", "1)"}, 1},
      {"types", [](int d) { return "var a: " + Repeat("array[1..1] of ", d) + "Integer;"; }, {"array", "1."}, 1},
  };
}

// "Syntax Error: Nesting too deep (more than N levels) [line: L, column: C]"
// with C on the statement or expression where the stack ran short; returns
// N.
int ExpectNestingStop(const DeepCase& c) {
  const std::string source = c.source(kDeep);
  const fixture::RunResult r = RunScript(source);
  EXPECT_EQ(r.output, "");
  if (r.messages.size() != 1) {
    ADD_FAILURE() << r.Messages().substr(0, 500);
    return 0;
  }
  int levels = 0, line = 0, column = 0;
  if (std::sscanf(r.messages[0].c_str(), "Syntax Error: Nesting too deep (more than %d levels) [line: %d, column: %d]",
                  &levels, &line, &column) != 3) {
    ADD_FAILURE() << r.messages[0];
    return 0;
  }
  EXPECT_GT(levels, 200);
  size_t offset = 0;
  for (; line > 1; --line) offset = source.find('\n', offset) + 1;
  offset += static_cast<size_t>(column) - 1;
  EXPECT_TRUE(std::any_of(c.met.begin(), c.met.end(),
                          [&](const std::string& met) { return source.compare(offset, met.size(), met) == 0; }))
      << r.messages[0] << ": " << source.substr(offset, 10);
  return levels;
}

// A script nested nearly as deep as the compiler allows runs: what comes
// after the compiler (optimising, running, freeing) needs no more stack.
void ExpectNearlyAsDeepRuns(const DeepCase& c, int levels) {
  const std::string source = c.source(levels / c.levels * 9 / 10);
  for (const bool optimize : {false, true}) {
    const fixture::RunResult r = RunScript(source, optimize);
    EXPECT_EQ(r.Messages(), "") << optimize;
  }
}

TEST(CsNesting, DeepScriptsEndWithTheNestingMessage) {
  const std::vector<DeepCase> cases = DeepCases();
  OnEveryScriptThread([&] {
    for (const DeepCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (const int levels = ExpectNestingStop(c); levels != 0 && c.levels != 0) ExpectNearlyAsDeepRuns(c, levels);
    }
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

// A recursive walk of a linked list, and a recursion handing a total
// down through a var parameter.
constexpr char kDeepRecursion[] = R"(
var value: array[1..5000] of Integer;
var next: array[1..5000] of Integer;
var i, total: Integer;
function Walk(node: Integer): Integer;
begin
  if node = 0 then Result := 0 else Result := value[node] + Walk(next[node]);
end;
procedure Add(n: Integer; var sum: Integer);
begin
  if n > 0 then begin sum := sum + n; Add(n - 1, sum); end;
end;
for i := 1 to 5000 do begin value[i] := i; next[i] := i + 1; end;
next[5000] := 0;
Add(5000, total);
Print(Walk(1)); Print(' '); Print(total)
)";

TEST(CsNesting, RecursionFiveThousandDeepRuns) {
  OnEveryScriptThread([] { RunCases({{kDeepRecursion, "12502500 12502500"}}); });
}

TEST(CsNesting, EndlessRecursionEndsAtTheNativeStack) {
  OnEveryScriptThread([] {
    const fixture::RunResult r = RunScript("procedure P; begin P; end; P");
    ASSERT_EQ(r.messages.size(), 1u) << r.Messages();
    int depth = 0;
    char position[40] = {};
    EXPECT_EQ(std::sscanf(r.messages[0].c_str(), "Runtime Error: Maximal call depth exceeded (%d) %39[^\n]", &depth,
                          position),
              2)
        << r.messages[0];
    EXPECT_STREQ(position, "[line: 1, column: 20]");
    EXPECT_GT(depth, 5000);
  });
}

}  // namespace
}  // namespace cs
