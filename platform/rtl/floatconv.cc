#include "platform/rtl/floatconv.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/rtl/decimal.h"
#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

constexpr int kFloatToStrPrecision = 15;
// Below this exponent the general layout switches to the exponent form.
constexpr int kGeneralMinExponent = -4;
constexpr int64_t kCurrencyScale = 10000;
constexpr int kCurrencyDecimals = 4;
// A currency amount has at most 19 significant digits, all of them exact.
constexpr int kCurrencyPrecision = 19;
// Fixed layouts at this precision or more show every digit of an amount
// below 10^9 (AppendFixedAmount).
constexpr int kFastFixedPrecision = 10;

void AppendExponent(std::string& out, int exponent, bool always_sign, int min_digits) {
  out += 'E';
  if (exponent < 0) {
    out += '-';
  } else if (always_sign) {
    out += '+';
  }
  char buf[12];
  auto res = std::to_chars(buf, buf + sizeof buf, exponent < 0 ? -exponent : exponent);
  int len = static_cast<int>(res.ptr - buf);
  out.append(static_cast<size_t>(std::max(0, min_digits - len)), '0');
  out.append(buf, res.ptr);
}

// The integer part of d (point > 0 digits, or "0"), grouped when the
// settings have a separator and grouping is asked for.
void AppendIntegerPart(std::string& out, const DecimalDigits& d, char group) {
  if (d.point <= 0) {
    out += '0';
    return;
  }
  for (int i = 0; i < d.point; ++i) {
    if (group != 0 && i > 0 && (d.point - i) % 3 == 0) out += group;
    out += d.DigitAt(i);
  }
}

void AppendFraction(std::string& out, const DecimalDigits& d, int decimals, char separator) {
  if (decimals <= 0) return;
  out += separator;
  for (int i = 0; i < decimals; ++i) out += d.DigitAt(d.point + i);
}

void AppendGeneral(std::string& out, DecimalDigits d, int precision, int digits,
                   const TFormatSettings& s) {
  d.RoundTo(precision);
  if (d.IsZero()) {
    out += '0';
    return;
  }
  if (d.negative) out += '-';
  int exponent = d.point - 1;
  if (exponent >= precision || exponent < kGeneralMinExponent) {
    out += d.digits[0];
    if (d.count > 1) {
      out += s.DecimalSeparator;
      out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
    }
    AppendExponent(out, exponent, false, digits);
    return;
  }
  AppendIntegerPart(out, d, 0);
  if (d.count > d.point) {
    out += s.DecimalSeparator;
    for (int i = std::min(d.point, 0); i < 0; ++i) out += '0';
    out.append(d.digits + std::max(d.point, 0), static_cast<size_t>(d.count - std::max(d.point, 0)));
  }
}

void AppendExponentForm(std::string& out, DecimalDigits d, int precision, int digits,
                        const TFormatSettings& s) {
  d.RoundTo(precision);
  if (d.negative && !d.IsZero()) out += '-';
  out += d.DigitAt(0);
  if (precision > 1) {
    out += s.DecimalSeparator;
    for (int i = 1; i < precision; ++i) out += d.DigitAt(i);
  }
  AppendExponent(out, d.IsZero() ? 0 : d.point - 1, true, digits);
}

// The digits of a fixed layout with decimals places, already rounded;
// false when the value is too large for precision and the general layout
// must be used instead.
bool RoundFixed(DecimalDigits& d, int precision, int decimals) {
  d.RoundTo(std::min(precision, d.point + decimals));
  return d.point <= precision;
}

void AppendFixed(std::string& out, const DecimalDigits& d, int decimals, char group,
                 const TFormatSettings& s) {
  if (d.negative && !d.IsZero()) out += '-';
  AppendIntegerPart(out, d, group);
  AppendFraction(out, d, decimals, s.DecimalSeparator);
}

