// HAVAL with 128- to 256-bit digests. The pass count follows the digest
// length (3 up to 160 bits, 4 up to 224, else 5) unless Passes is set to 3..5
// before Init. 128-byte blocks, pad byte 0x01, the digest length and pass
// count in bytes 118 and 119, the bit count as a widened signed 32-bit number.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/hash.h"
#include "crypto/hash/block_frame.h"

namespace crypto {

// The 8 initial words and the 128 round constants, as compiled (for the
// generator test).
std::span<const uint32_t, 8> HavalInitialState() noexcept;
std::span<const uint32_t, 128> HavalRoundConstants() noexcept;

class THash_Haval256 : public THash {
 public:
  using THash::THash;
  ~THash_Haval256() override;
  HASH_CLASS_MEMBERS()

  int Passes() const noexcept { return passes_; }
  // Takes effect at the next Init; values outside 3..5 follow the digest length.
  void SetPasses(int passes) noexcept { passes_ = passes; }

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(state_); }

 private:
  void Compress(const uint8_t* blocks, size_t count) noexcept;
  void Tailor() noexcept;

  int passes_ = 0;
  uint32_t state_[8] = {};
  BlockFrame<128> frame_;
};

class THash_Haval224 : public THash_Haval256 {
 public:
  using THash_Haval256::THash_Haval256;
  HASH_CLASS_MEMBERS()
};

class THash_Haval192 : public THash_Haval256 {
 public:
  using THash_Haval256::THash_Haval256;
  HASH_CLASS_MEMBERS()
};

class THash_Haval160 : public THash_Haval256 {
 public:
  using THash_Haval256::THash_Haval256;
  HASH_CLASS_MEMBERS()
};

class THash_Haval128 : public THash_Haval256 {
 public:
  using THash_Haval256::THash_Haval256;
  HASH_CLASS_MEMBERS()
};

}  // namespace crypto
