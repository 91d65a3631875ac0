// The text form of Fld over 1 KB and 1 MB of stored policy text (Russian
// words, tags, quotes, line breaks, runs of spaces), in MB/s, side by side
// with what a programmer would write instead: rtl::HtmlEscape, which escapes
// every "&", "<", ">" and double quote and keeps no tag. The cost per byte
// must stay the same at both sizes.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/rtl/text.h"
#include "webapp/fieldtext.h"

namespace {

std::string SampleText(size_t size) {
  const std::string part =
      "Полис \"Каско\" <b>важно</b>: сумма  15 000 руб. > 10 000,\r\n"
      "страхователь Петров П.П. & сын, <i>Москва</i>;   срок 1 год. ";
  std::string text;
  while (text.size() + part.size() <= size) text += part;
  text.append(part, 0, size - text.size());
  return text;
}

void BM_FieldHtmlText(benchmark::State& state) {
  const std::string text = SampleText(static_cast<size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    out.clear();
    webapp::AppendFieldHtmlText(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FieldHtmlText)->Arg(1 << 10)->Arg(1 << 20);

// The baseline only: it loses the stored tags, which pages rely on.
void BM_EscapeAllBaseline(benchmark::State& state) {
  const std::string text = SampleText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    const std::string out = rtl::HtmlEscape(text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EscapeAllBaseline)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
