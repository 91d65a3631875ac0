// Small byte routines shared by the coder classes: word load/store and
// rotation, the wipe routine, the seeded XOR scrambler, the table-driven CRC
// updates and the reference input every hash digests for its self-test data.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace crypto {

static_assert(std::endian::native == std::endian::little,
              "digest bytes alias the state words: a little-endian host is assumed");

inline uint32_t LoadLE32(const void* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint32_t LoadBE32(const void* p) noexcept { return __builtin_bswap32(LoadLE32(p)); }
inline void StoreLE32(void* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void StoreBE32(void* p, uint32_t v) noexcept { StoreLE32(p, __builtin_bswap32(v)); }

// Two 32-bit words stored as one 64-bit write, so a following 64-bit read of
// the block is forwarded from the store instead of stalling.
inline void StoreLE32Pair(void* p, uint32_t first, uint32_t second) noexcept {
  const uint64_t v = uint64_t{first} | uint64_t{second} << 32;
  std::memcpy(p, &v, 8);
}
inline void StoreBE32Pair(void* p, uint32_t first, uint32_t second) noexcept {
  StoreLE32Pair(p, __builtin_bswap32(first), __builtin_bswap32(second));
}

// Overwrites memory with zeros in a way the optimiser keeps: digests, states
// and buffers that may hold key or password bytes go through here.
void Wipe(void* p, size_t size) noexcept;

// Dest[i] := I1[i] xor I2[i]; Dest may be I1 or I2.
void XorBuffers(const void* i1, const void* i2, size_t size, void* dest) noexcept;
// 0 when equal, else the unsigned difference of the first differing bytes.
int MemCompare(const void* p1, const void* p2, size_t size) noexcept;
// Replaces each byte by the top byte of a linear congruential seed that the
// byte itself was mixed into; returns the last seed. Used with TimeSeed to wipe.
uint32_t RandomXor(uint32_t seed, void* buffer, size_t size) noexcept;
// Milliseconds of the UTC day xor both halves of a monotonic counter.
uint32_t TimeSeed() noexcept;

inline uint32_t SwapBytes32(uint32_t v) noexcept { return __builtin_bswap32(v); }
// Count words; dest may equal source.
void SwapBytes32Array(const void* source, void* dest, size_t count) noexcept;
inline uint32_t RotateLeft32(uint32_t v, int n) noexcept { return std::rotl(v, n); }
inline uint32_t RotateRight32(uint32_t v, int n) noexcept { return std::rotr(v, n); }
uint32_t ReverseBits32(uint32_t v) noexcept;

// Reflected table CRC updates (polynomials 0xEDB88320 and 0xA001); no initial
// value or final xor is applied here.
uint32_t CRC32Update(uint32_t crc, const void* data, size_t size) noexcept;
uint16_t CRC16Update(uint16_t crc, const void* data, size_t size) noexcept;

// The processor family; every supported host runs the same code paths, so
// nothing depends on it.
int ProcessorClass() noexcept;

// A registry entry's text "Name=Description": the name trimmed, or when
// empty the class name less a leading "T" and everything up to the first "_".
std::string CoderEntryText(std::string_view name, std::string_view class_name,
                           std::string_view description);

// The 32 reference bytes (0, 1, ..., 31) each hash's self-test digest covers.
inline constexpr size_t kTestInputSize = 32;
const uint8_t* TestInput() noexcept;

}  // namespace crypto
