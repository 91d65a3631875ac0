/*
 * SAFER family. SaferKey::Init builds the 45^x mod 257 exponent and log tables and the round-key
 * bytes for the chosen variant and round count. Encode and Decode run the rounds from these.
 * TCipher_SAFER forwards to one SaferKey and keeps copies of the rounds and variant actually used.
 */
#include "crypto/cipher/safer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_SAFER, 8, 16, 768)
DEFINE_CIPHER_CLASS(TCipher_SAFER_K40, 8, 5, 768)
DEFINE_CIPHER_CLASS(TCipher_SAFER_SK40, 8, 5, 768)
DEFINE_CIPHER_CLASS(TCipher_SAFER_K64, 8, 8, 768)
DEFINE_CIPHER_CLASS(TCipher_SAFER_SK64, 8, 8, 768)
DEFINE_CIPHER_CLASS(TCipher_SAFER_K128, 8, 16, 768)
DEFINE_CIPHER_CLASS(TCipher_SAFER_SK128, 8, 16, 768)

namespace {

inline uint8_t Rol8(uint8_t x, int n) noexcept { return std::rotl(x, n); }

inline void Pht(uint8_t& x, uint8_t& y) noexcept {
  // y becomes x + y and x becomes 2x + y, modulo 256. Example: x = 1, y = 2 gives y = 3, x = 4,
  // and InversePht turns them back into 1 and 2.
  y = static_cast<uint8_t>(y + x);
  x = static_cast<uint8_t>(x + y);
}

inline void InversePht(uint8_t& x, uint8_t& y) noexcept {
  x = static_cast<uint8_t>(x - y);
  y = static_cast<uint8_t>(y - x);
}

// Any code other than the 40- and 64-bit ones, unknown codes included, gets 10 rounds.
int DefaultRounds(uint8_t variant) noexcept {
  switch (variant) {
    case SaferKey::kK40:
    case SaferKey::kSK40:
      return 5;
    case SaferKey::kK64:
    case SaferKey::kSK64:
      return 6;
    default:
      return 10;
  }
}

}  // namespace

void SaferKey::Init(std::span<const uint8_t> key, uint8_t variant, int rounds) noexcept {
  const size_t size = std::min(key.size(), kKeySize);
  // The length is counted after cutting to 16 bytes. Example: a 6-byte key with code 4 becomes
  // SK-64.
  if (variant == kByKeyLength) variant = size <= 5 ? kSK40 : size <= 8 ? kSK64 : kSK128;
  variant_ = variant;
  rounds_ = rounds >= kMinRounds && rounds <= kMaxRounds ? rounds : DefaultRounds(variant);

  unsigned power = 1;
  for (int x = 0; x < 256; ++x) {
    exp_[x] = static_cast<uint8_t>(power);  // 45^128 = 256 mod 257 is kept as 0
    // Each value is stored at the index of its own log, so log_[exp_[x]] == x for every x written
    // here.
    log_[exp_[x]] = static_cast<uint8_t>(x);
    power = power * 45 % 257;
  }

  uint8_t ka[9] = {}, kb[9] = {};
  if (size > 0) std::memcpy(ka, key.data(), std::min<size_t>(size, 8));
  // Codes 5..7 are the SK variants, which rotate which byte feeds each round key.
  const bool strengthened = variant >= kSK40;
  if (variant == kK40 || variant == kSK40) {
    ka[5] = ka[0] ^ ka[2] ^ 0x81;
    ka[6] = ka[0] ^ ka[3] ^ ka[4] ^ 0x42;
    ka[7] = ka[1] ^ ka[2] ^ ka[4] ^ 0x24;
    ka[8] = ka[1] ^ ka[3] ^ 0x18;
    std::memcpy(kb, ka, 9);
  } else {
    // Bytes 8..15 form kb, zero-filled if fewer are given. A key of 8 bytes or less copies ka into
    // kb, so K-64 is K-128 with equal halves. Byte 8 of each then becomes the XOR of the other
    // eight.
    if (size > 8)
      std::memcpy(kb, key.data() + 8, size - 8);
    else
      std::memcpy(kb, ka, 8);
    for (int j = 0; j < 8; ++j) {
      ka[8] ^= ka[j];
      kb[8] ^= kb[j];
    }
  }

  uint8_t* out = keys_;
  // The first eight key bytes are kb unrotated. ka is rotated by 5 before the loop, and both are
  // rotated by 6 again in each round.
  std::memcpy(out, kb, 8);
  out += 8;
  for (auto& b : ka) b = Rol8(b, 5);
  for (int i = 1; i <= rounds_; ++i) {
    for (int j = 0; j < 9; ++j) {
      ka[j] = Rol8(ka[j], 6);
      kb[j] = Rol8(kb[j], 6);
    }
    for (int j = 0; j < 8; ++j) {
      // Example for i = 1, j = 0: SK picks ka[1] here and kb[2] below, and the bias index 18i+j+1
      // is 19.
      const uint8_t k = strengthened ? ka[(j + 2 * i - 1) % 9] : ka[j];
      *out++ = static_cast<uint8_t>(k + exp_[exp_[18 * i + j + 1]]);
    }
    for (int j = 0; j < 8; ++j) {
      const uint8_t k = strengthened ? kb[(j + 2 * i) % 9] : kb[j];
      *out++ = static_cast<uint8_t>(k + exp_[exp_[18 * i + j + 10]]);
    }
  }
  crypto::Wipe(ka, sizeof ka);
  crypto::Wipe(kb, sizeof kb);
}

