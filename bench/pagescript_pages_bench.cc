// Run speed of the page engine on programs written as page authors write
// them (bench/pages/NAME.htm: loops with if bodies and if chains, while,
// repeat and nested loops (short inner ones among them, a search repeated
// until found), rows skipped with continue, integer and float arithmetic,
// a premium computed in floats, ages and factors, a tariff table of floats,
// integer and text arrays, sorts of numbers and names, text building,
// splitting, escaping and replacing, digits into text, text kinds chosen
// in if chains, table rows, the utility functions, Format, a 1,000-row
// HTML table, an include, a host function, CSV lines split with look-ups
// left by break and a selection sort, float readings sorted by insertion
// with an inner loop left by break, word wrap walking a text from the
// front, a long query string cut into its pairs from the front, invoices through an escaping and a money-format include, a
// quicksort of names with binary searches, and a long straight-line page
// of HTML sections and statements generated here),
// side by side with the same programs in PHP 8.2 (bench/peers/pages/) and,
// where they fit, Lua 5.4 (bench/peers/pgs_pages.lua). Each peer times its
// own program, start-up and compilation excluded; ours runs a compiled page.
// Each program runs a few times on each side, the runs of all programs
// interleaved in random order, so that a slow moment of a busy machine
// lands on one run of one side rather than on a whole program; the ratios
// to each peer are then printed from the medians, with their geometric
// mean and worst, and the cost per append of each text-building form at
// 10^6 appends against 10^4.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "bench/peer_process.h"
#include "bench/pgs_max_function.h"
#include "bench/pgs_straight_line.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"

