#include "crypto/cipher/square.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "crypto/cipher/gf256.h"
#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_Square, 16, 16, 288)

namespace {

using gf256::kSbox;
using gf256::kSboxInverse;
using gf256::Mul;

// theta multiplies each row by c(x) = 2 + x + x^2 + 3x^3 modulo x^4 + 1; its
// inverse by d(x) = 14 + 9x + 13x^2 + 11x^3. Row j of a state is the
// big-endian word of bytes 4j..4j+3.
constexpr uint8_t kTheta[4] = {2, 1, 1, 3};
constexpr uint8_t kThetaInverse[4] = {14, 9, 13, 11};

using RowTables = std::array<std::array<uint32_t, 256>, 4>;

// table[k][x]: box[x] entering a row at column k, multiplied out by the row
// polynomial; a round (substitute, transpose, diffuse) is 16 lookups.
constexpr RowTables MakeTables(const uint8_t (&box)[256], const uint8_t (&poly)[4]) {
  RowTables t{};
  for (int k = 0; k < 4; ++k)
    for (unsigned x = 0; x < 256; ++x) {
      uint32_t w = 0;
      for (int j = 0; j < 4; ++j) w |= uint32_t{Mul(poly[(j - k) & 3], box[x])} << (24 - 8 * j);
      t[k][x] = w;
    }
  return t;
}

constexpr RowTables kEncodeTables = MakeTables(kSbox, kTheta);
constexpr RowTables kDecodeTables = MakeTables(kSboxInverse, kThetaInverse);

inline unsigned Byte(uint32_t w, int i) noexcept { return (w >> (24 - 8 * i)) & 0xFF; }

// theta (or its inverse) alone, for the round keys: the tables undo their
// S-box on the inverse box's value.
void Diffuse(uint32_t* row, const RowTables& tables, const uint8_t (&undo)[256]) noexcept {
  uint32_t out[4] = {};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[i] ^= tables[k][undo[Byte(row[i], k)]];
  std::memcpy(row, out, sizeof out);
}

// keys[0] is added first, keys[1..7] after the seven full rounds and
// keys[8] after the last, which substitutes and transposes only.
void Crypt(uint8_t* block, const uint32_t (*keys)[4], const RowTables& t,
           const uint8_t (&box)[256]) noexcept {
  uint32_t r[4];
  for (int i = 0; i < 4; ++i) r[i] = LoadBE32(block + 4 * i) ^ keys[0][i];
  for (int round = 1; round < SquareKey::kRounds; ++round) {
    uint32_t n[4];
    for (int i = 0; i < 4; ++i)
      n[i] = t[0][Byte(r[0], i)] ^ t[1][Byte(r[1], i)] ^ t[2][Byte(r[2], i)] ^ t[3][Byte(r[3], i)] ^
             keys[round][i];
    std::memcpy(r, n, sizeof n);
  }
  for (int i = 0; i < 4; ++i) {
    const uint32_t w = uint32_t{box[Byte(r[0], i)]} << 24 | uint32_t{box[Byte(r[1], i)]} << 16 |
                       uint32_t{box[Byte(r[2], i)]} << 8 | box[Byte(r[3], i)];
    StoreBE32(block + 4 * i, w ^ keys[SquareKey::kRounds][i]);
  }
}

}  // namespace

std::span<const uint8_t, 256> SquareSbox() noexcept { return std::span<const uint8_t, 256>(kSbox); }
std::span<const uint8_t, 256> SquareSboxInverse() noexcept {
  return std::span<const uint8_t, 256>(kSboxInverse);
}

void SquareKey::Init(const uint8_t* key) noexcept {
  // The key evolution: row 0 takes row 3 rotated by one byte and the round
  // constant x^(t-1); each further row adds the row before it.
  uint32_t k[kRounds + 1][4];
  for (int i = 0; i < 4; ++i) k[0][i] = LoadBE32(key + 4 * i);
  uint8_t constant = 1;
  for (int t = 1; t <= kRounds; ++t) {
    k[t][0] = k[t - 1][0] ^ std::rotl(k[t - 1][3], 8) ^ uint32_t{constant} << 24;
    for (int i = 1; i < 4; ++i) k[t][i] = k[t - 1][i] ^ k[t][i - 1];
    constant = Mul(constant, 2);
  }
  // Encoding adds theta(k^0..k^7) and k^8; decoding k^8, k^7..k^1 and
  // theta(k^0).
  for (int t = 0; t <= kRounds; ++t) {
    std::memcpy(enc_[t], k[t], sizeof k[t]);
    if (t < kRounds) Diffuse(enc_[t], kEncodeTables, kSboxInverse);
  }
  std::memcpy(dec_[0], k[kRounds], sizeof k[kRounds]);
  for (int t = 1; t < kRounds; ++t) std::memcpy(dec_[t], k[kRounds - t], sizeof k[t]);
  std::memcpy(dec_[kRounds], enc_[0], sizeof enc_[0]);
  crypto::Wipe(k, sizeof k);
}

void SquareKey::Encode(uint8_t* block) const noexcept { Crypt(block, enc_, kEncodeTables, kSbox); }

void SquareKey::Decode(uint8_t* block) const noexcept {
  Crypt(block, dec_, kDecodeTables, kSboxInverse);
}

void SquareKey::Wipe() noexcept {
  crypto::Wipe(enc_, sizeof enc_);
  crypto::Wipe(dec_, sizeof dec_);
}

TCipher_Square::TCipher_Square(RefPtr<TProtection> protection)
    : TCipher(SquareKey::kBlockSize, std::move(protection)) {
  WipeKeyState();
}

TCipher_Square::~TCipher_Square() { WipeContext(); }

void TCipher_Square::KeySchedule(std::span<const uint8_t> key) {
  uint8_t bytes[SquareKey::kKeySize] = {};
  if (!key.empty()) std::memcpy(bytes, key.data(), std::min(key.size(), sizeof bytes));
  key_.Init(bytes);
  crypto::Wipe(bytes, sizeof bytes);
}

void TCipher_Square::WipeContext() { key_.Wipe(); }
void TCipher_Square::EncodeBlock(uint8_t* block) { key_.Encode(block); }
void TCipher_Square::DecodeBlock(uint8_t* block) { key_.Decode(block); }

}  // namespace crypto
