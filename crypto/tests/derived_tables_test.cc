// Every derived constant table compiled into the hashes and ciphers against
// the generator script that derives it: Tiger's S-boxes from the Tiger
// compression over its seed text, HAVAL's constants from the digits of pi,
// Square's S-box from inversion in GF(2^8) and its affine map.
#include <gtest/gtest.h>

#include "crypto/cipher/square.h"
#include "crypto/hash/haval.h"
#include "crypto/hash/tiger.h"
#include "crypto/tests/model_support.h"

namespace crypto {
namespace {

using testing::RunModel;

// Upper-case hexadecimal of the low digits * 4 bits of value.
std::string HexDigits(uint64_t value, int digits) {
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    text[static_cast<size_t>(i)] = "0123456789ABCDEF"[value & 15];
  return text;
}

template <class Span>
std::vector<std::string> Printed(const Span& words, int digits) {
  std::vector<std::string> lines;
  for (auto w : words) lines.push_back(HexDigits(w, digits));
  return lines;
}

TEST(DerivedTables, TigerSboxesComeFromTheGenerator) {
  EXPECT_EQ(RunModel("tiger_model.py", {}), Printed(TigerSboxes(), 16));
}

TEST(DerivedTables, HavalConstantsAreThePiDigits) {
  auto expected = Printed(HavalInitialState(), 8);
  const auto constants = Printed(HavalRoundConstants(), 8);
  expected.insert(expected.end(), constants.begin(), constants.end());
  EXPECT_EQ(RunModel("haval_model.py", {}), expected);
}

TEST(DerivedTables, SquareSboxIsTheAffineInverse) {
  std::vector<std::string> expected;
  for (auto box : {SquareSbox(), SquareSboxInverse()}) {
    for (size_t i = 0; i < 256; i += 16) {
      std::string line;
      for (size_t j = i; j < i + 16; ++j) line += (j > i ? " " : "") + HexDigits(box[j], 2);
      expected.push_back(line);
    }
  }
  EXPECT_EQ(RunModel("square_model.py", {}), expected);
}

}  // namespace
}  // namespace crypto
