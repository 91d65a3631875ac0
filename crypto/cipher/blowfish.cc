/*
 * Blowfish block cipher state. KeySchedule fills the 18-word P-array and the four 256-word
 * S-boxes. EncodeBlock and DecodeBlock read a block as two big-endian 32-bit halves and run the
 * same round function over it. Decoding takes the P words in reverse order.
 */
#include "crypto/cipher/blowfish.h"

#include <cstring>

#include "crypto/cipher/blowfish_tables.h"
#include "crypto/util.h"

namespace crypto {

DEFINE_CIPHER_CLASS(TCipher_Blowfish, 8, 56, 4168)

TCipher_Blowfish::TCipher_Blowfish(RefPtr<TProtection> protection)
    : TCipher(8, std::move(protection)) {
  WipeKeyState();
}

TCipher_Blowfish::~TCipher_Blowfish() { WipeContext(); }

void TCipher_Blowfish::WipeContext() {
  Wipe(p_, sizeof p_);
  Wipe(s_, sizeof s_);
}

// Round function on one 32-bit half. Its bytes, from high to low, index S-boxes 0 to 3, and the
// sums wrap modulo 2^32.
#define BF_F(x) (((s_[0][(x) >> 24] + s_[1][((x) >> 16) & 0xFF]) ^ s_[2][((x) >> 8) & 0xFF]) + s_[3][(x) & 0xFF])

void TCipher_Blowfish::Encrypt(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Each pass does two rounds, so eight passes give 16 rounds over p_[0..15]. The halves are
  // swapped back by assigning r to left.
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= BF_F(l);
    r ^= p_[i + 1];
    l ^= BF_F(r);
  }
  left = r ^ p_[17];
  right = l ^ p_[16];
}

void TCipher_Blowfish::KeySchedule(std::span<const uint8_t> key) {
  std::memcpy(p_, blowfish::kInitialP, sizeof p_);
  std::memcpy(s_, blowfish::kInitialS, sizeof s_);
  // An empty key leaves the P-array as zero key bytes would.
  if (!key.empty()) {
    size_t k = 0;
    for (auto& word : p_) {
      uint32_t data = 0;
      for (int b = 0; b < 4; ++b) {
        // Key bytes are taken cyclically. For example, a 3-byte key a,b,c gives the words abca,
        // then bcab, then cabc.
        data = data << 8 | key[k];
        k = (k + 1) % key.size();
      }
      word ^= data;
    }
  }
  // The zero block is enciphered again and again, and each result replaces the next two P words,
  // then the S entries in order. Later calls already use the replaced words, so this order fixes
  // the schedule. That makes 9 + 4*128 = 521 calls.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encrypt(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (auto& box : s_) {
    for (int i = 0; i < 256; i += 2) {
      Encrypt(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
  }
}

void TCipher_Blowfish::EncodeBlock(uint8_t* block) {
  uint32_t l = LoadBE32(block), r = LoadBE32(block + 4);
  Encrypt(l, r);
  StoreBE32Pair(block, l, r);
}

void TCipher_Blowfish::DecodeBlock(uint8_t* block) {
  uint32_t l = LoadBE32(block), r = LoadBE32(block + 4);
  // Runs the same rounds with p_[17] down to p_[2], then p_[0] and p_[1] as the final XORs.
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= BF_F(l);
    r ^= p_[i - 1];
    l ^= BF_F(r);
  }
  StoreBE32Pair(block, r ^ p_[0], l ^ p_[1]);
}

#undef BF_F

}  // namespace crypto
