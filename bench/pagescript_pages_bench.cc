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
// front, a long query string cut into its pairs from the front, invoices
// through an escaping and a money-format include, a quicksort of names with
// binary searches, a table of query parameters escaped cell by cell, a
// calendar of 40 years by date functions, form fields checked with many
// text tests, shopping carts in arrays with Format's money and fixed
// layouts, export lines built by appends, a menu tree walked with a stack
// of arrays through an include, questionnaire answers checked by an include
// of nested ifs, premiums looked up by age band and region chosen by text,
// policy dates and ages, long select lists, settings text parsed into arrays
// grown one element at a time, breadcrumbs walked up a catalogue, a policy
// list through includes that include others, a letter template filled by
// search and replace (Copy or Delete and Insert), tables of rates with row
// and cell classes, characters and words counted one character at a time,
// tax and card numbers checked digit by digit, amounts written out in
// Russian words, annuity repayment plans in floats with Power and Format, a
// price list aligned in <pre>, codes in hexadecimal and binary, a list
// shown a page at a time with its pager, words counted in parallel arrays,
// a form filled again from earlier answers, texts reversed and shifted a
// character at a time, claim statistics with Exp, Ln and Sqrt, sign-ins
// checked by digests with a log in a second output, a directory of
// Cyrillic names sorted and grouped by the Ansi functions, instalment
// dates moved by months and off weekends, a pivot of policies by month
// and region in 2-D arrays, a long form checked field by field with its
// messages built up, reminder letters merged by StringReplace, renewals
// found by months and moved off weekends, a catalogue menu drawn through
// nested includes with a stack in place of recursion, depreciation and
// instalments in kopecks with Round, Trunc and Frac, a fixed-width import
// file read back field by field, insurers' offers in parallel arrays
// sorted by a shell sort, policies escaped into JSON character by
// character, settings looked up by name in a name=value text and in
// arrays, an agent's report in one author's style (long if/else ladders
// on codes, repeat loops, small includes), and long pages generated here:
// straight-line HTML sections and statements, sections of if/else branches filling an include
// used as a template, and a report whose rows are each built by their own
// statements),
// side by side with the same programs in PHP 8.2 (bench/peers/pages/) and,
// where they fit, Lua 5.4 (bench/peers/pgs_pages.lua). Each peer times its
// own program, start-up and compilation excluded; ours runs a compiled page
// (its first run timed apart: first_ms).
// Each program runs a few times on each side, the runs of all programs
// interleaved in random order, so that a slow moment of a busy machine
// lands on one run of one side rather than on a whole program; the ratios
// to each peer are then printed from the medians, with their geometric
// mean and worst, and the cost per append of each text-building form at
// 10^6 appends against 10^4.
#include <benchmark/benchmark.h>

#include <chrono>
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

// The programs generated here rather than read from bench/pages, each with
// its PHP twin: long pages without a loop.
constexpr const char* kStraightLine = "straight_line";
constexpr const char* kBranchSections = "branch_sections";
constexpr const char* kReportRows = "report_rows";

// A generated page and its PHP twin.
using Generated = StraightLine;

