// Exp, Ln and Power of calculation scripts without extended precision on
// the common path. Scripts see the double nearest to the long double that
// expl, logl and powl give; these compute the functions in double-double
// arithmetic with a proven error bound and give that same double whenever
// the bound decides it. When the result lies too close to the middle of
// two doubles to decide, or the arguments fall outside the ranges the
// bounds cover, they return false and the caller computes in extended
// precision.
#pragma once

namespace cs {
namespace fastmath {

bool TryExp(double x, double& result);
// x > 0 and normal; false for anything else.
bool TryLn(double x, double& result);
// base > 0 and normal; false for anything else.
bool TryPower(double base, double exponent, double& result);

// Whether products use the processor's fused multiply-add where it has
// one (the default) or Dekker's split halves; both give the same doubles,
// which the tests check.
void UseFusedProducts(bool on);

}  // namespace fastmath
}  // namespace cs
