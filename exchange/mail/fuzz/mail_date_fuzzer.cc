// Mail dates from arbitrary bytes: the parser returns a date or raises
// EConvertError, and what it returns formats and reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/mail/mailutil.h"
#include "platform/rtl/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  static const mail::FixedTimeZone zone(180);
  try {
    const rtl::TDateTime value = mail::ParseMailDate(text, zone);
    if (value != 0 && value > 1 && value < 2900000) {
      const std::string written = mail::FormatMailDate(value, zone);
      const rtl::TDateTime again = mail::ParseMailDate(written, zone);
      // Whole seconds survive the round trip.
      if (std::abs(again - value) * 86400 > 1.001) std::abort();
    }
  } catch (const rtl::EConvertError&) {
  }
  int zone_minutes = 0;
  mail::ParseZone(text, zone_minutes, nullptr, zone);
  mail::ParseTimeOfDay(text);
  return 0;
}
