// Run speed of the calculation engine on work premium scripts do, side by
// side with Lua 5.4 and PHP 8.2 doing the same (bench/peers/calc_run.*; each
// peer times its own work, start-up excluded, and prints its result, which
// must equal what the script printed): a FOR loop with an IF and a CASE in
// its body, nested WHILE loops, a recursive fib(27), 10^6 calls of a script
// function with var and const parameters, float arithmetic with Round, and
// s := s + IntToStr(i) + ',' 10^5 times. The script's compilation is outside
// the timing; a run is timed in CPU time, as Lua's os.clock times its work
// (PHP's hrtime is wall time). After the runs the ratios to each peer and their geometric
// mean are printed, and the cost of one append in 10^6 against one in 10^4.
// The built-in functions run beside Lua 5.4's standard library
// (bench/peers/calc_builtins.lua): 10^6 steps of x := x + Sqrt(i) + Max(i, 0.5),
// and 10^6 of IntToStr, Length and Pos.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/peer_process.h"
#include "calcscript/cscalcscript.h"

namespace {

struct Work {
  const char* name;
  std::string script;
  const char* expected;  // what the script prints, the peers' result
};

std::string AppendScript(int count) {
  return "var s: String;\n"
         "var i: Integer;\n"
         "s := '';\n"
         "for i := 1 to " +
         std::to_string(count) +
         " do\n"
         "  s := s + IntToStr(i) + ',';\n"
         "Print(Length(s));\n";
}

const Work kWorks[] = {
    {"for_case",
     "var i, total, band: Integer;\n"
     "total := 0;\n"
     "for i := 1 to 3000000 do\n"
     "begin\n"
     "  if i mod 3 = 0 then band := 1\n"
     "  else if i mod 5 = 0 then band := 2\n"
     "  else band := 3;\n"
     "  case band of\n"
     "    1: total := total + 10;\n"
     "    2: total := total + 25;\n"
     "  else\n"
     "    total := total - 1;\n"
     "  end;\n"
     "end;\n"
     "Print(total);\n",
     "18400000"},
    {"while_nested",
     "var i, j, sum: Integer;\n"
     "i := 0;\n"
     "sum := 0;\n"
     "while i < 2000 do\n"
     "begin\n"
     "  j := 0;\n"
     "  while j < 2000 do\n"
     "  begin\n"
     "    sum := sum + (i * j) mod 7;\n"
     "    j := j + 1;\n"
     "  end;\n"
     "  i := i + 1;\n"
     "end;\n"
     "Print(sum);\n",
     "10282281"},
    {"fib",
     "function Fib(n: Integer): Integer;\n"
     "begin\n"
     "  if n < 2 then Result := n\n"
     "  else Result := Fib(n - 1) + Fib(n - 2);\n"
     "end;\n"
     "Print(Fib(27));\n",
     "196418"},
    {"calls",
     "function Accumulate(var total: Integer; const step: Integer; n: Integer): Integer;\n"
     "begin\n"
     "  total := total + step;\n"
     "  Result := n mod 3;\n"
     "end;\n"
     "var total, k, i: Integer;\n"
     "total := 0;\n"
     "k := 0;\n"
     "for i := 1 to 1000000 do\n"
     "  k := k + Accumulate(total, i mod 5, i);\n"
     "Print(total);\n"
     "Print(' ');\n"
     "Print(k);\n",
     "2000000 1000000"},
    {"float_round",
     "var i: Integer;\n"
     "var premium, sum: Float;\n"
     "sum := 0;\n"
     "for i := 1 to 1000000 do\n"
     "begin\n"
     "  premium := (i mod 997) * 1.13 + 12.37;\n"
     "  premium := premium * 0.93 / 1.17;\n"
     "  sum := sum + Round(premium * 100) / 100;\n"
     "end;\n"
     "Print(Round(sum));\n",
     "457134731"},
    {"append", AppendScript(100000), "588895"},
};

const Work kBuiltinWorks[] = {
    {"builtin_math",
     "var i: Integer;\n"
     "var x: Float;\n"
     "x := 0;\n"
     "for i := 1 to 1000000 do\n"
     "  x := x + Sqrt(i) + Max(i, 0.5);\n"
     "Print(Trunc(x / 1000));\n",
     "500667167"},
    {"builtin_strings",
     "var i, n: Integer;\n"
     "var s: String;\n"
     "n := 0;\n"
     "for i := 1 to 1000000 do\n"
     "begin\n"
     "  s := IntToStr(i);\n"
     "  n := n + Length(s) + Pos('9', s);\n"
     "end;\n"
     "Print(n);\n",
     "7341159"},
};

// The same append at two sizes: a linear append costs the same per step.
constexpr int kAppendSmall = 10000;
constexpr int kAppendLarge = 1000000;

// The CPU time of this thread: Lua times its work by os.clock, CPU time as
// well, so a loaded machine slows neither side's figure.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void BM_CalcScript(benchmark::State& state, const std::string& script, const std::string& expected) {
  cs::TCalcScript engine;
  const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    program->Execute();
    state.SetIterationTime(ThreadCpuSeconds() - start);
    const cs::TMsgs& msgs = program->Msgs();
    if (msgs.Count() != 0) {
      state.SkipWithError(msgs.Msgs(0).AsInfo().c_str());
      break;
    }
    const cs::TResult* result = program->GetResult();
    if (!expected.empty() && (result == nullptr || result->GetText() != expected)) {
      state.SkipWithError(("printed " + (result ? result->GetText() : std::string()) + ", expected " + expected).c_str());
      break;
    }
  }
}