// The amount without its sign, then placed with the currency string by the
// settings' positive or negative layout.
void AppendCurrencyLayout(std::string& out, const DecimalDigits& d, int decimals,
                          const TFormatSettings& s) {
  std::string amount;
  AppendIntegerPart(amount, d, s.ThousandSeparator);
  AppendFraction(amount, d, decimals, s.DecimalSeparator);
  const std::string_view cur = s.CurrencyString;
  if (!d.negative || d.IsZero()) {
    switch (s.CurrencyFormat) {
      case 0: out.append(cur).append(amount); break;
      case 1: out.append(amount).append(cur); break;
      case 2: out.append(cur).append(" ").append(amount); break;
      default: out.append(amount).append(" ").append(cur); break;
    }
    return;
  }
  switch (s.NegCurrFormat) {
    case 0: out.append("(").append(cur).append(amount).append(")"); break;
    case 1: out.append("-").append(cur).append(amount); break;
    case 2: out.append(cur).append("-").append(amount); break;
    case 3: out.append(cur).append(amount).append("-"); break;
    case 4: out.append("(").append(amount).append(cur).append(")"); break;
    case 5: out.append("-").append(amount).append(cur); break;
    case 6: out.append(amount).append("-").append(cur); break;
    case 7: out.append(amount).append(cur).append("-"); break;
    case 9: out.append("-").append(cur).append(" ").append(amount); break;
    case 10: out.append(amount).append(" ").append(cur).append("-"); break;
    case 11: out.append(cur).append(" ").append(amount).append("-"); break;
    case 12: out.append(cur).append(" -").append(amount); break;
    case 13: out.append(amount).append("- ").append(cur); break;
    case 14: out.append("(").append(cur).append(" ").append(amount).append(")"); break;
    case 15: out.append("(").append(amount).append(" ").append(cur).append(")"); break;
    default: out.append("-").append(amount).append(" ").append(cur); break;
  }
}

void AppendDigits(std::string& out, DecimalDigits d, TFloatFormat format, int precision,
                  int digits, const TFormatSettings& s) {
  if (d.kind == DecimalDigits::kNaN) {
    out += "NAN";
    return;
  }
  if (d.kind == DecimalDigits::kInfinite) {
    out += d.negative ? "-INF" : "INF";
    return;
  }
  switch (format) {
    case ffExponent:
      AppendExponentForm(out, d, precision, std::clamp(digits, 0, kMaxExponentDigits), s);
      return;
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      int decimals = std::clamp(digits, 0, kMaxFloatDigits);
      DecimalDigits fixed = d;
      if (!RoundFixed(fixed, precision, decimals)) break;
      if (format == ffCurrency) {
        AppendCurrencyLayout(out, fixed, decimals, s);
      } else {
        AppendFixed(out, fixed, decimals, format == ffNumber ? s.ThousandSeparator : 0, s);
      }
      return;
    }
    case ffGeneral:
      break;
  }
  AppendGeneral(out, d, precision, std::clamp(digits, 0, kMaxExponentDigits), s);
}

// The fixed and number layouts of an amount below 10^9 at up to 9
// decimals, written straight from the binary value: the bytes the decimal
// digit string gives, without making it. value * 10^decimals is exact as
// hi + lo (fma); rounded half away from zero it is the shown integer. The
// rounding to 18 significant digits first moves that product by at most
// 0.5 * 10^-9, so it decides only within kTieMargin of a tie: there (but for
// an exact tie) the answer is false, as for any other value, and the digit
// string decides.
bool AppendFixedAmount(std::string& out, double value, int decimals, char group, char separator) {
  static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  constexpr double kLimit = 1e9;
  constexpr double kTieMargin = 1e-8;
  if (decimals >= static_cast<int>(std::size(kScale))) return false;
  const double magnitude = std::fabs(value);
  const double hi = magnitude * kScale[decimals];
  if (!(hi < kLimit)) return false;  // also NaN and infinities
  const double lo = std::fma(magnitude, kScale[decimals], -hi);
  double whole = std::floor(hi);
  double fraction = (hi - whole) + lo;
  if (fraction < 0) {
    whole -= 1;
    fraction += 1;
  }
  const bool exact_tie = lo == 0 && fraction == 0.5;
  if (std::fabs(fraction - 0.5) < kTieMargin && !exact_tie) return false;
  const uint64_t shown = static_cast<uint64_t>(whole) + (fraction >= 0.5 ? 1 : 0);
  // Written from the last digit back: 9 decimals, the separator, 10
  // integer digits with 3 group marks, the sign.
  char text[32];
  char* p = std::end(text);
  uint64_t rest = shown;
  for (int i = 0; i < decimals; ++i, rest /= 10) *--p = static_cast<char>('0' + rest % 10);
  if (decimals > 0) *--p = separator;
  int integer_digits = 0;
  do {
    if (group != 0 && integer_digits > 0 && integer_digits % 3 == 0) *--p = group;
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
    ++integer_digits;
  } while (rest != 0);
  if (std::signbit(value) && shown != 0) *--p = '-';
  out.append(p, static_cast<size_t>(std::end(text) - p));
  return true;
}

}  // namespace

