// The SAFER family on 8-byte blocks: K-64, K-128, SK-64, SK-128 and the
// 40-bit expansions K-40 and SK-40, chosen by a variant code. The exponent
// and logarithm tables of 45^x mod 257 are built with each key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace crypto {

class SaferKey {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr size_t kKeySize = 16;
  static constexpr int kMinRounds = 4;
  static constexpr int kMaxRounds = 13;  // keeps 18 * rounds + 17 below 256

  // Variant codes: 1 K-40, 2 K-64, 3 K-128, 4 chosen by key length
  // (SK-40 up to 5 bytes, SK-64 up to 8, else SK-128), 5 SK-40, 6 SK-64,
  // 7 SK-128.
  static constexpr uint8_t kK40 = 1, kK64 = 2, kK128 = 3, kByKeyLength = 4, kSK40 = 5, kSK64 = 6,
                           kSK128 = 7;

  ~SaferKey() { Wipe(); }

  // key is cut to 16 bytes. Returns nothing; Variant() and Rounds() tell
  // what was chosen: rounds outside 4..13 become 5, 6 or 10 by variant.
  void Init(std::span<const uint8_t> key, uint8_t variant, int rounds) noexcept;
  uint8_t Variant() const noexcept { return variant_; }
  int Rounds() const noexcept { return rounds_; }
  void Encode(uint8_t* block) const noexcept;
  void Decode(uint8_t* block) const noexcept;
  void Wipe() noexcept;

 private:
  uint8_t exp_[256] = {};
  uint8_t log_[256] = {};
  uint8_t keys_[8 * (1 + 2 * kMaxRounds)] = {};
  uint8_t variant_ = 0;
  int rounds_ = 0;
};

}  // namespace crypto
