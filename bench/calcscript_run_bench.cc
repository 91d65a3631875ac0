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
// the same with HostF(i), a handler of the host unit "Test", in place of Max,
// and 10^6 of IntToStr, Length and Pos.
// Objects, arrays and records run beside Lua 5.4's metatables and tables
// (bench/peers/calc_objects.lua): 10^6 virtual calls over three classes,
// filling and summing array[0..999999] of Integer, a bubble sort of 2,000
// Integers, and 10^5 records built, stored in an array and read.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/peer_process.h"
#include "calcscript/cscalcscript.h"
#include "calcscript/tests/cs_test_unit.h"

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
    {"host_function",
     "var i: Integer;\n"
     "var x: Float;\n"
     "x := 0;\n"
     "for i := 1 to 1000000 do\n"
     "  x := x + Sqrt(i) + HostF(i);\n"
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

// Objects, arrays and records beside Lua 5.4 with metatables and tables
// (bench/peers/calc_objects.lua).
const Work kObjectWorks[] = {
    {"virtual_calls",
     "type TShape = class\n"
     "  W, H: Float;\n"
     "  constructor Create(aW, aH: Float);\n"
     "  function Area: Float; virtual;\n"
     "end;\n"
     "type TSquare = class(TShape) function Area: Float; override; end;\n"
     "type TRect = class(TShape) function Area: Float; override; end;\n"
     "type TTriangle = class(TShape) function Area: Float; override; end;\n"
     "constructor TShape.Create(aW, aH: Float);\n"
     "begin\n"
     "  W := aW;\n"
     "  H := aH;\n"
     "end;\n"
     "function TShape.Area: Float; begin Result := 0; end;\n"
     "function TSquare.Area: Float; begin Result := W * W; end;\n"
     "function TRect.Area: Float; begin Result := W * H; end;\n"
     "function TTriangle.Area: Float; begin Result := W * H / 2; end;\n"
     "var shapes: array[0..2] of TShape;\n"
     "var i: Integer;\n"
     "var total: Float;\n"
     "shapes[0] := TSquare.Create(2, 0);\n"
     "shapes[1] := TRect.Create(2, 3);\n"
     "shapes[2] := TTriangle.Create(2, 3);\n"
     "total := 0;\n"
     "for i := 0 to 999999 do\n"
     "  total := total + shapes[i mod 3].Area;\n"
     "for i := 0 to 2 do shapes[i].Free;\n"
     "Print(Round(total));\n",
     "4333333"},
    {"array_sum",
     "var a: array[0..999999] of Integer;\n"
     "var i, s: Integer;\n"
     "for i := 0 to 999999 do\n"
     "  a[i] := i mod 1000;\n"
     "s := 0;\n"
     "for i := 0 to 999999 do\n"
     "  s := s + a[i];\n"
     "Print(s);\n",
     "499500000"},
    {"bubble_sort",
     "var a: array[0..1999] of Integer;\n"
     "var i, j, t, seed: Integer;\n"
     "seed := 42;\n"
     "for i := 0 to 1999 do\n"
     "begin\n"
     "  seed := (seed * 1103 + 12345) mod 65536;\n"
     "  a[i] := seed;\n"
     "end;\n"
     "for i := 0 to 1998 do\n"
     "  for j := 0 to 1998 - i do\n"
     "    if a[j] > a[j + 1] then\n"
     "    begin\n"
     "      t := a[j];\n"
     "      a[j] := a[j + 1];\n"
     "      a[j + 1] := t;\n"
     "    end;\n"
     "Print(IntToStr(a[0]) + ' ' + IntToStr(a[1000]) + ' ' + IntToStr(a[1999]));\n",
     "10 32250 65530"},
    {"records",
     "type TPerson = record\n"
     "  Age: Integer;\n"
     "  Sum: Float;\n"
     "  Name: String;\n"
     "end;\n"
     "var people: array[0..99999] of TPerson;\n"
     "var p: TPerson;\n"
     "var i, count: Integer;\n"
     "var total: Float;\n"
     "for i := 0 to 99999 do\n"
     "begin\n"
     "  p.Age := 18 + i mod 60;\n"
     "  p.Sum := 1000 + i mod 100;\n"
     "  p.Name := 'P';\n"
     "  people[i] := p;\n"
     "end;\n"
     "total := 0;\n"
     "count := 0;\n"
     "for i := 0 to 99999 do\n"
     "  if people[i].Age >= 40 then\n"
     "  begin\n"
     "    total := total + people[i].Sum * 0.01;\n"
     "    count := count + 1;\n"
     "  end;\n"
     "Print(IntToStr(count) + ' ' + IntToStr(Round(total)));\n",
     "63326 664910"},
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

// With warm, one run before the timing: it also faults in the stack's
// storage (48 bytes a slot), which later runs reuse.
void BM_CalcScript(benchmark::State& state, const std::string& script, const std::string& expected, bool warm) {
  cs::fixture::TTestHost host;
  cs::TcsUnit unit;
  host.Declare(unit);
  cs::TCalcScript engine;
  unit.SetScript(&engine);
  const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
  if (warm) program->Execute();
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

// Registers each work for the engine and for Lua 5.4 running lua_script,
// and for PHP 8.2 running php_script when there is one.
template <size_t N>
void RegisterWorks(const Work (&works)[N], const char* lua_script, const char* php_script, bool warm) {
  for (const Work& w : works) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark(("CalcScript/" + name).c_str(), BM_CalcScript, w.script, w.expected, warm)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Lua54/" + name).c_str(), BM_Peer, "lua5.4", lua_script, w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (php_script == nullptr) continue;
    benchmark::RegisterBenchmark(("Php82/" + name).c_str(), BM_Peer, "php8.2", php_script, w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
}

template <size_t N>
void PrintLuaRatios(const RatioReporter& reporter, const Work (&works)[N]) {
  for (const Work& w : works) {
    const double ours = reporter.TimeOf(std::string("CalcScript/") + w.name),
                 lua = reporter.TimeOf(std::string("Lua54/") + w.name);
    if (ours > 0 && lua > 0) std::printf("%-15s vs Lua 5.4: %6.2f\n", w.name, ours / lua);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterWorks(kWorks, "calc_run.lua", "calc_run.php", false);
  RegisterWorks(kBuiltinWorks, "calc_builtins.lua", nullptr, false);
  RegisterWorks(kObjectWorks, "calc_objects.lua", nullptr, true);
  benchmark::RegisterBenchmark("CalcScript/append_small", BM_CalcScript, AppendScript(kAppendSmall), "", false)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcScript/append_large", BM_CalcScript, AppendScript(kAppendLarge), "", false)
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
  PrintLuaRatios(reporter, kBuiltinWorks);
  PrintLuaRatios(reporter, kObjectWorks);
  const double small = reporter.TimeOf("CalcScript/append_small"), large = reporter.TimeOf("CalcScript/append_large");
  if (small > 0 && large > 0)
    std::printf("one append of 10^6 / one of 10^4: %.2f\n", (large / kAppendLarge) / (small / kAppendSmall));
  benchmark::Shutdown();
  return 0;
}
