// 3-Way, Daemen's 96-bit block cipher: 11 rounds, a 12-byte key, round
// constants doubled in GF(2^16) from 0x0B0B (encryption) and 0xB1B1
// (decryption). Key and block words are read big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/cipher.h"

namespace crypto {

class ThreeWayKey {
 public:
  static constexpr size_t kBlockSize = 12;
  static constexpr size_t kKeySize = 12;
  static constexpr int kRounds = 11;

  ~ThreeWayKey() { Wipe(); }

  // Keys shorter than 12 bytes are zero-padded; longer ones are cut.
  void Init(std::span<const uint8_t> key) noexcept;
  void Encode(uint8_t* block) const noexcept;
  void Decode(uint8_t* block) const noexcept;
  void Wipe() noexcept;

 private:
  uint32_t enc_key_[3] = {};
  uint32_t dec_key_[3] = {};  // theta and mu applied, as decryption needs
  uint32_t enc_constants_[kRounds + 1] = {};
  uint32_t dec_constants_[kRounds + 1] = {};
};

class TCipher_3Way : public TCipher {
 public:
  explicit TCipher_3Way(RefPtr<TProtection> protection = nullptr);
  ~TCipher_3Way() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  ThreeWayKey key_;
};

}  // namespace crypto
