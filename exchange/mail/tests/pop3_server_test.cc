// The POP3 client against dovecot, run as a test process with its own
// configuration, directories and port.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exchange/mail/pop3.h"
#include "exchange/mail/testing/servers.h"

namespace mail {
namespace {

// "secret" in a scheme APOP cannot use: dovecot then refuses APOP for bob.
constexpr char kBobHash[] =
    "{SHA512-CRYPT}$6$Z.ImI3A4ILkqrPdz$QxwRTUDclo2TfZIucLeZj31MNh8yEKpssyU63SZoMQWM/"
    "B8xog7X03CSrS913OxaooUH8nF0WLrlh1uihpez60";

const std::string kFirstMail = "From: a@x.test\nSubject: one\n\nfirst\n";
// A dot-stuffed line, a lone dot and cp1251 bytes must come back as stored.
const std::string kSecondMail =
    "From: b@y.test\nSubject: two\n\n.leading dot\n.\n..\n\xCF\xF0\xE8\xE2\xE5\xF2\nend\n";

// The lines of a mail as the server sends them.
std::string AsLines(const std::string& mail) {
  std::string out;
  for (char c : mail) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class Dovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(server_ = std::make_unique<testing::DovecotServer>(
                        std::vector<testing::Pop3Account>{{"alice", "{PLAIN}secret", {kFirstMail, kSecondMail}},
                                                          {"bob", kBobHash, {kFirstMail}}},
                        WithApop()));
    port_ = server_->PortNumber();
  }

  void TearDown() override { server_.reset(); }

  // Without APOP among the mechanisms, the greeting carries no stamp.
  virtual bool WithApop() const { return true; }

  std::unique_ptr<TPOP3Send> Client(const std::string& user, const std::string& password,
                                    int auth_mode) {
    auto pop3 = std::make_unique<TPOP3Send>();
    pop3->Host = "localhost";
    pop3->Port = std::to_string(port_);
    pop3->TimeoutMs = 10000;
    pop3->UserName = user;
    pop3->Password = password;
    pop3->AuthMode = auth_mode;
    pop3->Sock().TlsCaFile = server_->Certs().ca;
    return pop3;
  }

  std::string Log() { return server_->Log(); }

  int port_ = 0;
  std::unique_ptr<testing::DovecotServer> server_;
};

TEST_F(Dovecot, UserPassListTopRetrieveDelete) {
  auto pop3 = Client("alice", "secret", 1);
  ASSERT_TRUE(pop3->LoginSession()) << pop3->ResultText << Log();
  ASSERT_TRUE(pop3->UniqueIds(0));
  ASSERT_EQ(pop3->ReplyLines.Count(), 2);
  EXPECT_TRUE(pop3->ReplyLines.Strings(0).starts_with("1 "));
  const std::string second_uid = pop3->ReplyLines.Strings(1).substr(2);
  ASSERT_TRUE(pop3->UniqueIds(2));
  EXPECT_EQ(pop3->ResultText, "+OK 2 " + second_uid);
  ASSERT_TRUE(pop3->TopOfMessage(2, 0));
  EXPECT_EQ(pop3->ReplyLines.Text(), "From: b@y.test\r\nSubject: two\r\n\r\n");
  ASSERT_TRUE(pop3->RetrieveMessage(2));
  EXPECT_EQ(pop3->ReplyLines.Text(), AsLines(kSecondMail));
  ASSERT_TRUE(pop3->DeleteMessage(1));
  EXPECT_TRUE(pop3->LogoutSession());

  auto again = Client("alice", "secret", 1);
  ASSERT_TRUE(again->LoginSession());
  ASSERT_TRUE(again->UniqueIds(0));
  EXPECT_EQ(again->ReplyLines.Text(), "1 " + second_uid + "\r\n");
  ASSERT_TRUE(again->RetrieveMessage(1));
  EXPECT_EQ(again->ReplyLines.Text(), AsLines(kSecondMail));
  again->LogoutSession();
}

TEST_F(Dovecot, Apop) {
  auto pop3 = Client("alice", "secret", 2);
  ASSERT_TRUE(pop3->LoginSession()) << pop3->ResultText;
  EXPECT_TRUE(pop3->ApopStamp.starts_with("<"));
  EXPECT_TRUE(pop3->ApopStamp.ends_with(">"));
  pop3->LogoutSession();
  auto wrong = Client("alice", "wrong", 2);
  EXPECT_FALSE(wrong->LoginSession());
  EXPECT_NE(Log().find("method=APOP"), std::string::npos) << Log();
}

TEST_F(Dovecot, StlsAndTheReconnectAfterAFailedApop) {
  // bob's password is stored in a scheme APOP cannot check: APOP fails, the
  // client reconnects, secures the new session again and logs in with USER
  // and PASS over TLS.
  auto pop3 = Client("bob", "secret", 0);
  pop3->AutoStartTls = true;
  ASSERT_TRUE(pop3->LoginSession()) << pop3->ResultText << Log();
  EXPECT_FALSE(pop3->Sock().TlsVersion().empty());
  ASSERT_TRUE(pop3->RetrieveMessage(1));
  EXPECT_EQ(pop3->ReplyLines.Text(), AsLines(kFirstMail));
  pop3->LogoutSession();
  const std::string log = Log();
  EXPECT_NE(log.find("user=<bob>, method=PLAIN"), std::string::npos) << log;
  EXPECT_NE(log.find("TLS"), std::string::npos) << log;
}

TEST_F(Dovecot, StlsWithAWrongCaSendsNoCredentials) {
  auto pop3 = Client("alice", "secret", 0);
  pop3->AutoStartTls = true;
  pop3->Sock().TlsCaFile = server_->Certs().other_ca;
  EXPECT_FALSE(pop3->LoginSession());
  EXPECT_EQ(pop3->Sock().LastError(), kErrSubsystemUnusable);
  EXPECT_EQ(Log().find("Login:"), std::string::npos) << Log();
}

class DovecotWithoutApop : public Dovecot {
 protected:
  bool WithApop() const override { return false; }
};

TEST_F(DovecotWithoutApop, ApopOnlyFailsWithoutAStamp) {
  auto apop_only = Client("alice", "secret", 2);
  EXPECT_FALSE(apop_only->LoginSession());
  EXPECT_EQ(apop_only->ApopStamp, "");
  auto any = Client("alice", "secret", 0);
  EXPECT_TRUE(any->LoginSession());
  any->LogoutSession();
  EXPECT_EQ(Log().find("method=APOP"), std::string::npos);
}

}  // namespace
}  // namespace mail
