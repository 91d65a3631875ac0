// Square: the block cipher against Crypto++ over random keys and blocks, and
// the Square hash against the team's model, whose S-box, diffusion and key
// evolution are derived from the cipher's definition over GF(2^8), so
// agreement also proves the compiled S-box tables.
#include "crypto/cipher/square.h"

#include <cryptopp/square.h>
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/hash/square_hash.h"
#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::DigestInPieces;
using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

TEST(SquareCipherTest, MatchesCryptoppBothWays) {
  std::mt19937 rng(15);
  for (int n = 0; n < 300; ++n) {
    const std::string key = RandomBytes(rng, 16), plain = RandomBytes(rng, 16);
    const auto* k = reinterpret_cast<const uint8_t*>(key.data());
    std::string expected(16, '\0');
    CryptoPP::Square::Encryption(k, 16).ProcessBlock(
        reinterpret_cast<const CryptoPP::byte*>(plain.data()),
        reinterpret_cast<CryptoPP::byte*>(expected.data()));
    SquareKey schedule;
    schedule.Init(k);
    std::string block = plain;
    schedule.Encode(reinterpret_cast<uint8_t*>(block.data()));
    ASSERT_EQ(Hex(block), Hex(expected));
    schedule.Decode(reinterpret_cast<uint8_t*>(block.data()));
    ASSERT_EQ(Hex(block), Hex(plain));
  }
}

TEST(SquareHashTest, MatchesTheModelOverRandomLengthsAndSplits) {
  // Source: tests/models/square_model.py. Lengths 7, 8 and 9 decide whether
  // the bit count needs a block of its own.
  std::mt19937 rng(15);
  std::vector<size_t> lengths = {0, 1, 7, 8, 9, 15, 16, 17, 32};
  for (int i = 0; i < 12; ++i) lengths.push_back(rng() % 301);
  std::vector<std::string> requests, digests;
  auto hash = THash_Square::Class().Create();
  for (size_t n : lengths) {
    const std::string data = RandomBytes(rng, n);
    requests.push_back("square - " + Hex(data));
    const std::string whole = DigestInPieces(*hash, data, nullptr);
    ASSERT_EQ(Hex(DigestInPieces(*hash, data, &rng)), Hex(whole)) << n;
    digests.push_back(Hex(whole));
  }
  EXPECT_EQ(RunModel("hash_oracle.py", requests), digests);
}

TEST(SquareHashTest, SplitIntoOddPiecesGivesTheSameDigest) {
  // A block completed from the buffer and a block read from the caller's
  // memory feed forward alike.
  const std::string data(40, 'q');
  auto hash = THash_Square::Class().Create();
  const std::string whole = DigestInPieces(*hash, data, nullptr);
  hash->Init();
  hash->Calc(data.data(), 3);
  hash->Calc(data.data() + 3, 37);
  hash->Done();
  EXPECT_EQ(std::memcmp(hash->DigestBytes(), whole.data(), 16), 0);
}

}  // namespace
}  // namespace crypto
