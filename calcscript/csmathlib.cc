#include "calcscript/csmathlib.h"

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

#include "calcscript/csbuiltins.h"
#include "calcscript/csfastmath.h"
#include "calcscript/csprogram.h"
#include "platform/rtl/floatmath.h"

namespace cs {
namespace math {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

void CheckArgument(double a) {
  if (!std::isfinite(a)) throw rtl::EInvalidOp(rtl::kInvalidOpText);
}

// Runs f in extended precision and narrows the result to double; traps stay
// masked. A finite result is the answer (underflow and inexact pass). A NaN
// or infinite one is computed again between a clear and a test of the
// floating-point flags, which tell a pole from an overflow, so the common
// case pays for no flag handling.
template <class F>
double Checked(F f) {
  const double result = static_cast<double>(f());
  if (std::isfinite(result)) return result;
  std::feclearexcept(FE_ALL_EXCEPT);
  // The compiler does not know the flags: hide the operands so it computes
  // again instead of reusing the first result, and narrow (volatile) before
  // the flags are read.
  F again_f = f;
  asm volatile("" : "+m"(again_f));
  const volatile double again = static_cast<double>(again_f());
  if (std::isnan(again) || std::fetestexcept(FE_INVALID) != 0) throw rtl::EInvalidOp(rtl::kInvalidOpText);
  if (std::fetestexcept(FE_DIVBYZERO) != 0) throw rtl::EZeroDivide(rtl::kZeroDivideText);
  throw rtl::EOverflow(rtl::kOverflowText);
}

template <long double (*F)(long double)>
double Unary(double a) {
  CheckArgument(a);
  return Checked([a] { return F(a); });
}

// The latest results of a slow core by argument, per thread: the very
// values the core gave, so a repeated argument costs a look-up (a few ns,
// where the double-double paths take 15 to 50 and a tariff computes over
// the same ages and durations again and again; arguments that never
// repeat pay some 5% for it). Only finite results are kept; a failing
// argument fails each time. Direct-mapped: the few hundred ages and
// durations a tariff computes over mostly stay. On the heap, so threads
// that never call the core pay nothing.
template <auto Core>
class TRecent {
 public:
  static double Get(double a, double b, double (*compute)(double, double)) {
    static thread_local std::unique_ptr<Entry[]> entries;
    if (!entries) [[unlikely]] entries = std::make_unique<Entry[]>(size_t{1} << kBits);
    // The first key is the bits plus one: 0, an empty entry, stands for no
    // finite argument.
    const uint64_t first = std::bit_cast<uint64_t>(a) + 1;
    const uint64_t second = std::bit_cast<uint64_t>(b);
    Entry& entry = entries[((first ^ (second * 0xC2B2AE3D27D4EB4FULL)) * 0x9E3779B97F4A7C15ULL) >> (64 - kBits)];
    if (entry.first == first && entry.second == second) return entry.value;
    const double value = compute(a, b);
    entry = {first, second, value};
    return value;
  }

