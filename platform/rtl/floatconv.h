// Floating-point and currency values to text and back, in the layouts of the
// format kinds scripts know (general, exponent, fixed, number, currency).
// Digits come from std::to_chars at 18 significant digits; the rounding to
// the requested digit is then half away from zero, on those decimal digits.
// Nothing here reads the C locale: separators come from the settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/formatsettings.h"

namespace rtl {

// The page scripts pass these as the integers 0 to 4.
enum TFloatFormat { ffGeneral = 0, ffExponent = 1, ffFixed = 2, ffNumber = 3, ffCurrency = 4 };

// Precision (significant digits) and decimals are clipped to this many.
inline constexpr int kMaxFloatDigits = 18;
// Exponent digits are clipped to this many.
inline constexpr int kMaxExponentDigits = 4;

// A fixed-point amount in units of 1/10000.
struct Currency {
  int64_t Value = 0;
  // Rounds to 4 decimals with ties to the even neighbour; NaN raises
  // EInvalidOp, a value outside the range EOverflow.
  static Currency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(Value) / 10000.0; }
  friend bool operator==(Currency, Currency) = default;
};

// General format with 15 significant digits: "0,333333333333333", "1E15", "1E-5".
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings);

// precision: significant digits (1 to 18); digits: decimals for ffFixed,
// ffNumber and ffCurrency, the least exponent digits for ffGeneral and ffExponent.
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& settings = FormatSettings);
// The same, appending to out (no temporary string).
void AppendFloat(std::string& out, double value, TFloatFormat format, int precision, int digits,
                 const TFormatSettings& settings);

std::string CurrToStr(Currency value, const TFormatSettings& settings = FormatSettings);
std::string CurrToStrF(Currency value, TFloatFormat format, int digits,
                       const TFormatSettings& settings = FormatSettings);
// precision counts for ffGeneral and ffExponent only (1 to 19); the fixed
// kinds always keep every digit of the amount.
void AppendCurrency(std::string& out, Currency value, TFloatFormat format, int precision,
                    int digits, const TFormatSettings& settings);

// Picture formats: "0" a digit always written, "#" a digit when significant,
// "." the decimal separator, "," anywhere before it turns on grouping, text in
// quotes and other characters literal, up to three sections
// "positive;negative;zero". An empty picture is FloatToStr.
std::string FormatFloat(std::string_view picture, double value,
                        const TFormatSettings& settings = FormatSettings);

// Blanks around, an optional sign, digits with the settings' decimal separator
// and an optional exponent. Anything else (the other separator, grouping,
// INF/NAN, a value beyond the double range) raises EConvertError
// "'%s' is not a valid floating point value". Values below the smallest
// double become zero.
double StrToFloat(std::string_view text, const TFormatSettings& settings = FormatSettings);
bool TryStrToFloat(std::string_view text, double& value,
                   const TFormatSettings& settings = FormatSettings) noexcept;
double StrToFloatDef(std::string_view text, double fallback,
                     const TFormatSettings& settings = FormatSettings) noexcept;

}  // namespace rtl
