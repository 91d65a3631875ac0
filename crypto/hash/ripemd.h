// The RIPEMD family (128, 160, 256 and 320 bits) in the MD4-family frame.
#pragma once

#include "crypto/hash/md4.h"

namespace crypto {

// Narrow four-word form; it keeps MD4's starting words.
class THash_RipeMD128 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
};

class THash_RipeMD160 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
};

class THash_RipeMD256 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
  // Supplies its own eight starting words, four for each line. The base words at indices 4 to 7
  // differ from these.
  void InitState() override;
};

// Wide five-word form: its lines start from base words 0 to 4 and 5 to 9.
class THash_RipeMD320 : public THash_MD4 {
 public:
  using THash_MD4::THash_MD4;
  HASH_CLASS_MEMBERS()

 protected:
  void Transform(const uint8_t* blocks, size_t count) override;
};

}  // namespace crypto
