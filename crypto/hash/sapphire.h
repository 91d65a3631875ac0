// The Sapphire II stream-cipher state used as a hash: every byte passes
// through one encryption step (its cipher byte is dropped), and Done runs this
// system's own finish, producing 16 to 40 digest bytes.
#pragma once

#include <cstdint>

#include "crypto/hash.h"

namespace crypto {

class THash_Sapphire320 : public THash {
 public:
  using THash::THash;
  ~THash_Sapphire320() override;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  uint8_t* DigestBytes() override { return digest_; }

 private:
  uint8_t Step(uint8_t plain) noexcept;

  uint32_t count_ = 0;
  uint8_t rotor_ = 0, ratchet_ = 0, avalanche_ = 0, last_plain_ = 0, last_cipher_ = 0;
  uint8_t cards_[256] = {};
  uint8_t digest_[40] = {};
};

#define SAPPHIRE_CLASS(Name)                         \
  class Name : public THash_Sapphire320 {            \
   public:                                           \
    using THash_Sapphire320::THash_Sapphire320;      \
    HASH_CLASS_MEMBERS()                             \
  };
SAPPHIRE_CLASS(THash_Sapphire288)
SAPPHIRE_CLASS(THash_Sapphire256)
SAPPHIRE_CLASS(THash_Sapphire224)
SAPPHIRE_CLASS(THash_Sapphire192)
SAPPHIRE_CLASS(THash_Sapphire160)
SAPPHIRE_CLASS(THash_Sapphire128)
#undef SAPPHIRE_CLASS

}  // namespace crypto
