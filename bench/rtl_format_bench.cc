// Format and FloatToStr side by side with what a programmer would pick
// instead: snprintf, std::to_chars and fmt::format. Each variant produces a
// std::string, as ours does, from the same rotating set of values.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <random>
#include <string>

#include "platform/rtl/floatconv.h"
#include "platform/rtl/format.h"

namespace {

constexpr size_t kValues = 1024;

// 1024 values drawn once with the fixed seed 42, uniformly in [-1e6, 1e6), so every variant
// formats the same numbers in the same order.
const std::array<double, kValues>& Doubles() {
  static const auto values = [] {
    std::array<double, kValues> v{};
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (double& d : v) d = dist(gen);
    return v;
  }();
  return values;
}

// ---- "%d items, %s" ----

void BM_Items_Format(benchmark::State& state) {
  // Incremented before each call, so every iteration formats a different integer, starting with 1.
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Format("%d items, %s", {++i, "ok"}));
}
BENCHMARK(BM_Items_Format);

void BM_Items_Snprintf(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    char buf[64];
    // n is the length without the terminating null; the longest int text plus " items, ok" is 21
    // characters, well under 64.
    int n = std::snprintf(buf, sizeof buf, "%d items, %s", ++i, "ok");
    benchmark::DoNotOptimize(std::string(buf, static_cast<size_t>(n)));
  }
}
BENCHMARK(BM_Items_Snprintf);

void BM_Items_Fmt(benchmark::State& state) {
  int i = 0;
  // fmt's {} for an int and a string gives the same text as the %d and %s pair.
  for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{} items, {}", ++i, "ok"));
}
BENCHMARK(BM_Items_Fmt);

// ---- "%.2f" ----

void BM_Fixed2_Format(benchmark::State& state) {
  size_t i = 0;
  // ++i starts the walk at index 1 and wraps to 0 after 1023; every variant walks the values this
  // way.
  for (auto _ : state) benchmark::DoNotOptimize(rtl::Format("%.2f", {Doubles()[++i % kValues]}));
}
BENCHMARK(BM_Fixed2_Format);

void BM_Fixed2_Snprintf(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    char buf[64];
    // Values of magnitude below 1e6 need at most ten characters here, such as -999999.99.
    int n = std::snprintf(buf, sizeof buf, "%.2f", Doubles()[++i % kValues]);
    benchmark::DoNotOptimize(std::string(buf, static_cast<size_t>(n)));
  }
}
BENCHMARK(BM_Fixed2_Snprintf);

void BM_Fixed2_ToChars(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    char buf[64];
    // Fixed format with precision 2 is the to_chars form of %.2f; res.ptr marks the end, since
    // to_chars writes no null.
    auto res = std::to_chars(buf, buf + sizeof buf, Doubles()[++i % kValues], std::chars_format::fixed, 2);
    benchmark::DoNotOptimize(std::string(buf, res.ptr));
  }
}
BENCHMARK(BM_Fixed2_ToChars);

void BM_Fixed2_Fmt(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{:.2f}", Doubles()[++i % kValues]));
}
BENCHMARK(BM_Fixed2_Fmt);

// ---- FloatToStr: 15 significant digits ----

void BM_General15_FloatToStr(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rtl::FloatToStr(Doubles()[++i % kValues]));
}
BENCHMARK(BM_General15_FloatToStr);

void BM_General15_Snprintf(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.15g", Doubles()[++i % kValues]);
    benchmark::DoNotOptimize(std::string(buf, static_cast<size_t>(n)));
  }
}
BENCHMARK(BM_General15_Snprintf);

void BM_General15_ToChars(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    char buf[64];
    // General format with precision 15 is the to_chars form of %.15g, the 15 significant digits
    // this group compares.
    auto res = std::to_chars(buf, buf + sizeof buf, Doubles()[++i % kValues], std::chars_format::general, 15);
    benchmark::DoNotOptimize(std::string(buf, res.ptr));
  }
}
BENCHMARK(BM_General15_ToChars);

void BM_General15_Fmt(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(fmt::format("{:.15g}", Doubles()[++i % kValues]));
}
BENCHMARK(BM_General15_Fmt);

}  // namespace

BENCHMARK_MAIN();
