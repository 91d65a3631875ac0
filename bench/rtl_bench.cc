// Case change and search over 1 MB of cp1251 text, side by side with what a
// programmer would write instead: an ASCII std::toupper loop and
// std::string::find.
#include <benchmark/benchmark.h>

#include <cctype>
#include <string>

#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace {

constexpr size_t kTextSize = 1 << 20;

// Russian and Latin words mixed as in policy texts; the needle appears only
// at the very end.
const std::string& SampleText() {
  static const std::string text = [] {
    const std::string words = "Договор страхования имущества No 1234, premium TOTAL: 15 000 руб.; ";
    std::string s;
    while (s.size() + words.size() < kTextSize) s += words;
    s += "КОНЕЦ ТЕКСТА";
    return s;
  }();
  return text;
}

constexpr const char kNeedle[] = "КОНЕЦ ТЕКСТА";

void BM_AnsiUpperCase(benchmark::State& state) {
  const std::string& text = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(rtl::AnsiUpperCase(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AnsiUpperCase);

// The baseline only: the system itself never calls the locale-bound toupper.
void BM_AsciiToupperLoop(benchmark::State& state) {
  const std::string& text = SampleText();
  for (auto _ : state) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i)
      out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_AsciiToupperLoop);

void BM_Pos(benchmark::State& state) {
  const std::string& text = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Pos(kNeedle, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Pos);

void BM_StringFind(benchmark::State& state) {
  const std::string& text = SampleText();
  for (auto _ : state) benchmark::DoNotOptimize(text.find(kNeedle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StringFind);

}  // namespace

BENCHMARK_MAIN();
