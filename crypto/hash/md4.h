// The MD4-family frame: a 32-bit byte counter, a 64-byte block buffer and a
// ten-word chaining state whose first bytes are the digest. MD4 itself, and
// the base of MD5, the RIPEMD family, SHA and SHA-1, which supply their own
// compression (Transform) and, where they differ, initial words and byte order.
#pragma once

#include <cstdint>

#include "crypto/hash.h"

namespace crypto {

class THash_MD4 : public THash {
 public:
  using THash::THash;
  ~THash_MD4() override;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(state_); }

 protected:
  static constexpr size_t kBlockSize = 64;
  static constexpr size_t kLengthOffset = 56;

  // Compresses count consecutive 64-byte blocks into the state.
  virtual void Transform(const uint8_t* blocks, size_t count);
  // Sets the initial chaining words.
  virtual void InitState();
  // The length field is stored most significant byte first (SHA).
  virtual bool BigEndianLength() const { return false; }
  // Runs after the last compression, before the base Done hook.
  virtual void FinishState() {}

  uint32_t state_[10] = {};

 private:
  friend struct HashTestAccess;
  uint32_t count_ = 0;  // bytes since Init, wrapping at 2^32 as the format needs
  uint8_t buffer_[kBlockSize] = {};
};

}  // namespace crypto
