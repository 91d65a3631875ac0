// The SMTP and POP3 transport against aiosmtpd and dovecot on 127.0.0.1, and
// against a scripted POP3 peer where the exact commands matter.
#include "exchange/popsmtp_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "exchange/mail/mimemess.h"
#include "exchange/mail/testing/fake_server.h"
#include "exchange/mail/testing/servers.h"
#include "exchange/packing.h"
#include "exchange_support.h"
#include "platform/rtl/exceptions.h"

namespace exchange {
namespace {

using mail::testing::FakeServer;
using mail::testing::Line;
using mail::testing::Send;
using mail::testing::Step;
using testing::Hex;
using testing::Python;

// 20000 bytes shaped like a policy, used by the sends that are not given other bytes.
const std::string kMessage = testing::PolicyLikeBytes(20000);

// Points ORVANTA_REGISTRY at a fresh directory for the test's life.
class RegistryDir {
 public:
  // Keeps the previous value of the registry variable, if any, and points the variable at a fresh
  // directory.
  RegistryDir() {
    if (const char* v = getenv("ORVANTA_REGISTRY")) saved_ = v;
    setenv("ORVANTA_REGISTRY", dir_.Path().c_str(), 1);
  }
  ~RegistryDir() {
    // Restores the saved value, or removes the variable when there was none before, so later tests
    // see the environment as it was.
    if (saved_) setenv("ORVANTA_REGISTRY", saved_->c_str(), 1);
    else unsetenv("ORVANTA_REGISTRY");
  }
  // Writes the Transport key with the given values (nullopt: left out).
  void SetMailboxes(std::optional<std::string> from, std::optional<std::string> to) const {
    // The file holds REGEDIT4 text with one key. An absent optional leaves its line out, and each
    // call replaces the whole file.
    std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\KELVRATH\\Orvanta\\Transport]\r\n";
    if (from) text += "\"MailFrom\"=\"" + *from + "\"\r\n";
    if (to) text += "\"MailTo\"=\"" + *to + "\"\r\n";
    mail::testing::WriteFile(dir_.Path() + "/HKLM.reg", text);
  }

