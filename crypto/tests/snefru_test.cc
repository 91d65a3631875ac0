// Snefru: the E function (and so Merkle's S-box table) rebuilt into the
// standard Snefru-256 and checked against mhash and the published digest of
// the empty message; the class's own chaining against the team's model.
#include "crypto/hash/snefru.h"

#include <gtest/gtest.h>
#include <mhash.h>

#include <cstdlib>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"
#include "crypto/util.h"

namespace crypto {
namespace {

using testing::DigestInPieces;
using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

std::string MhashSnefru256(const std::string& data) {
  MHASH td = mhash_init(MHASH_SNEFRU256);
  mhash(td, data.data(), static_cast<mutils_word32>(data.size()));
  auto* out = static_cast<unsigned char*>(mhash_end(td));
  std::string digest(reinterpret_cast<const char*>(out), 32);
  std::free(out);
  return digest;
}

// The published Snefru-256 over SnefruEncrypt: big-endian words, zero-padded
// last block, a separate block carrying the 64-bit bit count, feed-forward
// from the chaining input.
std::string StandardSnefru256(const std::string& data) {
  uint32_t chain[8] = {};
  auto compress = [&](const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 8; ++i) words[i] = chain[i];
    for (int i = 0; i < 8; ++i) words[8 + i] = LoadBE32(block + 4 * i);
    SnefruEncrypt(words);
    for (int i = 0; i < 8; ++i) chain[i] ^= words[15 - i];
  };
  std::string padded = data + std::string((32 - data.size() % 32) % 32, '\0');
  std::string length(32, '\0');
  StoreBE32(length.data() + 28, static_cast<uint32_t>(data.size() * 8));
  padded += length;
  for (size_t off = 0; off < padded.size(); off += 32)
    compress(reinterpret_cast<const uint8_t*>(padded.data() + off));
  std::string out(32, '\0');
  for (int i = 0; i < 8; ++i) StoreBE32(out.data() + 4 * i, chain[i]);
  return out;
}

TEST(SnefruTest, StandardHashFromTheEncryptFunctionMatchesMhash) {
  // Source: Merkle's published Snefru-256 value of the empty message.
  EXPECT_EQ(Hex(StandardSnefru256("")),
            "8617f366566a011837f4fb4ba5bedea2b892f3ed8b894023d16ae344b2be5881");
  std::mt19937 rng(15);
  for (size_t n = 0; n <= 300; n += 7) {
    const std::string data = RandomBytes(rng, n);
    ASSERT_EQ(Hex(StandardSnefru256(data)), Hex(MhashSnefru256(data))) << n;
  }
}

TEST(SnefruTest, ModelCheckedAgainstTheStandardFirst) {
  // The model's table is parsed from the compiled source: its standard form
  // must reproduce mhash before its variant is trusted below.
  std::mt19937 rng(3);
  std::vector<std::string> requests, expected;
  for (size_t n : {0, 3, 31, 32, 33, 100}) {
    const std::string data = RandomBytes(rng, n);
    requests.push_back("snefru-standard - " + Hex(data));
    expected.push_back(Hex(MhashSnefru256(data)));
  }
  EXPECT_EQ(RunModel("hash_oracle.py", requests), expected);
}

TEST(SnefruTest, ClassMatchesTheModelOverRandomLengthsAndSplits) {
  // Source: tests/models/snefru_model.py, variant form. Lengths around the
  // 24-byte trailer limit decide whether the bit count needs its own block.
  std::mt19937 rng(15);
  std::vector<size_t> lengths = {0, 1, 23, 24, 25, 31, 32, 55, 56, 57, 64};
  for (int i = 0; i < 20; ++i) lengths.push_back(rng() % 301);
  std::vector<std::string> requests, digests;
  auto hash = THash_Snefru::Class().Create();
  for (size_t n : lengths) {
    const std::string data = RandomBytes(rng, n);
    requests.push_back("snefru - " + Hex(data));
    const std::string whole = DigestInPieces(*hash, data, nullptr);
    ASSERT_EQ(Hex(DigestInPieces(*hash, data, &rng)), Hex(whole)) << n;
    digests.push_back(Hex(whole));
  }
  EXPECT_EQ(RunModel("hash_oracle.py", requests), digests);
}

}  // namespace
}  // namespace crypto
