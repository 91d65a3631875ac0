/*
 * Hashes by passing each input byte through a Sapphire II cipher step and keeping only the
 * changing cards and index bytes. Done first stirs the state with 256 length-derived bytes. It
 * then enciphers a fixed trailer, and the cipher bytes become the digest. The size classes reuse
 * this code, and Done reads the length from DigestByteCount.
 */
#include "crypto/hash/sapphire.h"

#include "crypto/util.h"

namespace crypto {

DEFINE_HASH_CLASS(THash_Sapphire320, 40)
DEFINE_HASH_CLASS(THash_Sapphire288, 36)
DEFINE_HASH_CLASS(THash_Sapphire256, 32)
DEFINE_HASH_CLASS(THash_Sapphire224, 28)
DEFINE_HASH_CLASS(THash_Sapphire192, 24)
DEFINE_HASH_CLASS(THash_Sapphire160, 20)
DEFINE_HASH_CLASS(THash_Sapphire128, 16)

THash_Sapphire320::~THash_Sapphire320() {
  Wipe(cards_, sizeof cards_);
  Wipe(digest_, sizeof digest_);
  Wipe(&count_, sizeof count_);
  rotor_ = ratchet_ = avalanche_ = last_plain_ = last_cipher_ = 0;
}

// One Sapphire II encryption step; all byte arithmetic wraps at 256.
uint8_t THash_Sapphire320::Step(uint8_t plain) noexcept {
  uint8_t* c = cards_;
  // ratchet_ advances by the card under rotor_ before rotor_ moves on. The next four moves rotate
  // the cards at last_cipher_, ratchet_, last_plain_ and rotor_.
  ratchet_ = static_cast<uint8_t>(ratchet_ + c[rotor_]);
  rotor_ = static_cast<uint8_t>(rotor_ + 1);
  const uint8_t swapped = c[last_cipher_];
  c[last_cipher_] = c[ratchet_];
  c[ratchet_] = c[last_plain_];
  c[last_plain_] = c[rotor_];
  c[rotor_] = swapped;
  avalanche_ = static_cast<uint8_t>(avalanche_ + c[swapped]);
  const uint8_t cipher = static_cast<uint8_t>(
      plain ^ c[static_cast<uint8_t>(c[ratchet_] + c[rotor_])] ^
      c[c[static_cast<uint8_t>(c[last_plain_] + c[last_cipher_] + c[avalanche_])]]);
  last_plain_ = plain;
  last_cipher_ = cipher;
  return cipher;
}

void THash_Sapphire320::Init() {
  Wipe(digest_, sizeof digest_);
  count_ = 0;
  rotor_ = 1;
  ratchet_ = 3;
  avalanche_ = 5;
  last_plain_ = 7;
  last_cipher_ = 11;
  // The cards start reversed: cards_[0] = 255 and cards_[255] = 0.
  for (int i = 0; i < 256; ++i) cards_[i] = static_cast<uint8_t>(255 - i);
  THash::Init();
}

void THash_Sapphire320::Calc(const void* data, size_t size) {
  if (data == nullptr) return;
  // count_ counts bytes and wraps at 2^32. A size of 0 does nothing.
  count_ += static_cast<uint32_t>(size);
  for (auto p = static_cast<const uint8_t*>(data), end = p + size; p != end; ++p) Step(*p);
}

void THash_Sapphire320::Done() {
  const int digest_size = DigestByteCount();
  // Stir the state with 256 bytes derived from the digest length.
  uint8_t x = static_cast<uint8_t>(digest_size);
  // Example with 20 digest bytes: the first stirring byte is 20 ^ 255 = 235, and the next is 235 ^
  // 254 = 21. These 256 Calc calls raise count_ by 256 before it is stored.
  for (int k = 255; k >= 0; --k) {
    x = static_cast<uint8_t>(x ^ k);
    Calc(&x, 1);
  }
  uint8_t block[40] = {0x80, 0x02, 0x00, static_cast<uint8_t>(digest_size), 1, 3, 5, 7, 11};
  StoreLE32(block + 9, count_ * 8u);
  // Only the first digest_size bytes of the block are enciphered. Init zeroed digest_, so each XOR
  // leaves the cipher byte itself.
  for (int j = 0; j < digest_size; ++j) digest_[j] ^= Step(block[j]);
  Wipe(block, sizeof block);
  THash::Done();
}

}  // namespace crypto
