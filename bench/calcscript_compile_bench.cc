// Scan and compile speed of the calculation engine on a generated 1 MiB
// calculation script (declarations, arithmetic on tariff values, strings
// joined with #13#10, brace and line comments, integer, hex and float
// literals), side by side with Lua 5.4 loading the same script written in Lua
// (bench/peers/calc_compile.lua times its own load). The scanner alone reads
// the tokens; the whole compile builds the checked program. Each side's MB/s
// is of its own text; the ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/peer_process.h"
#include "calcscript/cscalcscript.h"
#include "calcscript/cstokenizer.h"

namespace {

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

void BM_CalcCompile(benchmark::State& state) {
  const std::string& script = GetScripts().calc;
  cs::TCalcScript engine;
  for (auto _ : state) {
    const std::unique_ptr<cs::TProgram> program = engine.Compile(script);
    if (program->Msgs().Count() != 0) {
      state.SkipWithError(program->Msgs().Msgs(0).AsInfo().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * script.size()));
}

void BM_Lua54Load(benchmark::State& state) {
  const std::string chunk = (std::filesystem::temp_directory_path() / "cs_bench_chunk.lua").string();
  std::ofstream(chunk, std::ios::binary) << GetScripts().lua;
  TimePeer(state, {"lua5.4", std::string(CS_PEERS_DIR) + "/calc_compile.lua", chunk});
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * GetScripts().lua.size()));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("CalcScan", BM_CalcScan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CalcCompile", BM_CalcCompile)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Lua54Load", BM_Lua54Load)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto mb_per_second = [&reporter](const std::string& name, size_t bytes) {
    const double milliseconds = reporter.TimeOf(name);
    return milliseconds > 0 ? static_cast<double>(bytes) / milliseconds / 1e3 : 0.0;
  };
  const double scan = mb_per_second("CalcScan", GetScripts().calc.size());
  const double compile = mb_per_second("CalcCompile", GetScripts().calc.size());
  const double lua = mb_per_second("Lua54Load", GetScripts().lua.size());
  if (scan > 0 && lua > 0)
    std::printf("\nScanner %.1f MB/s, Lua 5.4 load %.1f MB/s: %.2f times Lua's\n", scan, lua, scan / lua);
  if (compile > 0 && lua > 0)
    std::printf("Compile %.1f MB/s, Lua 5.4 load %.1f MB/s: %.2f times Lua's\n", compile, lua, compile / lua);
  benchmark::Shutdown();
  return 0;
}
