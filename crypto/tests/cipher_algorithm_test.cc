// Each block cipher against reference libraries and published vectors, one
// block at a time (ECB over whole blocks).
#include <gtest/gtest.h>

#include "crypto/cipher/blowfish.h"
#include "crypto/cipher/gost.h"
#include "crypto/cipher/idea.h"
#include "crypto/cipher/twofish.h"
#include "crypto/tests/cipher_oracle_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::GcryptECB;
using testing::Hex;
using testing::RandomBytes;
using testing::RefCipher;
using testing::Unhex;

// A view over the string's bytes without copying; the string must outlive it.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Our ECB over whole blocks.
std::string Ecb(const TCipherClass& cls, const std::string& key, const std::string& data, bool encrypt = true) {
  // A new cipher on every call, so no state left by enciphering reaches the deciphering.
  RefPtr<TCipher> cipher = cls.Create();
  cipher->SetMode(TChainingMode::modeECB);
  cipher->Init(Bytes(key));
  return encrypt ? cipher->EncipherString(data) : cipher->DecipherString(data);
}

TEST(CipherAlgorithm, BlowfishAgainstOpenSSLAndLibgcrypt) {
  // A fixed seed gives the same random keys and data on every run.
  std::mt19937 rng(1);
  // Lengths 1 to 72 reach past 56, where the class cuts the key.
  for (size_t len = 1; len <= 72; ++len) {
    const std::string key = RandomBytes(rng, len);
    const std::string data = RandomBytes(rng, 32);
    // The references get only the first 56 bytes, so a match shows that bytes past 56 are ignored.
    const std::string used = key.substr(0, 56);  // longer keys are cut
    const std::string ours = Ecb(TCipher_Blowfish::Class(), key, data);
    EXPECT_EQ(Hex(ours), Hex(testing::OpenSSLBlowfish("BF-ECB", used, "", data))) << len;
    EXPECT_EQ(Hex(ours), Hex(GcryptECB(RefCipher::kBlowfish, used, data))) << len;
    // Deciphering our output with the same key must give the data back.
    EXPECT_EQ(Ecb(TCipher_Blowfish::Class(), key, ours, false), data);
  }
}

TEST(CipherAlgorithm, GostAgainstLibgcryptAndBotan) {
  std::mt19937 rng(2);
  // Includes the empty key, which must act as 32 zero bytes.
  for (size_t len : {32u, 16u, 7u, 0u}) {
    for (int round = 0; round < 8; ++round) {
      const std::string key = RandomBytes(rng, len);
      const std::string data = RandomBytes(rng, 32);
      std::string padded = key;
      padded.resize(32, '\0');  // missing key words are zero
      const std::string ours = Ecb(TCipher_Gost::Class(), key, data);
      EXPECT_EQ(Hex(ours), Hex(GcryptECB(RefCipher::kGost, padded, data))) << len;
      EXPECT_EQ(Hex(ours), Hex(testing::BotanGost(padded, data))) << len;
      EXPECT_EQ(Ecb(TCipher_Gost::Class(), key, ours, false), data);
    }
  }
}

TEST(CipherAlgorithm, IDEAAgainstLibgcrypt) {
  std::mt19937 rng(3);
  // 32 random 16-byte keys, each over 64 bytes of data, eight blocks.
  for (int round = 0; round < 32; ++round) {
    const std::string key = RandomBytes(rng, 16);
    const std::string data = RandomBytes(rng, 64);
    const std::string ours = Ecb(TCipher_IDEA::Class(), key, data);
    EXPECT_EQ(Hex(ours), Hex(GcryptECB(RefCipher::kIDEA, key, data)));
    EXPECT_EQ(Ecb(TCipher_IDEA::Class(), key, ours, false), data);
  }
  // A short key is zero-padded.
  EXPECT_EQ(Ecb(TCipher_IDEA::Class(), "abc", std::string(8, 'x')),
            GcryptECB(RefCipher::kIDEA, std::string("abc") + std::string(13, '\0'), std::string(8, 'x')));
}

TEST(CipherAlgorithm, TwofishAgainstLibgcryptAndCryptoPP) {
  std::mt19937 rng(4);
  // 16, 24 and 32 are native sizes; 5, 20 and 30 are zero-padded to 16, 24 and 32 by the rule on
  // the next lines.
  for (size_t len : {16u, 20u, 24u, 32u, 5u, 30u}) {
    for (int round = 0; round < 8; ++round) {
      const std::string key = RandomBytes(rng, len);
      const std::string data = RandomBytes(rng, 16);
      std::string padded = key;
      padded.resize(len <= 16 ? 16 : len <= 24 ? 24 : 32, '\0');
      const std::string ours = Ecb(TCipher_Twofish::Class(), key, data);
      EXPECT_EQ(Hex(ours), Hex(testing::CryptoPPTwofish(padded, data))) << len;
      if (padded.size() != 24) {  // libgcrypt has no 192-bit Twofish
        EXPECT_EQ(Hex(ours), Hex(GcryptECB(RefCipher::kTwofish, padded, data))) << len;
      }
      EXPECT_EQ(Ecb(TCipher_Twofish::Class(), key, ours, false), data);
    }
  }
}

// Fixed key, plaintext and ciphertext triples in hexadecimal; unlike the comparisons above, they
// need no reference library.
TEST(CipherAlgorithm, PublishedVectors) {
  const struct {
    const TCipherClass& cls;
    const char* key;
    const char* plain;
    const char* cipher;
  } vectors[] = {
      {TCipher_Blowfish::Class(), "0000000000000000", "0000000000000000", "4ef997456198dd78"},
      {TCipher_Blowfish::Class(), "ffffffffffffffff", "ffffffffffffffff", "51866fd5b85ecb8a"},
      {TCipher_Blowfish::Class(), "fedcba9876543210", "0123456789abcdef", "0aceab0fc6a0a28d"},
      {TCipher_IDEA::Class(), "00010002000300040005000600070008", "0000000100020003", "11fbed2b01986de5"},
  };
  // A failure names the class and the hexadecimal key.
  for (const auto& v : vectors)
    EXPECT_EQ(Hex(Ecb(v.cls, Unhex(v.key), Unhex(v.plain))), v.cipher) << v.cls.ClassName() << " " << v.key;
}

}  // namespace
}  // namespace crypto