namespace {

struct Program {
  const char* name;
  bool lua;  // the Lua peer has it
};

// The program generated here rather than read from bench/pages: a long
// page of HTML sections and statements without a loop.
constexpr const char* kStraightLine = "straight_line";
constexpr int kStraightLineSections = 5000;

const StraightLine& StraightLinePrograms() {
  static const StraightLine programs = MakeStraightLine(kStraightLineSections);
  return programs;
}

// Where the straight-line page's PHP twin is written for the peer.
const std::string& StraightLinePhpFile() {
  static const std::string path = [] {
    const std::string p = "/tmp/pgs_straight_line_" + std::to_string(getpid()) + ".php";
    std::ofstream(p, std::ios::binary) << StraightLinePrograms().php;
    return p;
  }();
  return path;
}

constexpr Program kPrograms[] = {
    {"if_loop", true},      {"case_chain", true},   {"nested_while", true}, {"fib_stack", true},
    {"int_arith", true},    {"float_math", true},   {"array_scan", true},   {"array_2d", true},
    {"text_literal", true}, {"text_calls", true},   {"text_send", false},   {"utility", true},
    {"format", true},       {"html_table", false},  {"include", false},     {"host_calls", true},
    {"premium_calc", false}, {"repeat_until", false}, {"array_minmax", false}, {"string_array", false},
    {"text_functions", false}, {"text_lines", false}, {"while_length", false}, {"short_inner", false}, {"float_array", false}, {"bool_flag", false},
    {"csv_split", false},    {"text_kinds", false},  {"html_escape", false}, {"tariff_table", false},
    {"name_checks", false},  {"row_classes", false}, {"digits_text", false}, {"bubble_sort", false},
    {"age_factor", false},   {"replace_upper", false}, {"skip_rows", false},
    {"name_sort", false},    {"search_until", false}, {"sieve", false},
    {"csv_lookup", false},   {"float_readings", false}, {"word_wrap", false},
    {"query_tokens", false}, {"invoices", false},     {"name_quicksort", false}, {kStraightLine, false},
};

// The text-building forms, each run for 10^4 and 10^6 appends.
struct AppendForm {
  const char* name;
  const char* body;  // the loop body, with s the text and i the counter
};

// The runs of each program and peer whose median counts.
constexpr int kRepetitions = 5;

constexpr AppendForm kAppendForms[] = {
    {"literal", "s := s + 'ab'"},
    {"variable", "s := s + t"},
    {"calls", "s := s + IntToStr(i) + ','"},
    {"nested", "s := s + (t + ',')"},
    {"send", "Send(i, ',')"},
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// An engine set up as the page producer sets one up, with the utility
// library and a host function, compiled once for page.
struct PageEngine {
  explicit PageEngine(const std::string& page) {
    engine.SetIncludePath(PGS_PAGES_DIR);
    engine.AddFunction(std::make_unique<TMaxFunc>());
    utils.SetScript(&engine);
    engine.SetText(pgs::JoinLinesCrLf(page));
    engine.Compile();
  }
  pgs::TPageScript engine;
  pgs::TpgUtilsLib utils;
};

void RunPage(benchmark::State& state, const std::string& page) {
  PageEngine e(page);
  for (auto _ : state)
    if (!e.engine.Execute()) {
      state.SkipWithError(e.engine.Msgs.Msgs(0).AsInfo().c_str());
      break;
    }
}

void BM_Page(benchmark::State& state, const Program& p) {
  if (std::string_view(p.name) == kStraightLine) return RunPage(state, StraightLinePrograms().page);
  RunPage(state, ReadFile(std::string(PGS_PAGES_DIR) + "/" + p.name + ".htm"));
}

void BM_Append(benchmark::State& state, const AppendForm& form) {
  const std::string page = "<% s := ''; t := 'abc'; for i := 1 to " + std::to_string(state.range(0)) + " do " +
                           form.body + " %>";
  RunPage(state, page);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Php(benchmark::State& state, const Program& p) {
  TimePeer(state, {"php8.2", std::string(PGS_PEERS_DIR) + "/pgs_pages.php",
                   std::string_view(p.name) == kStraightLine ? StraightLinePhpFile() : p.name});
}

void BM_Lua(benchmark::State& state, const Program& p) {
  TimePeer(state, {"lua5.4", std::string(PGS_PEERS_DIR) + "/pgs_pages.lua", p.name});
}

// The time of a benchmark: its median when the runs were repeated, else
// its one run.
double Time(const RatioReporter& reporter, const std::string& key) {
  double single = 0.0;
  for (const auto& [k, v] : reporter.times) {
    if (k != key && k.rfind(key + "/", 0) != 0 && k.rfind(key + "_", 0) != 0) continue;
    if (k.ends_with("_median")) return v;
    if (single == 0.0) single = v;
  }
  return single;
}

void PrintRatios(const RatioReporter& reporter) {
  std::printf("\nPage time / peer time (below 1: faster)\n");
  double log_sum = 0, worst = 0;
  int count = 0;
  const char* worst_name = "";
  for (const Program& p : kPrograms) {
    const double ours = Time(reporter, std::string("Page/") + p.name);
    const double php = Time(reporter, std::string("Php82/") + p.name);
    const double lua = p.lua ? Time(reporter, std::string("Lua54/") + p.name) : 0;
    if (ours <= 0 || php <= 0) continue;
    const double ratio = ours / php;
    log_sum += std::log(ratio);
    ++count;
    if (ratio > worst) {
      worst = ratio;
      worst_name = p.name;
    }
    if (lua > 0)
      std::printf("%-14s vs PHP 8.2: %7.2f   vs Lua 5.4: %7.2f\n", p.name, ratio, ours / lua);
    else
      std::printf("%-14s vs PHP 8.2: %7.2f\n", p.name, ratio);
  }
  if (count > 0)
    std::printf("vs PHP 8.2 over %d programs: geometric mean %.2f, worst %.2f (%s)\n", count,
                std::exp(log_sum / count), worst, worst_name);
  std::printf("\nText building, time per append at 10^6 / at 10^4 (linear: about 1)\n");
  for (const AppendForm& f : kAppendForms) {
    const std::string key = std::string("Append/") + f.name + "/";
    const double small = Time(reporter, key + "10000") / 1e4, large = Time(reporter, key + "1000000") / 1e6;
    if (small > 0 && large > 0) std::printf("%-10s %6.2f\n", f.name, large / small);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const auto repeated = [](benchmark::internal::Benchmark* b) {
    b->Repetitions(kRepetitions)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  };
  for (const Program& p : kPrograms) {
    repeated(benchmark::RegisterBenchmark((std::string("Page/") + p.name).c_str(), BM_Page, p));
    repeated(benchmark::RegisterBenchmark((std::string("Php82/") + p.name).c_str(), BM_Php, p)->UseManualTime());
    if (p.lua)
      repeated(benchmark::RegisterBenchmark((std::string("Lua54/") + p.name).c_str(), BM_Lua, p)->UseManualTime());
  }
  for (const AppendForm& f : kAppendForms)
    repeated(benchmark::RegisterBenchmark((std::string("Append/") + f.name).c_str(), BM_Append, f)
                 ->Arg(10000)
                 ->Arg(1000000));
  InitializeInterleaved(argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  std::remove(StraightLinePhpFile().c_str());
  return 0;
}
