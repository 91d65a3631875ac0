// The resident memory of the test process, for tests that show a limit
// holds before memory is taken.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace rtl::testing {

// In bytes: now ("VmRSS:"), or at its peak since ResetPeakResident
// ("VmHWM:").
inline uint64_t ResidentBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field))) * 1024;
  return 0;
}

inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace rtl::testing
