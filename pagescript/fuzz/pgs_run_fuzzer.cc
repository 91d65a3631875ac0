// Compiles and runs arbitrary pages on the real engine with the core
// functions: at most 100000 calls, strings and outputs up to 1 MiB, arrays
// up to 64 Ki elements, no plugin directory and an empty include directory.
// The first byte picks the scanner mode; the rest is the page.
// A page may legitimately spend its whole step budget copying megabyte
// strings, which takes minutes under the sanitizers: the engine's deadline
// ends such a run, as it would on a server, well before libFuzzer's own
// per-input timeout, which is left to catch code that never checks it.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pagescript/pgscript.h"

namespace {

constexpr uint64_t kFuzzMaxSteps = 100000;
constexpr size_t kFuzzMaxString = 1024 * 1024;
constexpr int64_t kFuzzMaxArray = 64 * 1024;
constexpr uint32_t kFuzzTimeoutSeconds = 10;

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pgs::TPageScript engine;
  engine.Mode = static_cast<pgs::TTokenizerMode>(data[0] % 3);
  engine.MaxSteps = kFuzzMaxSteps;
  engine.MaxStringSize = kFuzzMaxString;
  engine.MaxArrayElements = kFuzzMaxArray;
  engine.Timeout = kFuzzTimeoutSeconds;
  engine.SetIncludePath(EmptyIncludeDirectory());
  // No plugin directory: plugin switches find no file.
  engine.SetPluginPath("");
  engine.SetText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    engine.Execute();
  } catch (const pgs::EForward&) {
  }
  return 0;
}
