// The SAFER family on 8-byte blocks: K-64, K-128, SK-64, SK-128 and the
// 40-bit expansions K-40 and SK-40, chosen by a variant code. The exponent
// and logarithm tables of 45^x mod 257 are built with each key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/cipher.h"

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

// The base class picks SK-40, SK-64 or SK-128 by key length; the subclasses
// fix their variant. Rounds set to 4..13 before Init are kept there; any other
// value becomes the variant's default.
class TCipher_SAFER : public TCipher {
 public:
  explicit TCipher_SAFER(RefPtr<TProtection> protection = nullptr);
  ~TCipher_SAFER() override;
  CIPHER_CLASS_MEMBERS()

  int Rounds() const noexcept { return rounds_; }
  void SetRounds(int rounds) noexcept { rounds_ = rounds; }
  uint8_t Variant() const noexcept { return variant_; }

 protected:
  virtual uint8_t VariantCode() const { return SaferKey::kByKeyLength; }
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  int rounds_ = 0;
  uint8_t variant_ = 0;
  SaferKey key_;
};

#define SAFER_CLASS(Name, Parent, Code)                                       \
  class Name : public Parent {                                                \
   public:                                                                    \
    using Parent::Parent;                                                     \
    CIPHER_CLASS_MEMBERS()                                                    \
                                                                              \
   protected:                                                                 \
    uint8_t VariantCode() const override { return SaferKey::Code; }           \
  };
SAFER_CLASS(TCipher_SAFER_K40, TCipher_SAFER, kK40)
SAFER_CLASS(TCipher_SAFER_SK40, TCipher_SAFER_K40, kSK40)
SAFER_CLASS(TCipher_SAFER_K64, TCipher_SAFER, kK64)
SAFER_CLASS(TCipher_SAFER_SK64, TCipher_SAFER_K64, kSK64)
SAFER_CLASS(TCipher_SAFER_K128, TCipher_SAFER, kK128)
SAFER_CLASS(TCipher_SAFER_SK128, TCipher_SAFER_K128, kSK128)
#undef SAFER_CLASS

}  // namespace crypto
