// SCOP against the team's model written from its description: key set-up
// for every key length (the empty key included), block sequences whose
// state carries over, and the properties callers rely on: the same block
// twice differs, Restore repeats the first output, and deciphering the same
// sequence restores the data.
#include "crypto/cipher/scop.h"

#include <gtest/gtest.h>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
uint8_t* Mutable(std::string& s) { return reinterpret_cast<uint8_t*>(s.data()); }

TEST(ScopTest, EveryKeyLengthMatchesTheModelOverBlockSequences) {
  // Source: tests/models/cipher_model.py. Three blocks in sequence each.
  std::mt19937 rng(15);
  std::vector<std::string> requests, results;
  for (size_t len = 0; len <= ScopKey::kKeySize + 1; ++len) {
    const std::string key = RandomBytes(rng, len);
    std::string request = "scop - " + (len ? Hex(key.substr(0, 48)) : std::string("-"));
    std::string result;
    ScopKey k;
    k.Init({Bytes(key), key.size()});
    for (int b = 0; b < 3; ++b) {
      std::string block = RandomBytes(rng, ScopKey::kBlockSize);
      request += " " + Hex(block);
      k.Encode(Mutable(block));
      result += (b ? " " : "") + Hex(block);
    }
    requests.push_back(request);
    results.push_back(result);
  }
  EXPECT_EQ(RunModel("cipher_model.py", requests), results);
}

TEST(ScopTest, StateCarriesOverUntilRestored) {
  const std::string key = "a SCOP key", plain(ScopKey::kBlockSize, 'p');
  ScopKey k;
  k.Init({Bytes(key), key.size()});
  k.Save();
  std::string first = plain, second = plain;
  k.Encode(Mutable(first));
  k.Encode(Mutable(second));
  EXPECT_NE(first, second);
  k.Restore();
  std::string again = plain;
  k.Encode(Mutable(again));
  EXPECT_EQ(again, first);
}

TEST(ScopTest, DecipheringTheSameSequenceRestores) {
  std::mt19937 rng(2);
  const std::string key = RandomBytes(rng, 20);
  std::vector<std::string> plain, coded;
  ScopKey k;
  k.Init({Bytes(key), key.size()});
  k.Save();
  for (int b = 0; b < 5; ++b) {
    plain.push_back(RandomBytes(rng, ScopKey::kBlockSize));
    coded.push_back(plain.back());
    k.Encode(Mutable(coded.back()));
  }
  k.Restore();
  for (int b = 0; b < 5; ++b) {
    k.Decode(Mutable(coded[b]));
    EXPECT_EQ(Hex(coded[b]), Hex(plain[b])) << b;
  }
}

TEST(ScopTest, EmptyKeyIsKeyedWithoutReadingPastTheKeyBuffer) {
  // An empty key skips the neighbour-sum extension (it would read K[48]);
  // the zero bytes become 1, 2, 3, ... as for any key.
  ScopKey empty, zero;
  empty.Init({});
  const uint8_t one_zero[1] = {0};
  zero.Init(one_zero);
  std::string a(ScopKey::kBlockSize, 'x'), b = a;
  empty.Encode(Mutable(a));
  zero.Encode(Mutable(b));
  EXPECT_EQ(a, b);  // one zero byte extends to all zeros as well
}

}  // namespace
}  // namespace crypto