Currency Currency::FromDouble(double value) {
  if (std::isnan(value)) throw EInvalidOp("Invalid floating point operation");
  // The default rounding mode of the processor: ties to the even neighbour.
  double scaled = std::nearbyint(value * static_cast<double>(kCurrencyScale));
  // 2^63 is exactly representable; anything at or above it does not fit.
  constexpr double kLimit = 9223372036854775808.0;
  if (!(scaled < kLimit && scaled >= -kLimit)) throw EOverflow("Floating point overflow");
  return Currency{static_cast<int64_t>(scaled)};
}

void AppendFloat(std::string& out, double value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings) {
  precision = std::clamp(precision, 1, kMaxFloatDigits);
  if ((format == ffFixed || format == ffNumber) && precision >= kFastFixedPrecision &&
      AppendFixedAmount(out, value, std::clamp(digits, 0, kMaxFloatDigits),
                        format == ffNumber ? settings.ThousandSeparator : 0, settings.DecimalSeparator))
    return;
  AppendDigits(out, DecimalDigits::FromDouble(value), format, precision, digits, settings);
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
  std::string out;
  AppendFloat(out, value, ffGeneral, kFloatToStrPrecision, 0, settings);
  return out;
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings) {
  std::string out;
  AppendFloat(out, value, format, precision, digits, settings);
  return out;
}

void AppendCurrency(std::string& out, Currency value, TFloatFormat format, int precision,
                    int digits, const TFormatSettings& settings) {
  bool fixed = format == ffFixed || format == ffNumber || format == ffCurrency;
  AppendDigits(out, DecimalDigits::FromScaledInteger(value.Value, kCurrencyDecimals), format,
               fixed ? kCurrencyPrecision : std::clamp(precision, 1, kCurrencyPrecision), digits,
               settings);
}

std::string CurrToStr(Currency value, const TFormatSettings& settings) {
  std::string out;
  AppendDigits(out, DecimalDigits::FromScaledInteger(value.Value, kCurrencyDecimals), ffGeneral,
               kCurrencyPrecision, 0, settings);
  return out;
}

std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const TFormatSettings& settings) {
  std::string out;
  AppendCurrency(out, value, format, kCurrencyPrecision, digits, settings);
  return out;
}


// ---- Picture formats -------------------------------------------------------

namespace {

// One section of a picture, split into the text before the first digit
// placeholder, the placeholders, and the text after the last one.
struct Picture {
  std::string prefix;
  std::string suffix;
  int min_integer = 0;  // "0" before the decimal point
  int min_decimals = 0;  // "0" after it
  int max_decimals = 0;  // "0" and "#" after it
  bool grouping = false;
  bool any_placeholder = false;
};

Picture ParsePicture(std::string_view section) {
  Picture p;
  bool after_point = false;
  bool seen_digit = false;
  for (size_t i = 0; i < section.size(); ++i) {
    char c = section[i];
    std::string& literal = seen_digit ? p.suffix : p.prefix;
    if (c == '"' || c == '\'') {
      size_t end = section.find(c, i + 1);
      if (end == std::string_view::npos) end = section.size();
      literal.append(section.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '0' || c == '#') {
      seen_digit = p.any_placeholder = true;
      if (!p.suffix.empty()) continue;  // placeholders after literal text are dropped
      if (after_point) {
        ++p.max_decimals;
        if (c == '0') p.min_decimals = p.max_decimals;
      } else if (c == '0') {
        ++p.min_integer;
      }
    } else if (c == '.' && !after_point && p.suffix.empty()) {
      after_point = seen_digit = true;
    } else if (c == ',' && !after_point && p.suffix.empty()) {
      p.grouping = true;
    } else {
      literal += c;
    }
  }
  p.max_decimals = std::min(p.max_decimals, kMaxFloatDigits);
  p.min_decimals = std::min(p.min_decimals, p.max_decimals);
  p.min_integer = std::min(p.min_integer, kMaxFloatDigits);
  return p;
}

// Splits "positive;negative;zero" at semicolons outside quotes; returns the count.
int SplitSections(std::string_view picture, std::string_view (&sections)[3]) {
  int n = 0;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i <= picture.size() && n < 3; ++i) {
    if (i < picture.size() && quote != 0) {
      if (picture[i] == quote) quote = 0;
    } else if (i < picture.size() && (picture[i] == '"' || picture[i] == '\'')) {
      quote = picture[i];
    } else if (i == picture.size() || picture[i] == ';') {
      sections[n++] = picture.substr(start, i - start);
      start = i + 1;
    }
  }
  return n;
}

void AppendPicture(std::string& out, const Picture& p, const DecimalDigits& d, bool sign,
                   const TFormatSettings& settings) {
  if (sign) out += '-';
  out += p.prefix;
  if (p.any_placeholder) {
    int pad = std::max(p.min_integer - std::max(d.point, 0), 0);
    int total = std::max(d.point, 0) + pad;
    for (int k = 0; k < total; ++k) {
      if (p.grouping && settings.ThousandSeparator != 0 && k > 0 && (total - k) % 3 == 0) {
        out += settings.ThousandSeparator;
      }
      out += k < pad ? '0' : d.DigitAt(k - pad);
    }
    // Optional decimals ("#") are written only up to the last non-zero one.
    int decimals = p.min_decimals;
    for (int i = p.max_decimals; i > p.min_decimals; --i) {
      if (d.DigitAt(d.point + i - 1) != '0') {
        decimals = i;
        break;
      }
    }
    AppendFraction(out, d, decimals, settings.DecimalSeparator);
  }
  out += p.suffix;
}

}  // namespace

