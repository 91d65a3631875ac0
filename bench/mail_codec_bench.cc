// Base 64 and quoted-printable over 1 MiB, beside Python's binascii timed in
// the same run on the same bytes: random bytes for base 64, Russian text in
// cp1251 for quoted-printable. Python's rates appear as counters of the
// BM_PythonBinascii entry.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mimepart.h"
#include "platform/rtl/random.h"

namespace {

constexpr size_t kSize = 1 << 20;

const std::string& RandomBytes() {
  static const std::string data = [] {
    rtl::TRandom random(1);
    std::string s(kSize, '\0');
    for (char& c : s) c = static_cast<char>(random.Random(256));
    return s;
  }();
  return data;
}

const std::string& RussianText() {
  static const std::string text = [] {
    const std::string line = "Договор страхования имущества № 1234 от 10.12.2026, премия 15 000 руб.\r\n";
    std::string s;
    while (s.size() + line.size() <= kSize) s += line;
    return s;
  }();
  return text;
}

void SetContent(mail::TMimePart& part, const std::string& content) {
  part.DecodedContent.Clear();
  part.DecodedContent.WriteBuffer(content.data(), static_cast<int64_t>(content.size()));
}

void BM_Base64Encode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(mail::Base64Encode(RandomBytes()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
  const std::string encoded = mail::Base64Encode(RandomBytes());
  for (auto _ : state) benchmark::DoNotOptimize(mail::Base64Decode(encoded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kSize));
}
BENCHMARK(BM_Base64Decode);

// The body of a text part, cut into soft-broken lines as mail carries it.
void BM_QpEncodeBody(benchmark::State& state) {
  mail::TMimePart part;
  part.SetPrimary("text");
  part.SetCharset("windows-1251");
  part.SetEncoding("quoted-printable");
  SetContent(part, RussianText());
  for (auto _ : state) {
    part.EncodeBody();
    benchmark::DoNotOptimize(part.PartBody.Count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RussianText().size()));
}
BENCHMARK(BM_QpEncodeBody);

void BM_QpDecodeBody(benchmark::State& state) {
  mail::TMimePart part;
  part.SetPrimary("text");
  part.SetCharset("windows-1251");
  part.SetEncoding("quoted-printable");
  SetContent(part, RussianText());
  part.EncodeBody();
  for (auto _ : state) {
    part.DecodeBody();
    benchmark::DoNotOptimize(part.DecodedContent.Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * RussianText().size()));
}
BENCHMARK(BM_QpDecodeBody);

void BM_PythonBinascii(benchmark::State& state) {
  const auto dir = std::filesystem::temp_directory_path() / "mail_codec_bench";
  std::filesystem::create_directories(dir);
  const auto random_path = dir / "random.bin", text_path = dir / "text.txt";
  std::ofstream(random_path, std::ios::binary) << RandomBytes();
  std::ofstream(text_path, std::ios::binary) << RussianText();
  constexpr const char* kSecondsPerLoop = "0.3";
  for (auto _ : state) {
    const std::string command = std::string("python3 ") + MAIL_CODEC_PYTHON_SCRIPT + " " +
                                random_path.string() + " " + text_path.string() + " " +
                                kSecondsPerLoop;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char line[128];
    while (pipe && fgets(line, sizeof line, pipe.get()) != nullptr) {
      const std::string_view text(line);
      const size_t blank = text.find(' ');
      double rate = 0;
      if (blank == std::string_view::npos) continue;
      std::from_chars(text.data() + blank + 1, text.data() + text.size(), rate);
      state.counters[std::string(text.substr(0, blank)) + "_MiBps"] = rate;
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PythonBinascii)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
