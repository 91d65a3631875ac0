// SHARK against Crypto++ for every key length (short keys zero-padded, long
// ones cut), both directions.
#include "crypto/cipher/shark.h"

#include <cryptopp/shark.h>
#include <gtest/gtest.h>

#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(SharkTest, EveryKeyLengthMatchesCryptopp) {
  std::mt19937 rng(15);
  for (size_t len = 0; len <= SharkKey::kKeySize + 1; ++len) {
    for (int i = 0; i < 20; ++i) {
      const std::string key = RandomBytes(rng, len), plain = RandomBytes(rng, 8);
      // Crypto++ always receives 16 key bytes: longer keys are cut to 16 and shorter ones
      // zero-padded. SharkKey must treat its raw key the same way, so a 3-byte key must equal that
      // key plus 13 zero bytes.
      std::string padded = key.substr(0, 16);
      padded.resize(16, '\0');
      std::string expected(8, '\0');
      CryptoPP::SHARK::Encryption(Bytes(padded), 16)
          .ProcessBlock(Bytes(plain), reinterpret_cast<CryptoPP::byte*>(expected.data()));
      SharkKey k;
      k.Init({Bytes(key), key.size()});
      std::string block = plain;
      k.Encode(reinterpret_cast<uint8_t*>(block.data()));
      ASSERT_EQ(Hex(block), Hex(expected)) << len;
      // Decoding the ciphertext with the same schedule must give back the original plaintext.
      k.Decode(reinterpret_cast<uint8_t*>(block.data()));
      ASSERT_EQ(Hex(block), Hex(plain)) << len;
    }
  }
}

}  // namespace
}  // namespace crypto