 private:
  mail::testing::TempDir dir_;
  std::optional<std::string> saved_;
};

// A listening socket that nobody should connect to.
class Listener {
 public:
  Listener() {
    // Non-blocking, so accept in Contacted returns at once instead of waiting.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    // bind used port 0, so getsockname reads the port the system assigned.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Accepts one waiting connection and reports it. EAGAIN or EWOULDBLOCK means no connection, and
  // any other accept error counts as contact.
  bool Contacted() const {
    const int client = accept(fd_, nullptr, nullptr);
    if (client < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
    close(client);
    return true;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::string Text(rtl::TMemoryStream& stream) {
  // Copies all Size() bytes from the start of the memory, whatever the stream position is.
  return std::string(stream.Memory(), static_cast<size_t>(stream.Size()));
}

class PopSmtpTransport : public ::testing::Test {
 protected:
  testing::ScratchTemp temp_;
  RegistryDir registry_;

  // What packing left in the temporary directory.
  std::vector<std::string> PackFiles() const {
    std::vector<std::string> left;
    for (const std::string& entry : temp_.Entries())
      if (entry.starts_with("orvanta-pack")) left.push_back(entry);
    return left;
  }

  // Wraps bytes in a stream and calls Send; the bytes default to kMessage.
  static bool SendTo(TPOPSMTPTransport& transport, std::string_view address, std::string_view file_name,
                     std::string_view password, const std::string& bytes = kMessage) {
    rtl::TStringStream stream(bytes);
    return transport.Send(stream, address, file_name, password);
  }
};

// Python's email package reads the stored mail: header fields, the
// attachment's name, type and encoding, and whether its payload, inflated by
// zlib when the attachment is plain, equals the expected file; a ciphered
// payload is written out for our own unpacking.
constexpr char kReadMail[] = R"(
import email, email.policy, sys, zlib
msg = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.compat32)
print(msg['From']); print(msg['To']); print(msg['Subject'])
print(msg.get_content_type(), msg['Content-Transfer-Encoding'], msg.get_filename(), msg.is_multipart())
payload = msg.get_payload(decode=True)
if sys.argv[2] == 'plain':
    print(zlib.decompress(payload) == open(sys.argv[3], 'rb').read())
else:
    open(sys.argv[3], 'wb').write(payload)
)";

TEST_F(PopSmtpTransport, SendsOneMailWithTheEnvelopeToTheDocumentAddress) {
  // The header mailboxes come from the registry file, while the envelope goes to the document
  // address.
  registry_.SetMailboxes("exchange@office.test", "center@hq.test");
  mail::testing::SmtpSink sink;
  TPOPSMTPTransport transport(sink.Address(), "", "", "");

  ASSERT_TRUE(SendTo(transport, "agent@branch.test", "policy.dat", ""));
  // The second send ciphers the attachment with a password.
  ASSERT_TRUE(SendTo(transport, "agent@branch.test", "policy.dat", "secret"));
  EXPECT_TRUE(PackFiles().empty());
  ASSERT_EQ(sink.MailCount(), 2);
  // Both envelope lines are the document address, not the registry's sender or receiver.
  EXPECT_EQ(sink.Envelope(1), "agent@branch.test\nagent@branch.test\n");

  // Header From and To come from the registry, followed by the subject constant and a single
  // non-multipart octet-stream part in Base64 named policy.dat.
  const std::string head =
      "exchange@office.test\ncenter@hq.test\nMAPITransportMailSubject\n"
      "application/octet-stream Base64 policy.dat False\n";
  const std::string expected = temp_.Put("expected.bin", kMessage);
  // "True" means the inflated plain attachment equals kMessage byte for byte.
  EXPECT_EQ(Python(kReadMail, {temp_.Put("mail1.eml", sink.Mail(1)), "plain", expected}), head + "True\n");

  // The enciphered attachment comes back through our own unpacking.
  const std::string payload = temp_.dir() + "/payload.bin";
  // For a ciphered mail the script prints only the header lines and writes the payload out.
  EXPECT_EQ(Python(kReadMail, {temp_.Put("mail2.eml", sink.Mail(2)), "ciphered", payload}), head);
  rtl::TFileStream packed(payload, rtl::fmOpenRead);
  EXPECT_EQ(Text(*UnpackStream(packed, "secret")), kMessage);
}

TEST_F(PopSmtpTransport, HeaderMailboxesAreReadAtEverySend) {
  struct Case {
    const char* name;
    std::optional<std::string> from, to;
    const char* want_from;
    const char* want_to;
  } cases[] = {
      {"no values", std::nullopt, std::nullopt, "velsana@localhost", "velsana@localhost"},
      {"empty values", "", "  ", "velsana@localhost", "velsana@localhost"},
      {"only the sender", "out@office.test", std::nullopt, "out@office.test", "velsana@localhost"},
      {"both", "out@office.test", "in@hq.test", "out@office.test", "in@hq.test"},
  };
  // Each case rewrites the file and then reads it through ReadHeaderMailboxes.
  for (const Case& c : cases) {
    registry_.SetMailboxes(c.from, c.to);
    const THeaderMailboxes read = ReadHeaderMailboxes();
    EXPECT_EQ(read.From, c.want_from) << c.name;
    EXPECT_EQ(read.To, c.want_to) << c.name;
  }

  mail::testing::SmtpSink sink;
  TPOPSMTPTransport transport(sink.Address(), "", "", "");
  // The file changes between two sends on the same transport, and each mail carries the values
  // present at its own send.
  registry_.SetMailboxes("first@office.test", std::nullopt);
  ASSERT_TRUE(SendTo(transport, "a@branch.test", "policy.dat", ""));
  registry_.SetMailboxes("second@office.test", "in@hq.test");
  ASSERT_TRUE(SendTo(transport, "a@branch.test", "policy.dat", ""));
  EXPECT_NE(sink.Mail(1).find("From: first@office.test\r\nTo: velsana@localhost\r\n"), std::string::npos)
      << sink.Mail(1).substr(0, 400);
  EXPECT_NE(sink.Mail(2).find("From: second@office.test\r\nTo: in@hq.test\r\n"), std::string::npos)
      << sink.Mail(2).substr(0, 400);
}

// Each case points both the SMTP and POP3 addresses of a fresh transport at a Listener. The send
// answers false, a set user makes Receive raise the login-failed text, no connection reaches the
// listener, and no pack files remain.
TEST_F(PopSmtpTransport, UnsafeAddressesAndCredentialsReachNothing) {
  struct Case {
    const char* name;
    std::string address, user, password;
  } cases[] = {
      {"empty address", "", "", ""},
      {"CR LF in the address", "a@branch.test>\r\nRCPT TO:<thief@evil.test", "", ""},
      {"LF alone", "a@branch.test\nDATA", "", ""},
      {"angle bracket", "thief@evil.test> <a@branch.test", "", ""},
      {"closing bracket", "a@branch.test>", "", ""},
      {"TAB", "a@branch.test\t", "", ""},
      {"CR LF in the user name", "a@branch.test", "user\r\nRSET", "pw"},
      {"CR LF in the password", "a@branch.test", "user", "pw\r\nQUIT"},
  };
  for (const Case& c : cases) {
    Listener listener;
    TPOPSMTPTransport transport(listener.Address(), listener.Address(), c.user, c.password);
    EXPECT_FALSE(SendTo(transport, c.address, "policy.dat", "")) << c.name;
    // Only the cases with a user name exercise Receive: those with CR LF in the user or the
    // password.
    if (!c.user.empty()) {
      try {
        transport.Receive("policy.dat", "", "");
        ADD_FAILURE() << c.name << ": Receive did not raise";
      } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), kPop3LoginFailedText) << c.name;
      }
    }
    EXPECT_FALSE(listener.Contacted()) << c.name;
    EXPECT_TRUE(PackFiles().empty()) << c.name;
  }

