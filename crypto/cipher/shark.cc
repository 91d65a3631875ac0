/*
 * SHARK block cipher on one big-endian 64-bit word. A round is S-box substitution followed by
 * multiplication by an 8x8 matrix over GF(256), folded into eight lookup tables per direction.
 * SharkKey::Init derives the encryption keys by enciphering the key under a fixed starting
 * schedule, then builds the decryption keys from them. Encode and Decode share Crypt with
 * different tables and keys.
 */
#include "crypto/cipher/shark.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "crypto/cipher/gf256.h"
#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_Shark, 8, 16, 112)

namespace {

using gf256::kSbox;
using gf256::kSboxInverse;
using gf256::Mul;

// The diffusion matrix (a maximum-distance-separable code's) and its inverse.
constexpr uint8_t kMatrix[8][8] = {{0xCE, 0x95, 0x57, 0x82, 0x8A, 0x19, 0xB0, 0x01},
                                   {0xE7, 0xFE, 0x05, 0xD2, 0x52, 0xC1, 0x88, 0xF1},
                                   {0xB9, 0xDA, 0x4D, 0xD1, 0x9E, 0x17, 0x83, 0x86},
                                   {0xD0, 0x9D, 0x26, 0x2C, 0x5D, 0x9F, 0x6D, 0x75},
                                   {0x52, 0xA9, 0x07, 0x6C, 0xB9, 0x8F, 0x70, 0x17},
                                   {0x87, 0x28, 0x3A, 0x5A, 0xF4, 0x33, 0x0B, 0x6C},
                                   {0x74, 0x51, 0x15, 0xCF, 0x09, 0xA4, 0x62, 0x09},
                                   {0x0B, 0x31, 0x7F, 0x86, 0xBE, 0x05, 0x83, 0x34}};
constexpr uint8_t kMatrixInverse[8][8] = {{0xE7, 0x30, 0x90, 0x85, 0xD0, 0x4B, 0x91, 0x41},
                                          {0x53, 0x95, 0x9B, 0xA5, 0x96, 0xBC, 0xA1, 0x68},
                                          {0x02, 0x45, 0xF7, 0x65, 0x5C, 0x1F, 0xB6, 0x52},
                                          {0xA2, 0xCA, 0x22, 0x94, 0x44, 0x63, 0x2A, 0xA2},
                                          {0xFC, 0x67, 0x8E, 0x10, 0x29, 0x75, 0x85, 0x71},
                                          {0x24, 0x45, 0xA2, 0xCF, 0x2F, 0x22, 0xC1, 0x0E},
                                          {0xA1, 0xF1, 0x71, 0x40, 0x91, 0x27, 0x18, 0xA5},
                                          {0x56, 0xF4, 0xAF, 0x32, 0xD2, 0xA4, 0xDC, 0x71}};

constexpr bool InverseHolds() {
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      unsigned v = 0;
      // The build fails unless kMatrix times kMatrixInverse gives the identity under gf256::Mul.
      for (int k = 0; k < 8; ++k) v ^= Mul(kMatrix[i][k], kMatrixInverse[k][j]);
      if (v != (i == j ? 1u : 0u)) return false;
    }
  return true;
}
static_assert(InverseHolds());

using RoundTables = std::array<std::array<uint64_t, 256>, 8>;

// table[j][x]: column j of the matrix times box[x], byte 0 most significant,
// so one round is eight lookups.
constexpr RoundTables MakeTables(const uint8_t (&matrix)[8][8], const uint8_t (&box)[256]) {
  RoundTables t{};
  for (int j = 0; j < 8; ++j)
    for (unsigned x = 0; x < 256; ++x) {
      uint64_t w = 0;
      // XORing table[j][b_j] over all j makes output byte i the XOR of matrix[i][j]*box[b_j], so
      // one Mix applies the box and then the matrix.
      for (int i = 0; i < 8; ++i) w |= uint64_t{Mul(matrix[i][j], box[x])} << (56 - 8 * i);
      t[j][x] = w;
    }
  return t;
}

constexpr RoundTables kEncodeTables = MakeTables(kMatrix, kSbox);
constexpr RoundTables kDecodeTables = MakeTables(kMatrixInverse, kSboxInverse);

inline unsigned Byte(uint64_t w, int i) noexcept {
  return static_cast<unsigned>(w >> (56 - 8 * i)) & 0xFF;
}

inline uint64_t Mix(const RoundTables& t, uint64_t w) noexcept {
  return t[0][Byte(w, 0)] ^ t[1][Byte(w, 1)] ^ t[2][Byte(w, 2)] ^ t[3][Byte(w, 3)] ^
         t[4][Byte(w, 4)] ^ t[5][Byte(w, 5)] ^ t[6][Byte(w, 6)] ^ t[7][Byte(w, 7)];
}

