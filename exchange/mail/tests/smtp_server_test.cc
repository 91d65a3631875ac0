// The SMTP client against aiosmtpd and, for implicit TLS, openssl s_server.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/smtp.h"
#include "exchange/mail/testing/fake_server.h"
#include "exchange/mail/tests/oracle_support.h"
#include "exchange/mail/testing/process.h"
#include "exchange/mail/testing/servers.h"
#include "exchange/mail/tls.h"

namespace mail {
namespace {

// Time limit in milliseconds for the openssl s_server child to start listening; the implicit TLS
// test gives up if the port does not open in that time.
constexpr int kStartMs = 20000;

using Sink = testing::SmtpSink;

// The lines ".", ".." and ".abc" check that a line starting with a dot reaches the mailbox
// unchanged, so the client must stuff it on sending and the server must strip the stuffing.
constexpr const char* kSmallLines[] = {
    "From: a@x.test", "To: b@y.test", "Subject: test", "", "body", ".", "..", ".abc", "last"};

// Message lines, usable wherever a string list is.
struct Message {
  Message() {
    for (const char* line : kSmallLines) list.Add(line);
  }
  operator const rtl::TStringList&() const { return list; }  // NOLINT: by design
  // The bytes the server should store: every line with CR LF.
  std::string Bytes() const {
    // Each line gets CR LF, including the last line and the empty separator line, so the result is
    // what the sink should hold for the first mail.
    std::string out;
    for (int i = 0; i < list.Count(); ++i) out += list.Strings(i) + "\r\n";
    return out;
  }
  rtl::TStringList list;
};

// Delivers a large mail without credentials and checks the stored bytes, the envelope and an empty
// authentication log.
TEST(SmtpServer, PlainDeliveryOfTenMegabytes) {
  Sink sink;
  Message m;
  // A 10 MB attachment as base 64 lines, bytes 0-255 over and over.
  std::string attachment(10 * 1024 * 1024, '\0');
  // The index-derived value only needs to give a fixed pattern that covers every byte value, so
  // the base 64 text has no simple repetition.
  for (size_t i = 0; i < attachment.size(); ++i) attachment[i] = static_cast<char>(i * 7 + i / 251);
  const std::string encoded = Base64Encode(attachment);
  // The encoded text is cut into 76-character lines; 10485760 bytes give 13981016 base 64
  // characters, which is 183961 lines.
  for (size_t at = 0; at < encoded.size(); at += 76) m.list.Add(encoded.substr(at, 76));
  // A lone dot at the very end must be stuffed, or the server would read it as the end of the data
  // and drop the rest.
  m.list.Add(".");
  EXPECT_TRUE(
      SendMailRaw("Sender <a@x.test>", "b@y.test, \"C\" <c@z.test>", sink.Address(), m, "", ""));
  EXPECT_TRUE(sink.Mail(1) == m.Bytes()) << "the stored mail differs";
  // The envelope holds the bare addresses only, so the display name "Sender" and the quoted "C"
  // must be stripped from both the sender and the recipient list.
  EXPECT_EQ(sink.Envelope(1), "a@x.test\nb@y.test\nc@z.test\n");
  EXPECT_EQ(sink.AuthLog(), "");
}

TEST(SmtpServer, Authentication) {
  const struct {
    const char* name;
    std::vector<std::string> options;
    const char* log;
  } cases[] = {
      {"CRAM-MD5",
       {"--user", "user", "--password", "secret"},
       "AUTH CRAM-MD5 tls=0\nOK CRAM-MD5\n"},
      {"LOGIN",
       {"--user", "user", "--password", "secret", "--no-cram"},
       "AUTH LOGIN tls=0\nOK LOGIN\n"},
      {"CRAM-MD5 refused, then LOGIN",
       {"--user", "user", "--password", "secret", "--refuse-cram"},
       "AUTH CRAM-MD5 tls=0\nFAIL CRAM-MD5\nAUTH LOGIN tls=0\nOK LOGIN\n"},
  };
  // Each case starts a fresh sink with its own options, so one case's authentication log cannot
  // leak into the next.
  for (const auto& c : cases) {
    Sink sink(c.options);
    EXPECT_TRUE(SendMailRaw("a@x.test", "b@y.test", sink.Address(), Message(), "user", "secret"))
        << c.name;
    EXPECT_EQ(sink.AuthLog(), c.log) << c.name;
    EXPECT_EQ(sink.Mail(1), Message().Bytes()) << c.name;
  }
}

// Fixture whose members are declared in dependency order: the temporary directory comes first,
// then the certificates written into it, then the sink that is started with the server certificate
// and key, so reordering them would start the sink before its files exist.
class TlsSink : public ::testing::Test {
 protected:
  testing::TempDir certs_dir_;
  testing::Certificates certs_{certs_dir_.Path()};
  Sink sink_{
      {"--user", "user", "--password", "secret", "--tls", certs_.server_cert, certs_.server_key}};

