// Runs and their limits: states, refused starts, the deadline on a fake
// clock, stop requests, the step budget, call depth,
// output size, objects and leak warnings.
#include <functional>

#include <gtest/gtest.h>

#include "calcscript/tests/cs_support.h"
#include "platform/rtl/stack.h"

namespace cs {
namespace {

using fixture::Collect;
using fixture::RunScript;

// Runs fn on a thread with the given stack size.
void OnStack(size_t stack_size, const std::function<void()>& fn) { rtl::TStackThread(stack_size, fn).join(); }

TEST(CsProgram, PrintsVariantsAsText) {
  const auto r = RunScript("Print(1); PrintLn('a'); Print(1.5); Print(true)");
  EXPECT_EQ(r.output, "1a\r\n1,5True");
}

TEST(CsProgram, CompileFailureRefusesEveryStart) {
  TCalcScript engine;
  auto program = engine.Compile("Print(1) Print(2)");
  EXPECT_EQ(program->ProgramState(), psUnprepared);
  program->Execute();
  EXPECT_EQ(fixture::Infos(*program), (std::vector<std::string>{
                                          "Syntax Error: \";\" expected. [line: 1, column: 10]",
                                          "Error: Script compiled with errors. Can't execute!"}));
  EXPECT_EQ(program->ProgramState(), psUnprepared);
}

TEST(CsProgram, RunsAgainWithFreshOutputAndIds) {
  TCalcScript engine;
  auto program = engine.Compile(
      "var e: Exception; e := Exception.Create('a'); Print(e.Message); e.Free; e := Exception.Create('b'); Print(e.Message)");
  for (int run = 0; run < 2; ++run) {
    program->Execute();
    const auto r = Collect(*program);
    EXPECT_EQ(r.output, "ab");
    EXPECT_EQ(r.Messages(), "");
    EXPECT_EQ(program->ProgramState(), psReady);
  }
}

TEST(CsProgram, LeakWarningPerLiveObject) {
  TCalcScript engine;
  engine.Config().MemoryleakWarning = true;
  const auto r = RunScript(engine, "var e: Exception; e := Exception.Create('a'); e := ENative.Create('c', 'm')");
  EXPECT_EQ(r.Messages(),
            "Warning: Memoryleak detected (instance of class Exception)\n"
            "Warning: Memoryleak detected (instance of class ENative)\n");
}

TEST(CsProgram, ParametersOutOfRangeAreRunErrors) {
  EXPECT_EQ(RunScript("Print(ParamCount)").output, "0");
  EXPECT_EQ(RunScript("Print(Param(0))").Messages(), "Runtime Error: List index out of bounds (0) [line: 1, column: 1]\n");
}

// A clock that moves 0.4 s each time it is read.
struct FakeClock {
  int64_t now = 0;
  std::function<int64_t()> Hook() {
    return [this] { return now += 400'000'000; };
  }
};

TEST(CsLimits, DeadlineStopsAtTheLoopAndTheProgramRunsAgain) {
  FakeClock clock;
  TCalcScript engine;
  engine.Config().Timeout = 1;
  engine.Config().Clock = clock.Hook();
  auto program = engine.Compile("Print('a');\nwhile true do;");
  for (int run = 0; run < 2; ++run) {
    program->Execute();
    const auto r = Collect(*program);
    EXPECT_EQ(r.output, "a");
    EXPECT_EQ(r.Messages(), "Runtime Error: Script was stopped. [line: 2, column: 14]\n");
    EXPECT_TRUE(r.execution_errors);
    EXPECT_EQ(program->ProgramState(), psReady);
  }
}

// The deadline holds from the run's start to its end: an endless global
// initialisation and an endless destructor at the release stop as well.
TEST(CsLimits, DeadlineCoversInitialisationAndRelease) {
  const struct {
    const char* source;
    const char* messages;
  } cases[] = {
      {"function F: Integer; begin while true do; end; var x: Integer = F(); Print(x)",
       "Runtime Error: Script was stopped. [line: 1, column: 41]\n"},
      {"type TA = class destructor Destroy; override; end; "
       "destructor TA.Destroy; begin while true do; end; var a: TA; a := TA.Create; Print('made')",
       "Runtime Error: Script was stopped. [line: 1, column: 81]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    FakeClock clock;
    TCalcScript engine;
    engine.Config().Timeout = 1;
    engine.Config().Clock = clock.Hook();
    auto program = engine.Compile(c.source);
    program->Execute();
    EXPECT_EQ(Collect(*program).Messages(), c.messages);
    EXPECT_EQ(program->ProgramState(), psReady);
  }
}

std::string Statements(int count) {
  std::string s = "var x: Integer;\n";
  for (int i = 0; i < count; ++i) s += "x := x + 1;\n";
  return s;
}

// A huge script stops compiling at the time limit, not after it.
TEST(CsLimits, TimeLimitCoversCompilation) {
  FakeClock clock;
  TCalcScript engine;
  engine.Config().Timeout = 2;
  engine.Config().Clock = clock.Hook();
  const auto r = RunScript(engine, Statements(50000) + "Print(x)");
  ASSERT_EQ(r.messages.size(), 1u) << r.Messages();
  EXPECT_TRUE(r.messages[0].starts_with("Syntax Error: Script was stopped. [line: ")) << r.messages[0];
  EXPECT_EQ(r.output, "");
}

// The caller waits for compilation and run alike: the first run has the
// time the compilation left, later runs of the program the whole limit.
TEST(CsLimits, FirstRunHasTheTimeCompilationLeft) {
  FakeClock clock;
  TCalcScript engine;
  engine.Config().Timeout = 20;
  engine.Config().Clock = clock.Hook();
  std::string sum = "1";
  for (int i = 0; i < 20000; ++i) sum += " + 1";
  auto program = engine.Compile("var x: Integer = " + sum + ";\nwhile true do Print('.')");
  ASSERT_EQ(Collect(*program).Messages(), "");
  program->Execute();
  const size_t first = Collect(*program).output.size();
  program->Execute();
  const size_t later = Collect(*program).output.size();
  EXPECT_LT(first + 5, later);
}

// What the compiler builds is bounded by 16 times the data limit, and
// refused with the data limit's message beyond it; run-time data keeps the
// data limit itself.
TEST(CsLimits, CompiledCodeHasSixteenTimesTheDataLimit) {
  TCalcScript engine;
  engine.Config().MaxDataSize = 64 * 1024;
  const auto r = RunScript(engine, Statements(20000) + "Print(x)");
  ASSERT_EQ(r.messages.size(), 1u) << r.Messages();
  EXPECT_TRUE(r.messages[0].starts_with("Syntax Error: Maximal data size exceeded (4096 Variants) [line: "))
      << r.messages[0];
  // Code of several times the data limit, little data.
  const auto big = RunScript(engine, Statements(1500) + "Print(x)");
  EXPECT_EQ(big.Messages(), "");
  EXPECT_EQ(big.output, "1500");
  EXPECT_EQ(RunScript(engine, "var a: array[1..5000] of Integer; a[1] := 1; Print(a[1])").Messages(),
            "Error: Maximal data size exceeded (4096 Variants)\n");
}

TEST(CsLimits, StoppedOnceEvenWhenTheScriptCatchesTheStop) {
  FakeClock clock;
  TCalcScript engine;
  engine.Config().Clock = clock.Hook();
  // The handler's first statement meets the stop again.
  auto program = engine.Compile("try while true do; except Print('caught'); end; Print('after')");
  program->Execute(1);
  const auto r = Collect(*program);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.Messages(), "Runtime Error: Script was stopped. [line: 1, column: 5]\n");
}

TEST(CsLimits, LateStopAndLongTimeoutChangeNothing) {
  TCalcScript engine;
  engine.Config().Timeout = 2147483647;
  auto program = engine.Compile("var i: Integer; for i := 1 to 1000 do; Print(i)");
  program->Stop();
  program->Execute();
  EXPECT_EQ(Collect(*program).output, "1001");
  program->Stop();
  program->Execute();
  EXPECT_EQ(Collect(*program).Messages(), "");
}

TEST(CsLimits, StepBudget) {
  TCalcScript engine;
  engine.Config().MaxSteps = 10;
  auto r = RunScript(engine, "var i: Integer; for i := 1 to 100 do Print(i)");
  EXPECT_EQ(r.Messages(), "Runtime Error: Step limit exceeded (10) [line: 1, column: 17]\n");
  EXPECT_EQ(r.output, "12345");
}

TEST(CsLimits, RecursionEndsAtTheCallDepth) {
  OnStack(256 * 1024, [] {
    const auto r = RunScript("procedure P; begin P; end; P");
    // A small stack runs short long before any data size.
    EXPECT_TRUE(r.Messages().starts_with("Runtime Error: Maximal call depth exceeded (")) << r.Messages();
  });
  TCalcScript engine;
  engine.Config().MaxCallDepth = 10;
  const auto r = RunScript(engine, "function F(n: Integer): Integer; begin Result := 0; if n > 0 then Result := F(n - 1) + 1; end;\n"
                                   "Print(F(9)); Print(F(10))");
  EXPECT_EQ(r.output, "9");
  EXPECT_EQ(r.Messages(), "Runtime Error: Maximal call depth exceeded (10) [line: 1, column: 77]\n");
  // Number arguments and a body of one statement: the same limit, at the
  // call that went too deep.
  const auto numbers = RunScript(engine, "function G(n: Integer; x: Float): Integer; begin Result := G(n + 1, x / 2); end;\n"
                                         "Print('a'); Print(G(0, 1))");
  EXPECT_EQ(numbers.output, "a");
  EXPECT_EQ(numbers.Messages(), "Runtime Error: Maximal call depth exceeded (10) [line: 1, column: 60]\n");
}

TEST(CsLimits, OutputAndStringSize) {
  TCalcScript engine;
  engine.Config().MaxStringSize = 1000;
  EXPECT_EQ(RunScript(engine, "var s: String; while true do s := s + 'xxxxxxxxxx'").Messages(),
            "Runtime Error: Out of memory [line: 1, column: 32]\n");
  EXPECT_EQ(RunScript(engine, "while true do Print('xxxxxxxxxx')").Messages(),
            "Runtime Error: Out of memory [line: 1, column: 15]\n");
}

TEST(CsLimits, DataSizeOverflowIsRecorded) {
  TCalcScript engine;
  engine.Config().MaxDataSize = 100;
  engine.Config().StackChunkSize = 2147483647;
  // The second frame is full when its parameters or its locals come.
  for (const char* script : {"procedure P; var a, b, c: Integer; begin P; end; P",
                             "procedure P(a: Integer; b: Float); var c: Integer; begin P(a + 1, b); end; P(1, 2)",
                             "procedure P(a, b, c, d: Integer); begin P(a, b, c, d); end; P(1, 2, 3, 4)"}) {
    const auto r = RunScript(engine, script);
    EXPECT_EQ(r.Messages(), "Error: Maximal data size exceeded (6 Variants)\n") << script;
    EXPECT_TRUE(r.execution_errors) << script;
  }
}

}  // namespace
}  // namespace cs
