/*
 * Shared framing for the MD4 family. Calc collects input in a 64-byte buffer and passes whole
 * blocks to the virtual Transform. Done appends 0x80, zeros and a 64-bit length field, runs a
 * final Transform, then calls FinishState. Subclasses replace only Transform, InitState,
 * BigEndianLength and FinishState. count_ and buffer_ carry the partial block from one Calc to the
 * next, and Init resets them together with the chaining words. CompressMD4 is the compression used
 * by this class's own Transform.
 */
#include "crypto/hash/md4.h"

#include <bit>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_HASH_CLASS(THash_MD4, 16)

THash_MD4::~THash_MD4() {
  // Clears the chaining words, the partial block and the counter so that no message-dependent
  // bytes remain after destruction.
  Wipe(state_, sizeof state_);
  Wipe(buffer_, sizeof buffer_);
  Wipe(&count_, sizeof count_);
}

void THash_MD4::InitState() {
  // MD4 and MD5 read only the first four words. The five-word forms (RIPEMD-160, SHA, SHA-1) also
  // read the fifth, and RIPEMD-320 reads all ten.
  static constexpr uint32_t kInitial[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                            0xC3D2E1F0, 0x76543210, 0xFEDCBA98, 0x89ABCDEF,
                                            0x01234567, 0x3C2D1E0F};
  std::memcpy(state_, kInitial, sizeof state_);
}

void THash_MD4::Init() {
  std::memset(buffer_, 0, sizeof buffer_);
  count_ = 0;
  InitState();
  THash::Init();
}

void THash_MD4::Calc(const void* data, size_t size) {
  if (data == nullptr || size == 0) return;
  auto p = static_cast<const uint8_t*>(data);
  // This is the number of bytes already waiting in buffer_, taken before count_ grows. Because
  // 2^32 is a multiple of 64, a wrapped count_ still gives the right remainder.
  const size_t used = count_ % kBlockSize;
  count_ += static_cast<uint32_t>(size);
  // Example: with 60 bytes buffered and size 10, room is 4. Those 4 bytes complete the block, it
  // is compressed, and the other 6 bytes start a new buffer.
  if (used > 0) {
    const size_t room = kBlockSize - used;
    if (size < room) {
      std::memcpy(buffer_ + used, p, size);
      return;
    }
    std::memcpy(buffer_ + used, p, room);
    Transform(buffer_, 1);
    p += room;
    size -= room;
  }
  // Whole blocks are compressed straight from the caller's memory without being copied.
  if (const size_t blocks = size / kBlockSize; blocks > 0) {
    Transform(p, blocks);
    p += blocks * kBlockSize;
    size -= blocks * kBlockSize;
  }
  if (size > 0) std::memcpy(buffer_, p, size);
}

void THash_MD4::Done() {
  size_t i = count_ % kBlockSize;
  // Example: with count_ % 64 == 55, the 0x80 byte leaves i at 56, so the length still fits. With
  // 56, i becomes 57 and an extra block is compressed first.
  buffer_[i++] = 0x80;
  if (i > kLengthOffset) {
    std::memset(buffer_ + i, 0, kBlockSize - i);
    Transform(buffer_, 1);
    i = 0;
  }
  std::memset(buffer_ + i, 0, kLengthOffset - i);
  // Only the low 32 bits of the bit count: peers' check values depend on it.
  const uint32_t bits = count_ * 8u;
  // Both branches store a zero high word. The big-endian layout puts it first; the little-endian
  // layout puts it after the bit count.
  if (BigEndianLength()) {
    StoreBE32(buffer_ + kLengthOffset, 0);
    StoreBE32(buffer_ + kLengthOffset + 4, bits);
  } else {
    StoreLE32(buffer_ + kLengthOffset, bits);
    StoreLE32(buffer_ + kLengthOffset + 4, 0);
  }
  Transform(buffer_, 1);
  std::memset(buffer_, 0, sizeof buffer_);
  // FinishState runs after the buffer is cleared and before the base hook, so SHA can byte-swap
  // the finished words.
  FinishState();
  THash::Done();
}

namespace {

inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }

// One MD4 step replaces a with the rotated sum. Each call names the four words in a new order, so
// no values are moved between steps.
#define MD4_STEP(f, a, b, c, d, k, s, K) a = std::rotl(a + f(b, c, d) + x[k] + K, s)

void CompressMD4(uint32_t* state, const uint8_t* block) {
  uint32_t x[16];
  for (int k = 0; k < 16; ++k) x[k] = LoadLE32(block + 4 * k);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int k = 0; k < 16; k += 4) {
    MD4_STEP(F, a, b, c, d, k + 0, 3, 0u);
    MD4_STEP(F, d, a, b, c, k + 1, 7, 0u);
    MD4_STEP(F, c, d, a, b, k + 2, 11, 0u);
    MD4_STEP(F, b, c, d, a, k + 3, 19, 0u);
  }
  // The second round visits message words by column: k, k+4, k+8, k+12, that is 0,4,8,12, then
  // 1,5,9,13, and so on.
  for (int k = 0; k < 4; ++k) {
    MD4_STEP(G, a, b, c, d, k + 0, 3, 0x5A827999u);
    MD4_STEP(G, d, a, b, c, k + 4, 5, 0x5A827999u);
    MD4_STEP(G, c, d, a, b, k + 8, 9, 0x5A827999u);
    MD4_STEP(G, b, c, d, a, k + 12, 13, 0x5A827999u);
  }
  // With offsets 0, 8, 4, 12, this order visits words 0,8,4,12, 2,10,6,14, 1,9,5,13, 3,11,7,15.
  static constexpr int kOrder[4] = {0, 2, 1, 3};
  for (int k : kOrder) {
    MD4_STEP(H, a, b, c, d, k + 0, 3, 0x6ED9EBA1u);
    MD4_STEP(H, d, a, b, c, k + 8, 9, 0x6ED9EBA1u);
    MD4_STEP(H, c, d, a, b, k + 4, 11, 0x6ED9EBA1u);
    MD4_STEP(H, b, c, d, a, k + 12, 15, 0x6ED9EBA1u);
  }
  // Feed-forward: the compressed words are added onto the chaining values, wrapping mod 2^32.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD4_STEP

}  // namespace

void THash_MD4::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) CompressMD4(state_, blocks + n * kBlockSize);
}

}  // namespace crypto
