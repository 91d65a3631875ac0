// IDEA: 64-bit blocks of four big-endian 16-bit words, a 128-bit key read as
// eight big-endian words (zero-padded), 8 rounds and the output transform.
#pragma once

#include "crypto/cipher.h"

namespace crypto {

class TCipher_IDEA : public TCipher {
 public:
  explicit TCipher_IDEA(RefPtr<TProtection> protection = nullptr);
  ~TCipher_IDEA() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  static constexpr int kSubkeys = 52;
  uint16_t encrypt_[kSubkeys];
  uint16_t decrypt_[kSubkeys];
};

}  // namespace crypto
