// Compiles and runs arbitrary pages on the real engine with the core and
// utility functions, node by node and through the engine's faster forms,
// and stops when the two differ in result, outputs, messages or variables
// (a run its deadline ended is not compared). Each page runs three times
// both ways, as a host runs it request after request: the later runs
// reuse the compiled page and what its nodes kept of the first (its
// statement lists run as list programs from the second). At most 100000
// calls, strings and outputs up to 1 MiB, arrays up to 64 Ki elements, no
// plugin directory and an empty include directory. The first byte picks
// the scanner mode and the memory budget (none, or small enough that
// pages reach it, so both forms must charge alike); the rest is the page.
// Both runs draw the same random numbers; a page that reads the clock or
// seeds the generator from it is run but not compared.
// A page may legitimately spend its whole step budget copying megabyte
// strings, which takes minutes under the sanitizers: the engine's deadline
// ends such a run, as it would on a server, well before libFuzzer's own
// per-input timeout, which is left to catch code that never checks it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include "pagescript/pgscript.h"
#include "pagescript/pgutilslib.h"
#include "pagescript/tests/differential.h"

namespace {

constexpr uint64_t kFuzzMaxSteps = 100000;
constexpr size_t kFuzzMaxString = 1024 * 1024;
constexpr int64_t kFuzzMaxArray = 64 * 1024;
constexpr uint32_t kFuzzTimeoutSeconds = 10;
constexpr uint32_t kFuzzRandSeed = 12345;
constexpr uint64_t kFuzzMaxMemory[] = {0, 16 * 1024, 256 * 1024, 4 * 1024 * 1024};

// A fresh private directory, so no include file can be found; removed at
// exit.
struct EmptyDirectory {
  EmptyDirectory() {
    char pattern[] = "/tmp/pgs_run_fuzzXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    path = pattern;
  }
  ~EmptyDirectory() { std::filesystem::remove_all(path); }
  std::string path;
};

const std::string& EmptyIncludeDirectory() {
  static const EmptyDirectory dir;
  return dir.path;
}

// An engine as the fuzzer runs pages, with steps at most max_steps (0: no
// budget).
void SetUp(pgs::TPageScript& engine, uint8_t mode, uint64_t max_steps) {
  engine.Mode = static_cast<pgs::TTokenizerMode>(mode % 3);
  engine.MaxMemory = kFuzzMaxMemory[mode / 3 % std::size(kFuzzMaxMemory)];
  engine.MaxSteps = max_steps;
  engine.MaxStringSize = kFuzzMaxString;
  engine.MaxArrayElements = kFuzzMaxArray;
  engine.Timeout = kFuzzTimeoutSeconds;
  engine.SetIncludePath(EmptyIncludeDirectory());
  // No plugin directory: plugin switches find no file.
  engine.SetPluginPath("");
}

pgs::testing::RunRecord Run(const uint8_t* data, size_t size, uint64_t max_steps, bool node_by_node) {
  pgs::TPageScript engine;
  pgs::TpgUtilsLib utils;
  utils.SetScript(&engine);
  utils.Random().SetRandSeed(kFuzzRandSeed);
  SetUp(engine, data[0], max_steps);
  return pgs::testing::RunRecorded(engine, std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
                                   node_by_node);
}

// Whether the page may name Now, Time or Randomize (or FormatDateTime,
// which holds Time): runs of it may differ by when they ran. Names are
// compared without case, as the engine finds them.
bool MayReadTheClock(const uint8_t* data, size_t size) {
  std::string upper(reinterpret_cast<const char*>(data), size);
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (std::string_view name : {"NOW", "TIME", "RANDOMIZE"})
    if (upper.find(name) != std::string::npos) return true;
  return false;
}

// The faster forms must give what the nodes give.
void ExpectSame(const pgs::testing::RunRecord& fast, const pgs::testing::RunRecord& nodes) {
  if (fast.timed_out || nodes.timed_out || fast == nodes) return;
  std::fprintf(stderr, "faster forms:\n%s\nnode by node:\n%s\n", fast.Show().c_str(), nodes.Show().c_str());
  std::abort();
}

}  // namespace

// The page runs node by node within the step budget, and through the
// engine's faster forms with the same budget; when the nodes finished
// within it, also with none, where the kernels run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const pgs::testing::RunRecord nodes = Run(data, size, kFuzzMaxSteps, true);
  const bool compare = !MayReadTheClock(data, size);
  const pgs::testing::RunRecord fast = Run(data, size, kFuzzMaxSteps, false);
  if (compare) ExpectSame(fast, nodes);
  if (nodes.msgs.find("step limit") != std::string::npos) return 0;
  const pgs::testing::RunRecord unbudgeted = Run(data, size, 0, false);
  if (compare) ExpectSame(unbudgeted, nodes);
  return 0;
}