void BM_Peer(benchmark::State& state, const char* program, const char* script, const Work& work) {
  TimePeer(state, {program, std::string(CS_PEERS_DIR) + "/" + script, work.name}, work.expected);
}

}  // namespace

int main(int argc, char** argv) {
  for (const Work& w : kWorks) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark(("CalcScript/" + name).c_str(), BM_CalcScript, w.script, w.expected)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Lua54/" + name).c_str(), BM_Peer, "lua5.4", "calc_run.lua", w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Php82/" + name).c_str(), BM_Peer, "php8.2", "calc_run.php", w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (const Work& w : kBuiltinWorks) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark(("CalcScript/" + name).c_str(), BM_CalcScript, w.script, w.expected)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Lua54/" + name).c_str(), BM_Peer, "lua5.4", "calc_builtins.lua", w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("CalcScript/append_small", BM_CalcScript, AppendScript(kAppendSmall), "")
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcScript/append_large", BM_CalcScript, AppendScript(kAppendLarge), "")
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nCalculation script time / peer time (below 1: faster)\n");
  double lua_log_sum = 0, php_log_sum = 0;
  int compared = 0;
  for (const Work& w : kWorks) {
    const std::string name = w.name;
    const double ours = reporter.TimeOf("CalcScript/" + name), lua = reporter.TimeOf("Lua54/" + name),
                 php = reporter.TimeOf("Php82/" + name);
    if (ours <= 0 || lua <= 0 || php <= 0) {
      std::printf("%-13s not compared (a side failed)\n", w.name);
      continue;
    }
    std::printf("%-13s vs Lua 5.4: %6.2f   vs PHP 8.2: %6.2f\n", w.name, ours / lua, ours / php);
    lua_log_sum += std::log(ours / lua);
    php_log_sum += std::log(ours / php);
    ++compared;
  }
  if (compared > 0)
    std::printf("geometric mean vs Lua 5.4: %6.2f   vs PHP 8.2: %6.2f   (%d works)\n", std::exp(lua_log_sum / compared),
                std::exp(php_log_sum / compared), compared);
  for (const Work& w : kBuiltinWorks) {
    const double ours = reporter.TimeOf(std::string("CalcScript/") + w.name),
                 lua = reporter.TimeOf(std::string("Lua54/") + w.name);
    if (ours > 0 && lua > 0) std::printf("%-15s vs Lua 5.4: %6.2f\n", w.name, ours / lua);
  }
  const double small = reporter.TimeOf("CalcScript/append_small"), large = reporter.TimeOf("CalcScript/append_large");
  if (small > 0 && large > 0)
    std::printf("one append of 10^6 / one of 10^4: %.2f\n", (large / kAppendLarge) / (small / kAppendSmall));
  benchmark::Shutdown();
  return 0;
}
