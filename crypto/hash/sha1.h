// SHA as first published (no rotation in the message schedule) and SHA-1,
// in the MD4-family frame with the length stored big-endian and the state
// words byte-swapped at the end so the digest reads big-endian.
#pragma once

#include "crypto/hash/ripemd.h"

namespace crypto {

class THash_SHA : public THash_RipeMD160 {
 public:
  using THash_RipeMD160::THash_RipeMD160;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
  bool BigEndianLength() const override { return true; }
  void FinishState() override;
};

class THash_SHA1 : public THash_SHA {
 public:
  using THash_SHA::THash_SHA;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
};

}  // namespace crypto
