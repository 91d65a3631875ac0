// 3-Way against Crypto++ and Daemen's published vectors, every key length.
#include "crypto/cipher/threeway.h"

#include <cryptopp/3way.h>
#include <gtest/gtest.h>

#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::Unhex;

// Views a string's bytes as the uint8_t pointer the key and Crypto++ calls take; the string must
// outlive the pointer.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The reference prints the three words highest first (a[2] a[1] a[0]).
std::string FromPrinted(const char* hex) {
  const std::string words = Unhex(hex);
  // Reverses the order of the three 4-byte groups but keeps each group's own bytes:
  // "000000010000000200000003" becomes the bytes of "000000030000000200000001".
  return words.substr(8, 4) + words.substr(4, 4) + words.substr(0, 4);
}

TEST(ThreeWayTest, DesignersVectors) {
  // Source: Daemen's reference test values, words read big-endian.
  const struct {
    const char *key, *plain, *cipher;
  } kCases[] = {
      {"000000000000000000000000", "000000010000000100000001", "ad21ecf783ae9dc44059c76e"},
      {"000000040000000500000006", "000000010000000200000003", "cab920cdd6144138d2f05b5e"},
      {"bcdef012456789abdef01234", "012345679abcdef023456789", "7cdb76b29cdddb6d0aa55dbb"},
      {"cab920cdd6144138d2f05b5e", "ad21ecf783ae9dc44059c76e", "15b155ed6b13f17c478ea871"},
  };
  // The fourth case chains the others: its key is the second case's ciphertext and its plaintext
  // the first case's ciphertext.
  for (const auto& c : kCases) {
    const std::string key = FromPrinted(c.key), plain = FromPrinted(c.plain);
    std::string block = plain;
    ThreeWayKey k;
    k.Init({Bytes(key), key.size()});
    k.Encode(reinterpret_cast<uint8_t*>(block.data()));
    EXPECT_EQ(Hex(block), Hex(FromPrinted(c.cipher)));
    // Decoding the same block in place must give back the plaintext, so both directions are
    // checked with one key setup.
    k.Decode(reinterpret_cast<uint8_t*>(block.data()));
    EXPECT_EQ(Hex(block), Hex(plain));
  }
}

TEST(ThreeWayTest, EveryKeyLengthMatchesCryptopp) {
  // Short keys are zero-padded and long ones cut before Crypto++ sees them.
  std::mt19937 rng(15);
  for (size_t len = 0; len <= ThreeWayKey::kKeySize + 1; ++len) {
    for (int i = 0; i < 20; ++i) {
      const std::string key = RandomBytes(rng, len), plain = RandomBytes(rng, 12);
      // Lengths run from 0 to one past kKeySize: 5 bytes become those 5 plus 7 zeros, and a
      // 13-byte key loses its last byte, so Crypto++ always gets exactly 12.
      std::string padded = key.substr(0, 12);
      padded.resize(12, '\0');
      std::string expected(12, '\0');
      CryptoPP::ThreeWay::Encryption(Bytes(padded), 12)
          .ProcessBlock(Bytes(plain), reinterpret_cast<CryptoPP::byte*>(expected.data()));
      ThreeWayKey k;
      k.Init({Bytes(key), key.size()});
      std::string block = plain;
      k.Encode(reinterpret_cast<uint8_t*>(block.data()));
      // ASSERT stops at the first mismatch, and the streamed len names the key length that failed.
      ASSERT_EQ(Hex(block), Hex(expected)) << len;
      k.Decode(reinterpret_cast<uint8_t*>(block.data()));
      ASSERT_EQ(Hex(block), Hex(plain)) << len;
    }
  }
}

}  // namespace
}  // namespace crypto
