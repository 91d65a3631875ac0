// The decimal digits of a number as the text layouts use them: a run of
// significant digits and the position of the decimal point. Both doubles
// (through std::to_chars at 18 significant digits) and currency amounts
// (exactly) become one of these before they are rounded and laid out.
#pragma once

#include <cstdint>

namespace rtl {

struct DecimalDigits {
  enum Kind : uint8_t { kFinite, kInfinite, kNaN };
  Kind kind = kFinite;
  bool negative = false;
  // Significant digits '0'-'9' without trailing zeros; count 0 means zero.
  char digits[20];
  int count = 0;
  // Digits before the decimal point: 1234.5 has 4, 0.012 has -1.
  int point = 0;

  static DecimalDigits FromDouble(double value);
  static DecimalDigits FromScaledInteger(int64_t value, int scale);

  bool IsZero() const { return kind == kFinite && count == 0; }
  // Keeps at most keep significant digits, rounding half away from zero;
  // keep <= 0 may round up to a single "1" a place higher or down to zero.
  void RoundTo(int keep);
  // The digit at a 0-based significant position, '0' past the end.
  char DigitAt(int index) const {
    return index >= 0 && index < count ? digits[index] : '0';
  }
};

}  // namespace rtl
