// Blowfish: 64-bit blocks of two big-endian words, 16 rounds, keys of 1 to
// 56 bytes taken cyclically into the P-array.
#pragma once

#include "crypto/cipher.h"

namespace crypto {

class TCipher_Blowfish : public TCipher {
 public:
  explicit TCipher_Blowfish(RefPtr<TProtection> protection = nullptr);
  ~TCipher_Blowfish() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  void Encrypt(uint32_t& left, uint32_t& right) const;

  uint32_t p_[18];
  uint32_t s_[4][256];
};

}  // namespace crypto
