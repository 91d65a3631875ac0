// The 3-Way, SAFER, SCOP, SHARK, Square, TEA and TEAN classes through the
// cipher base: every key length from empty to one past the maximum gives
// the block functions' result for the key as the class cuts or pads it, and
// every chaining mode 0 to 3 round-trips lengths 0 to 300 (tails included,
// and 3-Way's 12-byte block, which does not divide the 4096-byte pieces).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "crypto/cipher/safer.h"
#include "crypto/cipher/scop.h"
#include "crypto/cipher/shark.h"
#include "crypto/cipher/square.h"
#include "crypto/cipher/tea.h"
#include "crypto/cipher/threeway.h"
#include "crypto/tests/oracle_support.h"
#include "platform/rtl/streams.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;

using Span = std::span<const uint8_t>;

// A view over the string's bytes, no copy.
Span AsSpan(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// One block enciphered by the algorithm's block function with the key as
// given; SCOP first enciphers the default vector, as keying does.
template <class Key, class... Args>
std::string CoreBlock(const std::string& key, std::string block, Args... args) {
  // Extra arguments, such as the SAFER or TEA variant, go straight to the key's Init.
  Key k;
  k.Init(AsSpan(key), args...);
  // For SCOP the compared block is the key object's second encode, because its output depends on
  // what it coded before, as the Done test below shows.
  if constexpr (std::is_same_v<Key, ScopKey>) {
    std::string vector(ScopKey::kBlockSize, '\xFF');
    k.Encode(reinterpret_cast<uint8_t*>(vector.data()));
  }
  k.Encode(reinterpret_cast<uint8_t*>(block.data()));
  return block;
}

// Square's key is cut to 16 bytes and zero-padded here, since its Init takes a pointer with no
// length; a 5-byte key is followed by 11 zeros.
std::string SquareBlock(const std::string& key, std::string block) {
  std::string padded = key.substr(0, 16);
  padded.resize(16, '\0');
  SquareKey k;
  k.Init(reinterpret_cast<const uint8_t*>(padded.data()));
  k.Encode(reinterpret_cast<uint8_t*>(block.data()));
  return block;
}

// Pairs a cipher class with a reference that codes one block from a key already cut to the class's
// KeySize.
struct Family {
  const TCipherClass& cls;
  std::function<std::string(const std::string&, const std::string&)> block;
};

// Built once; the fixed-length SAFER variants cut the key to 5 or 8 bytes before keying.
const std::vector<Family>& Families() {
  static const std::vector<Family> families = {
      {TCipher_3Way::Class(), [](auto& k, auto& b) { return CoreBlock<ThreeWayKey>(k, b); }},
      {TCipher_SAFER::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k, b, SaferKey::kByKeyLength, 0); }},
      {TCipher_SAFER_K40::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k.substr(0, 5), b, SaferKey::kK40, 0); }},
      {TCipher_SAFER_SK40::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k.substr(0, 5), b, SaferKey::kSK40, 0); }},
      {TCipher_SAFER_K64::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k.substr(0, 8), b, SaferKey::kK64, 0); }},
      {TCipher_SAFER_SK64::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k.substr(0, 8), b, SaferKey::kSK64, 0); }},
      {TCipher_SAFER_K128::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k, b, SaferKey::kK128, 0); }},
      {TCipher_SAFER_SK128::Class(),
       [](auto& k, auto& b) { return CoreBlock<SaferKey>(k, b, SaferKey::kSK128, 0); }},
      {TCipher_SCOP::Class(), [](auto& k, auto& b) { return CoreBlock<ScopKey>(k, b); }},
      {TCipher_Shark::Class(), [](auto& k, auto& b) { return CoreBlock<SharkKey>(k, b); }},
      {TCipher_Square::Class(), SquareBlock},
      {TCipher_TEA::Class(),
       [](auto& k, auto& b) { return CoreBlock<TeaKey>(k, b, TeaKey::Variant::kTea, 0); }},
      {TCipher_TEAN::Class(),
       [](auto& k, auto& b) { return CoreBlock<TeaKey>(k, b, TeaKey::Variant::kTeaN, 0); }},
  };
  return families;
}

TEST(CipherFamilyTest, EveryKeyLengthCodesOneBlockEachWay) {
  std::mt19937 rng(15);
  for (const auto& f : Families()) {
    const size_t block_size = f.cls.BlockSize();
    // Lengths from 0 to one past KeySize, so padding of short keys and dropping of surplus bytes
    // are both checked.
    for (size_t len = 0; len <= f.cls.KeySize() + 1; ++len) {
      const std::string key = RandomBytes(rng, len), plain = RandomBytes(rng, block_size);
      RefPtr<TCipher> cipher = f.cls.Create();
      // ECB codes the single block with no chaining, so the result comes from the block function
      // alone.
      cipher->SetMode(TChainingMode::modeECB);
      cipher->Init(AsSpan(key));
      std::string coded(block_size, '\0');
      cipher->EncipherBuffer(reinterpret_cast<const uint8_t*>(plain.data()),
                             reinterpret_cast<uint8_t*>(coded.data()), block_size);
      // The reference gets the key cut to KeySize, so the byte one past it must make no
      // difference.
      ASSERT_EQ(Hex(coded), Hex(f.block(key.substr(0, f.cls.KeySize()), plain)))
          << f.cls.ClassName() << " key " << len;
      // A separate decoder starts from the state Init leaves.
      RefPtr<TCipher> decoder = f.cls.Create();
      decoder->SetMode(TChainingMode::modeECB);
      decoder->Init(AsSpan(key));
      // Source and destination are the same buffer, so in-place deciphering is covered too.
      decoder->DecipherBuffer(reinterpret_cast<const uint8_t*>(coded.data()),
                              reinterpret_cast<uint8_t*>(coded.data()), block_size);
      ASSERT_EQ(Hex(coded), Hex(plain)) << f.cls.ClassName() << " key " << len;
    }
  }
}

