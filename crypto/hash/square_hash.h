// The Square hash: 16-byte blocks, each enciphered with Square under the
// current 128-bit state as key; the cipher output xor the block becomes the
// new state (so the digest does not depend on how the input was split).
#pragma once

#include <cstdint>

#include "crypto/cipher/square.h"
#include "crypto/hash.h"
#include "crypto/hash/block_frame.h"

namespace crypto {

class THash_Square : public THash {
 public:
  using THash::THash;
  ~THash_Square() override;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(state_); }

 private:
  void Compress(const uint8_t* blocks, size_t count) noexcept;

  uint32_t state_[4] = {};
  BlockFrame<16> frame_;
  SquareKey key_;
};

}  // namespace crypto
