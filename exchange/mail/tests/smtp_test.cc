/*
 * Tests the SMTP client against scripted fake servers and in-memory sockets. A script is a list of
 * steps that send replies, read client lines or the DATA body, wait, drain or close, built from
 * the Hello and Deliver pieces and joined in order. Each test then compares the exact bytes the
 * server received with the expected command stream. The tests cover EHLO fallback, reply and
 * enhanced-status parsing, CRAM-MD5 and LOGIN, dot stuffing, refusing injected addresses, and
 * refusing to authenticate when STARTTLS cannot be had.
 */
#include "exchange/mail/smtp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mailutil.h"
#include "exchange/mail/testing/fake_server.h"
#include "exchange/mail/tests/memory_socket.h"

namespace mail {
namespace {

using testing::Close;
using testing::Data;
using testing::Drain;
using testing::FakeServer;
using testing::Line;
using testing::Send;
using testing::Step;

// Concatenates script pieces in the order given, so a greeting piece must come before the delivery
// piece.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Greeting and EHLO answer.
std::vector<Step> Hello(const std::string& ehlo_reply) {
  // The Line step takes the client's EHLO, and the caller chooses the reply so that a test can
  // offer extensions or refuse EHLO.
  return {Send("220 fake ESMTP\r\n"), Line(), Send(ehlo_reply)};
}

// MAIL, RCPT, DATA, the message and QUIT, all accepted.
std::vector<Step> Deliver(int recipients = 1) {
  // Answers MAIL, then one RCPT per recipient, then DATA with 354, the body with 250, and QUIT
  // with 221; a recipient count that does not match the client's RCPT commands puts the script out
  // of step.
  std::vector<Step> steps{Line(), Send("250 2.1.0 Ok\r\n")};
  for (int i = 0; i < recipients; ++i) {
    steps.push_back(Line());
    steps.push_back(Send("250 2.1.5 Ok\r\n"));
  }
  for (const Step& s : {Line(), Send("354 go\r\n"), Data(), Send("250 2.0.0 queued\r\n"), Line(),
                        Send("221 bye\r\n")}) {
    steps.push_back(s);
  }
  return steps;
}

// The fake server is declared before the client, so it is already listening and its port is known
// when the constructor body copies it into the client.
struct Session {
  explicit Session(std::vector<Step> script) : server(std::move(script)) {
    smtp.Host = "127.0.0.1";
    smtp.Port = server.Port();
    smtp.TimeoutMs = 2000;
    smtp.HeloName = "client.test";
  }
  FakeServer server;
  TSMTPSend smtp;
};

// Message lines, usable wherever a string list is.
struct Lines {
  // The implicit conversion lets a brace list of C strings be passed straight to SendData and
  // MessageSize.
  Lines(std::initializer_list<const char*> items) {
    for (const char* item : items) list.Add(item);
  }
  operator const rtl::TStringList&() const { return list; }  // NOLINT: by design
  rtl::TStringList list;
};

// A 502 to EHLO must make the client retry with HELO and turn ESMTP off. With ESMTP off, the size
// passed to MAIL is left out of the command, as the received text shows.
TEST(SmtpClient, HeloAfterRefusedEhloAndNoSize) {
  Session s(Join({Hello("502 no\r\n"), {Line(), Send("250 hi\r\n")}, Deliver()}));
  ASSERT_TRUE(s.smtp.LoginSession());
  EXPECT_FALSE(s.smtp.EsmtpActive);
  ASSERT_TRUE(s.smtp.SendMailFrom("a@x", 100));
  ASSERT_TRUE(s.smtp.SendRcptTo("b@y"));
  ASSERT_TRUE(s.smtp.SendData(Lines({"Subject: t", "", "body"})));
  EXPECT_TRUE(s.smtp.LogoutSession());
  EXPECT_EQ(s.server.Received(),
            "EHLO client.test\r\nHELO client.test\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nDATA\r\n"
            "Subject: t\r\n\r\nbody\r\n.\r\nQUIT\r\n");
}

TEST(SmtpClient, SizeAndEnhancedStatus) {
  // The MAIL reply 550 is followed by Drain, so the server takes nothing more and the test closes
  // the socket itself.
  Session s(Join({Hello("250-fake\r\n250-SIZE 1000000\r\n250 8BITMIME\r\n"),
                  {Line(), Send("550 5.1.1 User unknown\r\n"), Drain()}}));
  ASSERT_TRUE(s.smtp.LoginSession());
  EXPECT_TRUE(s.smtp.SizeSupported);
  EXPECT_EQ(s.smtp.MaxMessageSize, 1000000);
  // Extensions holds the EHLO lines after the first, without the "250-" prefix and each ending in
  // CR LF.
  EXPECT_EQ(s.smtp.Extensions.Text(), "SIZE 1000000\r\n8BITMIME\r\n");
  // SIZE was advertised, so MAIL carries SIZE=1234; the refusal still leaves the code, the
  // enhanced status and the full reply text readable.
  EXPECT_FALSE(s.smtp.SendMailFrom("a@x", 1234));
  EXPECT_EQ(s.smtp.ResultCode, 550);
  EXPECT_EQ(s.smtp.EnhancedStatus.Class, 5);
  EXPECT_EQ(s.smtp.EnhancedStatus.Subject, 1);
  EXPECT_EQ(s.smtp.EnhancedStatus.Detail, 1);
  EXPECT_EQ(s.smtp.ResultText, "550 5.1.1 User unknown");
  s.smtp.Sock().CloseConnection();
  EXPECT_EQ(s.server.Received(), "EHLO client.test\r\nMAIL FROM:<a@x> SIZE=1234\r\n");
}

// Each reply is parsed from memory: a code needs three digits followed by a space or a hyphen,
// otherwise ReadReply gives 0. A multi-line reply takes the code of its last line, and a reply
// that ends on a continuation line gives 0.
TEST(SmtpClient, ReplyCodes) {
  const struct {
    const char* reply;
    int code;
    EnhancedStatusCode status;
  } cases[] = {
      {"250 ok\r\n", 250, {}},      {"250-a\r\n250-b\r\n250 c\r\n", 250, {}},
      {"$FA ok\r\n", 0, {}},        {"25\r\n", 0, {}},
      {"2a0 x\r\n", 0, {}},         {"451 4.7.12 later\r\n", 451, {4, 7, 12}},
      {"550 0.1.1 x\r\n", 550, {}}, {"550 5.1234.1 x\r\n", 550, {}},
      {"550 5.1\r\n", 550, {}},     {"250-cut\r\n", 0, {}},
  };
  // An enhanced status is kept only when it is complete and its class is non-zero: "0.1.1", a
  // four-digit subject and the two-part "5.1" all leave it at its default while the basic code is
  // still returned.
  for (const auto& c : cases) {
    auto socket = std::make_unique<testing::MemorySocket>();
    socket->AddChunk(c.reply);
    TSMTPSend smtp(std::move(socket));
    EXPECT_EQ(smtp.ReadReply(), c.code) << c.reply;
    EXPECT_EQ(smtp.EnhancedStatus.Class, c.status.Class) << c.reply;
    EXPECT_EQ(smtp.EnhancedStatus.Subject, c.status.Subject) << c.reply;
    EXPECT_EQ(smtp.EnhancedStatus.Detail, c.status.Detail) << c.reply;
  }
}

TEST(SmtpClient, OverlongReplyFails) {
  std::string reply;
  // One continuation line more than the limit, followed by a proper last line, which the client
  // must never reach.
  for (int i = 0; i < kMaxSmtpReplyLines + 1; ++i) reply += "250-x\r\n";
  reply += "250 end\r\n";
  auto socket = std::make_unique<testing::MemorySocket>();
  socket->AddChunk(reply);
  TSMTPSend smtp(std::move(socket));
  EXPECT_EQ(smtp.ReadReply(), 0);
  // The lines read before giving up are kept, so exactly the limit's worth of lines remains in
  // ReplyLines.
  EXPECT_EQ(smtp.ReplyLines.Count(), kMaxSmtpReplyLines);
}

TEST(SmtpClient, CramMd5BeforeLogin) {
  // RFC 2195's example exchange.
  const std::string challenge = "<1896.697170952@postoffice.reston.mci.net>";
  // Both mechanisms are offered and CRAM-MD5 is tried first; the expected answer is the user name,
  // a space and the lower-case hex HMAC-MD5 digest, base 64 encoded.
  Session s(Join({Hello("250-fake\r\n250 AUTH LOGIN CRAM-MD5\r\n"),
                  {Line(), Send("334 " + Base64Encode(challenge) + "\r\n"), Line(),
                   Send("235 ok\r\n"), Drain()}}));
  s.smtp.UserName = "tim";
  s.smtp.Password = "tanstaaftanstaaf";
  ASSERT_TRUE(s.smtp.LoginSession());
  EXPECT_TRUE(s.smtp.AuthDone);
  s.smtp.Sock().CloseConnection();
  EXPECT_EQ(s.server.Received(), "EHLO client.test\r\nAUTH CRAM-MD5\r\n" +
                                     Base64Encode("tim b913a602c7eda7a495b4e6e7334d3890") + "\r\n");
}

TEST(SmtpClient, LoginAfterRefusedCramMd5) {
  // The "AUTH=" form of the extension line must be recognised too. After the 504 the client falls
  // back to LOGIN and sends the user name and then the password, each base 64 encoded on its own
  // line.
  Session s(Join({Hello("250-fake\r\n250 AUTH=CRAM-MD5 LOGIN\r\n"),
                  {Line(), Send("504 no\r\n"), Line(), Send("334 VXNlcm5hbWU6\r\n"), Line(),
                   Send("334 UGFzc3dvcmQ6\r\n"), Line(), Send("235 ok\r\n"), Drain()}}));
  s.smtp.UserName = "user";
  s.smtp.Password = "pass";
  ASSERT_TRUE(s.smtp.LoginSession());
  EXPECT_TRUE(s.smtp.AuthDone);
  s.smtp.Sock().CloseConnection();
  EXPECT_EQ(s.server.Received(),
            "EHLO client.test\r\nAUTH CRAM-MD5\r\nAUTH LOGIN\r\ndXNlcg==\r\ncGFzcw==\r\n");
}

TEST(SmtpClient, PasswordOnlyAfterTheSecondChallenge) {
  // The 535 comes after the user name, so the password must never be sent.
  Session s(Join(
      {Hello("250-fake\r\n250 AUTH LOGIN\r\n"),
       {Line(), Send("334 VXNlcm5hbWU6\r\n"), Line(), Send("535 no such user\r\n"), Drain()}}));
  s.smtp.UserName = "user";
  s.smtp.Password = "pass";
  ASSERT_TRUE(s.smtp.LoginSession());  // a failed login does not end the session
  EXPECT_FALSE(s.smtp.AuthDone);
  s.smtp.Sock().CloseConnection();
  EXPECT_EQ(s.server.Received(), "EHLO client.test\r\nAUTH LOGIN\r\ndXNlcg==\r\n");
}

// A server that leaves an authentication step unanswered ends the session
// at the reply time limit; nothing further goes out, where the late answer
// would be read as the reply to it.
TEST(SmtpClient, AnUnansweredAuthenticationStepEndsTheSession) {
  // The answer the client should send to the script's CRAM-MD5 challenge, built the same way as in
  // the RFC example test.
  const std::string cram_answer = Base64Encode("user " + BytesToHexLower(HmacMd5("<1>", "pass")));
  const struct {
    const char* name;
    std::vector<Step> script;
    std::string received;
  } cases[] = {
      {"the password", Join({Hello("250-fake\r\n250 AUTH LOGIN\r\n"),
                             {Line(), Send("334 VXNlcm5hbWU6\r\n"), Line(), Send("334 UGFzc3dvcmQ6\r\n"), Drain()}}),
       "EHLO client.test\r\nAUTH LOGIN\r\ndXNlcg==\r\ncGFzcw==\r\n"},
      // LOGIN is not tried after it.
      {"the CRAM-MD5 answer",
       Join({Hello("250-fake\r\n250 AUTH CRAM-MD5 LOGIN\r\n"), {Line(), Send("334 PDE+\r\n"), Drain()}}),
       "EHLO client.test\r\nAUTH CRAM-MD5\r\n" + cram_answer + "\r\n"},
      {"a garbled reply", Join({Hello("250-fake\r\n250 AUTH LOGIN\r\n"), {Line(), Send("hello\r\n"), Drain()}}),
       "EHLO client.test\r\nAUTH LOGIN\r\n"},
  };
  for (const auto& c : cases) {
    Session s(c.script);
    // A short time limit keeps each case quick; each one waits out the limit on the unanswered
    // step.
    s.smtp.TimeoutMs = 300;
    s.smtp.UserName = "user";
    s.smtp.Password = "pass";
    EXPECT_FALSE(s.smtp.LoginSession()) << c.name;
    EXPECT_EQ(s.server.Received(), c.received) << c.name;
  }
}

TEST(SendMailRawTest, AnUnansweredPasswordSendsNoMail) {
  FakeServer server(Join({Hello("250-fake\r\n250 AUTH LOGIN\r\n"),
                          {Line(), Send("334 VXNlcm5hbWU6\r\n"), Line(), Send("334 UGFzc3dvcmQ6\r\n"), Drain()}}));
  // The trailing 300 is the reply time limit in milliseconds; the unanswered password must make
  // SendMailRaw fail before it reaches MAIL FROM.
  EXPECT_FALSE(SendMailRaw("a@x", "b@y", "127.0.0.1:" + server.Port(), Lines({"x"}), "user", "pass", 300));
  EXPECT_EQ(server.Received().find("MAIL FROM"), std::string::npos);
}

TEST(SmtpClient, DataIsStuffedAndSplit) {
  Session s(Join({Hello("250 fake\r\n"), Deliver()}));
  // Lines that start with a dot, and line breaks inside a single entry, including a bare CR, a
  // bare LF and a trailing CR LF, which each start a new sent line.
  const Lines message = Lines({".", "..", ".abc", "", "a\r\n.\r\nRSET", "b\rc\nd", "tail\r\n"});
  ASSERT_TRUE(s.smtp.LoginSession());
  ASSERT_TRUE(s.smtp.SendMailFrom("a@x", TSMTPSend::MessageSize(message)));
  ASSERT_TRUE(s.smtp.SendRcptTo("b@y"));
  ASSERT_TRUE(s.smtp.SendData(message));
  s.smtp.LogoutSession();
  // The four extra dots come from ".", "..", ".abc" and the "." inside the third entry, and the
  // final "\r\n" of the last entry leaves an empty line before the terminator.
  const std::string body =
      "..\r\n...\r\n..abc\r\n\r\na\r\n..\r\nRSET\r\nb\r\nc\r\nd\r\ntail\r\n\r\n";
  EXPECT_EQ(
      s.server.Received(),
      "EHLO client.test\r\nMAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nDATA\r\n" + body + ".\r\nQUIT\r\n");
  // The size counts the lines as sent, less the stuffing dots.
  EXPECT_EQ(TSMTPSend::MessageSize(message), static_cast<int64_t>(body.size()) - 4);
}

TEST(SmtpClient, InjectedAddressesAreRefusedUnsent) {
  Session s(Join({Hello("250 fake\r\n"), {Drain()}}));
  ASSERT_TRUE(s.smtp.LoginSession());
  // Line breaks, angle brackets and control characters must each be refused before anything is
  // written, for both MAIL FROM and RCPT TO.
  for (const char* address : {"a@x\r\nRSET", "a@x>\r\nDATA", "a<b@x", "a@x\n", "a\x01@x"}) {
    EXPECT_FALSE(s.smtp.SendMailFrom(address, 0)) << address;
    EXPECT_FALSE(s.smtp.SendRcptTo(address)) << address;
  }
  s.smtp.Sock().CloseConnection();
  // Only the EHLO line arrived, so none of the ten refused commands went out even in part.
  EXPECT_EQ(s.server.Received(), "EHLO client.test\r\n");
}

TEST(SmtpClient, CutRepliesFail) {
  // EHLO answered "250-" and then the connection drops.
  Session s({Send("220 fake\r\n"), Line(), Send("250-fake\r\n250-SIZE 10\r\n"), Close()});
  EXPECT_FALSE(s.smtp.LoginSession());
  // The connection dropped in the middle of a multi-line EHLO reply, so no complete reply exists
  // and the result code stays 0.
  EXPECT_EQ(s.smtp.ResultCode, 0);
}

TEST(SmtpClient, GreetingMustBe220) {
  Session s({Send("554 go away\r\n"), Drain()});
  EXPECT_FALSE(s.smtp.LoginSession());
  // The non-220 greeting code stays readable after the failure.
  EXPECT_EQ(s.smtp.ResultCode, 554);
}

TEST(SendMailRawTest, TwoRecipientsAndHostPort) {
  FakeServer server(Join({Hello("250 fake\r\n"), Deliver(2)}));
  const Lines message = Lines({"Subject: hi", "", "text"});
  // Host and port come in one "host:port" string, and the display names and quotes are stripped
  // from both the sender and the recipient list.
  EXPECT_TRUE(SendMailRaw("Sender <a@x>", "b@y, \"C\" <c@z>", "127.0.0.1:" + server.Port(), message,
                          "", ""));
  const std::string received = server.Received();
  EXPECT_NE(received.find("MAIL FROM:<a@x>\r\nRCPT TO:<b@y>\r\nRCPT TO:<c@z>\r\nDATA\r\n"),
            std::string::npos)
      << received;
}

TEST(SendMailRawTest, RefusedRecipientStopsTheMail) {
  // The script answers MAIL, refuses the first RCPT and then takes one more line, which must be
  // QUIT; a further RCPT or DATA would land on the 221.
  FakeServer server(Join(
      {Hello("250 fake\r\n"),
       {Line(), Send("250 ok\r\n"), Line(), Send("550 no\r\n"), Line(), Send("221 bye\r\n")}}));
  EXPECT_FALSE(SendMailRaw("a@x", "b@y,c@z", "127.0.0.1:" + server.Port(), Lines({"x"}), "", ""));
  const std::string received = server.Received();
  EXPECT_EQ(received.find("c@z"), std::string::npos);
  EXPECT_EQ(received.find("DATA"), std::string::npos);
  EXPECT_NE(received.find("QUIT"), std::string::npos);
}

TEST(SendMailRawTest, InjectedRecipientSendsNoData) {
  // The only lines answered are MAIL and QUIT, so the recipient with a line break inside must be
  // refused before any RCPT is sent.
  FakeServer server(
      Join({Hello("250 fake\r\n"), {Line(), Send("250 ok\r\n"), Line(), Send("221 bye\r\n")}}));
  EXPECT_FALSE(SendMailRaw("a@x", "b@y\r\nRCPT TO:<evil@z>", "127.0.0.1:" + server.Port(),
                           Lines({"x"}), "", ""));
  const std::string received = server.Received();
  EXPECT_EQ(received.find("RCPT"), std::string::npos) << received;
  EXPECT_EQ(received.find("DATA"), std::string::npos);
}

// With AutoStartTls, every way of not getting TLS ends the session before
// any credential goes out.
TEST(SmtpClient, NoDowngradeWithAutoStartTls) {
  // The five cases are STARTTLS not offered, EHLO refused so HELO gives no extensions, STARTTLS
  // refused, a peer that sends plain text instead of a handshake, and lines piggybacked after the
  // 220 that must not be taken as a fresh EHLO answer.
  const struct {
    const char* name;
    std::vector<Step> script;
  } cases[] = {
      {"not offered", Join({Hello("250-fake\r\n250 AUTH LOGIN\r\n"), {Drain()}})},
      {"EHLO refused", Join({Hello("502 no\r\n"), {Line(), Send("250 hi\r\n"), Drain()}})},
      {"refused", Join({Hello("250-fake\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"),
                        {Line(), Send("454 not now\r\n"), Drain()}})},
      {"handshake fails", Join({Hello("250-fake\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"),
                                {Line(), Send("220 go\r\n"), testing::Sleep(100),
                                 Send("250 not tls\r\n\r\n"), Drain()}})},
      {"text after 220",
       Join({Hello("250-fake\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"),
             {Line(), Send("220 go\r\n250-injected\r\n250 AUTH PLAIN\r\n"), Drain()}})},
  };
  // Each case checks that neither the AUTH command nor the encoded credential ever reached the
  // server.
  for (const auto& c : cases) {
    Session s(c.script);
    s.smtp.AutoStartTls = true;
    s.smtp.UserName = "user";
    s.smtp.Password = "secret";
    EXPECT_FALSE(s.smtp.LoginSession()) << c.name;
    const std::string received = s.server.Received();
    EXPECT_EQ(received.find("AUTH"), std::string::npos) << c.name << ": " << received;
    EXPECT_EQ(received.find("dXNlcg=="), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace mail
