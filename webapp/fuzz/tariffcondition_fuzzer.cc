// Feeds arbitrary bytes to the condition test of tariff rules and to the
// decimal scaling under it. The input is "answer\nrule value\n" followed by
// two bytes: the parameter type and the condition code. Only conversion
// errors may leave either routine, and a scaled value stays within a
// ten-thousandth of what StrToFloat reads from the same text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "webapp/tariffcondition.h"

namespace {

void CheckScaling(std::string_view text) {
  int64_t scaled = 0;
  try {
    scaled = webapp::DecimalToTenThousandths(text);
  } catch (const rtl::EConvertError&) {
    return;
  }
  std::string comma(text.empty() ? std::string_view("0") : text);
  if (const size_t dot = comma.find('.'); dot != std::string::npos) comma[dot] = ',';
  rtl::TFormatSettings settings;
  settings.DecimalSeparator = ',';
  double value = 0;
  if (!rtl::TryStrToFloat(comma, value, settings)) std::abort();
  const double back = static_cast<double>(scaled) / 10000.0;
  // The cut moves towards zero by less than one unit of the fourth decimal.
  if (std::fabs(value - back) > 1e-4 + std::fabs(value) * 1e-15) std::abort();
  if (scaled != 0 && (scaled < 0) != (value < 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\n');
  const size_t second = first == std::string_view::npos ? first : input.find('\n', first + 1);
  if (second == std::string_view::npos || input.size() < second + 3) {
    CheckScaling(input);
    return 0;
  }
  const std::string_view answer = input.substr(0, first);
  const std::string_view rule = input.substr(first + 1, second - first - 1);
  const int var_type = static_cast<int8_t>(input[second + 1]) % 5;
  const int condition = static_cast<int8_t>(input[second + 2]) % 9;
  CheckScaling(answer);
  CheckScaling(rule);
  try {
    webapp::CheckCondition(answer, rule, var_type, condition);
  } catch (const rtl::EConvertError&) {
  }
  return 0;
}
