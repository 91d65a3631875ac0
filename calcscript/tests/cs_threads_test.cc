// Compilations on several threads share only the registry of built-ins and
// the scanner's read-only tables: each thread builds the unit "Internal" and
// scans a script while the others do, and gets what a lone thread gets.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "calcscript/cscalcscript.h"
#include "calcscript/csfunctions.h"
#include "calcscript/cstokenizer.h"
#include "calcscript/tests/system_table.h"

namespace cs {
namespace {

class NoOp : public TInternalFunction {
 public:
  void Execute() override {}
};

void RegisterMath(TInternalUnit& unit) {
  unit.RegisterInternalFunction<NoOp>("Abs", {"v", "Float"}, "Float");
  unit.RegisterInternalFunction<NoOp>("Max", {"a", "Integer", "b", "Integer"}, "Integer");
  unit.RegisterInternalFunction<NoOp>("Inc", {"@a", "Integer", "b", "Integer"}, "");
}

void RegisterStrings(TInternalUnit& unit) {
  unit.RegisterInternalFunction<NoOp>("Copy", {"s", "String", "i", "Integer", "n", "Integer"}, "String");
  unit.RegisterInternalFunction<NoOp>("Length", {"&s", "String"}, "Integer");
}

// Filled by whichever thread gets here first, as the engine's own unit is.
TInternalUnit& SharedUnit() {
  static constexpr std::array<TBuiltinRegistration, 2> kRegistrations{RegisterMath, RegisterStrings};
  static TInternalUnit unit(kRegistrations);
  return unit;
}

const char kScript[] =
    "{$A} var x: Integer = $FF; s: String = 'ab'#13#10'cd';\r\n"
    "begin { a comment } x := x * 2 + 1.5e3; if s <> '' then PrintLn(Copy(s, 1, 2)); end;\n";

std::string BuildInternal() {
  fixture::SystemTable sys;
  TSymbolTable units;
  std::unique_ptr<TSymbolTable> table = SharedUnit().GetUnitTable(sys.table, units);
  std::string out;
  for (int i = 0; i < table->Count(); ++i) out += table->Symbols(i)->GetDescription() + ";";
  table = InternalUnit().GetUnitTable(sys.table, units);
  return out + std::to_string(table->Count());
}

std::string ScanScript() {
  TMsgs msgs;
  TTokenizer scanner(kScript, kMainModuleName, msgs);
  scanner.SetSwitchHandler([](TTokenizer&, const std::string& name) { return name == "A"; });
  std::string out;
  TToken token;
  try {
    while (scanner.ReadToken(token)) {
      out += std::to_string(token.Type) + ":" + token.Text + "@" + std::to_string(token.Pos.Line) + ":" +
             std::to_string(token.Pos.Col) + " ";
    }
  } catch (const EScriptError&) {
    out += "stopped ";
  }
  for (int i = 0; i < msgs.Count(); ++i) out += msgs.Msgs(i).AsInfo() + " ";
  return out;
}

TEST(ThreadsTest, InternalUnitAndScannerOnEightThreads) {
  const std::string lone_build = BuildInternal();
  const std::string lone_scan = ScanScript();
  EXPECT_EQ(lone_build.substr(0, 47), "function Abs(v: Float): Float;function Max(a: I");
  EXPECT_EQ(lone_scan.find("stopped"), std::string::npos) << lone_scan;

  constexpr int kThreads = 8;
  constexpr int kRounds = 50;
  std::vector<std::string> built(kThreads), scanned(kThreads);
  std::vector<int> mismatches(kThreads, 0);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      try {
        built[t] = BuildInternal();
        scanned[t] = ScanScript();
        for (int round = 1; round < kRounds; ++round) {
          if (BuildInternal() != built[t] || ScanScript() != scanned[t]) ++mismatches[t];
        }
      } catch (const std::exception& e) {
        built[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(built[t], lone_build) << t;
    EXPECT_EQ(scanned[t], lone_scan) << t;
    EXPECT_EQ(mismatches[t], 0) << t;
  }
}

}  // namespace
}  // namespace cs

namespace cs {
namespace {

// Another thread's Stop ends an endless script; the request is repeated
// until the run has ended, since a request before the run starts is
// dropped with the start.
TEST(CsRunThreads, StopFromAnotherThread) {
  TCalcScript engine;
  std::unique_ptr<TProgram> program = engine.Compile("var i: Integer; while true do i := i + 1");
  std::atomic<bool> done{false};
  std::thread runner([&] {
    program->Execute();
    done = true;
  });
  while (!done) {
    program->Stop();
    std::this_thread::yield();
  }
  runner.join();
  ASSERT_EQ(program->Msgs().Count(), 1);
  EXPECT_EQ(program->Msgs().Msgs(0).AsText(), "Script was stopped.");
  EXPECT_EQ(program->ProgramState(), psReady);
}

// Eight engines compile and run on eight threads at once and print what a
// lone engine prints.
TEST(CsRunThreads, EightEnginesAtOnce) {
  const std::string source =
      "function Fib(n: Integer): Integer; begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2); end;\n"
      "var n, i: Integer; for i := 1 to 15 do n := n + Fib(i); Print(n); try raise Exception.Create('x'); "
      "except on E: Exception do Print(E.Message); end";
  TCalcScript lone;
  auto expected = lone.Compile(source);
  expected->Execute();
  const std::string want = expected->GetResult()->GetText();
  std::vector<std::string> got(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      TCalcScript engine;
      auto program = engine.Compile(source);
      program->Execute();
      got[static_cast<size_t>(t)] = program->GetResult()->GetText();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : got) EXPECT_EQ(text, want);
  EXPECT_EQ(want, "1596x");
}

}  // namespace
}  // namespace cs
