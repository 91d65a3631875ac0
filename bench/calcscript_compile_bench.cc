// Scan and compile speed of the calculation engine on a generated 1 MiB
// calculation script (declarations, arithmetic on tariff values, strings
// joined with #13#10, brace and line comments, integer, hex and float
// literals), side by side with Lua 5.4 loading the same script written in Lua
// (bench/peers/calc_compile.lua times its own load). The scanner alone reads
// the tokens; the whole compile builds the checked program. Each side's MB/s
// is of its own text; the ratios are printed after the runs. The same for
// 2,000 tariff functions of about 1.3 KB each (locals, case statements,
// while loops), with the most heap each compilation held per byte of its
// script.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#include "bench/peer_process.h"
#include "calcscript/cscalcscript.h"
#include "calcscript/cstokenizer.h"

// The heap this process holds and the most it held since the mark was
// last set: every allocation of the compiler goes through operator new.
struct HeapUse {
  size_t now = 0, peak = 0;
};
HeapUse g_heap;

void* operator new(size_t size) {
  void* p = std::malloc(size != 0 ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  g_heap.now += malloc_usable_size(p);
  if (g_heap.now > g_heap.peak) g_heap.peak = g_heap.now;
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_heap.now -= malloc_usable_size(p);
  std::free(p);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

// A compilation is timed in CPU time, as Lua's os.clock times its load, so
// a loaded machine slows neither side's figure.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

constexpr size_t kScriptSize = 1 << 20;

struct Scripts {
  std::string calc, lua;
};

// One block per pass, the same statements in both languages; the block
// number makes every name distinct.
Scripts MakeScripts() {
  static const char* const kRisks[] = {"Fire", "Theft", "Flood", "Glass", "Liability", "Accident"};
  Scripts s;
  // The tariff values a host unit would declare; Lua takes them as globals.
  s.calc = "var BaseCoeff, InsurSumm: Float;\r\n";
  for (int n = 1; s.calc.size() < kScriptSize; ++n) {
    const std::string i = std::to_string(n);
    const std::string risk = kRisks[n % 6];
    s.calc += "var Premium" + i + ": Float;\r\nvar Count" + i + ": Integer;\r\nvar Note" + i + ": String;\r\n";
    s.calc += "begin\r\n  { base tariff of the " + risk + " risk, block " + i + " }\r\n";
    s.calc += "  Premium" + i + " := BaseCoeff * 1.25 + InsurSumm / 100 - " + i + ";\r\n";
    s.calc += "  Count" + i + " := (Count" + i + " + 17) div 2 mod 7;\r\n";
    s.calc += "  Note" + i + " := 'Policy ''" + risk + "'' ' + IntToStr(Count" + i + ") + #13#10 + 'Office';\r\n";
    s.calc += "  // the office discount\r\n";
    s.calc += "  if Premium" + i + " >= 1000.5 then Premium" + i + " := Premium" + i + " * 0.95e0\r\n";
    s.calc += "  else Premium" + i + " := Premium" + i + " + $1F;\r\n";
    s.calc += "end;\r\n";

    s.lua += "do\r\n  local Premium" + i + ", Count" + i + ", Note" + i + " = 0.0, 0, ''\r\n";
    s.lua += "  -- base tariff of the " + risk + " risk, block " + i + "\r\n";
    s.lua += "  Premium" + i + " = BaseCoeff * 1.25 + InsurSumm / 100 - " + i + "\r\n";
    s.lua += "  Count" + i + " = (Count" + i + " + 17) // 2 % 7\r\n";
    s.lua += "  Note" + i + " = 'Policy \\'" + risk + "\\' ' .. tostring(Count" + i + ") .. '\\r\\n' .. 'Office'\r\n";
    s.lua += "  -- the office discount\r\n";
    s.lua += "  if Premium" + i + " >= 1000.5 then Premium" + i + " = Premium" + i + " * 0.95e0\r\n";
    s.lua += "  else Premium" + i + " = Premium" + i + " + 0x1F end\r\n";
    s.lua += "end\r\n";
  }
  return s;
}

// About 2.5 MB of 2,000 tariff functions, each with locals, two case
// statements, two while loops and a for loop with ifs inside and text building, and the
// same functions in Lua (globals: a chunk takes at most 200 locals); the
// run is trivial.
constexpr int kFunctionCount = 2000;

Scripts MakeFunctionScripts() {
  static const char* const kRisks[] = {"Fire", "Theft", "Flood", "Glass", "Liability", "Accident"};
  Scripts s;
  for (int n = 1; n <= kFunctionCount; ++n) {
    const std::string i = std::to_string(n);
    const std::string risk = kRisks[n % 6];
    s.calc += "function Tariff" + i + "(age: Integer; sum: Float; region: String): Float;\r\n"
              "var k, band, n, months: Integer;\r\n"
              "  rate, base, load: Float;\r\n"
              "  note: String;\r\n"
              "begin\r\n"
              "  { the " + risk + " tariff, table " + i + " }\r\n"
              "  band := age div 10;\r\n"
              "  case band of\r\n"
              "    0, 1: rate := 0.5;\r\n"
              "    2: rate := 0.75;\r\n"
              "    3..4: rate := 1.1 + " + i + " / 10000;\r\n"
              "    5: rate := 1.4;\r\n"
              "  else\r\n"
              "    rate := 2.05;\r\n"
              "  end;\r\n"
              "  base := sum * rate / 1000 + " + i + ";\r\n"
              "  n := 0;\r\n"
              "  k := 1;\r\n"
              "  while k <= 12 do\r\n"
              "  begin\r\n"
              "    if k mod 3 = 0 then base := base * 1.01\r\n"
              "    else base := base + 0.5;\r\n"
              "    n := n + k;\r\n"
              "    k := k + 1;\r\n"
              "  end;\r\n"
              "  // the regional load\r\n"
              "  case Length(region) of\r\n"
              "    0: load := 0;\r\n"
              "    1..5: load := base * 0.05;\r\n"
              "  else\r\n"
              "    load := base * 0.08;\r\n"
              "  end;\r\n"
              "  months := 0;\r\n"
              "  while (months < 24) and (base > 0) do\r\n"
              "  begin\r\n"
              "    base := base - load / 24;\r\n"
              "    if months mod 6 = 5 then n := n + 1;\r\n"
              "    months := months + 1;\r\n"
              "  end;\r\n"
              "  note := 'Tariff " + i + " ' + '" + risk + "' + ' ' + IntToStr(n) + ' ' + region;\r\n"
              "  for k := 1 to band do\r\n"
              "    if k < 3 then base := base + k * 0.25\r\n"
              "    else if k < 6 then base := base - 0.1\r\n"
              "    else base := base * 0.99;\r\n"
              "  if Length(note) > 40 then base := base - 1;\r\n"
              "  Result := base + n / 100;\r\n"
              "end;\r\n\r\n";

    s.lua += "function Tariff" + i + "(age, sum, region)\r\n"
             "  local k, band, n, months = 0, 0, 0, 0\r\n"
             "  local rate, base, load = 0.0, 0.0, 0.0\r\n"
             "  local note = ''\r\n"
             "  -- the " + risk + " tariff, table " + i + "\r\n"
             "  band = age // 10\r\n"
             "  if band == 0 or band == 1 then rate = 0.5\r\n"
             "  elseif band == 2 then rate = 0.75\r\n"
             "  elseif band >= 3 and band <= 4 then rate = 1.1 + " + i + " / 10000\r\n"
             "  elseif band == 5 then rate = 1.4\r\n"
             "  else\r\n"
             "    rate = 2.05\r\n"
             "  end\r\n"
             "  base = sum * rate / 1000 + " + i + "\r\n"
             "  n = 0\r\n"
             "  k = 1\r\n"
             "  while k <= 12 do\r\n"
             "    if k % 3 == 0 then base = base * 1.01\r\n"
             "    else base = base + 0.5 end\r\n"
             "    n = n + k\r\n"
             "    k = k + 1\r\n"
             "  end\r\n"
             "  -- the regional load\r\n"
             "  local length = #region\r\n"
             "  if length == 0 then load = 0\r\n"
             "  elseif length >= 1 and length <= 5 then load = base * 0.05\r\n"
             "  else\r\n"
             "    load = base * 0.08\r\n"
             "  end\r\n"
             "  months = 0\r\n"
             "  while months < 24 and base > 0 do\r\n"
             "    base = base - load / 24\r\n"
             "    if months % 6 == 5 then n = n + 1 end\r\n"
             "    months = months + 1\r\n"
             "  end\r\n"
             "  note = 'Tariff " + i + " ' .. '" + risk + "' .. ' ' .. tostring(n) .. ' ' .. region\r\n"
             "  for k = 1, band do\r\n"
             "    if k < 3 then base = base + k * 0.25\r\n"
             "    elseif k < 6 then base = base - 0.1\r\n"
             "    else base = base * 0.99 end\r\n"
             "  end\r\n"
             "  if #note > 40 then base = base - 1 end\r\n"
             "  return base + n / 100\r\n"
             "end\r\n\r\n";
  }
  s.calc += "Print(Trunc(Tariff1(30, 1000, 'North')));\r\n";
  s.lua += "print(math.floor(Tariff1(30, 1000, 'North')))\r\n";
  return s;
}

const Scripts& GetFunctionScripts() {
  static const Scripts scripts = MakeFunctionScripts();
  return scripts;
}

const Scripts& GetScripts() {
  static const Scripts scripts = MakeScripts();
  return scripts;
}

void BM_CalcScan(benchmark::State& state) {
  const std::string& script = GetScripts().calc;
  int64_t tokens = 0;
  for (auto _ : state) {
    cs::TMsgs msgs;
    cs::TTokenizer scanner(script, cs::kMainModuleName, msgs);
    cs::TToken token;
    tokens = 0;
    while (scanner.ReadToken(token)) ++tokens;
    if (msgs.Count() != 0) state.SkipWithError("the script has scanner messages");
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

void BM_CalcCompile(benchmark::State& state, const Scripts& (*scripts)()) {
  const std::string& script = scripts().calc;
  cs::TCalcScript engine;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
    state.SetIterationTime(ThreadCpuSeconds() - start);
    if (program->Msgs().Count() != 0) {
      state.SkipWithError(program->Msgs().Msgs(0).AsInfo().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

// The most heap a compilation held beyond what was in use before it, per
// byte of the script.
void BM_CalcCompilePeak(benchmark::State& state, const Scripts& (*scripts)()) {
  const std::string& script = scripts().calc;
  cs::TCalcScript engine;
  double per_byte = 0;
  for (auto _ : state) {
    const size_t before = g_heap.now;
    g_heap.peak = before;
    const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
    per_byte = static_cast<double>(g_heap.peak - before) / static_cast<double>(script.size());
  }
  state.counters["bytes_per_source_byte"] = per_byte;
}

void BM_Lua54Load(benchmark::State& state, const Scripts& (*scripts)()) {
  const std::string chunk = (std::filesystem::temp_directory_path() / "cs_bench_chunk.lua").string();
  std::ofstream(chunk, std::ios::binary) << scripts().lua;
  TimePeer(state, {"lua5.4", std::string(CS_PEERS_DIR) + "/calc_compile.lua", chunk});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scripts().lua.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("CalcScan", BM_CalcScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompile", BM_CalcCompile, GetScripts)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54Load", BM_Lua54Load, GetScripts)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompileFunctions", BM_CalcCompile, GetFunctionScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54LoadFunctions", BM_Lua54Load, GetFunctionScripts)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompilePeak", BM_CalcCompilePeak, GetScripts)->Iterations(1);
  benchmark::RegisterBenchmark("CalcCompileFunctionsPeak", BM_CalcCompilePeak, GetFunctionScripts)->Iterations(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto mb_per_second = [&reporter](const std::string& name, size_t bytes) {
    const auto it = reporter.times.find(name);
    return it != reporter.times.end() && it->second > 0 ? static_cast<double>(bytes) / it->second / 1e3 : 0.0;
  };
  const double scan = mb_per_second("CalcScan", GetScripts().calc.size());
  const double compile = mb_per_second("CalcCompile/manual_time", GetScripts().calc.size());
  const double lua = mb_per_second("Lua54Load/manual_time", GetScripts().lua.size());
  if (scan > 0 && lua > 0)
    std::printf("\nScanner %.1f MB/s, Lua 5.4 load %.1f MB/s: %.2f times Lua's\n", scan, lua, scan / lua);
  if (compile > 0 && lua > 0)
    std::printf("Compile %.1f MB/s, Lua 5.4 load %.1f MB/s: %.2f times Lua's\n", compile, lua, compile / lua);
  const double functions = mb_per_second("CalcCompileFunctions/manual_time", GetFunctionScripts().calc.size());
  const double lua_functions = mb_per_second("Lua54LoadFunctions/manual_time", GetFunctionScripts().lua.size());
  if (functions > 0 && lua_functions > 0)
    std::printf("%d functions (%.1f MB): compile %.1f MB/s, Lua 5.4 load %.1f MB/s: time per MB %.2f times Lua's\n",
                kFunctionCount, static_cast<double>(GetFunctionScripts().calc.size()) / 1e6, functions, lua_functions,
                lua_functions / functions);
  benchmark::Shutdown();
  return 0;
}
