// The hash base: class functions in every format, streams, the hooks that
// let a chained coder or a TMAC act on the digest, the hash as a coder, and
// the registry.
#include "crypto/hash.h"

#include <gtest/gtest.h>

#include "crypto/hash/checksum.h"
#include "crypto/hash/md5.h"
#include "crypto/hash/ripemd.h"
#include "crypto/hash/sha1.h"
#include "crypto/tests/coder_support.h"
#include "crypto/tests/oracle_support.h"
#include "platform/rtl/streams.h"

namespace crypto {
namespace {

using testing::Hex;
using testing::RandomBytes;
using testing::Unhex;
using testing::XorCoder;

const std::string kMD4OfNothing = Unhex("31d6cfe0d16ae931b73c59d7e0c089c0");
const std::string kMD5OfAbc = Unhex("900150983cd24fb0d6963f7d28e17f72");

TEST(HashClass, Formats) {
  const THashClass& md5 = THash_MD5::Class();
  EXPECT_EQ(THash_MD4::Class().HashString(""), BinaryToFormat(kMD4OfNothing, 4196));
  EXPECT_EQ(md5.HashString("abc", nullptr, -1), "kAFQmDzST7DWlj99KOF/cg==");
  EXPECT_EQ(md5.HashString("abc", nullptr, 0), "");
  EXPECT_EQ(md5.HashString("abc", nullptr, 1), kMD5OfAbc);
  EXPECT_EQ(md5.HashString("abc", nullptr, 16), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5.HashString("abc", nullptr, 1016), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(md5.HashBuffer("abc", 3, nullptr, 16), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(md5.DigestByteCount(), 16);
  EXPECT_STREQ(md5.ClassName(), "THash_MD5");
}

// An unknown format raises after the digest is made (the chained coder saw
// it), and the temporary instance releases its chained coder.
TEST(HashClass, UnknownFormatRaisesAfterTheDigest) {
  const int before = XorCoder::live;
  std::vector<std::string> log;
  try {
    THash_MD5::Class().HashString("abc", MakeRef<XorCoder>('C', 1, &log), 12345);
    FAIL() << "no error";
  } catch (const EStringFormat& e) {
    EXPECT_EQ(e.Message(), "String Format \"12345\" not exists.");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"C:start", "C:piece", "C:finish"}));
  EXPECT_EQ(XorCoder::live, before);
}

TEST(HashClass, ChainedCoderEnciphersTheDigest) {
  std::string expected = kMD5OfAbc;
  for (auto& c : expected) c = static_cast<char>(c ^ 0x5A);
  EXPECT_EQ(THash_MD5::Class().HashString("abc", MakeRef<XorCoder>('C', 0x5A), 1), expected);
}

TEST(HashClass, Streams) {
  std::mt19937 rng(3);
  const std::string data = RandomBytes(rng, 10000);
  rtl::TStringStream stream(data);
  const THashClass& rmd = THash_RipeMD160::Class();
  stream.SetPosition(5000);
  EXPECT_EQ(rmd.HashStream(stream, -1, nullptr, 16), rmd.HashBuffer(data.data(), data.size(), nullptr, 16));
  EXPECT_EQ(stream.Position(), 10000);
  stream.SetPosition(100);
  EXPECT_EQ(rmd.HashStream(stream, 0, nullptr, 16), rmd.HashString("", nullptr, 16));
  stream.SetPosition(100);
  EXPECT_EQ(rmd.HashStream(stream, 5000, nullptr, 16), rmd.HashString(data.substr(100, 5000), nullptr, 16));
  // A stream shorter than the size asked for: the bytes there are.
  stream.SetPosition(9000);
  EXPECT_EQ(rmd.HashStream(stream, 5000, nullptr, 16), rmd.HashString(data.substr(9000), nullptr, 16));
}

// Streams are read in 4096-byte pieces; every class but XOR-32 digests the
// same whatever the split, so stream and buffer agree.
TEST(HashClass, StreamAndBufferAgree) {
  std::mt19937 rng(11);
  for (const auto& entry : RegisteredHashes()) {
    if (entry.hash_class == &THash_XOR32::Class()) continue;
    for (size_t len : {0u, 1u, 4095u, 4097u, 9001u}) {
      const std::string data = RandomBytes(rng, len);
      rtl::TStringStream stream(data);
      EXPECT_EQ(entry.hash_class->HashStream(stream, -1, nullptr, 16),
                entry.hash_class->HashString(data, nullptr, 16))
          << entry.text << " " << len;
    }
  }
}

TEST(Hash, EncodeAndDecodeWithTheKeyStream) {
  const std::string text(100, 'z');
  auto encoder = THash_SHA1::Class().Create();
  const std::string coded = encoder->CodeStringData(text, actEncode, 1);
  EXPECT_NE(coded, text);
  EXPECT_EQ(coded.size(), text.size());
  auto decoder = THash_SHA1::Class().Create();
  EXPECT_EQ(decoder->CodeStringData(coded, actDecode, 1), text);
  // The key stream: digests chained over the digest, from the initial state.
  auto model = THash_SHA1::Class().Create();
  model->Init();
  model->Calc(model->DigestBytes(), 20);
  model->Done();
  EXPECT_EQ(static_cast<uint8_t>(coded[0] ^ 'z'), model->DigestBytes()[0]);
}

TEST(Hash, ScrambleReplacesPiecesByDigests) {
  std::string data(30, 'q');
  auto hash = THash_MD5::Class().Create();
  const std::string scrambled = hash->CodeStringData(data, actScramble, 1);
  // The first 16 bytes are the digest of the first 16 input bytes.
  EXPECT_EQ(scrambled.substr(0, 16), THash_MD5::Class().HashString(data.substr(0, 16), nullptr, 1));
  EXPECT_EQ(scrambled.size(), 30u);
  EXPECT_NE(hash->CodeStringData(data, actWipe, 1), data);
}

TEST(Hash, CalcThroughTheCoderLeavesTheDigest) {
  auto hash = THash_MD5::Class().Create();
  rtl::TStringStream stream("abc");
  hash->CodeStreamData(&stream, nullptr, -1, actCalc);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hash->DigestBytes()), 16), kMD5OfAbc);
  EXPECT_EQ(stream.DataString(), "abc");
}

