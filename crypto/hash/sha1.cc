/*
 * SHA and SHA-1 compression for the MD4-family frame; through RIPEMD-160 they inherit the five
 * starting words. Each 64-byte block is read as big-endian words, expanded on the fly in a 16-word
 * ring, and run through 80 unrolled steps. The two hashes differ only in whether each expanded
 * word is rotated left by one.
 */
#include "crypto/hash/sha1.h"

#include <bit>
#include <utility>

#include "crypto/util.h"

namespace crypto {

DEFINE_HASH_CLASS(THash_SHA, 20)
DEFINE_HASH_CLASS(THash_SHA1, 20)

namespace {

// As in the RIPEMD lines, the five words rotate roles each step: role k at
// step T is v[(k - T) mod 5], so the unrolled rounds use constant indices.
constexpr int Role(int k, int t) { return ((k - t) % 5 + 5) % 5; }

template <bool Rotate, int T>
inline void Step(uint32_t (&v)[5], uint32_t (&w)[16]) {
  if constexpr (T >= 16) {
    // w is a ring of 16 words. Before this write, w[T & 15] still holds word T - 16, which the
    // expansion needs.
    const uint32_t x = w[(T - 3) & 15] ^ w[(T - 8) & 15] ^ w[(T - 14) & 15] ^ w[T & 15];
    w[T & 15] = Rotate ? std::rotl(x, 1) : x;
  }
  const uint32_t a = v[Role(0, T)];
  uint32_t& b = v[Role(1, T)];
  const uint32_t c = v[Role(2, T)];
  const uint32_t d = v[Role(3, T)];
  // e receives the new value and becomes role 0 at step T + 1, so no words are moved.
  uint32_t& e = v[Role(4, T)];
  uint32_t f, k;
  // Steps 0 to 19 use b to choose between c and d. Steps 20 to 39 and 60 to 79 take parity, and
  // steps 40 to 59 take the majority.
  if constexpr (T < 20) {
    f = d ^ (b & (c ^ d));
    k = 0x5A827999;
  } else if constexpr (T < 40) {
    f = b ^ c ^ d;
    k = 0x6ED9EBA1;
  } else if constexpr (T < 60) {
    f = (b & c) | (d & (b | c));
    k = 0x8F1BBCDC;
  } else {
    f = b ^ c ^ d;
    k = 0xCA62C1D6;
  }
  e += std::rotl(a, 5) + f + k + w[T & 15];
  b = std::rotl(b, 30);
}

template <bool Rotate, size_t... T>
inline void Rounds(uint32_t (&v)[5], uint32_t (&w)[16], std::index_sequence<T...>) {
  (Step<Rotate, static_cast<int>(T)>(v, w), ...);
}

template <bool Rotate>
void Compress(uint32_t* state, const uint8_t* block) {
  uint32_t w[16];
  for (int k = 0; k < 16; ++k) w[k] = LoadBE32(block + 4 * k);
  uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
  Rounds<Rotate>(v, w, std::make_index_sequence<80>());
  for (int k = 0; k < 5; ++k) state[k] += v[k];
}

}  // namespace

void THash_SHA::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) Compress<false>(state_, blocks + n * kBlockSize);
}

// Byte-swaps the five state words after the final compression, so the digest reads big-endian.
void THash_SHA::FinishState() { SwapBytes32Array(state_, state_, 5); }

void THash_SHA1::Transform(const uint8_t* blocks, size_t count) {
  for (size_t n = 0; n < count; ++n) Compress<true>(state_, blocks + n * kBlockSize);
}

}  // namespace crypto
