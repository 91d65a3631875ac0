#include "platform/rtl/floatmath.h"

#include <cmath>

#include "platform/rtl/exceptions.h"

namespace rtl {

namespace {

// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

int64_t ToInt64(double whole) {
  // Also false for NaN.
  if (!(whole >= -kInt64Limit && whole < kInt64Limit)) throw EInvalidOp(kInvalidOpText);
  return static_cast<int64_t>(whole);
}

int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

int64_t Round64(double value) { return ToInt64(std::nearbyint(value)); }
int64_t Trunc64(double value) { return ToInt64(std::trunc(value)); }
int32_t Round(double value) { return Low32(Round64(value)); }
int32_t Trunc(double value) { return Low32(Trunc64(value)); }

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
