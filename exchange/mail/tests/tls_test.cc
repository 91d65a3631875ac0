#include "exchange/mail/tls.h"

#include <gtest/gtest.h>

#include "exchange/mail/sockets.h"

namespace mail {
namespace {

class TlsLibraries : public ::testing::Test {
 protected:
  void TearDown() override {
    while (TlsLibraryUsers() > 0) UnloadTlsLibraries();
    ResetTlsLibraryNames();
  }
};

TEST_F(TlsLibraries, LoadedOnceAndCounted) {
  ASSERT_TRUE(LoadTlsLibraries());
  const auto first = Tls().SSL_new;
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(LoadTlsLibraries());
  EXPECT_EQ(Tls().SSL_new, first);
  EXPECT_EQ(TlsLibraryUsers(), 2);
  UnloadTlsLibraries();
  EXPECT_NE(Tls().SSL_new, nullptr);
  UnloadTlsLibraries();
  EXPECT_EQ(Tls().SSL_new, nullptr);
  UnloadTlsLibraries();  // one more than loaded: stays at 0
  EXPECT_EQ(TlsLibraryUsers(), 0);
}

TEST_F(TlsLibraries, SecondNameIsTried) {
  SetTlsLibraryNames({"libssl-missing.so.3", "libssl.so.3"}, "libcrypto.so.3");
  EXPECT_TRUE(LoadTlsLibraries());
  UnloadTlsLibraries();
}

TEST_F(TlsLibraries, MissingLibraryOrEntryPointFails) {
  const struct {
    std::vector<std::string> ssl;
    std::string crypto;
  } cases[] = {
      {{"libssl.so.3"}, "libcrypto-missing.so.3"},
      {{"libssl-missing.so.3"}, "libcrypto.so.3"},
      // A library without the TLS entry points: every one must resolve.
      {{"libcrypto.so.3"}, "libcrypto.so.3"},
  };
  for (const auto& c : cases) {
    SetTlsLibraryNames(c.ssl, c.crypto);
    EXPECT_FALSE(LoadTlsLibraries()) << c.crypto;
    EXPECT_EQ(TlsLibraryUsers(), 0);
    EXPECT_EQ(Tls().SSL_new, nullptr);
    TTCPBlockSocket s;
    s.SetTlsEnabled(true);
    EXPECT_EQ(s.LastError(), kErrProtocolNotSupported);
    EXPECT_FALSE(s.TlsEnabled());
  }
}

TEST_F(TlsLibraries, SocketsShareTheLibraries) {
  {
    TTCPBlockSocket a, b;
    a.SetTlsEnabled(true);
    b.SetTlsEnabled(true);
    ASSERT_TRUE(a.TlsEnabled() && b.TlsEnabled());
    EXPECT_EQ(TlsLibraryUsers(), 2);
    a.SetTlsEnabled(false);
    EXPECT_EQ(TlsLibraryUsers(), 1);
  }
  EXPECT_EQ(TlsLibraryUsers(), 0);
}

TEST_F(TlsLibraries, BadKeyFilesGive10022) {
  TTCPBlockSocket s;
  s.TlsCertificateFile = "/nonexistent/cert.pem";
  s.SetTlsEnabled(true);
  EXPECT_EQ(s.LastError(), kErrInvalidArgument);
  EXPECT_FALSE(s.TlsEnabled());
  EXPECT_FALSE(s.TlsLastErrorText().empty());
  EXPECT_EQ(TlsLibraryUsers(), 0);
  TTCPBlockSocket t;
  t.TlsCipherList = "NO-SUCH-CIPHER";
  t.SetTlsEnabled(true);
  EXPECT_EQ(t.LastError(), kErrInvalidArgument);
}

}  // namespace
}  // namespace mail
