#include "platform/rtl/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rtl {

namespace {

// Digits std::to_chars gives us beyond the first: 18 significant in all.
constexpr int kConversionDecimals = 17;

void StripTrailingZeros(DecimalDigits& d) {
  while (d.count > 0 && d.digits[d.count - 1] == '0') --d.count;
}

constexpr uint64_t kPowersOf10[] = {1,
                                    10,
                                    100,
                                    1000,
                                    10000,
                                    100000,
                                    1000000,
                                    10000000,
                                    100000000,
                                    1000000000,
                                    10000000000,
                                    100000000000,
                                    1000000000000,
                                    10000000000000,
                                    100000000000000,
                                    1000000000000000,
                                    10000000000000000,
                                    100000000000000000,
                                    1000000000000000000,
                                    10000000000000000000u};

// The significant digits of value (positive) rounded to kConversionDecimals
// + 1, as the general conversion gives them (ties to the even digit), for
// the values business numbers take: from 0.001 below 10^18. The exact
// value m / 2^k is scaled by a power of ten to 18 digits before the point
// in 128 bits, where the dropped bits decide the rounding. False outside
// that range.
bool ShortRangeDigits(double value, DecimalDigits& d) {
  if (!(value >= 1e-3 && value < 1e18)) return false;
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint64_t mantissa = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  const int exponent = static_cast<int>(bits >> 52) - 1075;  // value = mantissa * 2^exponent
  constexpr int kDigits = kConversionDecimals + 1;
  uint64_t digits;
  int point;  // digits before the decimal point
  if (exponent >= 0) {
    // An integer below 10^18: every digit is exact.
    digits = mantissa << exponent;
    point = 1;
    while (point < 19 && digits >= kPowersOf10[point]) ++point;
    digits *= kPowersOf10[kDigits - point];
  } else {
    // 10^(point - 1) <= value < 10^point; the powers of ten below 1 are no
    // doubles, and their doubles lie above them.
    if (value >= 1) {
      const uint64_t whole = static_cast<uint64_t>(value);
      point = 1;
      while (point < 19 && whole >= kPowersOf10[point]) ++point;
    } else {
      point = value >= 0.1 ? 0 : value >= 0.01 ? -1 : -2;
    }
    const int shift = -exponent;
    // Up to 10^20 for a value below 0.01: below 2^120 with the mantissa.
    const int scale = kDigits - point;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(mantissa) * kPowersOf10[std::min(scale, 19)] *
                                     (scale > 19 ? 10u : 1u);
    digits = static_cast<uint64_t>(scaled >> shift);
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (digits & 1) != 0)) ++digits;
    if (digits == kPowersOf10[kDigits]) {
      digits = kPowersOf10[kDigits - 1];
      ++point;
    }
  }
  std::to_chars(d.digits, d.digits + kDigits, digits);
  d.count = kDigits;
  d.point = point;
  StripTrailingZeros(d);
  return true;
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
  if (value == 0 || ShortRangeDigits(std::fabs(value), d)) return d;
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