  // The same through a real server: nothing is stored.
  mail::testing::SmtpSink sink;
  TPOPSMTPTransport transport(sink.Address(), "", "", "");
  // Against a real server the same address answers false and the sink stores nothing.
  EXPECT_FALSE(SendTo(transport, "a@branch.test\r\nRCPT TO:<thief@evil.test>", "policy.dat", ""));
  EXPECT_EQ(sink.MailCount(), 0);
}

TEST_F(PopSmtpTransport, AServerThatIsNotThereGivesFalse) {
  // No server listens on this port. The send answers false and cleans up its pack files, but a
  // file name containing "../" raises instead of answering false.
  const int port = mail::testing::FreePort();
  TPOPSMTPTransport transport("127.0.0.1:" + std::to_string(port), "", "", "");
  EXPECT_FALSE(SendTo(transport, "a@branch.test", "policy.dat", "pw"));
  EXPECT_TRUE(PackFiles().empty());
  EXPECT_THROW(SendTo(transport, "a@branch.test", "../policy.dat", "pw"), rtl::Exception);
}

// aiosmtpd leaves the password of a refused AUTH LOGIN unanswered: the send
// fails once the reply time is up, and no mail goes unauthenticated after it.
TEST_F(PopSmtpTransport, ARefusedLoginThatTheServerLeavesUnansweredGivesFalse) {
  // The sink accepts only clerk with the right password; the transport offers a wrong one.
  mail::testing::SmtpSink sink({"--user", "clerk", "--password", "right"});
  TPOPSMTPTransport transport(sink.Address(), "", "clerk", "wrong");
  // Bounds the wait for the reply the server never sends to about a second.
  transport.TimeoutMs = 1000;
  EXPECT_FALSE(SendTo(transport, "a@branch.test", "policy.dat", ""));
  EXPECT_EQ(sink.MailCount(), 0);
  // The sink's authentication log records the refused login.
  EXPECT_NE(sink.AuthLog().find("FAIL LOGIN"), std::string::npos) << sink.AuthLog();
  EXPECT_TRUE(PackFiles().empty());
}

