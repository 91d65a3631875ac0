/*
 * IDEA block cipher with precomputed subkeys. KeySchedule expands the key into 52 encryption
 * subkeys and derives the 52 decryption subkeys from them. Crypt runs either set, so decoding is
 * encoding with other keys.
 */
#include "crypto/cipher/idea.h"

#include <cstring>

#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_IDEA, 8, 16, 208)

namespace {

// Multiplication modulo 65537, where the word 0 stands for 65536.
inline uint16_t Mul(uint32_t a, uint32_t b) {
  // 0 stands for 65536, and 65536*b is -b modulo 65537. If both inputs are 0, the result 65537
  // truncates to 1, which matches 2^32 mod 65537.
  if (a == 0) return static_cast<uint16_t>(65537 - b);
  if (b == 0) return static_cast<uint16_t>(65537 - a);
  const uint32_t p = a * b;
  const uint32_t lo = p & 0xFFFF, hi = p >> 16;
  // Since 65536 is -1 modulo 65537, hi*65536 + lo reduces to lo - hi. When that is negative,
  // adding 65537 equals adding 1 in 16 bits. Example: 256*256 = 65536 gives lo 0, hi 1, result 0,
  // which stands for 65536.
  return static_cast<uint16_t>(lo - hi + (lo < hi ? 1 : 0));
}

uint16_t MulInverse(uint16_t x) {
  if (x <= 1) return x;  // 0 (65536) and 1 are their own inverses
  // Extended Euclid over 65537.
  int64_t t0 = 0, t1 = 1, r0 = 65537, r1 = x;
  // Invariant: t0*x and t1*x are congruent to r0 and r1 modulo 65537. When r1 reaches 0, r0 is 1
  // because 65537 is prime, so t0 is the inverse.
  while (r1 != 0) {
    const int64_t q = r0 / r1;
    int64_t tmp = r0 - q * r1;
    r0 = r1;
    r1 = tmp;
    tmp = t0 - q * t1;
    t0 = t1;
    t1 = tmp;
  }
  if (t0 < 0) t0 += 65537;
  return static_cast<uint16_t>(t0);
}

inline uint16_t Neg(uint16_t x) { return static_cast<uint16_t>(0x10000 - x); }

void Crypt(uint8_t* block, const uint16_t* k) {
  uint16_t x1 = static_cast<uint16_t>(block[0] << 8 | block[1]);
  uint16_t x2 = static_cast<uint16_t>(block[2] << 8 | block[3]);
  uint16_t x3 = static_cast<uint16_t>(block[4] << 8 | block[5]);
  uint16_t x4 = static_cast<uint16_t>(block[6] << 8 | block[7]);
  for (int round = 0; round < 8; ++round, k += 6) {
    x1 = Mul(x1, k[0]);
    x2 = static_cast<uint16_t>(x2 + k[1]);
    x3 = static_cast<uint16_t>(x3 + k[2]);
    x4 = Mul(x4, k[3]);
    const uint16_t e = Mul(x1 ^ x3, k[4]);
    const uint16_t f = Mul(static_cast<uint16_t>((x2 ^ x4) + e), k[5]);
    const uint16_t g = static_cast<uint16_t>(e + f);
    x1 ^= f;
    x4 ^= g;
    const uint16_t t = x2 ^ g;
    x2 = x3 ^ f;
    x3 = t;
  }
  // The output transform uses subkeys 48..51. Taking x3 before x2 undoes the last round's swap.
  const uint16_t y[4] = {Mul(x1, k[0]), static_cast<uint16_t>(x3 + k[1]),
                         static_cast<uint16_t>(x2 + k[2]), Mul(x4, k[3])};
  for (int i = 0; i < 4; ++i) {
    block[2 * i] = static_cast<uint8_t>(y[i] >> 8);
    block[2 * i + 1] = static_cast<uint8_t>(y[i]);
  }
}

}  // namespace

TCipher_IDEA::TCipher_IDEA(RefPtr<TProtection> protection) : TCipher(8, std::move(protection)) {
  WipeKeyState();
}

TCipher_IDEA::~TCipher_IDEA() { WipeContext(); }

void TCipher_IDEA::WipeContext() {
  Wipe(encrypt_, sizeof encrypt_);
  Wipe(decrypt_, sizeof decrypt_);
}

void TCipher_IDEA::KeySchedule(std::span<const uint8_t> key) {
  uint8_t bytes[16] = {};
  std::memcpy(bytes, key.data(), key.size());
  uint16_t* ek = encrypt_;
  for (int i = 0; i < 8; ++i) ek[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // Each further group of eight is the 128-bit key rotated left by 25 bits.
  for (int i = 8; i < kSubkeys; ++i) {
    // base is the start of the previous group of eight. Indices wrap inside that group, so j = 7
    // joins words base+0 and base+1.
    const int base = (i / 8 - 1) * 8;
    const int j = i % 8;
    ek[i] = static_cast<uint16_t>(ek[base + (j + 1) % 8] << 9 | ek[base + (j + 2) % 8] >> 7);
  }
  Wipe(bytes, sizeof bytes);
  // Decryption: the rounds' keys in reverse, inverted.
  uint16_t* dk = decrypt_;
  // Group i reads encryption group 8-i. Groups 1..7 swap their two additive keys because Crypt
  // exchanges x2 and x3 every round. The last group holds only four keys, so the i < 8 check keeps
  // writes within the 52 entries.
  for (int i = 0; i <= 8; ++i) {
    const uint16_t* e = ek + 6 * (8 - i);
    const bool outer = i == 0 || i == 8;
    dk[6 * i] = MulInverse(e[0]);
    dk[6 * i + 1] = Neg(outer ? e[1] : e[2]);
    dk[6 * i + 2] = Neg(outer ? e[2] : e[1]);
    dk[6 * i + 3] = MulInverse(e[3]);
    if (i < 8) {
      dk[6 * i + 4] = ek[6 * (7 - i) + 4];
      dk[6 * i + 5] = ek[6 * (7 - i) + 5];
    }
  }
}

void TCipher_IDEA::EncodeBlock(uint8_t* block) { Crypt(block, encrypt_); }
void TCipher_IDEA::DecodeBlock(uint8_t* block) { Crypt(block, decrypt_); }

}  // namespace crypto