 private:
  static constexpr int kBits = 12;
  struct Entry {
    uint64_t first;
    uint64_t second;
    double value;
  };
};

// Unary for a core whose double result Fast mostly decides without
// extended precision (the same double F's result narrows to), remembered.
template <bool (*Fast)(double, double&), long double (*F)(long double)>
double FastUnary(double a) {
  CheckArgument(a);
  return TRecent<F>::Get(a, 0, [](double x, double) {
    double result;
    if (Fast(x, result)) return result;
    return Checked([x] { return F(x); });
  });
}

}  // namespace

double Sin(double a) { return Unary<sinl>(a); }
double Sinh(double a) { return Unary<sinhl>(a); }
double Cos(double a) { return Unary<cosl>(a); }
double Cosh(double a) { return Unary<coshl>(a); }
double Tan(double a) { return Unary<tanl>(a); }
double Tanh(double a) { return Unary<tanhl>(a); }
double ArcSin(double v) { return Unary<asinl>(v); }
double ArcSinh(double v) { return Unary<asinhl>(v); }
double ArcCos(double v) { return Unary<acosl>(v); }
double ArcCosh(double v) { return Unary<acoshl>(v); }
double ArcTan(double v) { return Unary<atanl>(v); }
double ArcTanh(double v) { return Unary<atanhl>(v); }

double Cotan(double a) {
  CheckArgument(a);
  return Checked([a] { return 1.0L / tanl(a); });
}

double Hypot(double x, double y) {
  CheckArgument(x);
  CheckArgument(y);
  // On the magnitudes, so the squares never overflow.
  return Checked([x, y] {
    const long double ax = fabsl(x);
    const long double ay = fabsl(y);
    const long double larger = ax > ay ? ax : ay;
    const long double smaller = ax > ay ? ay : ax;
    if (smaller == 0) return larger;
    const long double ratio = smaller / larger;
    return larger * sqrtl(1 + ratio * ratio);
  });
}

// Abs, Int and Frac are exact in double (a whole part and the fraction
// left are representable), so the same as in extended precision.
double Abs(double v) {
  CheckArgument(v);
  return std::fabs(v);
}

double Exp(double v) { return FastUnary<fastmath::TryExp, expl>(v); }
double Ln(double v) { return FastUnary<fastmath::TryLn, logl>(v); }
double Log2(double v) { return Unary<log2l>(v); }
double Log10(double v) { return Unary<log10l>(v); }

double LogN(double n, double x) {
  CheckArgument(n);
  CheckArgument(x);
  return Checked([n, x] { return logl(x) / logl(n); });
}

double Sqrt(double v) { return Unary<sqrtl>(v); }

double Sqr(double v) {
  CheckArgument(v);
  return Checked([v] { return static_cast<long double>(v) * v; });
}

double Int(double v) {
  CheckArgument(v);
  return std::trunc(v);
}

double Frac(double v) {
  CheckArgument(v);
  return v - std::trunc(v);
}

namespace {

// A whole number as an Integer: one outside the Integer range is an
// overflow, never its low 32 bits (a premium of 30 million in cents would
// turn negative).
int32_t ToInteger(int64_t whole) {
  if (whole < INT32_MIN || whole > INT32_MAX) throw rtl::EIntOverflow(rtl::kIntOverflowText);
  return static_cast<int32_t>(whole);
}

}  // namespace

int32_t Trunc(double v) { return ToInteger(rtl::Trunc64(v)); }
int32_t Round(double v) { return ToInteger(rtl::Round64(v)); }

double Power(double base, double exponent) {
  CheckArgument(base);
  CheckArgument(exponent);
  return TRecent<powl>::Get(base, exponent, [](double b, double e) {
    double result;
    if (fastmath::TryPower(b, e, result)) return result;
    return Checked([b, e] { return powl(b, e); });
  });
}

double DegToRad(double a) {
  CheckArgument(a);
  return Checked([a] { return a * (kPi / 180); });
}

double RadToDeg(double a) {
  CheckArgument(a);
  return Checked([a] { return a * (180 / kPi); });
}

double Max(double v1, double v2) {
  CheckArgument(v1);
  CheckArgument(v2);
  return v1 > v2 ? v1 : v2;
}

double Min(double v1, double v2) {
  CheckArgument(v1);
  CheckArgument(v2);
  return v1 < v2 ? v1 : v2;
}

double Pi(TProgram&) { return static_cast<double>(kPi); }

rtl::TRandom& RunRandom(TProgram& prog) { return prog.Root->RandomGenerator; }

void Randomize(TProgram& prog) { RunRandom(prog).Randomize(); }

namespace {

double RandomValue(TProgram& prog) { return RunRandom(prog).Random(); }
int32_t RandomInt(TProgram& prog, int32_t range) { return RunRandom(prog).Random(range); }

double RandG(TProgram& prog, double mean, double std_dev) {
  CheckArgument(mean);
  CheckArgument(std_dev);
  // Drawn once: computing it again, as Checked does on a failure, would
  // draw again.
  const double value = RunRandom(prog).RandG(mean, std_dev);
  if (!std::isfinite(value)) throw rtl::EOverflow(rtl::kOverflowText);
  return value;
}

int32_t RandSeed(TProgram& prog) { return static_cast<int32_t>(RunRandom(prog).RandSeed()); }
void SetRandSeed(TProgram& prog, int32_t seed) { RunRandom(prog).SetRandSeed(static_cast<uint32_t>(seed)); }

}  // namespace
}  // namespace math

