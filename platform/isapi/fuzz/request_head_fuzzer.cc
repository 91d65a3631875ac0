// Feeds arbitrary bytes to the check of a connection's first request head
// and holds it to what the gate relies on: bytes within the size limit are
// never over it, a complete head stays complete (and fit) when more bytes
// follow, and more bytes never make an over-long head fit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/isapi/connection_gate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using isapi::HeadCheck;
  constexpr size_t kLimit = 256;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  HeadCheck check = isapi::CheckHead(input, kLimit);
  bool over = check == HeadCheck::kUriTooLong || check == HeadCheck::kHeadTooLarge;
  if (over && input.size() <= kLimit) std::abort();
  std::string longer(input);
  longer += "X-More: 1\r\n\r\n";
  HeadCheck after = isapi::CheckHead(longer, kLimit);
  if (check == HeadCheck::kComplete && after != HeadCheck::kComplete) std::abort();
  if (check == HeadCheck::kBadLength && after != HeadCheck::kBadLength) std::abort();
  if (over && after == HeadCheck::kComplete) std::abort();
  return 0;
}
