/*
 * Implements the checksum classes, each keeping its running sum as the digest. Init resets the sum
 * before the base Init runs, Calc folds bytes in, and only CRC-32 changes the sum again in Done.
 */
#include "crypto/hash/checksum.h"

#include <array>
#include <bit>

#include "crypto/util.h"

namespace crypto {

DEFINE_HASH_CLASS(THash_XOR16, 2)
DEFINE_HASH_CLASS(THash_XOR32, 4)
DEFINE_HASH_CLASS(THash_CRC32, 4)
DEFINE_HASH_CLASS(THash_CRC16_CCITT, 2)
DEFINE_HASH_CLASS(Thash_CRC16_Standard, 2)

namespace {

// The non-reflected table of polynomial 0x1021 (T[1] = 0x1021).
constexpr std::array<uint16_t, 256> MakeCCITTTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    // The cast keeps 16 bits, so for i = 1 the value ends at 0x11021 and 0x1021 is stored.
    table[i] = static_cast<uint16_t>(c);
  }
  return table;
}
constexpr auto kCCITTTable = MakeCCITTTable();

}  // namespace

THash_XOR16::~THash_XOR16() { Wipe(&sum_, sizeof sum_); }

void THash_XOR16::Init() {
  sum_ = 0;
  THash::Init();
}

void THash_XOR16::Calc(const void* data, size_t size) {
  auto p = static_cast<const uint8_t*>(data);
  if (p == nullptr) return;
  uint16_t s = sum_;
  // From 0, the bytes 0x61 and 0x62 give 0x61, then rotl(0x61, 5) ^ 0x62 = 0x0C42.
  for (size_t i = 0; i < size; ++i) s = std::rotl(s, 5) ^ p[i];
  sum_ = s;
}

THash_XOR32::~THash_XOR32() { Wipe(&sum_, sizeof sum_); }

void THash_XOR32::Init() {
  sum_ = 0;
  THash::Init();
}

void THash_XOR32::Calc(const void* data, size_t size) {
  auto p = static_cast<const uint8_t*>(data);
  if (p == nullptr || size == 0) return;
  uint32_t s = sum_;
  // From 0, the bytes 01 02 03 give 1, then rotl(1, 5) ^ 0x0302 = 0x0322, since pairs are read
  // little-endian.
  if (size % 2 != 0) {
    s ^= *p++;
    --size;
  }
  for (size_t i = 0; i < size; i += 2) s = std::rotl(s, 5) ^ (p[i] | uint32_t{p[i + 1]} << 8);
  sum_ = s;
}

void THash_CRC32::Init() {
  sum_ = 0xFFFFFFFF;
  THash::Init();
}

void THash_CRC32::Calc(const void* data, size_t size) { sum_ = CRC32Update(sum_, data, size); }

void THash_CRC32::Done() {
  // The register is complemented before the base Done, so a chained coder codes the final CRC.
  sum_ = ~sum_;
  THash::Done();
}

void THash_CRC16_CCITT::Init() {
  sum_ = 0xFFFF;
  THash::Init();
}

void THash_CRC16_CCITT::Calc(const void* data, size_t size) {
  auto p = static_cast<const uint8_t*>(data);
  if (p == nullptr) return;
  uint16_t s = sum_;
  for (size_t i = 0; i < size; ++i)
    s = static_cast<uint16_t>(((s << 8) & 0xFFFF) | p[i]) ^ kCCITTTable[s >> 8];
  sum_ = s;
}

// Has no Init of its own, so it starts from the zero sum set by THash_XOR16::Init.
void Thash_CRC16_Standard::Calc(const void* data, size_t size) {
  sum_ = CRC16Update(sum_, data, size);
}

}  // namespace crypto
