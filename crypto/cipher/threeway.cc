/*
 * Implements 3-Way on three big-endian words. Each of the 11 rounds adds the key and a round
 * constant, then applies Rho; a final key addition and Theta close the run. Init derives the
 * decryption key by applying Theta and Mu to the encryption key, and builds both constant tables.
 * Decode brackets the same Run with Mu, so one routine serves both directions. TCipher_3Way
 * forwards its hooks to a ThreeWayKey.
 */
#include "crypto/cipher/threeway.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_3Way, 12, 12, 120)

namespace {

constexpr uint32_t kEncodeStart = 0x0B0B;
constexpr uint32_t kDecodeStart = 0xB1B1;

// Reverses the bit order of the 96-bit state (word 0 and word 2 trade places).
void Mu(uint32_t* a) noexcept {
  const uint32_t a0 = ReverseBits32(a[0]);
  a[0] = ReverseBits32(a[2]);
  a[1] = ReverseBits32(a[1]);
  a[2] = a0;
}

// The nonlinear step: each word is XORed with the OR of the next word and the complement of the
// one after it. All three results come from the old state before any is written back.
void Gamma(uint32_t* a) noexcept {
  const uint32_t b0 = a[0] ^ (a[1] | ~a[2]);
  const uint32_t b1 = a[1] ^ (a[2] | ~a[0]);
  const uint32_t b2 = a[2] ^ (a[0] | ~a[1]);
  a[0] = b0;
  a[1] = b1;
  a[2] = b2;
}

// XOR of fixed byte shifts of x, y and z. Theta rotates the argument order, so each output word
// mixes its own word and the other two in the same pattern.
uint32_t ThetaWord(uint32_t x, uint32_t y, uint32_t z) noexcept {
  return x ^ (x >> 16) ^ (y << 16) ^ (y >> 16) ^ (z << 16) ^ (y >> 24) ^ (z << 8) ^ (z >> 8) ^
         (x << 24) ^ (z >> 16) ^ (x << 16) ^ (z >> 24) ^ (x << 8);
}

void Theta(uint32_t* a) noexcept {
  const uint32_t b0 = ThetaWord(a[0], a[1], a[2]);
  const uint32_t b1 = ThetaWord(a[1], a[2], a[0]);
  const uint32_t b2 = ThetaWord(a[2], a[0], a[1]);
  a[0] = b0;
  a[1] = b1;
  a[2] = b2;
}

// Rotates word 0 right by 10 and word 2 left by 1 around Theta, then after Gamma rotates word 0
// left by 1 and word 2 right by 10; word 1 is never rotated.
void Rho(uint32_t* a) noexcept {
  Theta(a);
  a[0] = std::rotr(a[0], 10);
  a[2] = std::rotl(a[2], 1);
  Gamma(a);
  a[0] = std::rotl(a[0], 1);
  a[2] = std::rotr(a[2], 10);
}

// Shifts left each step; when bit 16 sets, XOR with 0x11011 clears it and feeds bits back in. For
// example, 0x8000 becomes 0x10000, then 0x01011.
void RoundConstants(uint32_t start, uint32_t* table) noexcept {
  for (int i = 0; i <= ThreeWayKey::kRounds; ++i) {
    table[i] = start;
    start <<= 1;
    if (start & 0x10000) start ^= 0x11011;
  }
}

// Constants enter the upper half of word 0 and the lower half of word 2. constants[kRounds] serves
// the final addition, so each table needs kRounds + 1 entries.
void Run(uint32_t* a, const uint32_t* k, const uint32_t* constants) noexcept {
  for (int i = 0; i < ThreeWayKey::kRounds; ++i) {
    a[0] ^= k[0] ^ (constants[i] << 16);
    a[1] ^= k[1];
    a[2] ^= k[2] ^ constants[i];
    Rho(a);
  }
  // The last key addition is followed by Theta alone, with no rotations and no Gamma.
  a[0] ^= k[0] ^ (constants[ThreeWayKey::kRounds] << 16);
  a[1] ^= k[1];
  a[2] ^= k[2] ^ constants[ThreeWayKey::kRounds];
  Theta(a);
}

void Load(const uint8_t* p, uint32_t* a) noexcept {
  for (int i = 0; i < 3; ++i) a[i] = LoadBE32(p + 4 * i);
}

void Store(const uint32_t* a, uint8_t* p) noexcept {
  for (int i = 0; i < 3; ++i) StoreBE32(p + 4 * i, a[i]);
}

}  // namespace

void ThreeWayKey::Init(std::span<const uint8_t> key) noexcept {
  uint8_t bytes[kKeySize] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min(key.size(), kKeySize));
  Load(bytes, enc_key_);
  crypto::Wipe(bytes, sizeof bytes);
  // Copies first, so Theta and Mu can transform the decryption key in place without touching
  // enc_key_.
  std::memcpy(dec_key_, enc_key_, sizeof dec_key_);
  Theta(dec_key_);
  Mu(dec_key_);
  // The constants do not depend on the key, and Wipe leaves them intact.
  RoundConstants(kEncodeStart, enc_constants_);
  RoundConstants(kDecodeStart, dec_constants_);
}

void ThreeWayKey::Encode(uint8_t* block) const noexcept {
  uint32_t a[3];
  Load(block, a);
  Run(a, enc_key_, enc_constants_);
  Store(a, block);
}

void ThreeWayKey::Decode(uint8_t* block) const noexcept {
  uint32_t a[3];
  Load(block, a);
  // Mu before and after lets decryption reuse Run with the transformed key and the decryption
  // constants.
  Mu(a);
  Run(a, dec_key_, dec_constants_);
  Mu(a);
  Store(a, block);
}

void ThreeWayKey::Wipe() noexcept {
  crypto::Wipe(enc_key_, sizeof enc_key_);
  crypto::Wipe(dec_key_, sizeof dec_key_);
}

TCipher_3Way::TCipher_3Way(RefPtr<TProtection> protection)
    : TCipher(ThreeWayKey::kBlockSize, std::move(protection)) {
  WipeKeyState();
}

TCipher_3Way::~TCipher_3Way() { WipeContext(); }

void TCipher_3Way::KeySchedule(std::span<const uint8_t> key) { key_.Init(key); }
void TCipher_3Way::WipeContext() { key_.Wipe(); }
void TCipher_3Way::EncodeBlock(uint8_t* block) { key_.Encode(block); }
void TCipher_3Way::DecodeBlock(uint8_t* block) { key_.Decode(block); }

}  // namespace crypto