std::string FormatFloat(std::string_view picture, double value, const TFormatSettings& settings) {
  if (picture.empty() || !std::isfinite(value)) return FloatToStr(value, settings);
  std::string_view sections[3];
  int count = SplitSections(picture, sections);
  auto has = [&](int i) { return i < count && !sections[i].empty(); };
  const DecimalDigits exact = DecimalDigits::FromDouble(value);
  // A negative value takes the second section, which then writes no sign of its own.
  int index = exact.negative && !exact.IsZero() && has(1) ? 1 : 0;
  Picture p = ParsePicture(sections[index]);
  DecimalDigits d = exact;
  d.RoundTo(std::min(kMaxFloatDigits, d.point + p.max_decimals));
  if (d.IsZero() && has(2)) {
    index = 2;
    p = ParsePicture(sections[2]);
  }
  std::string out;
  AppendPicture(out, p, d, index == 0 && d.negative && !d.IsZero(), settings);
  return out;
}

// ---- Reading numbers -------------------------------------------------------

namespace {

constexpr size_t kMaxFloatTextLength = 512;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.size() > kMaxFloatTextLength) return false;
  // The number is copied with "." as the point so std::from_chars can read it.
  char buf[kMaxFloatTextLength + 1];
  size_t n = 0;
  size_t i = 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  size_t mantissa_digits = 0;
  // Digits before the point, ignoring leading zeros: the decimal magnitude.
  long magnitude = 0;
  bool leading = true;
  while (i < text.size() && IsDigit(text[i])) {
    if (text[i] != '0') leading = false;
    if (!leading) ++magnitude;
    buf[n++] = text[i++];
    ++mantissa_digits;
  }
  if (i < text.size() && text[i] == settings.DecimalSeparator) {
    buf[n++] = '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) {
      if (leading && text[i] == '0') --magnitude;
      if (text[i] != '0') leading = false;
      buf[n++] = text[i++];
      ++mantissa_digits;
    }
  }
  if (mantissa_digits == 0) return false;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    buf[n++] = 'e';
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) buf[n++] = text[i++];
    size_t start = i;
    while (i < text.size() && IsDigit(text[i])) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      buf[n++] = text[i++];
    }
    if (i == start) return false;
    if (buf[n - (i - start) - 1] == '-') exponent = -exponent;
  }
  if (i != text.size()) return false;
  double result = 0;
  auto res = std::from_chars(buf, buf + n, result);
  if (res.ptr != buf + n) return false;
  if (res.ec == std::errc::result_out_of_range) {
    // Out of range either way: too large fails, too small is zero.
    if (leading || magnitude + exponent < 0) {
      result = 0;
    } else {
      return false;
    }
  } else if (res.ec != std::errc()) {
    return false;
  }
  value = negative ? -result : result;
  return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
  double value = 0;
  if (!TryStrToFloat(text, value, settings)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return value;
}

double StrToFloatDef(std::string_view text, double fallback, const TFormatSettings& settings) noexcept {
  double value = 0;
  return TryStrToFloat(text, value, settings) ? value : fallback;
}

}  // namespace rtl
