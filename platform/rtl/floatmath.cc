/*
 * Converts doubles to integers and checks arithmetic results, raising the math exceptions when a
 * result is out of range or undefined.
 */
#include "platform/rtl/floatmath.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

int64_t ToInt64(double whole) {
  // Also false for NaN.
  if (!(whole >= -kInt64Limit && whole < kInt64Limit)) throw EInvalidOp(kInvalidOpText);
  return static_cast<int64_t>(whole);
}

}  // namespace

int64_t Round64(double value) { return ToInt64(std::nearbyint(value)); }
int64_t Trunc64(double value) { return ToInt64(std::trunc(value)); }
int32_t Round(double value) {
  int32_t out;
  if (!TryRound(value, out)) throw EInvalidOp(kInvalidOpText);
  return out;
}
int32_t Trunc(double value) {
  int32_t out;
  if (!TryTrunc(value, out)) throw EInvalidOp(kInvalidOpText);
  return out;
}

// Raises only when NaN or infinity comes from operands that were not already NaN or infinite; the
// flag picks EZeroDivide over EOverflow.
double CheckFloatResult(double result, double a, double b, bool division_by_zero) {
  if (std::isnan(result) && !std::isnan(a) && !std::isnan(b)) throw EInvalidOp(kInvalidOpText);
  if (std::isinf(result) && !std::isinf(a) && !std::isinf(b)) {
    if (division_by_zero) throw EZeroDivide(kZeroDivideText);
    throw EOverflow(kOverflowText);
  }
  return result;
}

double CheckFloatResult(double result, double a) { return CheckFloatResult(result, a, 0.0); }

}  // namespace rtl
