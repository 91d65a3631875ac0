#include "calcscript/csfastmath.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

// The error analysis below assumes every operation on double is rounded
// once to nearest: no excess precision (SSE2 arithmetic) and no fused
// multiply-add but TwoProd's own (the build compiles this file with
// -ffp-contract=off).

namespace cs {
namespace fastmath {

namespace {

// An unevaluated sum hi + lo.
struct TDouble2 {
  double hi;
  double lo;
};

struct TLogSlice {
  double c;
  TDouble2 minus_ln_c;
};

#include "calcscript/csfastmath_tables.inc"

// hi + lo == a + b exactly, hi = a + b rounded (Knuth).
TDouble2 TwoSum(double a, double b) {
  const double s = a + b;
  const double b_part = s - a;
  return {s, (a - (s - b_part)) + (b - b_part)};
}

// The same when |a| >= |b| or a == 0 (Dekker).
TDouble2 FastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a = hi + lo, each half of 26 bits or fewer (Veltkamp); |a| < 2^996.
TDouble2 Split(double a) {
  const double t = 134217729.0 * a;  // 2^27 + 1
  const double hi = t - (t - a);
  return {hi, a - hi};
}

// hi + lo == a * b exactly, hi = a * b rounded, as long as the product's
// low part does not fall below the normal range: by a fused multiply-add
// where the processor has one, else by Dekker's product of the halves.
// Both give the same two doubles.
template <bool kFma>
[[gnu::always_inline]] inline TDouble2 TwoProd(double a, double b) {
  const double p = a * b;
  if constexpr (kFma) {
    return {p, __builtin_fma(a, b, -p)};
  } else {
    const TDouble2 x = Split(a);
    const TDouble2 y = Split(b);
    return {p, ((x.hi * y.hi - p) + x.hi * y.lo + x.lo * y.hi) + x.lo * y.lo};
  }
}

// Relative error bounds of the double-double results (derived at ExpCore
// and LnCore, each with room to spare).
constexpr double kExpError = 0x1p-70;
constexpr double kLnError = 0x1p-66;
// What expl, logl and powl are allowed to be off from the true value,
// relative. glibc's are within 0.63 2^-63 (measured against quadruple
// precision on millions of arguments), powl's within 2.32 2^-63 where it
// multiplies out a whole exponent below 8; the bounds allow six and three
// times that. The comparison test checks the results on millions of
// arguments.
constexpr double kReferenceError = 0x1p-61;
constexpr double kMultipliedOutError = 0x1p-60;

// y.hi when it is the double nearest to every value within bound * |y| of
// y, so to both the true value f (|y - f| <= e |f|) and the extended
// result L (|L - f| <= r |f|), for bound = e + r, r the reference's error
// bound. Ziv's rounding test: write t = 1.125 bound |y.hi|. When
// y.hi + (y.lo + t) rounds back to y.hi, the rounded y.lo + t is at most
// d+, the distance from y.hi to the middle between y.hi and the next double
// up, so y.lo + t <= d+ (1 + 2^-52). Every value within bound |y| <= 1.01
// bound |y.hi| of y is then below y.hi + y.lo + t - 0.11 bound |y.hi| <=
// y.hi + d+ + 2^-104 |y.hi| - 0.11 bound |y.hi| < y.hi + d+, since bound
// >= 2^-61 (a negative y.lo + t makes this trivially true). Likewise
// downward, so f and L lie strictly inside the interval of values that
// round to y.hi, and so L rounds to y.hi. (Rounding in computing t changes
// it by a relative 2^-51, well within the slack.) A value that rounds to
// a tie falls outside and is never decided here.
bool Decided(TDouble2 y, double bound, double& result) {
  const double t = 1.125 * bound * std::fabs(y.hi);
  if (y.hi + (y.lo + t) != y.hi || y.hi + (y.lo - t) != y.hi) return false;
  result = y.hi;
  return true;
}

// e^(x + x_lo) for -660 <= x <= 708 and |x_lo| <= 2^-42, as an
// unevaluated sum with hi = the sum rounded.
//
// Reduction: k = x 128 / ln 2 rounded, |k| < 2^17.1, x + x_lo = k ln2/128
// + r. k times kLn2By128Hi and kLn2By128Mid (35 bits each) is exact; x - k
// Hi is exact (Sterbenz: for k != 0 the two are within a factor 2), and
// TwoSum keeps the rest exact; only x_lo - k Lo (< 2^-59) and its sum
// with the TwoSum remainder round, by at most 2^-94 together, and Lo
// misses ln2/128 by under 2^-136 times k. So |r - (r.hi + r.lo)| <
// 2^-93 and |r| < ln2/256 + 2^-42 < 2^-8.5.
//
// e^r - 1 = r + r^2/2 + ... + r^7/5040 + trunc, |trunc| < 2^-83 (r^8/8!).
// r.hi^2 is exact (TwoProd) and r.hi + r.hi^2/2 is exact as FastTwoSum
// (e.hi, e1); the rest, E_lo = e1 + r.lo + sq.lo/2 + r.hi r.lo + tail,
// has terms below 2^-28 (the tail r^3/6 + ... the largest), so its
// rounding, in the tail's few steps and in the sum, is under 2^-78; the
// terms dropped (r.lo^2/2, r.lo r^2/2 and smaller) are under 2^-78 too.
// So |e.hi + E_lo - (e^r - 1)| < 2^-76.
//
// e^x = 2^(k/128) (1 + E). The table holds 2^(j/128) to 2^-106;
// T.hi E.hi is exact (TwoProd), T.hi + p.hi exact (FastTwoSum, T.hi >= 1
// > |p.hi|); the low terms sum to under 2^-26 with rounding under 2^-77.
// The whole relative error is below 2^-75 (kExpError is 2^-70); the
// scaling by 2^(k >> 7) is exact as neither part leaves the normal range
// (x >= -660 keeps the low part above 2^-1010).
template <bool kFma>
[[gnu::always_inline]] inline TDouble2 ExpCore(double x, double x_lo) {
  constexpr double kShift = 0x1.8p52;  // adding it rounds to an integer
  const double kd = (x * kInvLn2By128 + kShift) - kShift;
  const int64_t k = static_cast<int64_t>(kd);
  const TDouble2 u = TwoSum(x - kd * kLn2By128Hi, -kd * kLn2By128Mid);
  const TDouble2 r = TwoSum(u.hi, u.lo + (x_lo - kd * kLn2By128Lo));

  const TDouble2 sq = TwoProd<kFma>(r.hi, r.hi);
  const TDouble2 e = FastTwoSum(r.hi, 0.5 * sq.hi);
  // In Estrin's form, pairs of terms side by side: a shorter chain.
  const double tail = sq.hi * r.hi *
                      ((1.0 / 6 + r.hi * (1.0 / 24)) +
                       sq.hi * ((1.0 / 120 + r.hi * (1.0 / 720)) + sq.hi * (1.0 / 5040)));
  const double e_lo = e.lo + (r.lo + (0.5 * sq.lo + (r.hi * r.lo + tail)));

  const TDouble2& t = kExp2Table[k & 127];
  const TDouble2 p = TwoProd<kFma>(t.hi, e.hi);
  const TDouble2 y = FastTwoSum(t.hi, p.hi);
  const TDouble2 sum = FastTwoSum(y.hi, y.lo + (p.lo + (t.lo + (t.lo * e.hi + t.hi * e_lo))));
  const double scale = std::bit_cast<double>(static_cast<uint64_t>((k >> 7) + 1023) << 52);
  return {sum.hi * scale, sum.lo * scale};
}

// ln x for a normal x > 0, as an unevaluated sum with hi = the sum
// rounded.
//
// Reduction: x = 2^m z with z in [0.6875, 1.375), z in the i-th of 256
// slices, c close to 1/z from the table; ln x = m ln2 - ln c + ln(1 + r),
// r = z c - 1, exact as a double-double (TwoProd, then p.hi - 1 is exact
// as p.hi lies within 2^-8 of 1, then TwoSum). |r| < 2^-8: a slice is 2^-9
// wide below 1 and 2^-8 above, c = 1 in the two slices beside 1.
//
// ln(1 + r) = r - r^2/2 + r^3/3 - ... + r^9/9 + trunc, |trunc| < 2^-83
// |r|. r.hi - r.hi^2/2 is exact (TwoProd, FastTwoSum); the rest adds
// -sq.lo/2 - r.hi r.lo (the cross terms of r^2/2), r.hi^2 r.lo (of r^3/3)
// and the tail r.hi^3 (1/3 - r.hi/4 + ...), under 2^-17.5 |r|, computed to
// 5 roundings, 2^-67.9 |r|; the small sum adds 5 more roundings of terms
// under 2^-17.5 |r|, 2^-68.2 |r|; the terms dropped are under 2^-100 |r|.
// So ln(1 + r) is within 2^-67 |r| (the table's -ln c and m ln2 to
// 2^-100 absolute, their TwoSums exact).
//
// Against |ln x|: with m = 0 and c = 1, ln x = ln(1 + r) >= 0.99 |r|; with
// m = 0 and c != 1, z lies outside [1 - 2^-9, 1 + 2^-8), so |ln x| >
// 2^-9.1 > 0.9 |r|; with m != 0, |ln x| > 0.3. The relative error stays
// under 2^-66.8, kLnError being 2^-66.
template <bool kFma>
[[gnu::always_inline]] inline TDouble2 LnCore(double x) {
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  const uint64_t from_start = bits - 0x3fe6000000000000;
  const TLogSlice& slice = kLogTable[(from_start >> 44) & 255];
  const double m = static_cast<double>(static_cast<int64_t>(from_start) >> 52);
  const double z = std::bit_cast<double>(bits - (from_start & (uint64_t{0xfff} << 52)));

  const TDouble2 zc = TwoProd<kFma>(z, slice.c);
  const TDouble2 r = TwoSum(zc.hi - 1, zc.lo);
  const TDouble2 sq = TwoProd<kFma>(r.hi, r.hi);
  const TDouble2 q = FastTwoSum(r.hi, -0.5 * sq.hi);
  const double fourth = sq.hi * sq.hi;
  const double tail =
      sq.hi * r.hi *
      (((1.0 / 3 + r.hi * (-1.0 / 4)) + sq.hi * (1.0 / 5 + r.hi * (-1.0 / 6))) +
       fourth * ((1.0 / 7 + r.hi * (-1.0 / 8)) + sq.hi * (1.0 / 9)));
  const double small = q.lo + (r.lo + ((sq.hi * r.lo - 0.5 * sq.lo - r.hi * r.lo) + tail));

  const TDouble2 u = TwoSum(m * kLn2Hi, slice.minus_ln_c.hi);
  const TDouble2 v = TwoSum(u.hi, q.hi);
  return FastTwoSum(v.hi, v.lo + (u.lo + (small + (m * kLn2Lo + slice.minus_ln_c.lo))));
}

bool PositiveNormal(double x) { return x >= 0x1p-1022 && x <= 0x1.fffffffffffffp1023; }

template <bool kFma>
[[gnu::always_inline]] inline bool ExpBody(double x, double& result) {
  if (!(x >= -660 && x <= 708)) return false;
  return Decided(ExpCore<kFma>(x, 0), kExpError + kReferenceError, result);
}

template <bool kFma>
[[gnu::always_inline]] inline bool LnBody(double x, double& result) {
  if (!PositiveNormal(x)) return false;
  return Decided(LnCore<kFma>(x), kLnError + kReferenceError, result);
}

// The logarithm of the latest base, per thread: a tariff raises one rate
// to many terms. 0 is no base.
struct TLastBase {
  double base = 0;
  TDouble2 ln{};
};
thread_local TLastBase last_base;

// base^exponent = e^z, z = exponent ln(base). z's error is |z| kLnError
// from ln, and a relative 2^-104 from the product (TwoProd exact, the low
// product rounded), or 2^-1070 absolute where a tiny exponent makes the
// product's low part underflow; e^z moves relatively by as much as z
// does, plus ExpCore's own error. The bound below counts |z| + 1 times
// kLnError, more than both. |exponent| <= 2^60 keeps the products finite.
template <bool kFma>
[[gnu::always_inline]] inline bool PowerBody(double base, double exponent, double& result) {
  if (!PositiveNormal(base) || !(std::fabs(exponent) <= 0x1p60)) return false;
  TLastBase& last = last_base;
  if (last.base != base) last = {base, LnCore<kFma>(base)};
  const TDouble2 ln = last.ln;
  const TDouble2 p = TwoProd<kFma>(exponent, ln.hi);
  const TDouble2 z = FastTwoSum(p.hi, p.lo + exponent * ln.lo);
  if (!(z.hi >= -660 && z.hi <= 708)) return false;
  const bool multiplied_out = std::fabs(exponent) < 8 && exponent == static_cast<int>(exponent);
  return Decided(ExpCore<kFma>(z.hi, z.lo),
                 kExpError + (std::fabs(z.hi) + 1) * kLnError + (multiplied_out ? kMultipliedOutError : kReferenceError),
                 result);
}

[[gnu::target("fma")]] bool ExpFma(double x, double& result) { return ExpBody<true>(x, result); }
[[gnu::target("fma")]] bool LnFma(double x, double& result) { return LnBody<true>(x, result); }
[[gnu::target("fma")]] bool PowerFma(double base, double exponent, double& result) {
  return PowerBody<true>(base, exponent, result);
}

std::atomic<bool> split_products{false};

bool HasFma() {
  static const bool has = __builtin_cpu_supports("fma");
  return has && !split_products.load(std::memory_order_relaxed);
}

}  // namespace

void UseFusedProducts(bool on) { split_products.store(!on, std::memory_order_relaxed); }

bool TryExp(double x, double& result) { return HasFma() ? ExpFma(x, result) : ExpBody<false>(x, result); }
bool TryLn(double x, double& result) { return HasFma() ? LnFma(x, result) : LnBody<false>(x, result); }
bool TryPower(double base, double exponent, double& result) {
  return HasFma() ? PowerFma(base, exponent, result) : PowerBody<false>(base, exponent, result);
}

}  // namespace fastmath
}  // namespace cs