// 3,000 sections each choosing one of three branches of HTML and
// statements; every 25th fills an include (bench/pages/card.pgs) used as a
// template (a page may include at most 256 times), the others the same
// card written out. PHP calls a function for the include.
Generated MakeBranchSections() {
  Generated out;
  out.page = "<% k := 0; total := 0; cards := 0; label := ''; title := '' %>";
  out.php = "<?php\nfunction card($title, $k, &$cards) { ?><div class=\"card\"><b><?= $title ?></b> <?php "
            "if ($k % 2 == 0) echo 'even'; else echo 'odd'; ?></div>\n<?php $cards = $cards + 1; }\n"
            "function page() {\n$k = 0; $total = 0; $cards = 0; $label = ''; $title = ''; ?>";
  for (int i = 1; i <= 3000; ++i) {
    const std::string n = std::to_string(i), m = std::to_string(i % 13 + 2);
    const bool include = i % 25 == 0;
    const std::string card = include ? "{$I 'card'} %>"
                                     : "%><div class=\"card\"><b><%= title %></b></div>";
    const std::string php_card = include ? "card($title, $k, $cards); ?>"
                                         : "?><div class=\"card\"><b><?= $title ?></b></div>";
    out.page += "\n<% k := (k * 7 + " + n + ") mod 11;\nif k < 4 then begin %>\n<div class=\"low\" id=\"b" + n +
                "\"><h4>Low " + n + "</h4><% title := 'Low ' + IntToStr(k); " + card + "</div>\n<% end else if k < 8 "
                "then begin\n  total := total + k * " + m + " %>\n<div class=\"mid\"><p>Section " + n +
                " of the terms, total so far <%= total %></p></div>\n<% end else begin\n  label := UpperCase('high ') + "
                "IntToStr(" + n + " mod " + m + ") %>\n<section class=\"high\"><% title := label; " + card +
                "</section>\n<% end %>";
    out.php += "\n<?php $k = ($k * 7 + " + n + ") % 11;\nif ($k < 4) { ?>\n<div class=\"low\" id=\"b" + n +
               "\"><h4>Low " + n + "</h4><?php $title = 'Low ' . strval($k); " + php_card + "</div>\n"
               "<?php } else if ($k < 8) {\n  $total = $total + $k * " + m + "; ?>\n<div class=\"mid\"><p>Section " + n +
               " of the terms, total so far <?= $total ?></p></div>\n<?php } else {\n  $label = strtoupper('high ') . "
               "strval(" + n + " % " + m + "); ?>\n<section class=\"high\"><?php $title = $label; " + php_card +
               "</section>\n<?php } ?>";
  }
  out.page += "\n<% Send(total, ' ', cards) %>";
  out.php += "\n<?php echo $total, ' ', $cards;\n}\n";
  return out;
}

// A report whose 2,000 rows are each built by their own statements (no
// loop): a name, a premium, a row of cells joined into the report.
Generated MakeReportRows() {
  Generated out;
  out.page = "<% report := ''; total := 0.0; count := 0 %>";
  out.php = "<?php\nfunction page() {\n$report = ''; $total = 0.0; $count = 0;\n";
  for (int i = 1; i <= 2000; ++i) {
    const std::string n = std::to_string(i), m = std::to_string(i % 41 + 7);
    out.page += "\n<% name := 'Client ' + IntToStr(" + n + "); premium := " + n + " * 12.5 + " + m +
                ";\ntotal := total + premium; count := count + 1;\nrow := '<tr class=\"r' + IntToStr(count mod 2) + "
                "'\"><td>' + name + '</td><td>' + FloatToStr(premium) + '</td></tr>';\nreport := report + row %>";
    out.php += "$name = 'Client ' . strval(" + n + "); $premium = " + n + " * 12.5 + " + m +
               ";\n$total = $total + $premium; $count = $count + 1;\n$row = '<tr class=\"r' . strval($count % 2) . "
               "'\"><td>' . $name . '</td><td>' . strval($premium) . '</td></tr>';\n$report = $report . $row;\n";
  }
  out.page += "\n<table><%= report %></table><p><%= count %> rows, <%= total %></p>";
  out.php += "?>\n<table><?= $report ?></table><p><?= $count ?> rows, <?= $total ?></p>\n<?php\n}\n";
  return out;
}

// The generated program of that name, or null for one read from a file.
const Generated* GeneratedProgram(std::string_view name) {
  static const Generated straight = MakeStraightLine(5000), branches = MakeBranchSections(), report = MakeReportRows();
  if (name == kStraightLine) return &straight;
  if (name == kBranchSections) return &branches;
  if (name == kReportRows) return &report;
  return nullptr;
}

// Where a generated program's PHP twin is written for the peer.
std::string GeneratedPhpFile(std::string_view name) {
  return "/tmp/pgs_" + std::string(name) + "_" + std::to_string(getpid()) + ".php";
}

