// Tiger against libgcrypt's original-padding Tiger, Crypto++ and the team's
// model (whose S-boxes come from the published generator, so agreement also
// proves the compiled table).
#include "crypto/hash/tiger.h"

#include <botan/hash.h>
#include <cryptopp/tiger.h>
#include <gcrypt.h>
#include <gtest/gtest.h>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::DigestInPieces;
using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

std::string GcryptTiger1(const std::string& data) {
  // The lambda runs once per process on first use: libgcrypt wants gcry_check_version before
  // hashing, then initialisation declared finished; the void cast only silences the unused
  // variable.
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
  // 24 bytes is Tiger's 192-bit digest; GCRY_MD_TIGER1 selects the variant with the original
  // padding.
  std::string out(24, '\0');
  gcry_md_hash_buffer(GCRY_MD_TIGER1, out.data(), data.data(), data.size());
  return out;
}

std::string CryptoppTiger(const std::string& data) {
  std::string out(24, '\0');
  CryptoPP::Tiger().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(out.data()),
                                    reinterpret_cast<const CryptoPP::byte*>(data.data()),
                                    data.size());
  return out;
}

TEST(TigerTest, PublishedDigests) {
  // Source: the Tiger authors' test values for the original padding.
  const struct {
    std::string input;
    const char* hex;
  } kCases[] = {
      {"", "3293ac630c13f0245f92bbb1766e16167a4e58492dde73f3"},
      {"abc", "2aab1484e8c158f2bfb8c5ff41b57a525129131c957b5f93"},
  };
  auto hash = THash_Tiger::Class().Create();
  for (const auto& c : kCases) EXPECT_EQ(Hex(DigestInPieces(*hash, c.input, nullptr)), c.hex);
}

TEST(TigerTest, MatchesLibgcryptAndCryptoppOverRandomSplits) {
  std::mt19937 rng(15);
  auto hash = THash_Tiger::Class().Create();
  // Lengths 0 to 300 cross four 64-byte block boundaries (300 is four blocks plus 44 bytes); each
  // length is hashed with a null generator and with rng, and Crypto++ is held to libgcrypt too, so
  // the two references must agree.
  for (size_t n = 0; n <= 300; ++n) {
    const std::string data = RandomBytes(rng, n);
    const std::string expected = GcryptTiger1(data);
    ASSERT_EQ(Hex(DigestInPieces(*hash, data, nullptr)), Hex(expected)) << n;
    ASSERT_EQ(Hex(DigestInPieces(*hash, data, &rng)), Hex(expected)) << n;
    ASSERT_EQ(Hex(CryptoppTiger(data)), Hex(expected)) << n;
  }
}

TEST(TigerTest, MorePassesMatchBotan) {
  std::mt19937 rng(9);
  for (int passes : {3, 4, 5, 8, 17, 32}) {
    // Botan's name carries the 24-byte digest length and the pass count; final() also resets
    // Botan's state, so one object serves every length.
    auto botan = Botan::HashFunction::create_or_throw("Tiger(24," + std::to_string(passes) + ")");
    auto hash = THash_Tiger::Class().Create();
    static_cast<THash_Tiger&>(*hash).SetPasses(passes);
    // 55 bytes still fit with the padding byte and the 8-byte length in one 64-byte block, while
    // 56 needs a second; 63, 64 and 65 sit on the block edge.
    for (size_t n : {0, 1, 55, 56, 63, 64, 65, 200, 300}) {
      const std::string data = RandomBytes(rng, n);
      botan->update(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      const auto expected = botan->final();
      ASSERT_EQ(Hex(DigestInPieces(*hash, data, &rng)),
                Hex(std::string(expected.begin(), expected.end())))
          << passes << " " << n;
    }
  }
}

TEST(TigerTest, PassesFollowTheModelAndAreClamped) {
  // Source: tests/models/tiger_model.py, S-boxes from the generator.
  std::mt19937 rng(4);
  const int kPasses[] = {0, 2, 3, 4, 8, 32, 33, -1};
  std::vector<std::string> requests, digests;
  for (int passes : kPasses) {
    // Out-of-range counts fall back to 3, not to the nearest end: 0, 2 and -1 give 3, and 33 also
    // gives 3 while 32 stays 32.
    const int effective = passes < 3 || passes > 32 ? 3 : passes;
    for (size_t n : {0, 55, 56, 64, 200}) {
      const std::string data = RandomBytes(rng, n);
      requests.push_back("tiger " + std::to_string(effective) + " " + Hex(data));
      auto hash = THash_Tiger::Class().Create();
      static_cast<THash_Tiger&>(*hash).SetPasses(passes);
      digests.push_back(Hex(DigestInPieces(*hash, data, &rng)));
      EXPECT_EQ(static_cast<THash_Tiger&>(*hash).Passes(), effective);
    }
  }
  // All requests go to the model in one run, so its answers must come back in the order the
  // digests were pushed.
  EXPECT_EQ(RunModel("hash_oracle.py", requests), digests);
}

}  // namespace
}  // namespace crypto
