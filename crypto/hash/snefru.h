// Snefru-256 in this system's own chaining: 32-byte blocks read as
// little-endian words, no pad byte, the bit count as a widened signed 32-bit
// number, and a feed-forward that folds the transformed block onto itself.
#pragma once

#include <cstdint>

#include "crypto/hash.h"
#include "crypto/hash/block_frame.h"

namespace crypto {

// The Snefru E function over 16 words, 8 passes (also used by the tests to
// rebuild the standard hash).
void SnefruEncrypt(uint32_t block[16]) noexcept;

class THash_Snefru : public THash {
 public:
  using THash::THash;
  ~THash_Snefru() override;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(state_); }

 private:
  void Compress(const uint8_t* blocks, size_t count) noexcept;

  uint32_t state_[16] = {};
  BlockFrame<32> frame_;
};

}  // namespace crypto
