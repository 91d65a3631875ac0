// String work of the page engine's utility library, side by side with PHP
// 8.2 doing the same (bench/peers/strings.php; PHP times its own work,
// start-up excluded): replace-all over 1 MiB, plain and ignoring case
// (cp1251 folding), upper-casing 1 MiB, and a page loop of 200,000 passes of
// Copy, Pos, IntToStr, Format and StringReplace. The ratios are printed at
// the end.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/peer_process.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace {

const char* const kWorks[] = {"replace", "ireplace", "upper", "page"};

constexpr char kPage[] =
    "x := 0; for i := 1 to 200000 do begin s := 'policy ' + IntToStr(i); c := Copy(s, 3, 4);"
    "x := x + Pos('cy', s); f := Format('%d:%s', i, c); r := StringReplace(f, 'o', '0', rfReplaceAll) end";

std::string Text() {
  std::string unit = "Policy premium ab AB \xE0\xE1\xE2 ";
  std::string text;
  for (size_t i = 0; i < 1048576 / 24; ++i) text += unit;
  return text;
}

void BM_Ours(benchmark::State& state, std::string work) {
  const std::string text = Text();
  pgs::TPageScript engine;
  pgs::TpgUtilsLib lib;
  lib.SetScript(&engine);
  engine.Mode = pgs::tmNormal;
  engine.SetText(kPage);
  engine.Compile();
  for (auto _ : state) {
    if (work == "replace") {
      benchmark::DoNotOptimize(rtl::StringReplace(text, "ab", "xyz", rtl::rfReplaceAll));
    } else if (work == "ireplace") {
      benchmark::DoNotOptimize(rtl::StringReplace(text, "ab", "xyz", rtl::rfReplaceAll | rtl::rfIgnoreCase));
    } else if (work == "upper") {
      benchmark::DoNotOptimize(rtl::AnsiUpperCase(text));
    } else if (!engine.Execute()) {
      state.SkipWithError(engine.Msgs.Msgs(0).AsInfo().c_str());
      break;
    }
  }
}

void BM_Php(benchmark::State& state, std::string work) {
  TimePeer(state, {"php8.2", std::string(PGS_PEERS_DIR) + "/strings.php", work});
}

}  // namespace

int main(int argc, char** argv) {
  for (const char* w : kWorks) {
    const std::string name = w;
    benchmark::RegisterBenchmark(("Ours/" + name).c_str(), BM_Ours, name)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Php82/" + name).c_str(), BM_Php, name)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nOur time / PHP 8.2 time (below 1: faster)\n");
  for (const char* w : kWorks) {
    auto time = [&reporter](const std::string& key) {
      for (const auto& [k, v] : reporter.times)
        if (k.rfind(key, 0) == 0) return v;
      return 0.0;
    };
    const double ours = time(std::string("Ours/") + w), php = time(std::string("Php82/") + w);
    if (ours > 0 && php > 0) std::printf("%-9s %6.2f\n", w, ours / php);
  }
  benchmark::Shutdown();
  return 0;
}
