// The SAFER family: K-64, K-128, SK-64 and SK-128 against Crypto++ with the
// same rounds and Massey's published vectors; the team's model checked
// against Crypto++ first, then trusted for the 40-bit expansions and the
// variant chosen by key length, which no oracle takes.
#include "crypto/cipher/safer.h"

#include <cryptopp/safer.h>
#include <gtest/gtest.h>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;
using testing::Unhex;

// The pointer points into the string's own storage and stays valid only while that string lives
// unchanged.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Keys a SaferKey and encrypts a copy of plain. It then decrypts a second copy and expects the
// plaintext back, so every call also checks the round trip. The optional out is keyed with the
// same arguments so a caller can inspect the schedule.
std::string Encode(const std::string& key, const std::string& plain, uint8_t variant, int rounds,
                   SaferKey* out = nullptr) {
  SaferKey k;
  k.Init({Bytes(key), key.size()}, variant, rounds);
  std::string block = plain;
  k.Encode(reinterpret_cast<uint8_t*>(block.data()));
  std::string back = block;
  k.Decode(reinterpret_cast<uint8_t*>(back.data()));
  EXPECT_EQ(Hex(back), Hex(plain));
  if (out != nullptr) out->Init({Bytes(key), key.size()}, variant, rounds);
  return block;
}

// Reference ciphertext from Crypto++: SAFER_SK when strengthened, SAFER_K otherwise, always with
// the given round count. The key length chooses the 64- or 128-bit schedule there.
std::string Cryptopp(const std::string& key, const std::string& plain, bool strengthened,
                     int rounds) {
  std::string out(8, '\0');
  auto* dest = reinterpret_cast<CryptoPP::byte*>(out.data());
  if (strengthened)
    CryptoPP::SAFER_SK::Encryption(Bytes(key), key.size(), static_cast<unsigned>(rounds))
        .ProcessBlock(Bytes(plain), dest);
  else
    CryptoPP::SAFER_K::Encryption(Bytes(key), key.size(), static_cast<unsigned>(rounds))
        .ProcessBlock(Bytes(plain), dest);
  return out;
}

