// Feeds arbitrary texts to the number and date readers: the Try and raising
// forms must agree, and what they read must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/rtl/dates.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"

namespace {

void CheckFloat(std::string_view text, const rtl::TFormatSettings& settings) {
  double value = 0;
  const bool ok = rtl::TryStrToFloat(text, value, settings);
  try {
    double raised = rtl::StrToFloat(text, settings);
    if (!ok || !(raised == value)) std::abort();
  } catch (const rtl::EConvertError&) {
    if (ok) std::abort();
  }
  // 18 significant digits always read back to the same double.
  if (ok && rtl::StrToFloat(rtl::FloatToStrF(value, rtl::ffGeneral, 18, 0, settings), settings) != value) {
    std::abort();
  }
}

void CheckDateTime(std::string_view text) {
  rtl::TDateTime value = 0;
  const bool ok = rtl::TryStrToDateTime(text, value);
  try {
    rtl::TDateTime raised = rtl::StrToDateTime(text);
    if (!ok || raised != value) std::abort();
  } catch (const rtl::EConvertError&) {
    if (ok) std::abort();
  }
  // Whole seconds only: the text form has no milliseconds.
  if (ok && rtl::StrToDateTime(rtl::DateTimeToStr(value)) != value) {
    int h, n, s, ms;
    rtl::DecodeTime(value, h, n, s, ms);
    if (ms == 0) std::abort();
  }
  rtl::TryStrToDate(text, value);
  rtl::TryStrToTime(text, value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckFloat(text, rtl::FormatSettings);
  CheckFloat(text, rtl::DotSettings);
  CheckDateTime(text);
  return 0;
}