TEST(Hash, ActionsLimitTheWork) {
  auto hash = THash_MD5::Class().Create();
  hash->SetActions(ActionBit(actCalc));
  EXPECT_EQ(hash->CodeStringData("abc", actEncode, 1), "abc");
}

TEST(TMACTest, PasswordKeysTheHash) {
  auto mac = MakeRef<TMAC>();
  mac->SetPassword("secret");
  const THashClass& md5 = THash_MD5::Class();
  const std::string keyed = md5.HashString("abc", mac, 16);
  EXPECT_NE(keyed, md5.HashString("abc", nullptr, 16));
  EXPECT_EQ(keyed, md5.HashString("abc", mac, 16));
  // The initial state is xor-ed with the password's digest.
  auto hash = md5.Create(mac);
  hash->Init();
  const std::string key = md5.HashString("secret", nullptr, 1);
  auto plain = md5.Create();
  plain->Init();
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(hash->DigestBytes()[i], static_cast<uint8_t>(plain->DigestBytes()[i] ^ key[i]));
  // A TMAC's own chained coder codes the finished digest.
  auto chained_mac = MakeRef<TMAC>(MakeRef<XorCoder>('C', 0xFF));
  std::string inverted = kMD5OfAbc;
  for (auto& c : inverted) c = static_cast<char>(~c);
  EXPECT_EQ(md5.HashString("abc", chained_mac, 1), inverted);
}

TEST(HashRegistry, StartupOrder) {
  const auto entries = RegisteredHashes();
  const char* const kTexts[] = {
      "Message Digest 4=Hash", "Message Digest 5=Hash", "Secure Hash Algorithm=Hash",
      "Secure Hash Algorithm 1=Hash", "Ripe Message Digest 128=Hash",
      "Ripe Message Digest 160=Hash", "Ripe Message Digest 256=Hash",
      "Ripe Message Digest 320=Hash", "Haval-128=Hash", "Haval-160=Hash", "Haval-192=Hash",
      "Haval-224=Hash", "Haval-256=Hash", "Sapphire II-128=Hash", "Sapphire II-160=Hash",
      "Sapphire II-192=Hash", "Sapphire II-224=Hash", "Sapphire II-256=Hash",
      "Sapphire II-288=Hash", "Sapphire II-320=Hash", "Snefru-256=Hash", "Square=Hash",
      "Tiger=Hash", "XOR-16=Checksum", "XOR-32=Checksum", "CRC-16 CCITT=Checksum",
      "CRC-16 Standard=Checksum", "CRC-32=Checksum"};
  ASSERT_EQ(entries.size(), std::size(kTexts));
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].text, kTexts[i]);
  EXPECT_EQ(entries.front().hash_class, &THash_MD4::Class());
  EXPECT_EQ(entries[22].hash_class->ClassName(), std::string("THash_Tiger"));
  // Re-registering replaces in place; an empty name comes from the class name.
  RegisterHashClass(&THash_MD5::Class(), "  ", "Hash");
  RegisterHashClass(nullptr, "nothing", "Hash");
  const auto after = RegisteredHashes();
  ASSERT_EQ(after.size(), std::size(kTexts));
  EXPECT_EQ(after[1].text, "MD5=Hash");
  RegisterHashClass(&THash_MD5::Class(), "Message Digest 5", "Hash");
  EXPECT_EQ(RegisteredHashes()[1].text, "Message Digest 5=Hash");
}

}  // namespace
}  // namespace crypto