// Three mails in one account, composed by the transport itself: the one to
// receive, one whose attachment has another name, one packed under another
// password.
TEST_F(PopSmtpTransport, ReceivesOnlyItsAttachmentAndDeletesItsMail) {
  registry_.SetMailboxes("exchange@office.test", "center@hq.test");
  std::vector<std::string> mails;
  {
    mail::testing::SmtpSink sink;
    TPOPSMTPTransport sender(sink.Address(), "", "", "");
    // The three mails: policy.dat under pw, other.dat under pw, and policy.dat under a different
    // password.
    ASSERT_TRUE(SendTo(sender, "a@branch.test", "policy.dat", "pw"));
    ASSERT_TRUE(SendTo(sender, "b@branch.test", "other.dat", "pw", "other"));
    ASSERT_TRUE(SendTo(sender, "c@branch.test", "policy.dat", "another", "another"));
    for (int n = 1; n <= 3; ++n) mails.push_back(sink.Mail(n));
  }
  std::unique_ptr<mail::testing::DovecotServer> dovecot;
  // One account whose mailbox holds the three composed mails, with a {PLAIN} password.
  ASSERT_NO_THROW(dovecot = std::make_unique<mail::testing::DovecotServer>(
                      std::vector<mail::testing::Pop3Account>{{"exchange", "{PLAIN}secret", mails}}));

  TPOPSMTPTransport transport("", dovecot->Address(), "exchange", "secret");
  // Only the first mail comes back: the other name and the other password are skipped, and the
  // address argument does not rule it out. The stream is rewound to 0.
  std::unique_ptr<TStreamList> received = transport.Receive("policy.dat", "somebody@else.test", "pw");
  ASSERT_NE(received, nullptr);
  ASSERT_EQ(received->size(), 1u) << dovecot->Log();
  EXPECT_EQ(Text(*received->front()), kMessage);
  EXPECT_EQ(received->front()->Position(), 0);

  // Another transport's stream and a plain stream delete nothing.
  TPOPSMTPTransport other("", dovecot->Address(), "exchange", "secret");
  // A stream from another transport instance, and a plain memory stream, delete nothing; all three
  // mail files remain.
  other.DeleteReceived(*received->front());
  rtl::TMemoryStream plain;
  transport.DeleteReceived(plain);
  EXPECT_EQ(dovecot->MailFiles("exchange").size(), 3u);

  // The receiving transport deletes its own mail. Receiving again gives an empty list, not null.
  transport.DeleteReceived(*received->front());
  EXPECT_EQ(dovecot->MailFiles("exchange").size(), 2u);
  std::unique_ptr<TStreamList> again = transport.Receive("policy.dat", "", "pw");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->empty());

  // A wrong password raises with the login-failed text rather than answering null.
  TPOPSMTPTransport wrong("", dovecot->Address(), "exchange", "wrong");
  try {
    wrong.Receive("policy.dat", "", "pw");
    ADD_FAILURE() << "a refused login did not raise";
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), kPop3LoginFailedText);
  }
}

// The lines of a mail as the transport composes it.
std::string ComposedMail(std::string_view file_name, const std::string& bytes, std::string_view password) {
  rtl::TStringStream stream(bytes);
  const std::unique_ptr<TTempFile> packed = PackToTempFile(stream, file_name, password);
  mail::TMimeMess message;
  message.Header.From = "exchange@office.test";
  message.Header.ToList.Add("center@hq.test");
  message.Header.Subject = kMailSubject;
  message.AddBinaryPartFromFile(packed->Path(), nullptr);
  message.ComposeMessage();
  std::string text;
  for (int i = 0; i < message.Lines.Count(); ++i) text += message.Lines.Strings(i) + "\r\n";
  return text;
}

// Keeps the header up to and including the blank line, which is what a TOP n 0 answer carries.
std::string HeaderOf(const std::string& mail) { return mail.substr(0, mail.find("\r\n\r\n") + 4); }

// Concatenates the step lists in order into one script for a connection.
std::vector<Step> Join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> all;
  for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Greeting, CAPA, USER and PASS accepted.
std::vector<Step> LoggedIn() {
  // Greeting; a CAPA answer listing UIDL, TOP and USER; then +OK to USER and to PASS. Each Line()
  // reads one client command.
  return {Send("+OK ready\r\n"), Line(), Send("+OK\r\nUIDL\r\nTOP\r\nUSER\r\n.\r\n"), Line(), Send("+OK\r\n"),
          Line(), Send("+OK\r\n")};
}
// Reads one command and sends the reply; Data wraps multi-line content in +OK and the closing dot
// line.
std::vector<Step> Answer(const std::string& reply) { return {Line(), Send(reply)}; }
std::vector<Step> Data(const std::string& lines) { return Answer("+OK\r\n" + lines + ".\r\n"); }

// The commands a login sends, in the order LoggedIn answers them.
constexpr char kLogin[] = "CAPA\r\nUSER user\r\nPASS pw\r\n";

TEST_F(PopSmtpTransport, ScriptedReceive) {
  const std::string other = ComposedMail("other.dat", "x", "");
  const std::string ours = ComposedMail("policy.dat", kMessage, "");
  // The script must follow the transport's command order exactly: UIDL, a TOP for each listed
  // candidate, RETR only for the matching one, then QUIT.
  FakeServer server(Join({LoggedIn(), Data("1 uid-a\r\n2 uid-b\r\nx uid-c\r\n2 uid-b\r\n"), Data(HeaderOf(other)),
                          Data(HeaderOf(ours)), Data(ours), Answer("+OK bye\r\n")}));
  TPOPSMTPTransport transport("", "127.0.0.1:" + server.Port(), "user", "pw");
  std::unique_ptr<TStreamList> received = transport.Receive("policy.dat", "", "");
  ASSERT_NE(received, nullptr);
  ASSERT_EQ(received->size(), 1u);
  // MailId keeps the UIDL identifier of the mail the stream came from.
  EXPECT_EQ(received->front()->MailId(), "uid-b");
  EXPECT_EQ(Text(*received->front()), kMessage);
  // The other mail's body is never fetched; a bad number and a repeated
  // identifier are passed over.
  EXPECT_EQ(server.Received(), std::string(kLogin) + "UIDL\r\nTOP 1 0\r\nTOP 2 0\r\nRETR 2\r\nQUIT\r\n");
}

