#include "platform/rtl/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rtl {

namespace {

// Digits std::to_chars gives us beyond the first: 18 significant in all.
constexpr int kConversionDecimals = 17;

void StripTrailingZeros(DecimalDigits& d) {
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
}

}  // namespace

DecimalDigits DecimalDigits::FromDouble(double value) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (std::isnan(value)) {
    d.kind = kNaN;
    d.negative = false;
    return d;
  }
  if (std::isinf(value)) {
    d.kind = kInfinite;
    return d;
  }
  if (value == 0) return d;
  // "d.ddddddddddddddddde-ddd" fits easily.
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                           kConversionDecimals);
  const char* p = buf;
  d.digits[d.count++] = *p++;
  if (*p == '.') ++p;
  while (*p != 'e') d.digits[d.count++] = *p++;
  ++p;  // 'e'
  int exponent = 0;
  std::from_chars(*p == '+' ? p + 1 : p, res.ptr, exponent);
  d.point = exponent + 1;
  StripTrailingZeros(d);
  return d;
}

DecimalDigits DecimalDigits::FromScaledInteger(int64_t value, int scale) {
  DecimalDigits d;
  d.negative = value < 0;
  // The magnitude of INT64_MIN only fits unsigned.
  uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (magnitude == 0) return d;
  auto res = std::to_chars(d.digits, d.digits + sizeof d.digits, magnitude);
  d.count = static_cast<int>(res.ptr - d.digits);
  d.point = d.count - scale;
  StripTrailingZeros(d);
  return d;
}

void DecimalDigits::RoundTo(int keep) {
  if (kind != kFinite || count <= keep) return;
  if (keep < 0) {
    count = 0;
    return;
  }
  bool up = digits[keep] >= '5';
  count = keep;
  if (up) {
    int i = keep - 1;
    while (i >= 0 && digits[i] == '9') --i;
    if (i < 0) {
      // 999 becomes 1000: one digit, one place higher.
      digits[0] = '1';
      count = 1;
      ++point;
      return;
    }
    ++digits[i];
    count = i + 1;
  }
  StripTrailingZeros(*this);
}

}  // namespace rtl
