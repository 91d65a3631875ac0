// Compiles and runs arbitrary pages on the real engine with the core
// functions: at most 100000 calls, strings and outputs up to 1 MiB, arrays
// up to 64 Ki elements, no plugin directory and an empty include directory.
// The first byte picks the scanner mode; the rest is the page.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "pagescript/pgscript.h"

namespace {

constexpr uint64_t kFuzzMaxSteps = 100000;
constexpr size_t kFuzzMaxString = 1024 * 1024;
constexpr int64_t kFuzzMaxArray = 64 * 1024;

const std::string& EmptyIncludeDirectory() {
  static const std::string dir = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() / "pgs_run_fuzzer_includes";
    std::filesystem::create_directories(p);
    return p.string();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  pgs::TPageScript engine;
  engine.Mode = static_cast<pgs::TTokenizerMode>(data[0] % 3);
  engine.MaxSteps = kFuzzMaxSteps;
  engine.MaxStringSize = kFuzzMaxString;
  engine.MaxArrayElements = kFuzzMaxArray;
  engine.SetIncludePath(EmptyIncludeDirectory());
  engine.SetText(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    engine.Execute();
  } catch (const pgs::EForward&) {
  }
  return 0;
}
