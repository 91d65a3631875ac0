// Fuzz target: byte 0 holds the modifier bits, byte 1 the search offset,
// then the pattern up to the first NUL, then the subject. Every search
// must end with a result or an ERegex, and every group inside the subject.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "regex/regex.h"

namespace {

constexpr uint64_t kFuzzStepLimit = 200'000;
constexpr size_t kFuzzStackLimit = size_t{1} << 20;

void CheckGroups(const regex::TRegex& re, size_t subject_size) {
  for (int g = 0; g <= regex::kMaxGroups; ++g) {
    const int64_t pos = re.MatchPos(g), len = re.MatchLen(g);
    if (pos < 0) continue;
    if (pos < 1 || len < 0 || static_cast<uint64_t>(pos - 1 + len) > subject_size) std::abort();
  }
  if (re.MatchPos(0) < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const size_t nul = input.find('\0');
  const std::string pattern = input.substr(0, nul);
  const std::string subject = nul == std::string::npos ? std::string() : input.substr(nul + 1);
  regex::TRegex re;
  re.SetMatchStepLimit(kFuzzStepLimit);
  re.SetBacktrackStackLimit(kFuzzStackLimit);
  try {
    for (int index = 1; index <= 6; ++index) re.SetModifier(index, data[0] & (1 << (index - 1)));
    re.SetExpression(pattern);
    re.SetInputString(subject);
    int64_t offset = 1 + data[1] % (subject.size() + 2);
    for (int round = 0; round < 4 && re.ExecPos(offset); ++round) {
      CheckGroups(re, subject.size());
      offset = re.MatchPos(0) + (re.MatchLen(0) > 0 ? re.MatchLen(0) : 1);
    }
    re.Dump();
  } catch (const regex::ERegex&) {
  }
  return 0;
}
