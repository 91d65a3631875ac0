// Run speed of the page engine on five loops, side by side with PHP 8.2 and
// Lua 5.4 running the same loops (bench/peers/pgs_loops.*; each peer times
// its own loop, start-up excluded): a 10^7-pass FOR with x := x + i mod 7,
// a 10^7-pass WHILE with inc, 20,000 string appends, 10^6 calls of a
// registered native f(integer, integer): integer, 10^6 calls of length, and
// a table of 10,000 text rows filled and written out.
// After the runs the ratios to each peer are printed.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/peer_process.h"
#include "bench/pgs_max_function.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"

namespace {

struct Work {
  const char* name;
  const char* script;
};

constexpr Work kWorks[] = {
    {"for", "x := 0; for i := 1 to 10000000 do x := x + i mod 7"},
    {"while", "i := 0; while i < 10000000 do inc(i)"},
    {"append", "s := ''; for i := 1 to 20000 do s := s + 'ab'"},
    {"native", "x := 0; for i := 1 to 1000000 do x := Max(i, 5)"},
    {"length", "s := 'policy premium'; x := 0; for i := 1 to 1000000 do x := length(s)"},
    {"rows", "SetArray(rows, STRING, 10000); for i := 0 to 9999 do rows[i] := 'policy no. ' + IntToStr(i); "
             "for i := 0 to 9999 do SendLn(rows[i])"},
};

void BM_PageScript(benchmark::State& state, const Work& work) {
  pgs::TPageScript engine;
  engine.AddFunction(std::make_unique<TMaxFunc>());
  pgs::TpgUtilsLib utilities;
  utilities.SetScript(&engine);
  engine.Mode = pgs::tmNormal;
  // The memory budget the web server gives every page by default.
  engine.MaxMemory = uint64_t{256} * 1024 * 1024;
  engine.SetText(work.script);
  engine.Compile();
  for (auto _ : state)
    if (!engine.Execute()) state.SkipWithError(engine.Msgs.Msgs(0).AsInfo().c_str());
}

void BM_Peer(benchmark::State& state, const char* program, const char* script, const Work& work) {
  TimePeer(state, {program, std::string(PGS_PEERS_DIR) + "/" + script, work.name});
}

}  // namespace

int main(int argc, char** argv) {
  for (const Work& w : kWorks) {
    const std::string name = w.name;
    benchmark::RegisterBenchmark(("PageScript/" + name).c_str(), BM_PageScript, w)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Php82/" + name).c_str(), BM_Peer, "php8.2", "pgs_loops.php", w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Lua54/" + name).c_str(), BM_Peer, "lua5.4", "pgs_loops.lua", w)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nPage script time / peer time (below 1: faster)\n");
  for (const Work& w : kWorks) {
    const std::string name = w.name;
    const double ours = reporter.TimeOf("PageScript/" + name), php = reporter.TimeOf("Php82/" + name),
                 lua = reporter.TimeOf("Lua54/" + name);
    if (ours > 0 && php > 0 && lua > 0)
      std::printf("%-8s vs PHP 8.2: %6.2f   vs Lua 5.4: %6.2f\n", w.name, ours / php, ours / lua);
  }
  benchmark::Shutdown();
  return 0;
}