void SaferKey::Encode(uint8_t* block) const noexcept {
  uint8_t a = block[0], b = block[1], c = block[2], d = block[3];
  uint8_t e = block[4], f = block[5], g = block[6], h = block[7];
  const uint8_t* k = keys_;
  // Each round uses 16 bytes: k[0..7] mixed in by XOR or addition, then the exp/log layer, then
  // k[8..15], three levels of Pht and a byte permutation. After the loop, k points at the final 8
  // bytes at offset 16*rounds_.
  for (int round = 0; round < rounds_; ++round, k += 16) {
    a ^= k[0], b += k[1], c += k[2], d ^= k[3], e ^= k[4], f += k[5], g += k[6], h ^= k[7];
    a = static_cast<uint8_t>(exp_[a] + k[8]);
    b = log_[b] ^ k[9];
    c = log_[c] ^ k[10];
    d = static_cast<uint8_t>(exp_[d] + k[11]);
    e = static_cast<uint8_t>(exp_[e] + k[12]);
    f = log_[f] ^ k[13];
    g = log_[g] ^ k[14];
    h = static_cast<uint8_t>(exp_[h] + k[15]);
    Pht(a, b), Pht(c, d), Pht(e, f), Pht(g, h);
    Pht(a, c), Pht(e, g), Pht(b, d), Pht(f, h);
    Pht(a, e), Pht(b, f), Pht(c, g), Pht(d, h);
    uint8_t t = b;
    b = e, e = c, c = t;
    t = d;
    d = f, f = g, g = t;
  }
  block[0] = a ^ k[0], block[1] = static_cast<uint8_t>(b + k[1]);
  block[2] = static_cast<uint8_t>(c + k[2]), block[3] = d ^ k[3];
  block[4] = e ^ k[4], block[5] = static_cast<uint8_t>(f + k[5]);
  block[6] = static_cast<uint8_t>(g + k[6]), block[7] = h ^ k[7];
}

void SaferKey::Decode(uint8_t* block) const noexcept {
  // Starts from the output key and undoes each step in reverse. Subtraction undoes addition, log_
  // undoes exp_, and exp_ undoes log_, with the permutation and Pht reversed before the key
  // layers.
  const uint8_t* k = keys_ + 16 * rounds_;
  uint8_t a = block[0] ^ k[0], b = static_cast<uint8_t>(block[1] - k[1]);
  uint8_t c = static_cast<uint8_t>(block[2] - k[2]), d = block[3] ^ k[3];
  uint8_t e = block[4] ^ k[4], f = static_cast<uint8_t>(block[5] - k[5]);
  uint8_t g = static_cast<uint8_t>(block[6] - k[6]), h = block[7] ^ k[7];
  for (int round = 0; round < rounds_; ++round) {
    k -= 16;
    uint8_t t = e;
    e = b, b = c, c = t;
    t = f;
    f = d, d = g, g = t;
    InversePht(a, e), InversePht(b, f), InversePht(c, g), InversePht(d, h);
    InversePht(a, c), InversePht(e, g), InversePht(b, d), InversePht(f, h);
    InversePht(a, b), InversePht(c, d), InversePht(e, f), InversePht(g, h);
    h -= k[15], g ^= k[14], f ^= k[13], e -= k[12], d -= k[11], c ^= k[10], b ^= k[9], a -= k[8];
    h = log_[h] ^ k[7];
    g = static_cast<uint8_t>(exp_[g] - k[6]);
    f = static_cast<uint8_t>(exp_[f] - k[5]);
    e = log_[e] ^ k[4];
    d = log_[d] ^ k[3];
    c = static_cast<uint8_t>(exp_[c] - k[2]);
    b = static_cast<uint8_t>(exp_[b] - k[1]);
    a = log_[a] ^ k[0];
  }
  block[0] = a, block[1] = b, block[2] = c, block[3] = d;
  block[4] = e, block[5] = f, block[6] = g, block[7] = h;
}

void SaferKey::Wipe() noexcept {
  crypto::Wipe(keys_, sizeof keys_);
  crypto::Wipe(exp_, sizeof exp_);
  crypto::Wipe(log_, sizeof log_);
}

TCipher_SAFER::TCipher_SAFER(RefPtr<TProtection> protection)
    : TCipher(SaferKey::kBlockSize, std::move(protection)) {
  WipeKeyState();
}

TCipher_SAFER::~TCipher_SAFER() { WipeContext(); }

void TCipher_SAFER::KeySchedule(std::span<const uint8_t> key) {
  // rounds_ goes in as the requested value and comes back as the one used. A default picked for
  // one key is therefore in range and is kept for later keys on this object.
  key_.Init(key, VariantCode(), rounds_);
  rounds_ = key_.Rounds();
  variant_ = key_.Variant();
}

void TCipher_SAFER::WipeContext() { key_.Wipe(); }
void TCipher_SAFER::EncodeBlock(uint8_t* block) { key_.Encode(block); }
void TCipher_SAFER::DecodeBlock(uint8_t* block) { key_.Decode(block); }

}  // namespace crypto
