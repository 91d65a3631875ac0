// MD5 in the MD4-family frame.
#pragma once

#include "crypto/hash/md4.h"

namespace crypto {

class THash_MD5 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
};

}  // namespace crypto