TEST(SaferTest, MasseysK64Vectors) {
  // Source: Massey's published SAFER K-64 examples (6 rounds); the
  // strengthened schedules are covered by Crypto++ below.
  const struct {
    uint8_t variant;
    const char *key, *plain, *cipher;
  } kCases[] = {
      {SaferKey::kK64, "0807060504030201", "0102030405060708", "c8f29cdd87783ed9"},
      {SaferKey::kK64, "0000000000000000", "0102030405060708", "7d28038633b92eb4"},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(Hex(Encode(Unhex(c.key), Unhex(c.plain), c.variant, 0)), c.cipher) << c.key;
}

TEST(SaferTest, SixtyFourAndHundredTwentyEightBitsMatchCryptoppForEveryRoundCount) {
  std::mt19937 rng(15);
  // Every round count from kMinRounds to kMaxRounds, each with ten random keys and blocks, checked
  // for all four fixed variants.
  for (int rounds = SaferKey::kMinRounds; rounds <= SaferKey::kMaxRounds; ++rounds) {
    for (int i = 0; i < 10; ++i) {
      const std::string k8 = RandomBytes(rng, 8), k16 = RandomBytes(rng, 16),
                        p = RandomBytes(rng, 8);
      // ASSERT stops at the first mismatch so one wrong schedule does not flood the log.
      ASSERT_EQ(Hex(Encode(k8, p, SaferKey::kK64, rounds)), Hex(Cryptopp(k8, p, false, rounds)));
      ASSERT_EQ(Hex(Encode(k8, p, SaferKey::kSK64, rounds)), Hex(Cryptopp(k8, p, true, rounds)));
      ASSERT_EQ(Hex(Encode(k16, p, SaferKey::kK128, rounds)), Hex(Cryptopp(k16, p, false, rounds)));
      ASSERT_EQ(Hex(Encode(k16, p, SaferKey::kSK128, rounds)), Hex(Cryptopp(k16, p, true, rounds)));
    }
  }
}

TEST(SaferTest, ModelAgreesWithCryptoppBeforeItIsTrusted) {
  std::mt19937 rng(3);
  std::vector<std::string> requests, expected;
  // Ids 3 and 7 take 16-byte keys, and ids 5 and up use Crypto++'s strengthened class. For
  // example, variant 7 with rounds 0 sends a 16-byte key and compares with SAFER_SK at 10 rounds.
  for (int variant : {2, 3, 6, 7}) {
    for (int rounds : {0, 4, 13}) {
      const bool wide = variant == 3 || variant == 7;
      const std::string key = RandomBytes(rng, wide ? 16 : 8), p = RandomBytes(rng, 8);
      const int used = rounds ? rounds : wide ? 10 : 6;
      // One request per line: "safer variant:rounds keyhex plainhex". The answers come back in the
      // same order.
      requests.push_back("safer " + std::to_string(variant) + ":" + std::to_string(rounds) + " " +
                         Hex(key) + " " + Hex(p));
      expected.push_back(Hex(Cryptopp(key, p, variant >= 5, used)));
    }
  }
  EXPECT_EQ(RunModel("cipher_model.py", requests), expected);
}

TEST(SaferTest, EveryVariantAndKeyLengthMatchesTheModel) {
  // Source: tests/models/cipher_model.py. Covers the 40-bit expansions, the
  // base class's choice by key length, keys of 0 to 17 bytes and rounds
  // outside 4..13.
  std::mt19937 rng(15);
  std::vector<std::string> requests, results;
  for (int variant = 1; variant <= 7; ++variant) {
    for (int rounds : {0, 3, 4, 13, 14}) {
      // Key lengths run from empty to one past kKeySize. Only the first 16 bytes are hex-encoded
      // for the model, and an empty key is sent as "-".
      for (size_t len = 0; len <= SaferKey::kKeySize + 1; ++len) {
        const std::string key = RandomBytes(rng, len), p = RandomBytes(rng, 8);
        requests.push_back("safer " + std::to_string(variant) + ":" + std::to_string(rounds) + " " +
                           (len ? Hex(key.substr(0, 16)) : "-") + " " + Hex(p));
        // The expected values come from the class itself, so the model must reproduce whatever
        // Encode produced, round trip included.
        results.push_back(Hex(Encode(key, p, static_cast<uint8_t>(variant), rounds)));
      }
    }
  }
  EXPECT_EQ(RunModel("cipher_model.py", requests), results);
}

TEST(SaferTest, VariantByKeyLengthAndRounds) {
  // With kByKeyLength, 0 to 5 key bytes choose SK40 at 5 rounds, 6 to 8 choose SK64 at 6, and 9 or
  // more choose SK128 at 10. A count of 13 is kept, 14 falls back to the default, and 4 is kept on
  // SK40.
  const struct {
    size_t key_size;
    int rounds;
    uint8_t variant;
    int used_rounds;
  } kCases[] = {
      {0, 0, SaferKey::kSK40, 5},    {5, 0, SaferKey::kSK40, 5},     {6, 0, SaferKey::kSK64, 6},
      {8, 0, SaferKey::kSK64, 6},    {9, 0, SaferKey::kSK128, 10},   {16, 0, SaferKey::kSK128, 10},
      {17, 0, SaferKey::kSK128, 10}, {16, 13, SaferKey::kSK128, 13}, {16, 14, SaferKey::kSK128, 10},
      {5, 4, SaferKey::kSK40, 4},
  };
  for (const auto& c : kCases) {
    // Only the key's length matters here, so every byte is 'k'.
    const std::string key(c.key_size, 'k');
    SaferKey k;
    k.Init({Bytes(key), key.size()}, SaferKey::kByKeyLength, c.rounds);
    EXPECT_EQ(k.Variant(), c.variant) << c.key_size;
    EXPECT_EQ(k.Rounds(), c.used_rounds) << c.key_size;
  }
}

}  // namespace
}  // namespace crypto
