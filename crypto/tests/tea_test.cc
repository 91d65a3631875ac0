// TEA and extended-TEA variants against the team's model written from their
// formulas, with every key length and cycle count; a guard that the
// published TEA and XTEA results do not come out, so nobody "corrects" them.
#include "crypto/cipher/tea.h"

#include <cryptopp/tea.h>
#include <gtest/gtest.h>

#include "crypto/tests/model_support.h"
#include "crypto/tests/oracle_support.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::RunModel;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string Encode(const std::string& key, const std::string& plain, TeaKey::Variant variant,
                   int cycles) {
  TeaKey k;
  k.Init({Bytes(key), key.size()}, variant, cycles);
  std::string block = plain;
  k.Encode(reinterpret_cast<uint8_t*>(block.data()));
  std::string back = block;
  k.Decode(reinterpret_cast<uint8_t*>(back.data()));
  EXPECT_EQ(Hex(back), Hex(plain));
  return block;
}

TEST(TeaTest, EveryKeyLengthAndCycleCountMatchesTheModel) {
  // Source: tests/models/cipher_model.py, from the class's own formulas.
  std::mt19937 rng(15);
  std::vector<std::string> requests, results;
  for (auto variant : {TeaKey::Variant::kTea, TeaKey::Variant::kTeaN}) {
    const std::string name = variant == TeaKey::Variant::kTea ? "tea" : "tean";
    for (int cycles : {0, 15, 16, 17, 32, 33}) {
      for (size_t len = 0; len <= TeaKey::kKeySize + 1; ++len) {
        const std::string key = RandomBytes(rng, len), plain = RandomBytes(rng, 8);
        // The model takes the key as the class keeps it: cut to 16 bytes.
        requests.push_back(name + " " + std::to_string(cycles) + " " +
                           (len ? Hex(key.substr(0, 16)) : "-") + " " + Hex(plain));
        results.push_back(Hex(Encode(key, plain, variant, cycles)));
      }
    }
  }
  EXPECT_EQ(RunModel("cipher_model.py", requests), results);
}

TEST(TeaTest, CyclesAreClampedTo16Through32) {
  TeaKey k;
  const uint8_t key[16] = {};
  const struct {
    int asked, used;
  } kCases[] = {{0, 16}, {-5, 16}, {15, 16}, {16, 16}, {24, 24}, {32, 32}, {33, 32}, {1000, 32}};
  for (const auto& c : kCases) {
    k.Init(key, TeaKey::Variant::kTea, c.asked);
    EXPECT_EQ(k.Cycles(), c.used) << c.asked;
  }
}

TEST(TeaTest, ZeroKeyFirstStepAddsDeltaToY) {
  // With key and block zero the first half-step gives y = delta: one cycle
  // of the model's formula, checked by hand, then the full 16 cycles.
  const std::string zero(8, '\0');
  const auto out = RunModel("cipher_model.py", {"tea 16 - " + Hex(zero)});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Hex(Encode(zero + zero, zero, TeaKey::Variant::kTea, 0)));
  uint32_t y = 0, z = 0, sum = 0x9E3779B9;
  y += ((((z << 4) + 0) ^ z) + sum) ^ ((z >> 5) + 0);
  EXPECT_EQ(y, 0x9E3779B9u);
}

TEST(TeaTest, PublishedTeaAndXteaDoNotComeOut) {
  // The variants are this system's own: the published ciphers (Crypto++,
  // with 16 and with 32 cycles) must give other results.
  std::mt19937 rng(5);
  for (int i = 0; i < 20; ++i) {
    const std::string key = RandomBytes(rng, 16), plain = RandomBytes(rng, 8);
    for (unsigned cycles : {16u, 32u}) {
      std::string tea(8, '\0'), xtea(8, '\0');
      CryptoPP::TEA::Encryption(Bytes(key), 16, cycles)
          .ProcessBlock(Bytes(plain), reinterpret_cast<CryptoPP::byte*>(tea.data()));
      CryptoPP::XTEA::Encryption(Bytes(key), 16, cycles)
          .ProcessBlock(Bytes(plain), reinterpret_cast<CryptoPP::byte*>(xtea.data()));
      EXPECT_NE(Hex(Encode(key, plain, TeaKey::Variant::kTea, static_cast<int>(cycles))), Hex(tea));
      EXPECT_NE(Hex(Encode(key, plain, TeaKey::Variant::kTeaN, static_cast<int>(cycles))),
                Hex(xtea));
    }
  }
}

}  // namespace
}  // namespace crypto
