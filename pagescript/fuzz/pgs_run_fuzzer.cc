// Compiles and runs arbitrary pages on the real engine with the core and
// utility functions, node by node and through the engine's faster forms,
// and stops when the two differ (see form_runs.h for the limits). Each
// page runs three times both ways, as a host runs it request after
// request: the later runs reuse the compiled page and what its nodes kept
// of the first (its statement lists run as list programs from the
// second). The include directory is empty. The first byte picks the
// scanner mode and the memory budget; the rest is the page. A page that
// reads the clock or seeds the generator from it is run but not compared.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "pagescript/fuzz/form_runs.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // Never written: no include can be found.
  static const pgs::fuzz::PrivateDirectory empty_directory;
  const uint8_t mode = data[0];
  const pgs::fuzz::RunSettings settings{
      static_cast<pgs::TTokenizerMode>(mode % 3),
      pgs::fuzz::kFuzzMaxMemory[mode / 3 % std::size(pgs::fuzz::kFuzzMaxMemory)], empty_directory.path};
  const std::string difference =
      pgs::fuzz::CompareForms(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), settings);
  if (difference.empty() || MayReadTheClock(data, size)) return 0;
  std::fputs(difference.c_str(), stderr);
  std::abort();
}
