// Runs a page as the page fuzzers run it, node by node and through the
// engine's faster forms, and tells where the two differ in result,
// outputs, messages or variables (a run its deadline ended is not
// compared). At most 100000 calls, strings and outputs up to 1 MiB,
// arrays up to 64 Ki elements, no plugin directory. The memory budgets are
// none, or small enough that pages reach them, so both forms must charge
// alike. Both runs draw the same random numbers.
// A page may legitimately spend its whole step budget copying megabyte
// strings, which takes minutes under the sanitizers: the engine's deadline
// ends such a run, as it would on a server, well before libFuzzer's own
// per-input timeout, which is left to catch code that never checks it.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "pagescript/fuzz/page_generator.h"
#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"
#include "pagescript/tests/differential.h"

namespace pgs::fuzz {

inline constexpr uint64_t kFuzzMaxSteps = 100000;
inline constexpr size_t kFuzzMaxString = 1024 * 1024;
inline constexpr int64_t kFuzzMaxArray = 64 * 1024;
inline constexpr uint32_t kFuzzTimeoutSeconds = 10;
inline constexpr uint32_t kFuzzRandSeed = 12345;
inline constexpr uint64_t kFuzzMaxMemory[] = {0, 16 * 1024, 256 * 1024, 4 * 1024 * 1024};

// A fresh private directory, removed with the object.
struct PrivateDirectory {
  PrivateDirectory() {
    char pattern[] = "/tmp/pgs_fuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
  }
  ~PrivateDirectory() { std::filesystem::remove_all(path); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  std::string path;
};

// The generator's include files, in a directory for each scanner mode.
struct GeneratedIncludes {
  GeneratedIncludes() {
    for (const gen::TInclude& include : gen::kIncludes) {
      std::ofstream(std::filesystem::path(html.path) / (std::string(include.name) + ".pgs"), std::ios::binary)
          << include.html;
      std::ofstream(std::filesystem::path(script.path) / (std::string(include.name) + ".pgs"), std::ios::binary)
          << include.script;
    }
  }
  const std::string& PathFor(TTokenizerMode mode) const { return mode == tmNormal ? script.path : html.path; }
  PrivateDirectory html, script;
};

// How a page runs: its scanner mode, its memory budget (0: none) and
// where its includes are found.
struct RunSettings {
  TTokenizerMode mode = tmHtmlASP;
  uint64_t max_memory = 0;
  std::string include_path;
};

// One run of page (three runs on one engine, as a host runs it) with at
// most max_steps calls (0: no budget).
inline testing::RunRecord Run(std::string_view page, const RunSettings& settings, uint64_t max_steps,
                              bool node_by_node) {
  TPageScript engine;
  TpgUtilsLib utils;
  utils.SetScript(&engine);
  utils.Random().SetRandSeed(kFuzzRandSeed);
  engine.Mode = settings.mode;
  engine.MaxMemory = settings.max_memory;
  engine.MaxSteps = max_steps;
  engine.MaxStringSize = kFuzzMaxString;
  engine.MaxArrayElements = kFuzzMaxArray;
  engine.Timeout = kFuzzTimeoutSeconds;
  engine.SetIncludePath(settings.include_path);
  // No plugin directory: plugin switches find no file.
  engine.SetPluginPath("");
  return testing::RunRecorded(engine, page, node_by_node);
}

// Whether the page failed to compile (a message that is no run-time
// error's, after the run number RunRecorded puts before each).
inline bool HasCompileErrors(const testing::RunRecord& record) {
  return record.msgs.find(" Error: ") != std::string::npos;
}

// Empty when the faster forms give what the nodes give; else both records.
inline std::string Difference(const testing::RunRecord& fast, const testing::RunRecord& nodes) {
  if (fast.timed_out || nodes.timed_out || fast == nodes) return {};
  return "faster forms:\n" + fast.Show() + "\nnode by node:\n" + nodes.Show() + "\n";
}

// The page runs node by node within the step budget, and through the
// engine's faster forms with the same budget; when the nodes finished
// within it, also with none, where the kernels run. The first difference,
// or empty; nodes, when given, receives the node-by-node record.
inline std::string CompareForms(std::string_view page, const RunSettings& settings,
                                testing::RunRecord* nodes_record = nullptr) {
  const testing::RunRecord nodes = Run(page, settings, kFuzzMaxSteps, true);
  if (nodes_record != nullptr) *nodes_record = nodes;
  std::string difference = Difference(Run(page, settings, kFuzzMaxSteps, false), nodes);
  if (nodes.msgs.find("step limit") != std::string::npos) return difference;
  const std::string unbudgeted = Difference(Run(page, settings, 0, false), nodes);
  return difference.empty() ? unbudgeted : difference;
}

}  // namespace pgs::fuzz
