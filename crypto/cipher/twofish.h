// Twofish: 128-bit blocks of little-endian words, 16 rounds; keys up to 16
// bytes run the 128-bit schedule, up to 24 the 192-bit and longer ones the
// 256-bit, zero-padded. The key-dependent S-boxes are folded with the MDS
// matrix into four tables at key set-up.
#pragma once

#include "crypto/cipher.h"

namespace crypto {

class TCipher_Twofish : public TCipher {
 public:
  explicit TCipher_Twofish(RefPtr<TProtection> protection = nullptr);
  ~TCipher_Twofish() override;
  CIPHER_CLASS_MEMBERS()

 protected:
  void KeySchedule(std::span<const uint8_t> key) override;
  void WipeContext() override;
  void EncodeBlock(uint8_t* block) override;
  void DecodeBlock(uint8_t* block) override;

 private:
  uint32_t G(uint32_t x) const;

  uint32_t subkeys_[40];
  uint32_t sbox_[4][256];
};

}  // namespace crypto
