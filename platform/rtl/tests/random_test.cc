/*
 * Pins the exact sequence TRandom gives for a seed, the result and state change of Random(range)
 * for non-positive ranges, that the shared generator behind the free functions follows the same
 * sequence, and that RandG produces the requested mean and deviation.
 */
#include "platform/rtl/random.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/guid.h"

namespace rtl {
namespace {

TEST(Random, TheSequenceOfASeedIsExact) {
  TRandom r(42);
  EXPECT_DOUBLE_EQ(r.Random(), 0.3179574504029006);
  // RandSeed reads the state after the draw, and Random() is that state times 2^-32: 1365616851 /
  // 4294967296 = 0.31795745...
  EXPECT_EQ(r.RandSeed(), 1365616851u);
  EXPECT_DOUBLE_EQ(r.Random(), 0.8774581030011177);
  EXPECT_EQ(r.RandSeed(), 3768653856u);

  r.SetRandSeed(42);
  // From the same seed, Random(100) truncates 0.3179... times 100 to 31, and then 0.8774... times
  // 100 to 87.
  EXPECT_EQ(r.Random(100), 31);
  EXPECT_EQ(r.Random(100), 87);

  r.SetRandSeed(0);
  EXPECT_EQ(r.Random(100), 0);
  // Seed 0 gives 0 and moves the state to 1.
  EXPECT_EQ(r.RandSeed(), 1u);
}

TEST(Random, ANonPositiveRangeDrawsAndGivesZero) {
  for (int32_t range : {0, -1, -100, INT32_MIN}) {
    TRandom r(42);
    EXPECT_EQ(r.Random(range), 0) << range;
    // A range of zero or less still advances the state exactly one step, as a real draw does.
    EXPECT_EQ(r.RandSeed(), 1365616851u) << range;
  }
  TRandom r(7);
  for (int i = 0; i < 10000; ++i) {
    // The largest range never gives a negative value.
    int32_t v = r.Random(INT32_MAX);
    ASSERT_GE(v, 0);
    double u = r.Random();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

TEST(Random, TheSharedGeneratorFollowsTheSameSequence) {
  SetRandSeed(42);
  EXPECT_DOUBLE_EQ(Random(), 0.3179574504029006);
  EXPECT_EQ(RandSeed(), 1365616851u);
  // 87 and not 31, because the shared state already moved once with Random().
  EXPECT_EQ(Random(100), 87);
  SetRandSeed(0);
  EXPECT_EQ(Random(100), 0);
  Randomize();
  // Both generators are default-constructed after Randomize and take seeds from the clock.
  TRandom a, b;
  // Two clock seeds in a row differ (the kernel's random bytes are mixed in).
  EXPECT_NE(a.RandSeed(), b.RandSeed());
}

TEST(Random, RandGHasTheAskedMeanAndDeviation) {
  TRandom r(12345);
  constexpr int kDraws = 200000;
  double sum = 0, squares = 0;
  for (int i = 0; i < kDraws; ++i) {
    double v = r.RandG(10, 2);
    sum += v;
    squares += v * v;
  }
  double mean = sum / kDraws;
  // Deviation from the mean of squares minus the square of the mean over 200000 draws.
  double deviation = std::sqrt(squares / kDraws - mean * mean);
  EXPECT_NEAR(mean, 10, 0.05);
  EXPECT_NEAR(deviation, 2, 0.05);
}

}  // namespace
}  // namespace rtl
