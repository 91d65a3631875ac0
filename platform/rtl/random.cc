/*
 * One linear congruential step drives both TRandom, whose seed is a member, and the process-wide
 * generator, whose seed is an atomic advanced by compare-and-swap. The same helpers turn a step
 * into a unit double, a ranged integer or a Gaussian value, so equal seeds replay equal sequences
 * in both.
 */
#include "platform/rtl/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <ctime>

namespace rtl {

namespace {

constexpr uint32_t kMultiplier = 134775813;
constexpr double kTwoToMinus32 = 1.0 / 4294967296.0;

uint32_t Step(uint32_t seed) noexcept { return seed * kMultiplier + 1; }

double ToUnit(uint32_t seed) noexcept { return seed * kTwoToMinus32; }

int32_t ToRange(uint32_t seed, int32_t range) noexcept {
  if (range <= 0) return 0;
  // seed is below 2^32, so the result stays below range: range 10 with seed 2^31 gives (10 * 2^31)
  // >> 32 = 5.
  return static_cast<int32_t>((uint64_t{static_cast<uint32_t>(range)} * seed) >> 32);
}

// The polar method over any source of uniform draws in [0, 1).
template <typename Draw>
double Gaussian(double mean, double std_dev, Draw draw) noexcept {
  double u, s;
  do {
    u = 2 * draw() - 1;
    double v = 2 * draw() - 1;
    s = u * u + v * v;
  } while (s >= 1 || s == 0);
  return std::sqrt(-2 * std::log(s) / s) * u * std_dev + mean;
}

std::atomic<uint32_t> g_seed{0};

uint32_t SharedNext() noexcept {
  uint32_t old = g_seed.load(std::memory_order_relaxed);
  // On a failed exchange old is reloaded with the current seed, so each caller advances from a
  // distinct seed.
  while (!g_seed.compare_exchange_weak(old, Step(old), std::memory_order_relaxed)) {
  }
  // Recomputes the value that the successful exchange stored.
  return Step(old);
}

}  // namespace

uint32_t ClockSeed() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  uint64_t mix = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  uint64_t extra = 0;
  // Without kernel bytes (an old kernel, a seccomp filter) the clock alone seeds.
  while (getrandom(&extra, sizeof extra, GRND_NONBLOCK) < 0 && errno == EINTR) {
  }
  // When getrandom fails with anything but EINTR, extra stays 0.
  mix ^= extra;
  // SplitMix64's finaliser spreads the clock's low bits over the whole seed.
  mix = (mix ^ (mix >> 30)) * 0xBF58476D1CE4E5B9ull;
  mix = (mix ^ (mix >> 27)) * 0x94D049BB133111EBull;
  mix ^= mix >> 31;
  // Keeps the low 32 bits of the mixed value.
  return static_cast<uint32_t>(mix);
}

TRandom::TRandom() noexcept : seed_(ClockSeed()) {}

void TRandom::Randomize() noexcept { seed_ = ClockSeed(); }

uint32_t TRandom::Next() noexcept {
  seed_ = Step(seed_);
  return seed_;
}

double TRandom::Random() noexcept { return ToUnit(Next()); }

int32_t TRandom::Random(int32_t range) noexcept { return ToRange(Next(), range); }

double TRandom::RandG(double mean, double std_dev) noexcept {
  return Gaussian(mean, std_dev, [this] { return Random(); });
}

uint32_t RandSeed() noexcept { return g_seed.load(std::memory_order_relaxed); }

void SetRandSeed(uint32_t seed) noexcept { g_seed.store(seed, std::memory_order_relaxed); }

void Randomize() noexcept { SetRandSeed(ClockSeed()); }

double Random() noexcept { return ToUnit(SharedNext()); }

int32_t Random(int32_t range) noexcept { return ToRange(SharedNext(), range); }

double RandG(double mean, double std_dev) noexcept {
  return Gaussian(mean, std_dev, [] { return Random(); });
}

}  // namespace rtl
