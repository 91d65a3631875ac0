#include "webapp/tariffcondition.h"

#include <limits>
#include <string>

#include "platform/rtl/exceptions.h"
#include "platform/rtl/floatconv.h"
#include "platform/rtl/formatsettings.h"
#include "platform/rtl/stringlist.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace webapp {
namespace {

// Decimal texts are read with "," as the point after the first "." has
// become one, so the result never depends on the process's settings.
constexpr rtl::TFormatSettings kCommaSettings = [] {
  rtl::TFormatSettings s;
  s.DecimalSeparator = ',';
  s.ThousandSeparator = 0;
  return s;
}();

// Ten-thousandths: the fourth decimal is the last that counts.
constexpr int kDecimalsKept = 4;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void RaiseOutOfRange(std::string_view text) {
  throw rtl::EConvertError("'" + std::string(text) + "' is out of the range of a decimal value");
}

// Reads a text that StrToFloat has accepted with "," as the point and cuts
// its exact decimal value after kDecimalsKept decimals.
int64_t ScaleExactly(std::string_view number) {
  std::string_view text = number;
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // The mantissa's digits without the point, and how many stand before it.
  const size_t digits_from = i;
  std::string_view int_digits, frac_digits;
  while (i < text.size() && IsDigit(text[i])) ++i;
  int_digits = text.substr(digits_from, i - digits_from);
  if (i < text.size() && text[i] == ',') {
    const size_t frac_from = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    frac_digits = text.substr(frac_from, i - frac_from);
  }
  // StrToFloat refuses exponents beyond the double range, so a clamp far
  // outside it only bounds the loop below.
  constexpr int64_t kExponentClamp = 100000;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    while (i < text.size() && IsDigit(text[i])) {
      if (exponent < kExponentClamp) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (exponent_negative) exponent = -exponent;
  }
  auto digit_at = [&](size_t k) -> unsigned {
    if (k < int_digits.size()) return static_cast<unsigned>(int_digits[k] - '0');
    k -= int_digits.size();
    return k < frac_digits.size() ? static_cast<unsigned>(frac_digits[k] - '0') : 0;
  };
  const size_t mantissa_length = int_digits.size() + frac_digits.size();
  // The digits that stand before the point of value * 10^4.
  const int64_t kept = static_cast<int64_t>(int_digits.size()) + exponent + kDecimalsKept;
  const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t count = 0;
  for (int64_t k = 0; k < kept; ++k) {
    const size_t at = static_cast<size_t>(k);
    if (at >= mantissa_length && count == 0) break;  // only zeros remain
    const unsigned d = digit_at(at);
    if (count > (limit - d) / 10) RaiseOutOfRange(number);
    count = count * 10 + d;
  }
  if (negative) return count == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(count);
  return static_cast<int64_t>(count);
}

// A text read as the parameter's type: a number for types 0 to 2, the text
// itself otherwise.
struct Converted {
  bool is_text = false;
  int64_t number = 0;
  std::string_view text;
};

Converted Convert(std::string_view text, int var_type) {
  Converted c;
  switch (var_type) {
    case kVarInteger:
    case kVarVocabulary:
      c.number = rtl::StrToInt(text);
      break;
    case kVarDecimal:
      c.number = DecimalToTenThousandths(text);
      break;
    default:
      c.is_text = true;
      c.text = text;
  }
  return c;
}

// Texts compare as the system compares text values: the code page's
// collation, with regard to case.
int Compare(const Converted& a, const Converted& b) {
  if (a.is_text) return rtl::AnsiCompareStr(a.text, b.text);
  return (a.number > b.number) - (a.number < b.number);
}

bool InRange(std::string_view answer, std::string_view range, int var_type) {
  const int64_t dash = rtl::Pos("-", range);
  const std::string low = rtl::Copy(range, 1, dash - 1);
  const std::string high = rtl::Copy(range, dash + 1, kMaxRangeHighLength);
  const Converted a = Convert(answer, var_type);
  return Compare(Convert(low, var_type), a) <= 0 && Compare(a, Convert(high, var_type)) <= 0;
}

bool InList(std::string_view answer, std::string_view list_text) {
  rtl::TStringList list;
  list.SetCommaText(list_text);
  for (int i = 0; i < list.Count(); ++i) {
    if (list.Strings(i) == answer) return true;
  }
  return false;
}

}  // namespace

int64_t DecimalToTenThousandths(std::string_view text) {
  std::string normal = text.empty() ? std::string("0,0") : std::string(text);
  if (const size_t dot = normal.find('.'); dot != std::string::npos) normal[dot] = ',';
  rtl::StrToFloat(normal, kCommaSettings);  // raises for what is no number
  return ScaleExactly(normal);
}

bool CheckCondition(std::string_view answer, std::string_view rule_value, int var_type, int condition) {
  if (condition == ckIn) {
    if (var_type == kVarInteger || var_type == kVarDecimal) return InRange(answer, rule_value, var_type);
    return InList(answer, rule_value);
  }
  if (condition < ckEqual || condition > ckLessOrEqual) return false;
  const Converted a = Convert(answer, var_type);
  const int order = Compare(a, Convert(rule_value, var_type));
  switch (condition) {
    case ckEqual: return order == 0;
    case ckNotEqual: return order != 0;
    case ckGreater: return order > 0;
    case ckLess: return order < 0;
    case ckGreaterOrEqual: return order >= 0;
    default: return order <= 0;  // ckLessOrEqual
  }
}

}  // namespace webapp
