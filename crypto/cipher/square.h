// Square, the 128-bit block cipher of Daemen, Knudsen and Rijmen: 8 rounds
// of byte substitution, transposition and row diffusion over GF(2^8), with
// the key evolution that also keys the Square hash. SquareKey holds the
// schedule of one key in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/cipher.h"

namespace crypto {

// The S-box and its inverse, as compiled (for the generator test).
std::span<const uint8_t, 256> SquareSbox() noexcept;
std::span<const uint8_t, 256> SquareSboxInverse() noexcept;

class SquareKey {
 public:
  static constexpr size_t kBlockSize = 16;
  static constexpr size_t kKeySize = 16;
  static constexpr int kRounds = 8;

  ~SquareKey() { Wipe(); }

  // key holds kKeySize bytes.
  void Init(const uint8_t* key) noexcept;
  void Encode(uint8_t* block) const noexcept;
  void Decode(uint8_t* block) const noexcept;
  void Wipe() noexcept;

 private:
  // Round keys as four big-endian row words each, in the order each
  // direction adds them.
  uint32_t enc_[kRounds + 1][4] = {};
  uint32_t dec_[kRounds + 1][4] = {};
};

class TCipher_Square : public TCipher {
 public:
  explicit TCipher_Square(RefPtr<TProtection> protection = nullptr);
  ~TCipher_Square() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  SquareKey key_;
};

}  // namespace crypto