TEST(CipherFamilyTest, ModesZeroToThreeRoundTrip) {
  std::mt19937 rng(7);
  for (const auto& f : Families()) {
    const std::string key = RandomBytes(rng, f.cls.KeySize());
    // Modes are set by number, 0 to 3.
    for (int mode = 0; mode <= 3; ++mode) {
      // Lengths 0 to 300 cover empty input, whole blocks and tails shorter than a block for every
      // block size here.
      for (size_t n = 0; n <= 300; ++n) {
        const std::string plain = RandomBytes(rng, n);
        // Separate objects, so deciphering starts from the state Init left, not the one
        // enciphering reached.
        RefPtr<TCipher> enc = f.cls.Create(), dec = f.cls.Create();
        enc->SetMode(mode);
        dec->SetMode(mode);
        enc->Init(AsSpan(key));
        dec->Init(AsSpan(key));
        const std::string coded = enc->EncipherString(plain);
        // No padding is added: the ciphertext keeps the plaintext's length.
        ASSERT_EQ(coded.size(), n);
        ASSERT_EQ(Hex(dec->DecipherString(coded)), Hex(plain))
            << f.cls.ClassName() << " mode " << mode << " length " << n;
      }
    }
  }
}

TEST(CipherFamilyTest, ThreeWayStreamAndBufferDifferPastTheFirstPiece) {
  // 4096 is no multiple of 12: a stream codes each 4096-byte piece with its
  // own 4-byte tail, a buffer only the last tail.
  const std::string key(12, 'k'), plain(5000, 'p');
  RefPtr<TCipher> cipher = TCipher_3Way::Class().Create();
  cipher->Init(AsSpan(key));
  const std::string buffer = cipher->EncipherString(plain);
  // Done comes between the two runs so the stream run starts over from the keyed state, as the
  // buffer run did.
  cipher->Done();
  rtl::TMemoryStream source, dest;
  // The stream is filled and then rewound, because coding starts at the source's position.
  source.Write(plain.data(), static_cast<int64_t>(plain.size()));
  source.SetPosition(0);
  cipher->EncipherStream(&source, &dest, static_cast<int64_t>(plain.size()));
  std::string streamed(plain.size(), '\0');
  // Rewound to read back what the coding wrote.
  dest.SetPosition(0);
  dest.Read(streamed.data(), static_cast<int64_t>(streamed.size()));
  // 4096 = 341 * 12 + 4, so the first 4092 bytes are 341 whole blocks in both runs.
  EXPECT_EQ(streamed.substr(0, 4092), buffer.substr(0, 4092));
  // From byte 4092 on they differ: the stream codes bytes 4092 to 4095 as a tail, the buffer codes
  // them in a block with the bytes after them.
  EXPECT_NE(streamed.substr(4092), buffer.substr(4092));
}

// The key state carries from one call to the next even in ECB, so the second call's output
// differs; Done restores it, so the third matches the first.
TEST(CipherFamilyTest, ScopDoneRepeatsTheFirstOutput) {
  const std::string key = "scop", plain(128, 's');
  RefPtr<TCipher> cipher = TCipher_SCOP::Class().Create();
  cipher->SetMode(TChainingMode::modeECB);
  cipher->Init(AsSpan(key));
  const std::string first = cipher->EncipherString(plain);
  EXPECT_NE(cipher->EncipherString(plain), first);
  cipher->Done();
  EXPECT_EQ(cipher->EncipherString(plain), first);
}

TEST(CipherFamilyTest, SaferAndTeaParametersThroughTheClasses) {
  const std::string key16(16, 'k'), key5(5, 'k');
  // Create returns a TCipher; the casts rely on each class creating its own type.
  RefPtr<TCipher> base = TCipher_SAFER::Class().Create();
  auto& safer = static_cast<TCipher_SAFER&>(*base);
  // A 5-byte key makes the class pick SK40 with 5 rounds.
  safer.Init(AsSpan(key5));
  EXPECT_EQ(safer.Variant(), SaferKey::kSK40);
  EXPECT_EQ(safer.Rounds(), 5);
  // After SetRounds(0), Init picks the variant's rounds again: 10 for SK128 with 16 bytes.
  safer.SetRounds(0);
  safer.Init(AsSpan(key16));
  EXPECT_EQ(safer.Variant(), SaferKey::kSK128);
  EXPECT_EQ(safer.Rounds(), 10);
  // A non-zero round count set before Init is kept.
  safer.SetRounds(13);
  safer.Init(AsSpan(key16));
  EXPECT_EQ(safer.Rounds(), 13);

  RefPtr<TCipher> tea = TCipher_TEAN::Class().Create();
  auto& t = static_cast<TCipher_TEA&>(*tea);
  // TEAN keyed with 16 bytes reports 16 cycles.
  t.Init(AsSpan(key16));
  EXPECT_EQ(t.Cycles(), 16);
  // A request for 40 cycles comes back as 32 after Init.
  t.SetCycles(40);
  t.Init(AsSpan(key16));
  EXPECT_EQ(t.Cycles(), 32);
}

}  // namespace
}  // namespace crypto
