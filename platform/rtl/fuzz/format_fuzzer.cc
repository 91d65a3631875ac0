// Feeds arbitrary format texts to Format with a fixed set of arguments of
// every kind: a result or the format error, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view format(reinterpret_cast<const char*>(data), size);
  static const int kMarker = 0;
  const rtl::FormatArg args[] = {
      3, -2147483647 - 1, int64_t{-1}, 1234.5, -0.000123, 1e300, "text", "", rtl::Currency{-12345},
      static_cast<const void*>(&kMarker), 7, 2};
  try {
    std::string out = rtl::Format(format, args);
    // Every directive writes at most a clipped width or a bounded number.
    if (out.size() > size * (rtl::kMaxFormatWidth + 400) + 16) std::abort();
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
