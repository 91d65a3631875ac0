// Packing and unpacking 4 MiB of policy XML without a password, beside what
// a user would pick instead: Python's zlib.compress and zlib.decompress on
// the same bytes, timed by Python itself in the same run.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "exchange/packing.h"

namespace {

// 4 << 20 = 4,194,304 bytes.
constexpr size_t kPolicyBytes = size_t{4} << 20;
// Python times this many rounds and prints their average.
constexpr int kPythonRounds = 5;

const std::string& PolicyXml() {
  // Built once. The seed wraps modulo 2^32 as uint32_t, so the numbers vary but repeat in every
  // run. The final resize cuts the last policy element off at exactly kPolicyBytes.
  static const std::string xml = [] {
    std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<office>\r\n";
    uint32_t seed = 2024;
    while (s.size() < kPolicyBytes) {
      seed = seed * 1103515245 + 12345;
      s += "  <policy>\r\n    <number>" + std::to_string(seed % 1000000) +
           "</number>\r\n    <holder>Иванов Иван Иванович</holder>\r\n    <premium>" +
           std::to_string((seed >> 7) % 100000) + ".50</premium>\r\n    <date>12.12.2026</date>\r\n  </policy>\r\n";
    }
    s.resize(kPolicyBytes);
    return s;
  }();
  return xml;
}

void BM_PackUnpack(benchmark::State& state) {
  rtl::TStringStream message(PolicyXml());
  for (auto _ : state) {
    // The empty string serves as the password for both packing and unpacking. Each iteration packs
    // to a temporary file, reopens it and unpacks, so file I/O is part of the time.
    auto file = exchange::PackToTempFile(message, "bench.key", "");
    rtl::TFileStream packed(file->Path(), rtl::fmOpenRead);
    benchmark::DoNotOptimize(exchange::UnpackStream(packed, ""));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PolicyXml().size()));
}
BENCHMARK(BM_PackUnpack)->UseRealTime()->Unit(benchmark::kMillisecond);

// Seconds Python needs for one compress+decompress round, or a negative value.
double PythonRoundSeconds() {
  // mkstemp creates a uniquely named file. Its descriptor is closed and the file is rewritten by
  // name.
  char templ[] = "/tmp/exchange_bench_XXXXXX";
  const int fd = mkstemp(templ);
  close(fd);
  std::ofstream(templ, std::ios::binary) << PolicyXml();
  // The Python program is wrapped in single quotes for the shell, with double quotes inside. The
  // file path arrives as sys.argv[1].
  const std::string command = "/usr/bin/python3 -c 'import sys, time, zlib\n"
                              "data = open(sys.argv[1], \"rb\").read()\n"
                              "t = time.perf_counter()\n"
                              "for _ in range(" + std::to_string(kPythonRounds) + "): zlib.decompress(zlib.compress(data))\n"
                              "print((time.perf_counter() - t) / " + std::to_string(kPythonRounds) + ")' " + templ;
  double seconds = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[64] = {};
    // from_chars stops at the newline. If nothing parses, seconds stays at -1.
    if (fgets(line, sizeof line, pipe)) std::from_chars(line, line + strlen(line), seconds);
    pclose(pipe);
  }
  std::filesystem::remove(templ);
  return seconds;
}

void BM_PythonZlib(benchmark::State& state) {
  const double seconds = PythonRoundSeconds();
  // A result that is not positive means python3 was missing or failed.
  if (seconds <= 0) {
    state.SkipWithError("python3 did not answer");
    return;
  }
  // With manual time, the single iteration reports Python's own measured seconds, so the byte rate
  // is Python's.
  for (auto _ : state) state.SetIterationTime(seconds);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PolicyXml().size()));
}
BENCHMARK(BM_PythonZlib)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