// The inverse diffusion alone: the decode tables undo their S-box on S[x].
inline uint64_t InverseTheta(uint64_t w) noexcept {
  uint64_t r = 0;
  // The inverse matrix is linear over XOR, so InverseTheta(a ^ b) equals InverseTheta(a) ^
  // InverseTheta(b). This is what lets a key be moved across the diffusion step.
  for (int j = 0; j < 8; ++j) r ^= kDecodeTables[j][kSbox[Byte(w, j)]];
  return r;
}

inline uint64_t LoadBE64(const uint8_t* p) noexcept {
  return uint64_t{LoadBE32(p)} << 32 | LoadBE32(p + 4);
}

inline void StoreBE64(uint8_t* p, uint64_t w) noexcept {
  StoreBE32(p, static_cast<uint32_t>(w >> 32));
  StoreBE32(p + 4, static_cast<uint32_t>(w));
}

uint64_t Crypt(uint64_t w, const uint64_t* keys, const RoundTables& tables,
               const uint8_t (&box)[256]) noexcept {
  // Key 0 is XORed in first. Rounds 1..kRounds-1 each substitute, diffuse and add their key, and
  // the last step only substitutes before the final key.
  w ^= keys[0];
  for (int r = 1; r < SharkKey::kRounds; ++r) w = Mix(tables, w) ^ keys[r];
  uint64_t out = 0;
  for (int i = 0; i < 8; ++i) out |= uint64_t{box[Byte(w, i)]} << (56 - 8 * i);
  return out ^ keys[SharkKey::kRounds];
}

}  // namespace

void SharkKey::Init(std::span<const uint8_t> key) noexcept {
  uint8_t bytes[kKeySize] = {};
  // A longer key is cut to 16 bytes and a shorter one zero-padded. A 5-byte key therefore repeats
  // below as those 5 bytes followed by 11 zeros.
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min(key.size(), kKeySize));

  // The expansion cipher's keys: the first entries of the first table.
  uint64_t start[kRounds + 1];
  for (int r = 0; r < kRounds; ++r) start[r] = kEncodeTables[0][r];
  start[kRounds] = InverseTheta(kEncodeTables[0][kRounds]);

  // The key repeated over all round keys, enciphered in 64-bit CFB mode
  // from a zero vector.
  uint8_t expanded[8 * (kRounds + 1)];
  for (size_t i = 0; i < sizeof expanded; ++i) expanded[i] = bytes[i % kKeySize];
  uint64_t feedback = 0;
  for (int r = 0; r <= kRounds; ++r) {
    // Each round key is the next 8 expanded bytes XOR the encryption of the previous key, starting
    // from zero, so key r depends on every earlier one.
    feedback = LoadBE64(expanded + 8 * r) ^ Crypt(feedback, start, kEncodeTables, kSbox);
    enc_[r] = feedback;
  }
  enc_[kRounds] = InverseTheta(enc_[kRounds]);

  // Decoding takes the keys in reverse order. The inner ones pass through InverseTheta so each can
  // be XORed after the inverse diffusion rather than before it.
  dec_[0] = enc_[kRounds];
  for (int r = 1; r < kRounds; ++r) dec_[r] = InverseTheta(enc_[kRounds - r]);
  dec_[kRounds] = enc_[0];

  crypto::Wipe(bytes, sizeof bytes);
  crypto::Wipe(expanded, sizeof expanded);
  crypto::Wipe(&feedback, sizeof feedback);
}

void SharkKey::Encode(uint8_t* block) const noexcept {
  StoreBE64(block, Crypt(LoadBE64(block), enc_, kEncodeTables, kSbox));
}

void SharkKey::Decode(uint8_t* block) const noexcept {
  StoreBE64(block, Crypt(LoadBE64(block), dec_, kDecodeTables, kSboxInverse));
}

void SharkKey::Wipe() noexcept {
  crypto::Wipe(enc_, sizeof enc_);
  crypto::Wipe(dec_, sizeof dec_);
}

TCipher_Shark::TCipher_Shark(RefPtr<TProtection> protection)
    : TCipher(SharkKey::kBlockSize, std::move(protection)) {
  WipeKeyState();
}

TCipher_Shark::~TCipher_Shark() { WipeContext(); }

void TCipher_Shark::KeySchedule(std::span<const uint8_t> key) { key_.Init(key); }
void TCipher_Shark::WipeContext() { key_.Wipe(); }
void TCipher_Shark::EncodeBlock(uint8_t* block) { key_.Encode(block); }
void TCipher_Shark::DecodeBlock(uint8_t* block) { key_.Decode(block); }

}  // namespace crypto
