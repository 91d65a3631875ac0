/*
 * Implements Twofish with key-dependent tables. KeySchedule splits the key into even and odd words
 * to build 40 subkeys through H, and reduces each 8-byte chunk with the RS matrix to an S word. It
 * then precomputes sbox_, so G costs four lookups per word. EncodeBlock whitens with subkeys 0..3,
 * runs 16 Feistel rounds on subkeys 8..39, undoes the last swap and whitens with subkeys 4..7.
 * DecodeBlock walks these steps backwards. Both routines read tables that only KeySchedule fills.
 */
#include "crypto/cipher/twofish.h"

#include <array>
#include <bit>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_Twofish, 16, 32, 4256)

namespace {

using Nibbles = std::array<uint8_t, 16>;

// The fixed permutations q0 and q1, built from their four 4-bit tables.
constexpr std::array<uint8_t, 256> MakeQ(const Nibbles& t0, const Nibbles& t1, const Nibbles& t2,
                                         const Nibbles& t3) {
  // Rotates a 4-bit value right by one.
  auto ror4 = [](unsigned x) { return ((x >> 1) | (x << 3)) & 15; };
  std::array<uint8_t, 256> q{};
  for (unsigned x = 0; x < 256; ++x) {
    // The byte splits into a high nibble a and a low nibble b, which are mixed, passed through
    // t0/t1, mixed again and passed through t2/t3. They rejoin with t3's nibble in the high
    // position.
    unsigned a = x >> 4, b = x & 15;
    // 8 * a moves a's low bit to bit 3, and the mask drops the bits above it.
    unsigned a1 = a ^ b, b1 = (a ^ ror4(b) ^ (8 * a)) & 15;
    unsigned a2 = t0[a1], b2 = t1[b1];
    unsigned a3 = a2 ^ b2, b3 = (a2 ^ ror4(b2) ^ (8 * a2)) & 15;
    q[x] = static_cast<uint8_t>(t3[b3] << 4 | t2[a3]);
  }
  return q;
}

constexpr auto kQ0 = MakeQ({0x8, 0x1, 0x7, 0xD, 0x6, 0xF, 0x3, 0x2, 0x0, 0xB, 0x5, 0x9, 0xE, 0xC, 0xA, 0x4},
                           {0xE, 0xC, 0xB, 0x8, 0x1, 0x2, 0x3, 0x5, 0xF, 0x4, 0xA, 0x6, 0x7, 0x0, 0x9, 0xD},
                           {0xB, 0xA, 0x5, 0xE, 0x6, 0xD, 0x9, 0x0, 0xC, 0x8, 0xF, 0x3, 0x2, 0x4, 0x7, 0x1},
                           {0xD, 0x7, 0xF, 0x4, 0x1, 0x2, 0x6, 0xE, 0x9, 0xB, 0x3, 0x0, 0x8, 0x5, 0xC, 0xA});
constexpr auto kQ1 = MakeQ({0x2, 0x8, 0xB, 0xD, 0xF, 0x7, 0x6, 0xE, 0x3, 0x1, 0x9, 0x4, 0x0, 0xA, 0xC, 0x5},
                           {0x1, 0xE, 0x2, 0xB, 0x4, 0xC, 0x3, 0x7, 0x6, 0xD, 0xA, 0x5, 0xF, 0x9, 0x0, 0x8},
                           {0x4, 0xC, 0x7, 0x5, 0x1, 0x6, 0x9, 0xA, 0x0, 0xE, 0xD, 0x8, 0x2, 0xB, 0x3, 0xF},
                           {0xB, 0x9, 0x5, 0x1, 0xC, 0x3, 0xD, 0xE, 0x6, 0x4, 0x7, 0xF, 0x2, 0x0, 0x8, 0xA});
// Compile-time check that the built tables start as expected.
static_assert(kQ0[0] == 0xA9 && kQ1[0] == 0x75);

// Multiplication in GF(2^8) modulo the given polynomial.
constexpr uint8_t GfMul(uint8_t a, uint8_t b, unsigned poly) {
  // Shift-and-add: XOR in x for each set bit of b, doubling x and reducing by poly when bit 8
  // sets. For example, GfMul(0x80, 2, 0x169) reduces 0x100 to 0x69.
  unsigned r = 0, x = a;
  for (; b != 0; b >>= 1) {
    if (b & 1) r ^= x;
    x <<= 1;
    if (x & 0x100) x ^= poly;
  }
  return static_cast<uint8_t>(r);
}

constexpr unsigned kMDSPoly = 0x169;
constexpr unsigned kRSPoly = 0x14D;
constexpr uint8_t kMDS[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
constexpr uint8_t kRS[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                               {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                               {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                               {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// Column i of the MDS matrix times the byte y.
uint32_t MDSColumn(int i, uint8_t y) {
  uint32_t r = 0;
  // Row 0 lands in the low byte, so the result is a little-endian column word.
  for (int row = 0; row < 4; ++row) r |= uint32_t{GfMul(kMDS[row][i], y, kMDSPoly)} << (8 * row);
  return r;
}

// The q-chain of byte position i through the key words (k = 2, 3 or 4).
uint8_t QChain(int i, uint8_t y, const uint32_t* l, int k) {
  auto byte = [&](int word) { return static_cast<uint8_t>(l[word] >> (8 * i)); };
  static constexpr bool kStage4[4] = {true, false, false, true};   // q1 q0 q0 q1
  static constexpr bool kStage3[4] = {true, true, false, false};   // q1 q1 q0 q0
  static constexpr bool kStage2[4] = {false, true, false, true};   // q0 q1 q0 q1
  static constexpr bool kStage1[4] = {false, false, true, true};   // q0 q0 q1 q1
  static constexpr bool kStage0[4] = {true, false, true, false};   // q1 q0 q1 q0
  auto q = [](bool one, uint8_t v) { return one ? kQ1[v] : kQ0[v]; };
  // Stages run from 4 down to 0, and kStageN[i] picks q1 or q0 for byte position i. k = 2 runs
  // stages 2..0 only, k = 3 adds stage 3 and k = 4 adds stage 4. Each stage but the last XORs in
  // byte i of a key word, highest word first.
  if (k == 4) y = q(kStage4[i], y) ^ byte(3);
  if (k >= 3) y = q(kStage3[i], y) ^ byte(2);
  y = q(kStage2[i], y) ^ byte(1);
  y = q(kStage1[i], y) ^ byte(0);
  return q(kStage0[i], y);
}

uint32_t H(uint32_t x, const uint32_t* l, int k) {
  uint32_t r = 0;
  // Each byte of x goes through its own q-chain and the matching MDS column; the four columns are
  // XORed together.
  for (int i = 0; i < 4; ++i) r ^= MDSColumn(i, QChain(i, static_cast<uint8_t>(x >> (8 * i)), l, k));
  return r;
}

}  // namespace

TCipher_Twofish::TCipher_Twofish(RefPtr<TProtection> protection)
    : TCipher(16, std::move(protection)) {
  WipeKeyState();
}

TCipher_Twofish::~TCipher_Twofish() { WipeContext(); }

void TCipher_Twofish::WipeContext() {
  Wipe(subkeys_, sizeof subkeys_);
  Wipe(sbox_, sizeof sbox_);
}

void TCipher_Twofish::KeySchedule(std::span<const uint8_t> key) {
  // A 20-byte key gives k = 3 and is read as 24 bytes, the last four zero from the initialiser.
  const int k = key.size() <= 16 ? 2 : key.size() <= 24 ? 3 : 4;
  uint8_t bytes[32] = {};
  std::memcpy(bytes, key.data(), key.size());
  uint32_t even[4] = {}, odd[4] = {}, s[4] = {};
  for (int i = 0; i < k; ++i) {
    // Chunk i of 8 bytes gives even word i from its first four bytes and odd word i from its last
    // four.
    even[i] = LoadLE32(bytes + 8 * i);
    odd[i] = LoadLE32(bytes + 8 * i + 4);
    // The S words come from the RS code, in reverse order.
    uint32_t word = 0;
    for (int row = 0; row < 4; ++row) {
      uint8_t v = 0;
      // Row of the RS matrix times the chunk's 8 bytes in GF(2^8) modulo kRSPoly.
      for (int c = 0; c < 8; ++c) v ^= GfMul(kRS[row][c], bytes[8 * i + c], kRSPoly);
      word |= uint32_t{v} << (8 * row);
    }
    // Stored last-first: chunk 0 becomes s[k-1].
    s[k - 1 - i] = word;
  }
  constexpr uint32_t kRho = 0x01010101;
  for (uint32_t i = 0; i < 20; ++i) {
    const uint32_t a = H(2 * i * kRho, even, k);
    // Byte values 2i and 2i+1 are repeated in all four positions; for i = 1, H sees 0x02020202 and
    // 0x03030303. The pair is combined as a + b and a + 2b.
    const uint32_t b = std::rotl(H((2 * i + 1) * kRho, odd, k), 8);
    subkeys_[2 * i] = a + b;
    subkeys_[2 * i + 1] = std::rotl(a + 2 * b, 9);
  }
  for (int i = 0; i < 4; ++i)
    for (unsigned x = 0; x < 256; ++x) sbox_[i][x] = MDSColumn(i, QChain(i, static_cast<uint8_t>(x), s, k));
  // Clears every temporary that held key material.
  Wipe(bytes, sizeof bytes);
  Wipe(even, sizeof even);
  Wipe(odd, sizeof odd);
  Wipe(s, sizeof s);
}

inline uint32_t TCipher_Twofish::G(uint32_t x) const {
  return sbox_[0][x & 0xFF] ^ sbox_[1][(x >> 8) & 0xFF] ^ sbox_[2][(x >> 16) & 0xFF] ^ sbox_[3][x >> 24];
}

void TCipher_Twofish::EncodeBlock(uint8_t* block) {
  uint32_t r[4];
  // Input whitening with subkeys 0..3.
  for (int i = 0; i < 4; ++i) r[i] = LoadLE32(block + 4 * i) ^ subkeys_[i];
  for (int round = 0; round < 16; ++round) {
    const uint32_t t0 = G(r[0]);
    // The second word is rotated left by 8 before G.
    const uint32_t t1 = G(std::rotl(r[1], 8));
    const uint32_t f0 = t0 + t1 + subkeys_[2 * round + 8];
    const uint32_t f1 = t0 + 2 * t1 + subkeys_[2 * round + 9];
    // Word 2 is XORed and then rotated right by 1; word 3 is rotated left by 1 and then XORed. The
    // new pair moves to the front and the old front pair to positions 2 and 3.
    const uint32_t n2 = std::rotr(r[2] ^ f0, 1);
    const uint32_t n3 = std::rotl(r[3], 1) ^ f1;
    r[2] = r[0];
    r[3] = r[1];
    r[0] = n2;
    r[1] = n3;
  }
  // r[(i + 2) % 4] undoes the last round's swap, writing words 2, 3, 0, 1 whitened with subkeys
  // 4..7.
  for (int i = 0; i < 4; ++i) StoreLE32(block + 4 * i, r[(i + 2) % 4] ^ subkeys_[i + 4]);
}

void TCipher_Twofish::DecodeBlock(uint8_t* block) {
  uint32_t r[4];
  // Removes the output whitening and restores the unswapped order.
  for (int i = 0; i < 4; ++i) r[(i + 2) % 4] = LoadLE32(block + 4 * i) ^ subkeys_[i + 4];
  for (int round = 15; round >= 0; --round) {
    // Undo the swap, then the round.
    const uint32_t n2 = r[0], n3 = r[1];
    r[0] = r[2];
    r[1] = r[3];
    const uint32_t t0 = G(r[0]);
    const uint32_t t1 = G(std::rotl(r[1], 8));
    const uint32_t f0 = t0 + t1 + subkeys_[2 * round + 8];
    const uint32_t f1 = t0 + 2 * t1 + subkeys_[2 * round + 9];
    // Inverts encoding's rotations: word 2 is rotated left and then XORed, word 3 is XORed and
    // then rotated right.
    r[2] = std::rotl(n2, 1) ^ f0;
    r[3] = std::rotr(n3 ^ f1, 1);
  }
  // Removes the input whitening with subkeys 0..3.
  for (int i = 0; i < 4; ++i) StoreLE32(block + 4 * i, r[i] ^ subkeys_[i]);
}

}  // namespace crypto