namespace {

using builtins::TOperandFreeFunc;
using builtins::TPlainFunc;
using builtins::TUnaryFunc;

// a := a + b, written back to the caller's variable. Used as a value it
// yields 0; as a statement the optimiser makes it an in-place increment.
class TIncFunc : public TInternalFunction {
 public:
  void Execute() override {
    const TProgramInfo& info = Info();
    rtl::Variant sum = rtl::VarAdd(info.Param(0), info.Param(1));
    info.SetParam(0, std::move(sum));
  }
  TExpr* Optimize(TExpr* call_expr) override {
    auto& call = static_cast<TFuncExpr&>(*call_expr);
    if (!call.IsInstruction || call.Args.size() != 2) return call_expr;
    auto* var = call.Args[0]->AsData();
    if (var == nullptr) return call_expr;
    call.Args[0].release();
    return new (call.Prog().Arena()) TIncrExpr(call.Prog(), call.Pos, std::unique_ptr<TDataExpr>(var), std::move(call.Args[1]));
  }
};

using TSinFunc = TUnaryFunc<&math::Sin>;
using TSinhFunc = TUnaryFunc<&math::Sinh>;
using TCosFunc = TUnaryFunc<&math::Cos>;
using TCoshFunc = TUnaryFunc<&math::Cosh>;
using TTanFunc = TUnaryFunc<&math::Tan>;
using TTanhFunc = TUnaryFunc<&math::Tanh>;
using TArcSinFunc = TUnaryFunc<&math::ArcSin>;
using TArcSinhFunc = TUnaryFunc<&math::ArcSinh>;
using TArcCosFunc = TUnaryFunc<&math::ArcCos>;
using TArcCoshFunc = TUnaryFunc<&math::ArcCosh>;
using TArcTanFunc = TUnaryFunc<&math::ArcTan>;
using TArcTanhFunc = TUnaryFunc<&math::ArcTanh>;
using TCotanFunc = TUnaryFunc<&math::Cotan>;
using THypotFunc = TPlainFunc<&math::Hypot>;
using TAbsFunc = TUnaryFunc<&math::Abs>;
using TExpFunc = TUnaryFunc<&math::Exp>;
using TLnFunc = TUnaryFunc<&math::Ln>;
using TLog2Func = TUnaryFunc<&math::Log2>;
using TLog10Func = TUnaryFunc<&math::Log10>;
using TLogNFunc = TPlainFunc<&math::LogN>;
using TSqrtFunc = TUnaryFunc<&math::Sqrt>;
using TSqrFunc = TUnaryFunc<&math::Sqr>;
using TIntFunc = TUnaryFunc<&math::Int>;
using TFracFunc = TUnaryFunc<&math::Frac>;
using TTruncFunc = TPlainFunc<&math::Trunc>;
using TRoundFunc = TPlainFunc<&math::Round>;
using TPowerFunc = TPlainFunc<&math::Power>;
using TDegToRadFunc = TUnaryFunc<&math::DegToRad>;
using TRadToDegFunc = TUnaryFunc<&math::RadToDeg>;
using TMaxFunc = TPlainFunc<&math::Max>;
using TMinFunc = TPlainFunc<&math::Min>;
using TPiFunc = TOperandFreeFunc<&math::Pi>;
using TRandomFunc = TPlainFunc<&math::RandomValue>;
using TRandomIntFunc = TPlainFunc<&math::RandomInt>;
using TRandomizeFunc = TOperandFreeFunc<&math::Randomize>;
using TRandGFunc = TPlainFunc<&math::RandG>;
using TRandSeedFunc = TPlainFunc<&math::RandSeed>;
using TSetRandSeedFunc = TPlainFunc<&math::SetRandSeed>;

}  // namespace

