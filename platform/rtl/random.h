// Pseudo-random numbers: a 32-bit seed, and each draw first sets
// seed := seed * 134775813 + 1 (mod 2^32). Random() is seed * 2^-32 and
// Random(n) the upper 32 bits of n * seed, so a seed always replays the same
// sequence. TRandom is a small value type that each page engine and each
// calculation run owns; the process-wide generator behind the free functions
// is for everything else and is safe to share: a draw is one compare-and-swap.
#pragma once

#include <atomic>
#include <cstdint>

namespace rtl {

class TRandom {
 public:
  // Seeded from the clock mixed with the kernel's random bytes.
  TRandom() noexcept;
  explicit TRandom(uint32_t seed) noexcept : seed_(seed) {}

  uint32_t RandSeed() const noexcept { return seed_; }
  void SetRandSeed(uint32_t seed) noexcept { seed_ = seed; }
  void Randomize() noexcept;

  // In [0, 1).
  double Random() noexcept;
  // In [0, range); a range of 0 or below still draws and gives 0.
  int32_t Random(int32_t range) noexcept;
  // Normally distributed (polar method) with that mean and deviation.
  double RandG(double mean, double std_dev) noexcept;

 private:
  uint32_t Next() noexcept;
  uint32_t seed_;
};

// The process-wide generator; its seed is 0 until someone calls Randomize.
uint32_t RandSeed() noexcept;
void SetRandSeed(uint32_t seed) noexcept;
void Randomize() noexcept;
double Random() noexcept;
int32_t Random(int32_t range) noexcept;
double RandG(double mean, double std_dev) noexcept;

// A fresh seed from the clock mixed with getrandom.
uint32_t ClockSeed() noexcept;

}  // namespace rtl
