// Floating-point results the way scripts see them: rounding to integers,
// and the checks that turn a new NaN or infinity into the processor's
// floating-point errors instead of letting it travel on silently.
#pragma once

#include <cstdint>

namespace rtl {

inline constexpr char kInvalidOpText[] = "Invalid floating point operation";
inline constexpr char kZeroDivideText[] = "Floating point division by zero";
inline constexpr char kOverflowText[] = "Floating point overflow";

// Nearest integer, ties to the even neighbour, computed in 64 bits and kept to
// its low 32 bits (2147483648.0 gives -2147483648). NaN, an infinity or a
// value outside 64 bits raises EInvalidOp.
int32_t Round(double value);
// Toward zero, otherwise as Round.
int32_t Trunc(double value);
// The 64-bit results themselves, with the same errors.
int64_t Round64(double value);
int64_t Trunc64(double value);

// Checks the result of an operation on finite-or-not operands: a NaN that
// none of them was raises EInvalidOp; an infinity that none of them was
// raises EZeroDivide for a division by zero, else EOverflow. Returns result.
double CheckFloatResult(double result, double a, double b, bool division_by_zero = false);
double CheckFloatResult(double result, double a);

}  // namespace rtl
