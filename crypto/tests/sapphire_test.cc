// The Sapphire hashes of every length against the team's model written from
// the algorithm's description (the finish is this system's own).
#include "crypto/hash/sapphire.h"

#include <gtest/gtest.h>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::DigestInPieces;
using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

const THashClass* const kClasses[] = {&THash_Sapphire128::Class(), &THash_Sapphire160::Class(),
                                      &THash_Sapphire192::Class(), &THash_Sapphire224::Class(),
                                      &THash_Sapphire256::Class(), &THash_Sapphire288::Class(),
                                      &THash_Sapphire320::Class()};

TEST(SapphireTest, EveryLengthMatchesTheModel) {
  // Source: tests/models/sapphire_model.py: the empty text, "abc", 1000
  // bytes and random lengths, each hashed whole and in random pieces.
  std::mt19937 rng(15);
  std::vector<std::string> inputs = {"", "abc", RandomBytes(rng, 1000)};
  for (int i = 0; i < 4; ++i) inputs.push_back(RandomBytes(rng, rng() % 301));
  std::vector<std::string> requests, digests;
  for (const THashClass* cls : kClasses) {
    auto hash = cls->Create();
    for (const auto& data : inputs) {
      requests.push_back("sapphire " + std::to_string(cls->DigestByteCount()) + " " + Hex(data));
      const std::string whole = DigestInPieces(*hash, data, nullptr);
      ASSERT_EQ(Hex(DigestInPieces(*hash, data, &rng)), Hex(whole));
      digests.push_back(Hex(whole));
    }
  }
  EXPECT_EQ(RunModel("hash_oracle.py", requests), digests);
}

TEST(SapphireTest, ShorterDigestsAreNotPrefixesOfLongerOnes) {
  // The digest length enters the finish, so each class digests differently.
  const std::string a = DigestInPieces(*THash_Sapphire128::Class().Create(), "abc", nullptr);
  const std::string b = DigestInPieces(*THash_Sapphire320::Class().Create(), "abc", nullptr);
  EXPECT_NE(a, b.substr(0, a.size()));
}

}  // namespace
}  // namespace crypto
