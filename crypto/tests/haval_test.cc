// HAVAL: all five digest lengths with 3, 4 and 5 passes against mhash, which
// takes the pass count as a parameter, and the team's model, whose constants
// are computed from pi (agreement proves the compiled table).
#include "crypto/hash/haval.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

extern "C" {
// mhash's HAVAL entry points; the context is opaque here.
int havalInit(void* context, int passes, int bits);
int havalUpdate(void* context, const uint8_t* data, uint32_t size);
int havalFinal(void* context, uint8_t* digest);
}

namespace crypto {
namespace {

using testing::DigestInPieces;
using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

// mhash's context is opaque, so it lives in a zeroed, 16-byte aligned 2048-byte buffer. The bit
// length is 8 * bytes, e.g. 24 bytes gives 192.
std::string MhashHaval(const std::string& data, int passes, int bytes) {
  alignas(16) uint8_t context[2048] = {};
  havalInit(context, passes, 8 * bytes);
  havalUpdate(context, reinterpret_cast<const uint8_t*>(data.data()),
              static_cast<uint32_t>(data.size()));
  // Sized for the longest digest, 32 bytes; only the first bytes of it are returned.
  uint8_t out[32] = {};
  havalFinal(context, out);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(bytes));
}

struct HavalClass {
  const THashClass& cls;
  int bytes;
  int default_passes;
};

// The default pass counts the test expects when SetPasses gets a value outside 3..5.
const HavalClass kClasses[] = {
    {THash_Haval128::Class(), 16, 3}, {THash_Haval160::Class(), 20, 3},
    {THash_Haval192::Class(), 24, 4}, {THash_Haval224::Class(), 28, 4},
    {THash_Haval256::Class(), 32, 5},
};

TEST(HavalTest, PublishedDigestsOfTheEmptyMessage) {
  // Source: the HAVAL designers' test values.
  EXPECT_EQ(Hex(DigestInPieces(*THash_Haval128::Class().Create(), "", nullptr)),
            "c68f39913f901f3ddf44c707357a7d70");
  EXPECT_EQ(Hex(DigestInPieces(*THash_Haval256::Class().Create(), "", nullptr)),
            "be417bb4dd5cfb76c7126f4f8eeb1553a449039307b1a3cd451dbfdc0fbbe330");
}

TEST(HavalTest, EveryLengthAndPassCountMatchesMhashOverRandomSplits) {
  std::mt19937 rng(15);
  for (const auto& c : kClasses) {
    for (int passes : {0, 3, 4, 5, 6}) {
      // 0 and 6 lie outside 3..5, so the class's default applies, e.g. Haval192 with 6 runs 4
      // passes.
      const int effective = passes < 3 || passes > 5 ? c.default_passes : passes;
      auto hash = c.cls.Create();
      // Every length is reached through THash_Haval256 for SetPasses and Passes.
      auto& haval = static_cast<THash_Haval256&>(*hash);
      haval.SetPasses(passes);
      // The lengths straddle the 64- and 128-byte boundaries and the 117..119 range where HAVAL's
      // padding trailer stops fitting in the last block.
      for (size_t n : {0, 1, 63, 64, 117, 118, 119, 127, 128, 129, 255, 256, 300}) {
        const std::string data = RandomBytes(rng, n);
        const std::string expected = Hex(MhashHaval(data, effective, c.bytes));
        ASSERT_EQ(Hex(DigestInPieces(*hash, data, nullptr)), expected) << c.bytes << " " << n;
        // The same instance is reused, since DigestInPieces calls Init each time; the second
        // digest cuts the input at random points.
        ASSERT_EQ(Hex(DigestInPieces(*hash, data, &rng)), expected) << c.bytes << " " << n;
        ASSERT_EQ(haval.Passes(), effective);
      }
    }
  }
}

TEST(HavalTest, RandomLengthsMatchTheModel) {
  // Source: tests/models/haval_model.py (constants computed from pi).
  std::mt19937 rng(7);
  std::vector<std::string> requests, digests;
  for (const auto& c : kClasses) {
    for (int i = 0; i < 6; ++i) {
      const std::string data = RandomBytes(rng, rng() % 301);
      // Each request reads "haval <bytes>:<passes> <hex data>"; the model answers one hex digest
      // per line, in request order.
      requests.push_back("haval " + std::to_string(c.bytes) + ":" +
                         std::to_string(c.default_passes) + " " + Hex(data));
      digests.push_back(Hex(DigestInPieces(*c.cls.Create(), data, &rng)));
    }
  }
  EXPECT_EQ(RunModel("hash_oracle.py", requests), digests);
}

}  // namespace
}  // namespace crypto
