// The built-in math functions of calculation scripts and their computing
// cores. Each core gives the double that its work in long double narrows
// to (Exp, Ln and Power mostly reach it in double-double, csfastmath.h;
// Abs, Int and Frac are exact in double); a NaN or infinite argument, an
// invalid operation, a division by zero or an overflow (the narrowing
// included) raises the matching floating-point error instead of letting
// NaN or infinity travel on.
#pragma once

#include <cstdint>

#include "platform/rtl/random.h"

namespace cs {

class TInternalUnit;
class TProgram;

namespace math {

double Sin(double a);
double Sinh(double a);
double Cos(double a);
double Cosh(double a);
double Tan(double a);
double Tanh(double a);
double ArcSin(double v);
double ArcSinh(double v);
double ArcCos(double v);
double ArcCosh(double v);
double ArcTan(double v);
double ArcTanh(double v);
double Cotan(double a);
double Hypot(double x, double y);
double Abs(double v);
double Exp(double v);
double Ln(double v);
double Log2(double v);
double Log10(double v);
double LogN(double n, double x);
double Sqrt(double v);
double Sqr(double v);
double Int(double v);
double Frac(double v);
int32_t Trunc(double v);
int32_t Round(double v);
double Power(double base, double exponent);
double DegToRad(double a);
double RadToDeg(double a);
double Max(double v1, double v2);
double Min(double v1, double v2);
double Pi(TProgram& prog);
// The running program's own generator.
rtl::TRandom& RunRandom(TProgram& prog);
void Randomize(TProgram& prog);

}  // namespace math

// Registers the 39 math built-ins in their fixed order.
void RegisterMathFunctions(TInternalUnit& unit);

}  // namespace cs
