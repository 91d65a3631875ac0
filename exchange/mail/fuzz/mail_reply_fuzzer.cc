// Server replies from arbitrary bytes through an in-memory socket: SMTP and
// POP3 sessions, EHLO and CAPA lists, SOCKS and HTTP tunnel answers and raw
// line reading. The input's first byte picks the dialogue; the rest is a
// list of chunks, each a length byte and that many bytes, so the chunk
// boundaries the reader sees come from the input. The limits must hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/mail/pop3.h"
#include "exchange/mail/smtp.h"
#include "exchange/mail/tests/memory_socket.h"

namespace {

using mail::testing::MemorySocket;

// Aborts, so the fuzzer reports any broken limit as a crash.
void Check(bool condition) {
  if (!condition) std::abort();
}

std::unique_ptr<MemorySocket> SocketFrom(std::string_view input) {
  auto socket = std::make_unique<MemorySocket>();
  while (!input.empty()) {
    // The length byte is capped at what remains. After "\x03abc", a remaining "def" reads 'd'
    // (100) as the length, caps it to 2 and adds chunk "ef". A zero length byte adds an empty
    // chunk.
    const size_t length = std::min<size_t>(static_cast<uint8_t>(input[0]), input.size() - 1);
    socket->AddChunk(input.substr(1, length));
    input.remove_prefix(1 + length);
  }
  return socket;
}

// Each stored reply line must fit the limit and hold no CR or LF.
void CheckLines(const rtl::TStringList& lines, int64_t limit) {
  for (int i = 0; i < lines.Count(); ++i) {
    const std::string& line = lines.Strings(i);
    Check(static_cast<int64_t>(line.size()) <= limit);
    Check(line.find_first_of("\r\n") == std::string::npos);
  }
}

void Smtp(std::unique_ptr<MemorySocket> socket, bool auto_tls) {
  // The reference is taken before ownership moves into the client, so the bytes the client sent
  // can still be checked afterwards.
  MemorySocket& s = *socket;
  mail::TSMTPSend smtp(std::move(socket));
  smtp.Host = "mail.example";
  smtp.UserName = "user";
  smtp.Password = "secret";
  smtp.AutoStartTls = auto_tls;
  smtp.MaxReplyLines = 16;
  rtl::TStringList message;
  message.Add("Subject: x");
  message.Add(".");
  // The mail steps run only after a login that the scripted replies accept; the limits are checked
  // either way.
  if (smtp.LoginSession()) {
    smtp.SendMailFrom("a@example", mail::TSMTPSend::MessageSize(message));
    smtp.SendRcptTo("b@example");
    smtp.SendData(message);
    smtp.LogoutSession();
  }
  // MaxReplyLines, set above, caps the stored reply at 16 lines.
  Check(smtp.ReplyLines.Count() <= 16);
  Check(smtp.ResultCode >= 0 && smtp.ResultCode <= 999);
  CheckLines(smtp.ReplyLines, mail::kMailLineLengthLimit);
  CheckLines(smtp.Extensions, mail::kMailLineLengthLimit);
  // Under AutoStartTls (which never succeeds here) no credential goes out.
  if (auto_tls) Check(s.Sent().find("AUTH") == std::string::npos);
}

void Pop3(std::unique_ptr<MemorySocket> socket, bool auto_tls) {
  MemorySocket& s = *socket;
  mail::TPOP3Send pop3(std::move(socket));
  pop3.Host = "mail.example";
  pop3.UserName = "user";
  pop3.Password = "secret";
  pop3.AutoStartTls = auto_tls;
  pop3.MaxReplyBytes = 512;
  if (pop3.LoginSession()) {
    pop3.UniqueIds(0);
    pop3.TopOfMessage(1, 0);
    pop3.RetrieveMessage(1);
    pop3.LogoutSession();
  }
  int64_t bytes = 0;
  for (int i = 0; i < pop3.ReplyLines.Count(); ++i) bytes += pop3.ReplyLines.Strings(i).size() + 2;
  // Each line counts two bytes for its line end, so the bound is the 512 of MaxReplyBytes plus two
  // per line.
  Check(bytes <= 512 + 2 * pop3.ReplyLines.Count());
  CheckLines(pop3.ReplyLines, mail::kMailLineLengthLimit);
  CheckLines(pop3.Capabilities, mail::kMailLineLengthLimit);
  // Neither USER nor APOP may be sent when TLS was required and could not start.
  if (auto_tls) {
    Check(s.Sent().find("USER") == std::string::npos);
    Check(s.Sent().find("APOP") == std::string::npos);
  }
}

void Proxy(std::unique_ptr<MemorySocket> socket, int kind) {
  MemorySocket& s = *socket;
  // Kind 2 is an HTTP tunnel, 1 is SOCKS with a user name and password, and 0 is SOCKS without
  // them.
  if (kind == 2) {
    s.TunnelHost = "proxy.example";
  } else {
    s.SocksHost = "proxy.example";
    if (kind == 1) {
      s.SocksUser = "u";
      s.SocksPassword = "p";
    }
  }
  s.Connect("mail.example", "25");
  // Success only with a complete, positive answer.
  if (s.LastError() == 0 && kind == 2) Check(s.TunnelSucceeded());
  if (s.LastError() == 0 && kind != 2) Check(s.SocksResponseCode() == 0);
}

void Lines(std::unique_ptr<MemorySocket> socket, bool normalize) {
  MemorySocket& s = *socket;
  s.NormalizeLineEnds = normalize;
  s.LineLengthLimit = 64;
  // At most 1000 reads keep one input from looping forever; an error ends the loop and must come
  // with an empty line.
  for (int i = 0; i < 1000; ++i) {
    const std::string line = s.ReceiveLine(0);
    if (s.LastError() != 0) {
      Check(line.empty());
      break;
    }
    Check(line.size() <= 64);
    // Only normalizing mode promises a line free of CR and LF.
    if (normalize) Check(line.find_first_of("\r\n") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  using Dialogue = void (*)(std::unique_ptr<MemorySocket>);
  // Capture-free lambdas convert to the function pointer type, so one table covers every dialogue.
  static constexpr Dialogue kDialogues[] = {
      [](std::unique_ptr<MemorySocket> s) { Smtp(std::move(s), false); },
      [](std::unique_ptr<MemorySocket> s) { Smtp(std::move(s), true); },
      [](std::unique_ptr<MemorySocket> s) { Pop3(std::move(s), false); },
      [](std::unique_ptr<MemorySocket> s) { Pop3(std::move(s), true); },
      [](std::unique_ptr<MemorySocket> s) { Proxy(std::move(s), 0); },
      [](std::unique_ptr<MemorySocket> s) { Proxy(std::move(s), 1); },
      [](std::unique_ptr<MemorySocket> s) { Proxy(std::move(s), 2); },
      [](std::unique_ptr<MemorySocket> s) { Lines(std::move(s), true); },
      [](std::unique_ptr<MemorySocket> s) { Lines(std::move(s), false); },
  };
  // The first byte picks one of the nine dialogues by remainder, and the rest becomes the socket's
  // chunks.
  kDialogues[data[0] % std::size(kDialogues)](SocketFrom(input));
  return 0;
}
