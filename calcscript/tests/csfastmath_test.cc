// The double-double Exp, Ln and Power against the extended-precision
// functions they stand in for: on millions of arguments, random over the
// ranges tariffs use, the whole double range and the edges of the fast
// ranges, every result they decide must be the very double the long double
// result narrows to, and they must decide nearly all of them. Arguments
// come from a fixed seed, or from --gtest_random_seed=N for sweeps over
// other arguments (one run per seed).
#include "calcscript/csfastmath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace cs {
namespace {

using fastmath::TryExp;
using fastmath::TryLn;
using fastmath::TryPower;

std::mt19937_64& Generator() {
  static std::mt19937_64 generator;
  return generator;
}

class CsFastMath : public testing::Test {
 protected:
  void SetUp() override {
    const int32_t seed = GTEST_FLAG_GET(random_seed);
    Generator().seed(seed != 0 ? static_cast<uint64_t>(seed) : 20261215);
  }
};

double Uniform(double from, double to) { return std::uniform_real_distribution<double>(from, to)(Generator()); }

// Spread evenly over the binades from 2^from to 2^to.
double LogUniform(double from, double to) { return std::exp2(Uniform(from, to)); }

double Integer(int from, int to) { return std::uniform_int_distribution<int>(from, to)(Generator()); }

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

struct Family {
  const char* name;
  int count;
  std::function<void(double&, double&)> draw;
  // The share of the family the fast path must decide.
  double decided_at_least;
};

void CompareFamily(const Family& family, const std::function<bool(double, double, double&)>& fast,
                   const std::function<long double(double, double)>& reference) {
  int decided = 0;
  int wrong = 0;
  for (int i = 0; i < family.count; ++i) {
    double a = 0;
    double b = 0;
    family.draw(a, b);
    double result = 0;
    if (!fast(a, b, result)) continue;
    ++decided;
    const double expected = static_cast<double>(reference(a, b));
    if (!SameBits(result, expected) && ++wrong <= 5) {
      ADD_FAILURE() << std::hexfloat << "arguments " << a << ", " << b << ": " << result << " instead of " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(decided, family.decided_at_least * family.count);
}

// Draws each family's arguments, for products by fused multiply-add and
// by split halves in turn; a decided result must equal the reference's,
// bit for bit.
void Compare(const char* function, const std::vector<Family>& families,
             const std::function<bool(double, double, double&)>& fast,
             const std::function<long double(double, double)>& reference) {
  for (const bool fused : {true, false}) {
    fastmath::UseFusedProducts(fused);
    for (const Family& family : families) {
      SCOPED_TRACE(std::string(function) + " " + family.name + (fused ? "" : ", split products"));
      CompareFamily(family, fast, reference);
    }
  }
  fastmath::UseFusedProducts(true);
}

TEST_F(CsFastMath, ExpAgreesWithExpl) {
  constexpr double kLn2By128 = 0.0054152123481245725;
  Compare(
      "Exp",
      {
          {"tariff range", 400000, [](double& x, double&) { x = Uniform(-30, 30); }, 0.95},
          {"whole fast range", 300000, [](double& x, double&) { x = Uniform(-660, 708); }, 0.95},
          {"tiny", 100000, [](double& x, double&) { x = std::copysign(LogUniform(-80, -5), Uniform(-1, 1)); }, 0.9},
          {"next to table points", 100000,
           [](double& x, double&) { x = Integer(-120000, 130000) * kLn2By128 + Uniform(-1e-12, 1e-12); }, 0.9},
          {"edges of the range", 20000,
           [](double& x, double&) { x = Uniform(0, 1) < 0.5 ? Uniform(-746, -650) : Uniform(700, 709.8); }, 0},
          {"whole numbers and halves", 20000, [](double& x, double&) { x = Integer(-1400, 1400) / 2.0; }, 0.9},
      },
      [](double x, double, double& r) { return TryExp(x, r); }, [](double x, double) { return expl(x); });
}

TEST_F(CsFastMath, LnAgreesWithLogl) {
  Compare(
      "Ln",
      {
          {"tariff range", 300000, [](double& x, double&) { x = Uniform(1e-6, 10); }, 0.95},
          {"whole normal range", 300000, [](double& x, double&) { x = LogUniform(-1022, 1023.99); }, 0.95},
          {"near 1", 300000, [](double& x, double&) { x = 1 + std::copysign(LogUniform(-53, -3), Uniform(-1, 1)); },
           0.95},
          {"slice edges", 100000,
           [](double& x, double&) {
             const uint64_t start = 0x3fe6000000000000 + (static_cast<uint64_t>(Integer(0, 255)) << 44);
             x = std::ldexp(std::bit_cast<double>(start + static_cast<uint64_t>(Integer(-3, 3))), Integer(-1000, 1000));
           },
           0.9},
          {"powers of 2 and whole numbers", 20000,
           [](double& x, double&) {
             x = Uniform(0, 1) < 0.5 ? std::ldexp(1.0, Integer(-1022, 1023)) : Integer(1, 1000000);
           },
           0.9},
          {"subnormal", 1000, [](double& x, double&) { x = std::ldexp(Uniform(0, 1), -1022); }, 0},
      },
      [](double x, double, double& r) { return TryLn(x, r); }, [](double x, double) { return logl(x); });
}

TEST_F(CsFastMath, PowerAgreesWithPowl) {
  Compare(
      "Power",
      {
          {"discount factors", 300000,
           [](double& b, double& e) {
             b = 1 + Uniform(0, 0.2);
             e = -Uniform(0, 100);
           },
           0.95},
          {"whole-number exponents", 200000,
           [](double& b, double& e) {
             b = LogUniform(-20, 20);
             e = Integer(-60, 60);
           },
           0.9},
          {"exponents below 8", 100000,
           [](double& b, double& e) {
             b = Uniform(0, 100);
             e = Integer(-7, 7);
           },
           0.9},
          {"any base and exponent", 200000,
           [](double& b, double& e) {
             b = LogUniform(-1022, 1023.99);
             e = std::copysign(LogUniform(-60, 12), Uniform(-1, 1));
           },
           0},
          {"near overflow and underflow", 50000,
           [](double& b, double& e) {
             b = 10;
             e = Uniform(0, 1) < 0.5 ? Uniform(300, 309) : Uniform(-330, -280);
           },
           0},
          {"exact powers", 20000,
           [](double& b, double& e) {
             b = Integer(1, 30);
             e = Uniform(0, 1) < 0.5 ? Integer(0, 10) : 0.5 * Integer(-8, 8);
           },
           0.9},
          {"base near 1, long terms", 100000,
           [](double& b, double& e) {
             b = 1 + std::copysign(LogUniform(-50, -10), Uniform(-1, 1));
             e = std::copysign(LogUniform(0, 40), Uniform(-1, 1));
           },
           0.5},
      },
      [](double b, double e, double& r) { return TryPower(b, e, r); }, [](double b, double e) { return powl(b, e); });
}

}  // namespace
}  // namespace cs