TEST_F(PopSmtpTransport, ScriptedReceiveWithoutIdentifiersGivesNull) {
  // The UIDL answer is refused.
  FakeServer server(Join({LoggedIn(), Answer("-ERR no UIDL\r\n"), Answer("+OK bye\r\n")}));
  TPOPSMTPTransport transport("", "127.0.0.1:" + server.Port(), "user", "pw");
  // Without identifiers Receive returns null, not an empty list, and the session still ends with
  // QUIT.
  EXPECT_EQ(transport.Receive("policy.dat", "", ""), nullptr);
  EXPECT_EQ(server.Received(), std::string(kLogin) + "UIDL\r\nQUIT\r\n");
}

TEST_F(PopSmtpTransport, ScriptedDeleteKeepsTheEntryUntilBothAreConfirmed) {
  const std::string ours = ComposedMail("policy.dat", kMessage, "");
  const std::vector<Step> receive =
      Join({LoggedIn(), Data("1 uid-a\r\n"), Data(HeaderOf(ours)), Data(ours), Answer("+OK bye\r\n")});
  // A session in which the lookup, DELE and QUIT all succeed.
  const std::vector<Step> all_fine =
      Join({LoggedIn(), Data("1 uid-a\r\n"), Answer("+OK deleted\r\n"), Answer("+OK bye\r\n")});
  struct Case {
    const char* name;
    std::vector<Step> first_delete;
    std::string commands;  // of the first deleting session
    bool kept;
  } cases[] = {
      {"DELE refused", Join({LoggedIn(), Data("1 uid-a\r\n"), Answer("-ERR locked\r\n"), Answer("+OK bye\r\n")}),
       "UIDL\r\nDELE 1\r\nQUIT\r\n", true},
      {"QUIT refused", Join({LoggedIn(), Data("1 uid-a\r\n"), Answer("+OK\r\n"), Answer("-ERR not now\r\n")}),
       "UIDL\r\nDELE 1\r\nQUIT\r\n", true},
      {"number not an integer", Join({LoggedIn(), Data("one uid-a\r\n"), Answer("+OK bye\r\n")}),
       "UIDL\r\nQUIT\r\n", true},
      {"mail gone", Join({LoggedIn(), Data("1 uid-z\r\n"), Answer("+OK bye\r\n")}), "UIDL\r\nQUIT\r\n", true},
      {"UIDL refused", Join({LoggedIn(), Answer("-ERR\r\n"), Answer("+OK bye\r\n")}), "UIDL\r\nQUIT\r\n", true},
      {"both confirmed", all_fine, "UIDL\r\nDELE 1\r\nQUIT\r\n", false},
  };
  for (const Case& c : cases) {
    // One script per connection, used in order: the receive session, the case's first delete
    // session, and then all_fine.
    FakeServer server(std::vector<std::vector<Step>>{receive, c.first_delete, all_fine});
    TPOPSMTPTransport transport("", "127.0.0.1:" + server.Port(), "user", "pw");
    std::unique_ptr<TStreamList> received = transport.Receive("policy.dat", "", "");
    ASSERT_TRUE(received && received->size() == 1) << c.name;
    transport.DeleteReceived(*received->front());
    // A kept entry is tried again; a dropped one opens no connection.
    transport.DeleteReceived(*received->front());
    const std::string all = server.Received();
    const std::string first = std::string(kLogin) + "UIDL\r\nTOP 1 0\r\nRETR 1\r\nQUIT\r\n";
    const std::string second = kLogin + c.commands;
    // A kept entry costs a third session that deletes it; a dropped one adds no commands.
    const std::string third = c.kept ? std::string(kLogin) + "UIDL\r\nDELE 1\r\nQUIT\r\n" : "";
    EXPECT_EQ(all, first + second + third) << c.name;
    EXPECT_EQ(server.Connections(), c.kept ? 3 : 2) << c.name;
    // No command carries -1, so a failed number lookup never turns into a DELE.
    EXPECT_EQ(all.find("-1"), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace exchange