void RegisterMathFunctions(TInternalUnit& unit) {
  const std::string f = "Float";
  const std::string i = "Integer";
  unit.RegisterInternalFunction<TSinFunc>("Sin", {"a", f}, f);
  unit.RegisterInternalFunction<TSinhFunc>("Sinh", {"a", f}, f);
  unit.RegisterInternalFunction<TCosFunc>("Cos", {"a", f}, f);
  unit.RegisterInternalFunction<TCoshFunc>("Cosh", {"a", f}, f);
  unit.RegisterInternalFunction<TTanFunc>("Tan", {"a", f}, f);
  unit.RegisterInternalFunction<TTanhFunc>("Tanh", {"a", f}, f);
  unit.RegisterInternalFunction<TArcSinFunc>("ArcSin", {"v", f}, f);
  unit.RegisterInternalFunction<TArcSinhFunc>("ArcSinh", {"v", f}, f);
  unit.RegisterInternalFunction<TArcCosFunc>("ArcCos", {"v", f}, f);
  unit.RegisterInternalFunction<TArcCoshFunc>("ArcCosh", {"v", f}, f);
  unit.RegisterInternalFunction<TArcTanFunc>("ArcTan", {"v", f}, f);
  unit.RegisterInternalFunction<TArcTanhFunc>("ArcTanh", {"v", f}, f);
  unit.RegisterInternalFunction<TCotanFunc>("Cotan", {"a", f}, f);
  unit.RegisterInternalFunction<THypotFunc>("Hypot", {"x", f, "y", f}, f);
  unit.RegisterInternalFunction<TIncFunc>("Inc", {"@a", i, "b", i}, i);
  unit.RegisterInternalFunction<TAbsFunc>("Abs", {"v", f}, f);
  unit.RegisterInternalFunction<TExpFunc>("Exp", {"v", f}, f);
  unit.RegisterInternalFunction<TLnFunc>("Ln", {"v", f}, f);
  unit.RegisterInternalFunction<TLog2Func>("Log2", {"v", f}, f);
  unit.RegisterInternalFunction<TLog10Func>("Log10", {"v", f}, f);
  unit.RegisterInternalFunction<TLogNFunc>("LogN", {"n", f, "x", f}, f);
  unit.RegisterInternalFunction<TSqrtFunc>("Sqrt", {"v", f}, f);
  unit.RegisterInternalFunction<TSqrFunc>("Sqr", {"v", f}, f);
  unit.RegisterInternalFunction<TIntFunc>("Int", {"v", f}, f);
  unit.RegisterInternalFunction<TFracFunc>("Frac", {"v", f}, f);
  unit.RegisterInternalFunction<TTruncFunc>("Trunc", {"v", f}, i);
  unit.RegisterInternalFunction<TRoundFunc>("Round", {"v", f}, i);
  unit.RegisterInternalFunction<TPowerFunc>("Power", {"base", f, "exponent", f}, f);
  unit.RegisterInternalFunction<TDegToRadFunc>("DegToRad", {"a", f}, f);
  unit.RegisterInternalFunction<TRadToDegFunc>("RadToDeg", {"a", f}, f);
  unit.RegisterInternalFunction<TMaxFunc>("Max", {"v1", f, "v2", f}, f);
  unit.RegisterInternalFunction<TMinFunc>("Min", {"v1", f, "v2", f}, f);
  unit.RegisterInternalFunction<TPiFunc>("Pi", {}, f);
  unit.RegisterInternalFunction<TRandomFunc>("Random", {}, f);
  unit.RegisterInternalFunction<TRandomIntFunc>("RandomInt", {"range", i}, i);
  unit.RegisterInternalFunction<TRandomizeFunc>("Randomize", {}, "");
  unit.RegisterInternalFunction<TRandGFunc>("RandG", {"mean", f, "stdDev", f}, f);
  unit.RegisterInternalFunction<TRandSeedFunc>("RandSeed", {}, i);
  unit.RegisterInternalFunction<TSetRandSeedFunc>("SetRandSeed", {"seed", i}, "");
}

}  // namespace cs
