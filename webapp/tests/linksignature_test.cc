#include "webapp/linksignature.h"

#include <gtest/gtest.h>

#include <string>

#include "webapp/tests/hive_fixture.h"

namespace webapp {
namespace {

// The HMAC-SHA1 test cases of RFC 2202: a short key, and a key longer than
// the hash's block, which is hashed first.
TEST(LinkSignatureTest, HmacSha1OfTheReferenceCases) {
  EXPECT_EQ(HmacSha1Hex("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(HmacSha1Hex(std::string(20, '\x0b'), "Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00");
  EXPECT_EQ(HmacSha1Hex(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
}

// Signed under the registry's secret; any other text, signature or secret
// fails.
TEST(LinkSignatureTest, OnlyTheTextSignedUnderTheSecretIsValid) {
  testing::HiveFixture hive;
  hive.PutMachine("\"LinkSecret\"=\"first secret\"", "");
  const std::string text = "101/2/100000/4950,00";
  const std::string signature = LinkSignature(text);
  EXPECT_EQ(signature, HmacSha1Hex("first secret", text));
  EXPECT_TRUE(LinkSignatureValid(text, signature));
  EXPECT_FALSE(LinkSignatureValid("101/2/100000/1,00", signature));
  EXPECT_FALSE(LinkSignatureValid(text, signature.substr(1)));
  EXPECT_FALSE(LinkSignatureValid(text, ""));
  hive.PutMachine("\"LinkSecret\"=\"second secret\"", "");
  EXPECT_FALSE(LinkSignatureValid(text, signature));

  // Without a secret in the registry the process has one of its own.
  hive.PutMachine("\"IBPath\"=\"x\"", "");
  const std::string own = LinkSignature(text);
  EXPECT_EQ(own.size(), 40u);
  EXPECT_NE(own, signature);
  EXPECT_TRUE(LinkSignatureValid(text, own));
}

}  // namespace
}  // namespace webapp
