// GOST 28147-89 with the S-boxes of the test parameter set of GOST R
// 34.11-94: little-endian key and block words, 32 rounds; a key shorter than
// 32 bytes leaves zero key words.
#pragma once

#include "crypto/cipher.h"

namespace crypto {

class TCipher_Gost : public TCipher {
 public:
  explicit TCipher_Gost(RefPtr<TProtection> protection = nullptr);
  ~TCipher_Gost() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  uint32_t key_[8];
};

}  // namespace crypto
