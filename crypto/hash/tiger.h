// Tiger, 192-bit digest: the original Tiger padding (0x01, not Tiger2's 0x80)
// and the 32-bit byte counter of the other block hashes; 3 passes unless
// Passes is set to 3..32 before Init.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/hash.h"
#include "crypto/hash/block_frame.h"

namespace crypto {

// The four S-boxes one after another, as compiled (for the generator test).
std::span<const uint64_t, 1024> TigerSboxes() noexcept;

class THash_Tiger : public THash {
 public:
  using THash::THash;
  ~THash_Tiger() override;
  HASH_CLASS_MEMBERS()

  static constexpr int kDefaultPasses = 3;
  static constexpr int kMaxPasses = 32;

  int Passes() const noexcept { return passes_; }
  // Takes effect at the next Init; values outside 3..32 become 3 there.
  void SetPasses(int passes) noexcept { passes_ = passes; }

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(state_); }

 private:
  void Compress(const uint8_t* blocks, size_t count) noexcept;

  int passes_ = 0;
  uint64_t state_[3] = {};
  BlockFrame<64> frame_;
};

}  // namespace crypto
