// Floating-point results the way scripts see them: rounding to integers,
// and the checks that turn a new NaN or infinity into the processor's
// floating-point errors instead of letting it travel on silently.
#pragma once

#include <cmath>
#include <cstdint>

namespace rtl {

inline constexpr char kInvalidOpText[] = "Invalid floating point operation";
inline constexpr char kZeroDivideText[] = "Floating point division by zero";
inline constexpr char kOverflowText[] = "Floating point overflow";

// 2^63: the first double that no longer fits a signed 64-bit integer.
inline constexpr double kInt64Limit = 9223372036854775808.0;

// Nearest integer, ties to the even neighbour, computed in 64 bits and kept to
// its low 32 bits (2147483648.0 gives -2147483648). NaN, an infinity or a
// value outside 64 bits raises EInvalidOp.
int32_t Round(double value);
// Toward zero, otherwise as Round.
int32_t Trunc(double value);
// The 64-bit results themselves, with the same errors.
int64_t Round64(double value);
int64_t Trunc64(double value);

// A whole number as Round and Trunc keep it (its low 32 bits); false where
// they raise. Inline: compiled loops round on every pass.
inline bool WholeToInt32(double whole, int32_t& out) {
  // Also false for NaN.
  if (!(whole >= -kInt64Limit && whole < kInt64Limit)) return false;
  out = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(whole)));
  return true;
}
inline bool TryRound(double value, int32_t& out) { return WholeToInt32(std::nearbyint(value), out); }
inline bool TryTrunc(double value, int32_t& out) { return WholeToInt32(std::trunc(value), out); }

// Checks the result of an operation on finite-or-not operands: a NaN that
// none of them was raises EInvalidOp; an infinity that none of them was
// raises EZeroDivide for a division by zero, else EOverflow. Returns result.
double CheckFloatResult(double result, double a, double b, bool division_by_zero = false);
double CheckFloatResult(double result, double a);

}  // namespace rtl
