/*
 * Drives TPOP3Send against a scripted FakeServer over TCP and, for reply parsing alone, against an
 * in-memory socket. A Session takes one step list per connection the client may open; Greet starts
 * each with a greeting, reads the client's CAPA line and answers it. Tests check both the client's
 * results and the exact bytes the server received, notably that no credentials leave the client
 * when authentication or TLS cannot go ahead as asked.
 */
#include "exchange/mail/pop3.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/mail/testing/fake_server.h"
#include "exchange/mail/tests/memory_socket.h"

namespace mail {
namespace {

using testing::Close;
using testing::Drain;
using testing::FakeServer;
using testing::Line;
using testing::Send;
using testing::Step;

// kCapa offers no STLS; kCapaTls offers STLS but no UIDL.
const char kCapa[] = "+OK\r\nTOP\r\nUIDL\r\nUSER\r\n.\r\n";
const char kCapaTls[] = "+OK\r\nTOP\r\nSTLS\r\nUSER\r\n.\r\n";

// Flattens the parts into the steps of a single connection.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<Step> Greet(const std::string& greeting, const std::string& capa = kCapa) {
  return {Send(greeting), Line(), Send(capa)};
}

struct Session {
  // Each inner vector scripts one connection, in the order the client opens them.
  explicit Session(std::vector<std::vector<Step>> scripts) : server(std::move(scripts)) {
    pop3.Host = "127.0.0.1";
    pop3.Port = server.Port();
    pop3.TimeoutMs = 2000;
  }
  FakeServer server;
  TPOP3Send pop3;
};

TEST(Pop3Client, ApopWithTheGreetingStamp) {
  // RFC 1939's example.
  Session s({Join({Greet("+OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\r\n"),
                   {Line(), Send("+OK maildrop has 1 message\r\n"), Drain()}})});
  // AuthMode is left unset here, and the stamped greeting leads to APOP.
  s.pop3.UserName = "mrose";
  s.pop3.Password = "tanstaaf";
  ASSERT_TRUE(s.pop3.LoginSession());
  EXPECT_EQ(s.pop3.ApopStamp, "<1896.697170952@dbc.mtview.ca.us>");
  // The +OK status line and the closing dot are not part of Capabilities.
  EXPECT_EQ(s.pop3.Capabilities.Text(), "TOP\r\nUIDL\r\nUSER\r\n");
  s.pop3.Sock().CloseConnection();
  // The digest depends on the stamp as well as the password, so it proves the stamp was read from
  // the greeting.
  EXPECT_EQ(s.server.Received(), "CAPA\r\nAPOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n");
}

TEST(Pop3Client, FailedApopReconnectsForUserAndPass) {
  // The first connection refuses APOP; the second greets with a new stamp, and the client asks
  // CAPA again before USER and PASS.
  Session s({Join({Greet("+OK <1.2@x>\r\n"), {Line(), Send("-ERR no\r\n"), Drain()}}),
             Join({Greet("+OK <3.4@x>\r\n"),
                   {Line(), Send("+OK\r\n"), Line(), Send("+OK in\r\n"), Drain()}})});
  s.pop3.UserName = "u";
  s.pop3.Password = "p";
  ASSERT_TRUE(s.pop3.LoginSession());
  s.pop3.Sock().CloseConnection();
  const std::string received = s.server.Received();
  // Two connections show that USER was not sent on the session that refused APOP.
  EXPECT_EQ(s.server.Connections(), 2);
  EXPECT_TRUE(received.ends_with("CAPA\r\nUSER u\r\nPASS p\r\n")) << received;
}

// Mode 0 without a stamp uses USER and PASS; mode 2 without a stamp fails right after CAPA; mode 1
// ignores a stamp and still uses USER and PASS.
TEST(Pop3Client, AuthModes) {
  const struct {
    const char* greeting;
    int mode;
    bool ok;
    const char* sent;
  } cases[] = {
      {"+OK ready\r\n", 0, true, "CAPA\r\nUSER u\r\nPASS p\r\n"},
      {"+OK ready\r\n", 2, false, "CAPA\r\n"},
      {"+OK <1@x>\r\n", 1, true, "CAPA\r\nUSER u\r\nPASS p\r\n"},
  };
  for (const auto& c : cases) {
    Session s(
        {Join({Greet(c.greeting), {Line(), Send("+OK\r\n"), Line(), Send("+OK\r\n"), Drain()}})});
    s.pop3.UserName = "u";
    s.pop3.Password = "p";
    s.pop3.AuthMode = c.mode;
    EXPECT_EQ(s.pop3.LoginSession(), c.ok) << c.mode;
    s.pop3.Sock().CloseConnection();
    EXPECT_EQ(s.server.Received(), c.sent) << c.mode;
  }
}

TEST(Pop3Client, PassOnlyAfterUserAccepted) {
  // No stamp, so USER is the only attempt; its -ERR must stop PASS.
  Session s({Join({Greet("+OK ready\r\n"), {Line(), Send("-ERR who\r\n"), Drain()}})});
  s.pop3.UserName = "u";
  s.pop3.Password = "p";
  EXPECT_FALSE(s.pop3.LoginSession());
  s.pop3.Sock().CloseConnection();
  EXPECT_EQ(s.server.Received(), "CAPA\r\nUSER u\r\n");
}

// A CR, LF or other control byte in the user name or password must fail the login before USER goes
// out, so the smuggled DELE never reaches the server.
TEST(Pop3Client, InjectedCredentialsAreRefusedUnsent) {
  for (auto [user, password] :
       {std::pair{"u\r\nDELE 1", "p"}, std::pair{"u", "p\nDELE 1"}, std::pair{"u\x01", "p"}}) {
    Session s(
        {Join({Greet("+OK <1@x>\r\n"), {Drain()}}), Join({Greet("+OK <1@x>\r\n"), {Drain()}})});
    s.pop3.UserName = user;
    s.pop3.Password = password;
    EXPECT_FALSE(s.pop3.LoginSession());
    s.pop3.Sock().CloseConnection();
    const std::string received = s.server.Received();
    EXPECT_EQ(received.find("DELE"), std::string::npos) << received;
    EXPECT_EQ(received.find("USER"), std::string::npos) << received;
  }
}

TEST(Pop3Client, MultiLineReplies) {
  Session s({Join({Greet("+OK ready\r\n"),
                   {Line(), Send("+OK\r\n"), Line(), Send("+OK\r\n"), Line(),
                    Send("+OK 2 messages\r\n1 aaa\r\n2 bbb\r\n.\r\n"), Line(),
                    Send("+OK 3 ccc\r\n"), Line(), Send("+OK\r\nSubject: x\r\n\r\n.\r\n"), Line(),
                    Send("+OK\r\n..x\r\n\r\n..\r\nend\r\n.\r\n"), Line(), Send("+OK deleted\r\n"),
                    Line(), Send("+OK bye\r\n"), Drain()}})});
  s.pop3.UserName = "u";
  s.pop3.Password = "p";
  ASSERT_TRUE(s.pop3.LoginSession());
  ASSERT_TRUE(s.pop3.UniqueIds(0));
  // UIDL without a number is multi-line: the status line and closing dot are stripped.
  EXPECT_EQ(s.pop3.ReplyLines.Text(), "1 aaa\r\n2 bbb\r\n");
  ASSERT_TRUE(s.pop3.UniqueIds(3));
  // With a number the answer is one line and stays in ResultText.
  EXPECT_EQ(s.pop3.ResultText, "+OK 3 ccc");
  ASSERT_TRUE(s.pop3.TopOfMessage(2, 0));
  EXPECT_EQ(s.pop3.ReplyLines.Text(), "Subject: x\r\n\r\n");
  ASSERT_TRUE(s.pop3.RetrieveMessage(1));
  // Dot-stuffing is undone: "..x" becomes ".x", ".." becomes ".", and a lone "." ends the reply.
  EXPECT_EQ(s.pop3.ReplyLines.Text(), ".x\r\n\r\n.\r\nend\r\n");
  EXPECT_EQ(s.pop3.ResultCode, 1);
  ASSERT_TRUE(s.pop3.DeleteMessage(1));
  EXPECT_TRUE(s.pop3.LogoutSession());
  EXPECT_EQ(
      s.server.Received(),
      "CAPA\r\nUSER u\r\nPASS p\r\nUIDL\r\nUIDL 3\r\nTOP 2 0\r\nRETR 1\r\nDELE 1\r\nQUIT\r\n");
}

TEST(Pop3Client, CutAndOverlongRepliesFail) {
  {
    auto socket = std::make_unique<testing::MemorySocket>();
    socket->AddChunk("+OK\r\nline 1\r\nline 2\r\n");
    TPOP3Send pop3(std::move(socket));
    // No closing dot before the data runs out: the read fails with ResultCode 0, yet the two lines
    // already read stay in ReplyLines.
    EXPECT_FALSE(pop3.ReadReply(true));
    EXPECT_EQ(pop3.ResultCode, 0);
    EXPECT_EQ(pop3.ReplyLines.Count(), 2);
  }
  {
    auto socket = std::make_unique<testing::MemorySocket>();
    socket->AddChunk("+OK\r\n0123456789\r\n0123456789\r\n.\r\n");
    TPOP3Send pop3(std::move(socket));
    // The two body lines are 12 bytes each with CRLF, 24 in all, above the limit of 20.
    pop3.MaxReplyBytes = 20;
    EXPECT_FALSE(pop3.ReadReply(true));
    EXPECT_EQ(pop3.ResultCode, 0);
  }
  {
    auto socket = std::make_unique<testing::MemorySocket>();
    socket->AddChunk("-ERR no such message\r\n");
    TPOP3Send pop3(std::move(socket));
    // A -ERR status ends a multi-line read at once, and its text is kept without CRLF.
    EXPECT_FALSE(pop3.ReadReply(true));
    EXPECT_EQ(pop3.ResultText, "-ERR no such message");
  }
}

TEST(Pop3Client, RetrCutOffOverTcp) {
  Session s({Join({Greet("+OK ready\r\n"),
                   {Line(), Send("+OK\r\n"), Line(), Send("+OK\r\n"), Line(),
                    Send("+OK\r\nFrom: a\r\n\r\nhalf a mail"), Close()}})});
  s.pop3.UserName = "u";
  s.pop3.Password = "p";
  ASSERT_TRUE(s.pop3.LoginSession());
  // The server closes mid-body, so the reply has no closing dot.
  EXPECT_FALSE(s.pop3.RetrieveMessage(1));
  EXPECT_EQ(s.pop3.ResultCode, 0);
  // Complete lines are kept; the unterminated "half a mail" is dropped.
  EXPECT_EQ(s.pop3.ReplyLines.Text(), "From: a\r\n\r\n");
}

// With AutoStartTls, every way of not reaching TLS must end the login before USER, PASS or APOP is
// sent.
TEST(Pop3Client, NoDowngradeWithAutoStartTls) {
  const struct {
    const char* name;
    std::vector<Step> script;
  } cases[] = {
      {"no STLS", Join({Greet("+OK <1@x>\r\n"), {Drain()}})},
      {"CAPA fails", Join({Greet("+OK <1@x>\r\n", "-ERR what\r\n"), {Drain()}})},
      {"refused", Join({Greet("+OK <1@x>\r\n", kCapaTls), {Line(), Send("-ERR no\r\n"), Drain()}})},
      {"handshake fails", Join({Greet("+OK <1@x>\r\n", kCapaTls),
                                {Line(), Send("+OK go\r\n"), testing::Sleep(100),
                                 Send("+OK not tls\r\n\r\n"), Drain()}})},
      {"text after +OK",
       Join({Greet("+OK <1@x>\r\n", kCapaTls), {Line(), Send("+OK go\r\n+OK\r\n"), Drain()}})},
  };
  for (const auto& c : cases) {
    Session s({c.script});
    s.pop3.AutoStartTls = true;
    s.pop3.UserName = "u";
    s.pop3.Password = "p";
    EXPECT_FALSE(s.pop3.LoginSession()) << c.name;
    const std::string received = s.server.Received();
    for (const char* command : {"USER", "PASS", "APOP"}) {
      EXPECT_EQ(received.find(command), std::string::npos) << c.name << ": " << received;
    }
  }
}

}  // namespace
}  // namespace mail
