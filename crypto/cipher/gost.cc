/*
 * GOST 28147-89 block cipher on two little-endian 32-bit words, with the key held as eight words.
 * Each round adds a key word to one half modulo 2^32. It passes the sum through a combined
 * substitution-and-rotation lookup and XORs the result into the other half.
 */
#include "crypto/cipher/gost.h"

#include <array>
#include <bit>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_Gost, 8, 32, 32)

namespace {

// S-box k substitutes nibble k of the word, counting from the lowest.
constexpr uint8_t kSBox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

// Four tables, one per byte of the word, each combining two S-boxes and the
// rotation by 11.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeTables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int k = 0; k < 4; ++k)
    for (unsigned b = 0; b < 256; ++b) {
      // For byte k, the low nibble goes through S-box 2k and the high nibble through S-box 2k+1,
      // and the result is placed back at byte k. Rotating each table on its own is valid because
      // the four tables fill disjoint bytes and rotation distributes over XOR.
      const uint32_t v = (uint32_t{kSBox[2 * k + 1][b >> 4]} << 4 | kSBox[2 * k][b & 15]) << (8 * k);
      t[k][b] = std::rotl(v, 11);
    }
  return t;
}
constexpr auto kTables = MakeTables();

inline uint32_t Round(uint32_t x) {
  return kTables[0][x & 0xFF] ^ kTables[1][(x >> 8) & 0xFF] ^ kTables[2][(x >> 16) & 0xFF] ^
         kTables[3][x >> 24];
}

}  // namespace

TCipher_Gost::TCipher_Gost(RefPtr<TProtection> protection) : TCipher(8, std::move(protection)) {
  WipeKeyState();
}

TCipher_Gost::~TCipher_Gost() { WipeContext(); }

void TCipher_Gost::WipeContext() { Wipe(key_, sizeof key_); }

void TCipher_Gost::KeySchedule(std::span<const uint8_t> key) {
  uint8_t bytes[32] = {};
  std::memcpy(bytes, key.data(), key.size());
  for (int i = 0; i < 8; ++i) key_[i] = LoadLE32(bytes + 4 * i);
  // The stack copy of the key is wiped once the words are read.
  Wipe(bytes, sizeof bytes);
}

void TCipher_Gost::EncodeBlock(uint8_t* block) {
  uint32_t n1 = LoadLE32(block), n2 = LoadLE32(block + 4);
  // 24 rounds use key words 0..7 in order over three passes, then 8 rounds use words 7..0.
  for (int pass = 0; pass < 3; ++pass)
    for (int i = 0; i < 8; i += 2) {
      n2 ^= Round(n1 + key_[i]);
      n1 ^= Round(n2 + key_[i + 1]);
    }
  for (int i = 7; i > 0; i -= 2) {
    n2 ^= Round(n1 + key_[i]);
    n1 ^= Round(n2 + key_[i - 1]);
  }
  // The halves are stored swapped, n2 first.
  StoreLE32Pair(block, n2, n1);
}

void TCipher_Gost::DecodeBlock(uint8_t* block) {
  uint32_t n1 = LoadLE32(block), n2 = LoadLE32(block + 4);
  // Decoding reverses the key order: one forward pass, then three reverse passes.
  for (int i = 0; i < 8; i += 2) {
    n2 ^= Round(n1 + key_[i]);
    n1 ^= Round(n2 + key_[i + 1]);
  }
  for (int pass = 0; pass < 3; ++pass)
    for (int i = 7; i > 0; i -= 2) {
      n2 ^= Round(n1 + key_[i]);
      n1 ^= Round(n2 + key_[i - 1]);
    }
  StoreLE32Pair(block, n2, n1);
}

}  // namespace crypto
