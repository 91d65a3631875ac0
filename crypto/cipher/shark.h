// SHARK, the 64-bit block cipher of Rijmen, Daemen, Preneel, Bosselaers and
// De Win: 6 rounds of key addition, S-box and an MDS diffusion over GF(2^8),
// a 16-byte key expanded by SHARK itself in CFB mode. Bytes are taken in
// block order (the first byte is the most significant of the 64-bit state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/cipher.h"

namespace crypto {

class SharkKey {
 public:
  static constexpr size_t kBlockSize = 8;
  static constexpr size_t kKeySize = 16;
  static constexpr int kRounds = 6;

  ~SharkKey() { Wipe(); }

  // Keys shorter than 16 bytes are zero-padded; longer ones are cut.
  void Init(std::span<const uint8_t> key) noexcept;
  void Encode(uint8_t* block) const noexcept;
  void Decode(uint8_t* block) const noexcept;
  void Wipe() noexcept;

 private:
  uint64_t enc_[kRounds + 1] = {};
  uint64_t dec_[kRounds + 1] = {};
};

class TCipher_Shark : public TCipher {
 public:
  explicit TCipher_Shark(RefPtr<TProtection> protection = nullptr);
  ~TCipher_Shark() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  SharkKey key_;
};

}  // namespace crypto
