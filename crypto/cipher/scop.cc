/*
 * SCOP cipher. ScopKey::Init runs a polynomial generator over an expanded key to fill 385 table
 * words. Encode and Decode add or subtract table words to each of a block's 32 words while
 * rewriting second-table entries. TCipher_SCOP saves that state after keying and restores it in
 * Done.
 */
#include "crypto/cipher/scop.h"

#include <algorithm>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_SCOP, 128, 48, 3104)

namespace {

constexpr size_t kKeyBytes = ScopKey::kKeySize;
constexpr size_t kStateOffset = 32;  // K[32..47] is the generator's state

// One generator call: four output words from the polynomial coefficients in
// K and the state S0..S3, which lives in K's last 16 bytes (little-endian)
// and so also feeds the coefficients that reach past byte 31.
void Generate(uint8_t* k, uint32_t* out) noexcept {
  uint32_t t[4];
  for (int m = 0; m < 4; ++m) {
    const uint32_t s = LoadLE32(k + kStateOffset + 4 * m);
    const uint32_t x = s >> 16, y = s & 0xFFFF;
    const int b = 8 * m;
    // p uses the high half of the state word with key bytes b..b+3, and q uses the low half with
    // bytes b+4, b+9, b+14 and b+19. Products wrap at 32 bits.
    const uint32_t p = (((k[b] * x + k[b + 1]) * x + k[b + 2]) * x + k[b + 3]) * x + 1;
    const uint32_t q = (((k[b + 4] * y + k[b + 9]) * y + k[b + 14]) * y + k[b + 19]) * y + 1;
    // Low halves go out. High halves go into t and become the next state, shifted by 16 bits
    // across the four words.
    out[m] = (p << 16) | (q & 0xFFFF);
    t[m] = (p & 0xFFFF0000) | (q >> 16);
  }
  StoreLE32(k + kStateOffset, (t[0] >> 16) | (t[3] << 16));
  StoreLE32(k + kStateOffset + 4, (t[0] << 16) | (t[1] >> 16));
  StoreLE32(k + kStateOffset + 8, (t[1] << 16) | (t[2] >> 16));
  StoreLE32(k + kStateOffset + 12, (t[2] << 16) | (t[3] >> 16));
}

}  // namespace

void ScopKey::Init(std::span<const uint8_t> key) noexcept {
  uint8_t k[kKeyBytes] = {};
  const size_t size = std::min(key.size(), kKeyBytes);
  if (size > 0) std::memcpy(k, key.data(), size);
  // Extend a short key by sums of neighbours; an empty key stays zero.
  if (size > 0)
    for (size_t n = size; n < kKeyBytes; ++n)
      k[n] = static_cast<uint8_t>(k[n - size] + k[n - size + 1]);
  // After extension (a 3-byte key a,b,c continues a+b, b+c, c+a+b), zero bytes among positions
  // 0..31 become 1, 2, 3, ... in order of appearance.
  uint8_t counter = 1;
  for (size_t n = 0; n < 32; ++n)
    if (k[n] == 0) k[n] = counter++;

  uint32_t g[4] = {};
  // Eight discarded calls warm up the generator. Then each of 12 rows fills 32 words, covering
  // v[0..383], with one discarded call between rows.
  for (int i = 0; i < 8; ++i) Generate(k, g);
  for (int r = 0; r < 12; ++r) {
    for (int q = 0; q < 8; ++q) Generate(k, work_.v + 32 * r + 4 * q);
    Generate(k, g);
  }
  Generate(k, g);
  work_.v[384] = 0;
  // Sets the low bit of one word among v[0..127], chosen by g[3].
  work_.v[g[3] & 127] |= 1;
  work_.word[0] = g[3] >> 24;
  work_.word[1] = g[3] >> 16;
  work_.word[2] = g[3] >> 8;
  crypto::Wipe(k, sizeof k);
  crypto::Wipe(g, sizeof g);
}

void ScopKey::Save() noexcept { std::memcpy(&saved_, &work_, sizeof work_); }

void ScopKey::Restore() noexcept { std::memcpy(&work_, &saved_, sizeof work_); }

void ScopKey::Encode(uint8_t* block) noexcept {
  uint32_t* v = work_.v;
  // i, j and s restart from word[0], word[1] and v[0] for every block, so only the T1 entries
  // written below carry over between blocks.
  uint32_t i = work_.word[0] & 0xFF, j = work_.word[1] & 0xFF, s = v[0];
  for (int n = 0; n < 32; ++n) {
    const uint32_t t = v[129 + j];
    j = (j + s) & 0xFF;
    const uint32_t a = v[1 + i];
    const uint32_t b = v[129 + j];
    i = (i + 1) & 0xFF;
    s = a + b;
    v[129 + j] = s;
    j = (j + b) & 0xFF;
    // Each word gets b + t added modulo 2^32. Decode repeats the identical index and table updates
    // and subtracts instead.
    StoreLE32(block + 4 * n, LoadLE32(block + 4 * n) + b + t);
  }
}

void ScopKey::Decode(uint8_t* block) noexcept {
  uint32_t* v = work_.v;
  uint32_t i = work_.word[0] & 0xFF, j = work_.word[1] & 0xFF, s = v[0];
  for (int n = 0; n < 32; ++n) {
    const uint32_t t = v[129 + j];
    j = (j + s) & 0xFF;
    const uint32_t a = v[1 + i];
    const uint32_t b = v[129 + j];
    i = (i + 1) & 0xFF;
    s = a + b;
    v[129 + j] = s;
    j = (j + b) & 0xFF;
    StoreLE32(block + 4 * n, LoadLE32(block + 4 * n) - b - t);
  }
}

void ScopKey::Wipe() noexcept {
  crypto::Wipe(&work_, sizeof work_);
  crypto::Wipe(&saved_, sizeof saved_);
}

TCipher_SCOP::TCipher_SCOP(RefPtr<TProtection> protection)
    : TCipher(ScopKey::kBlockSize, std::move(protection)) {
  WipeKeyState();
}

TCipher_SCOP::~TCipher_SCOP() { WipeContext(); }

void TCipher_SCOP::Done() {
  TCipher::Done();
  key_.Restore();
}

void TCipher_SCOP::KeySchedule(std::span<const uint8_t> key) { key_.Init(key); }
// Enciphering the default vector has already changed the tables: the saved
// state is the one after it.
void TCipher_SCOP::KeyScheduleDone() { key_.Save(); }
void TCipher_SCOP::WipeContext() { key_.Wipe(); }
void TCipher_SCOP::EncodeBlock(uint8_t* block) { key_.Encode(block); }
void TCipher_SCOP::DecodeBlock(uint8_t* block) { key_.Decode(block); }

}  // namespace crypto
