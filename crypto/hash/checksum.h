// The checksums: rotate-and-xor sums of 16 and 32 bits, CRC-32, and two
// 16-bit CRCs (the CCITT polynomial in its message-shifting table form, and
// CRC-16/ARC). The state is the digest, stored little-endian.
#pragma once

#include <cstdint>

#include "crypto/hash.h"

namespace crypto {

class THash_XOR16 : public TChecksum {
 public:
  using TChecksum::TChecksum;
  ~THash_XOR16() override;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(&sum_); }

 protected:
  uint16_t sum_ = 0;
};

class THash_XOR32 : public TChecksum {
 public:
  using TChecksum::TChecksum;
  ~THash_XOR32() override;
  HASH_CLASS_MEMBERS()

  void Init() override;
  // An odd-sized call mixes its first byte in alone, so the sum depends on
  // how the input is split: kept, stored sums rely on it.
  void Calc(const void* data, size_t size) override;
  uint8_t* DigestBytes() override { return reinterpret_cast<uint8_t*>(&sum_); }

 protected:
  uint32_t sum_ = 0;
};

class THash_CRC32 : public THash_XOR32 {
 public:
  using THash_XOR32::THash_XOR32;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
  void Done() override;
};

class THash_CRC16_CCITT : public THash_XOR16 {
 public:
  using THash_XOR16::THash_XOR16;
  HASH_CLASS_MEMBERS()

  void Init() override;
  void Calc(const void* data, size_t size) override;
};

class Thash_CRC16_Standard : public THash_XOR16 {
 public:
  using THash_XOR16::THash_XOR16;
  HASH_CLASS_MEMBERS()

  void Calc(const void* data, size_t size) override;
};

}  // namespace crypto