void WriteGeneratedPhp() {
  for (const char* name : {kStraightLine, kBranchSections, kReportRows})
    std::ofstream(GeneratedPhpFile(name), std::ios::binary) << GeneratedProgram(name)->php;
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
    {"query_tokens", false}, {"invoices", false},     {"name_quicksort", false},
    {"query_table", false},  {"calendar", false},     {"form_checks", false},  {"cart", false},
    {"export_lines", false}, {"menu_tree", false},    {"questionnaire", false}, {"premium_bands", false},
    {"policy_dates", false}, {"select_options", false}, {"settings_parse", false}, {"breadcrumbs", false},
    {"policy_list", false},  {"template_fill", false}, {"rate_grid", false},  {"char_count", false},
    {"inn_check", false},    {"num_words", false},    {"loan_schedule", false}, {"price_list", false},
    {"hex_codes", false},    {"paged_table", false},  {"word_freq", false},  {"form_refill", false},
    {"text_reverse", false}, {"claim_stats", false},  {"login_digest", false}, {"name_index", false},
    {"policy_terms", false}, {"policy_pivot", false},  {"long_form", false},    {"mail_merge", false},
    {"renewal_calendar", false}, {"nav_menu", false},  {"depreciation", false}, {"fixed_import", false},
    {"price_compare", false}, {"json_escape", false},  {"name_lookup", false},  {"agent_report", false},
    {kStraightLine, false},
    {kBranchSections, false}, {kReportRows, false},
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

// An engine set up as the site's host sets one up for a request (the
// default time limit and memory budget of its settings), with the utility
// library and a host function, compiled once for page.
struct PageEngine {
  explicit PageEngine(const std::string& page) {
    engine.Timeout = 60;
    engine.MaxMemory = uint64_t{256} * 1024 * 1024;
    engine.SetIncludePath(PGS_PAGES_DIR);
    engine.AddFunction(std::make_unique<TMaxFunc>());
    utils.SetScript(&engine);
    engine.SetText(pgs::JoinLinesCrLf(page));
    engine.Compile();
  }
  pgs::TPageScript engine;
  pgs::TpgUtilsLib utils;
};

// A page's first run after its compilation makes what each node keeps for
// its later runs (its binding, its argument slots, its plan), which a long
// page without a loop pays once per node. With first_apart it is timed
// apart (the counter first_ms), so that the iterations time the runs a
// server makes of a compiled page, however many the library chooses.
void RunPage(benchmark::State& state, const std::string& page, bool first_apart = false) {
  PageEngine e(page);
  if (first_apart) {
    const auto start = std::chrono::steady_clock::now();
    if (!e.engine.Execute()) return state.SkipWithError(e.engine.Msgs.Msgs(0).AsInfo().c_str());
    state.counters["first_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }
  for (auto _ : state)
    if (!e.engine.Execute()) {
      state.SkipWithError(e.engine.Msgs.Msgs(0).AsInfo().c_str());
      break;
    }
}

void BM_Page(benchmark::State& state, const Program& p) {
  if (const Generated* g = GeneratedProgram(p.name)) return RunPage(state, g->page, true);
  RunPage(state, ReadFile(std::string(PGS_PAGES_DIR) + "/" + p.name + ".htm"), true);
}

void BM_Append(benchmark::State& state, const AppendForm& form) {
  const std::string page = "<% s := ''; t := 'abc'; for i := 1 to " + std::to_string(state.range(0)) + " do " +
                           form.body + " %>";
  RunPage(state, page);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Php(benchmark::State& state, const Program& p) {
  TimePeer(state, {"php8.2", std::string(PGS_PEERS_DIR) + "/pgs_pages.php",
                   GeneratedProgram(p.name) != nullptr ? GeneratedPhpFile(p.name) : p.name});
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
  WriteGeneratedPhp();
  InitializeInterleaved(argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatios(reporter);
  benchmark::Shutdown();
  for (const char* name : {kStraightLine, kBranchSections, kReportRows}) std::remove(GeneratedPhpFile(name).c_str());
  return 0;
}