  // Builds a client that insists on STARTTLS and trusts only the given CA file; the host name is
  // what the server certificate is checked against.
  std::unique_ptr<TSMTPSend> Client(const std::string& host, const std::string& ca) {
    auto smtp = std::make_unique<TSMTPSend>();
    smtp->Host = host;
    smtp->Port = sink_.Port();
    smtp->TimeoutMs = 10000;
    smtp->UserName = "user";
    smtp->Password = "secret";
    smtp->AutoStartTls = true;
    smtp->Sock().TlsCaFile = ca;
    return smtp;
  }
};

TEST_F(TlsSink, StartTlsAccepted) {
  auto smtp = Client("localhost", certs_.ca);
  ASSERT_TRUE(smtp->LoginSession());
  EXPECT_TRUE(smtp->AuthDone);
  // Checks that the session really upgraded; the version text only needs to start with the TLS 1
  // family prefix.
  EXPECT_TRUE(smtp->Sock().TlsVersion().starts_with("TLSv1."));
  ASSERT_TRUE(smtp->SendMailFrom("a@x.test", 0));
  ASSERT_TRUE(smtp->SendRcptTo("b@y.test"));
  ASSERT_TRUE(smtp->SendData(Message()));
  smtp->LogoutSession();
  EXPECT_EQ(sink_.Mail(1), Message().Bytes());
  // The tls=1 in the sink's log shows that authentication ran after the STARTTLS upgrade and not
  // over the plain connection.
  EXPECT_EQ(sink_.AuthLog(), "AUTH CRAM-MD5 tls=1\nOK CRAM-MD5\n");
}

// Each case breaks exactly one part of verification: the host name, the CA, or an empty CA file
// that leaves the system store, which does not hold the test CA.
TEST_F(TlsSink, WrongNameOrCaIsRefusedBeforeAuth) {
  const struct {
    const char* name;
    std::string host;
    std::string ca;
  } cases[] = {
      {"name", "127.0.0.1", certs_.ca},
      {"CA", "localhost", certs_.other_ca},
      {"system store", "localhost", ""},
  };
  for (const auto& c : cases) {
    auto smtp = Client(c.host, c.ca);
    EXPECT_FALSE(smtp->LoginSession()) << c.name;
    EXPECT_EQ(smtp->Sock().LastError(), kErrSubsystemUnusable) << c.name;
    EXPECT_FALSE(smtp->Sock().TlsLastErrorText().empty()) << c.name;
  }
  // The log is empty after all three cases, so no AUTH command reached the server before the
  // failed handshake.
  EXPECT_EQ(sink_.AuthLog(), "");
}

TEST_F(TlsSink, UncheckedPeerWhenVerificationIsOff) {
  auto smtp = Client("127.0.0.1", certs_.other_ca);
  // Both the address and the CA would fail verification here, so this shows that turning
  // verification off skips both checks.
  smtp->Sock().TlsVerifyPeer = false;
  ASSERT_TRUE(smtp->LoginSession());
  EXPECT_TRUE(smtp->AuthDone);
  smtp->LogoutSession();
}

TEST_F(TlsSink, MissingLibrariesGive10043AndNoPlainFallback) {
  // A library name that cannot load makes every TLS start fail; EXPECT rather than ASSERT is used
  // below so that the reset is always reached and later tests get the real libraries back.
  SetTlsLibraryNames({"libssl-missing.so.3"}, "libcrypto.so.3");
  auto smtp = Client("localhost", certs_.ca);
  EXPECT_FALSE(smtp->LoginSession());
  EXPECT_EQ(smtp->Sock().LastError(), kErrProtocolNotSupported);
  // Implicit TLS is tried on the same client to show that failing to load TLS leaves no socket
  // open and does not fall back to plain text.
  smtp->ImplicitTls = true;
  EXPECT_FALSE(smtp->OpenConnection());
  EXPECT_EQ(smtp->Sock().LastError(), kErrProtocolNotSupported);
  EXPECT_EQ(smtp->Sock().Handle(), -1);
  ResetTlsLibraryNames();
  EXPECT_EQ(sink_.AuthLog(), "");
}

TEST_F(TlsSink, ImplicitTlsAgainstOpensslServer) {
  // s_server sends what its input holds once the handshake is done, so the
  // replies are all given up front.
  const std::string replies = certs_dir_.Path() + "/replies";
  // One reply for each step, in order: greeting, EHLO, MAIL, RCPT, DATA, end of data and QUIT.
  // Each reply is a single line, so the client reads them in turn as it sends its commands.
  testing::WriteFile(replies,
                     "220 tls ready\r\n250 ok\r\n250 from ok\r\n250 rcpt ok\r\n354 go\r\n"
                     "250 queued\r\n221 bye\r\n");
  const int port = testing::FreePort();
  const std::string output = certs_dir_.Path() + "/s_server.out";
  // s_server serves one connection (-naccept 1) and keeps running after its input file ends
  // (-ign_eof); what the client sends is written to the output file.
  testing::ChildProcess server(
      {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
       certs_.ip_cert, "-key", certs_.server_key, "-naccept", "1", "-quiet", "-ign_eof"},
      replies, output);
  ASSERT_TRUE(testing::WaitForListener(port, kStartMs));
  TSMTPSend smtp;
  smtp.Host = "127.0.0.1";  // checked against the certificate's address
  smtp.Port = std::to_string(port);
  smtp.TimeoutMs = 10000;
  smtp.ImplicitTls = true;
  // No AutoStartTls here: with ImplicitTls the handshake starts as soon as the connection opens,
  // before the greeting is read.
  smtp.Sock().TlsCaFile = certs_.ca;
  smtp.HeloName = "client.test";
  ASSERT_TRUE(smtp.LoginSession()) << smtp.ResultText << " " << smtp.Sock().LastErrorText();
  EXPECT_FALSE(smtp.Sock().TlsVersion().empty());
  ASSERT_TRUE(smtp.SendMailFrom("a@x.test", 0));
  ASSERT_TRUE(smtp.SendRcptTo("b@y.test"));
  ASSERT_TRUE(smtp.SendData(Message()));
  EXPECT_TRUE(smtp.LogoutSession());
}

}  // namespace
}  // namespace mail
