// The first eight bytes are a date-time value (any bit pattern), the rest a
// format text: a valid date always formats, anything else raises the
// conversion error.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(double)) return 0;
  double value;
  std::memcpy(&value, data, sizeof value);
  const std::string_view format(reinterpret_cast<const char*>(data) + sizeof value, size - sizeof value);
  const bool valid = std::isfinite(value) && value > rtl::kMinDateTime - 1 && value < rtl::kMaxDateTime - 1;
  try {
    rtl::FormatDateTime(format, value);
  } catch (const rtl::EConvertError&) {
    if (valid) std::abort();
  }
  return 0;
}
