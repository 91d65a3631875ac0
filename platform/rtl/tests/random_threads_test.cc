#include "platform/rtl/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace rtl {
namespace {

// Every draw of the shared generator is one step of the one sequence: the
// seeds the threads see, put together, are exactly the sequence's first
// seeds, none lost or repeated.
TEST(RandomThreads, ConcurrentDrawsShareOneSequence) {
  constexpr int kThreads = 8;
  constexpr int kDraws = 20000;
  SetRandSeed(42);
  std::vector<std::vector<uint32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      seen[t].reserve(kDraws);
      for (int i = 0; i < kDraws; ++i) {
        // Random() maps the new seed to seed * 2^-32 exactly.
        seen[t].push_back(static_cast<uint32_t>(Random() * 4294967296.0));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<uint32_t> all;
  for (auto& v : seen) all.insert(all.end(), v.begin(), v.end());
  std::vector<uint32_t> expected;
  TRandom replay(42);
  for (int i = 0; i < kThreads * kDraws; ++i) {
    replay.Random();
    expected.push_back(replay.RandSeed());
  }
  std::sort(all.begin(), all.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
  EXPECT_EQ(RandSeed(), replay.RandSeed());
}

// Generators owned by different threads replay their own sequence whatever
// the others do.
TEST(RandomThreads, OwnedGeneratorsReplayTheirSequence) {
  constexpr int kThreads = 8;
  std::vector<double> last(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&last, t] {
      TRandom mine(42);
      double v = 0;
      for (int i = 0; i < 50000; ++i) {
        v = mine.Random();
        Random();  // the shared one keeps moving meanwhile
      }
      last[t] = v;
    });
  }
  for (auto& th : threads) th.join();
  TRandom alone(42);
  double expected = 0;
  for (int i = 0; i < 50000; ++i) expected = alone.Random();
  for (double v : last) EXPECT_EQ(v, expected);
}

}  // namespace
}  // namespace rtl
