/*
 * Drives a POP3 mailbox session over a socket that normalizes line ends. Command sends one CR LF
 * line, and ReadReply takes the status line and, when asked, the dot-ended data block into
 * ReplyLines. OpenSession connects, keeps the greeting's angle-bracket stamp in ApopStamp, reads
 * CAPA into Capabilities and may switch to TLS. LoginSession builds on it and picks APOP or USER
 * and PASS by AuthMode. ResultCode, ResultText and ReplyLines are shared by every command and
 * overwritten by each reply.
 */
#include "exchange/mail/pop3.h"

#include <algorithm>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mailutil.h"
#include "exchange/mail/smtp.h"
#include "platform/rtl/strings.h"

namespace mail {
namespace {

// Any byte below 32 counts, so a CR or LF cannot end a command line early and start a second
// command.
bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32; });
}

}  // namespace

TPOP3Send::TPOP3Send() : TPOP3Send(std::make_unique<TTCPBlockSocket>()) {}

TPOP3Send::TPOP3Send(std::unique_ptr<TTCPBlockSocket> socket) : socket_(std::move(socket)) {
  Port = "pop3";
  TimeoutMs = kDefaultMailTimeoutMs;
  // With normalized line ends, a server sending bare LF or bare CR still yields whole lines from
  // ReceiveLine.
  socket_->NormalizeLineEnds = true;
}

bool TPOP3Send::ReadReply(bool full) {
  ReplyLines.Clear();
  ResultCode = 0;
  ResultText = socket_->ReceiveLine(TimeoutMs);
  // Anything but a leading "+OK", such as "-ERR", fails at once, and no data block is read, since
  // an error reply carries none.
  if (socket_->LastError() != 0 || !ResultText.starts_with("+OK")) return false;
  if (full) {
    int64_t bytes = 0;
    for (;;) {
      std::string line = socket_->ReceiveLine(TimeoutMs);
      if (socket_->LastError() != 0) return false;
      if (line == ".") break;
      // The limit counts each raw line plus two bytes for its line end, before un-stuffing: three
      // 10-byte lines count 36.
      bytes += static_cast<int64_t>(line.size()) + 2;
      if (bytes > MaxReplyBytes) return false;
      // The server doubled a leading dot, so "..x" becomes ".x"; a line of just "." already ended
      // the block above.
      if (!line.empty() && line[0] == '.') line.erase(0, 1);
      ReplyLines.Add(std::move(line));
    }
  }
  // ResultCode becomes 1 only after the whole reply is read, so a data block cut short leaves it
  // 0.
  ResultCode = 1;
  return true;
}

bool TPOP3Send::Command(std::string_view command, bool full) {
  std::string line;
  line.reserve(command.size() + 2);
  line.append(command).append("\r\n");
  socket_->SendText(line);
  // A failed send clears the previous reply, so a caller never takes an earlier command's answer
  // for this one.
  if (socket_->LastError() != 0) {
    ReplyLines.Clear();
    ResultCode = 0;
    ResultText.clear();
    return false;
  }
  return ReadReply(full);
}

bool TPOP3Send::OpenConnection() {
  return OpenSocket(*socket_, ImplicitTls, kMailLineLengthLimit, TimeoutMs);
}

bool TPOP3Send::OpenSession() {
  ApopStamp.clear();
  if (!OpenConnection() || !ReadReply(false)) return false;
  // The greeting "+OK ready <12.34@host>" gives ApopStamp "<12.34@host>", with its brackets, which
  // AuthenticateApop hashes with the password.
  const size_t open = ResultText.find('<');
  if (open != std::string::npos) {
    const size_t close = ResultText.find('>', open);
    if (close != std::string::npos) ApopStamp = ResultText.substr(open, close - open + 1);
  }
  const bool capabilities = ReadCapabilities();
  // With implicit TLS the session is already secured, and without AutoStartTls a plain session or
  // a failed CAPA is accepted.
  if (!AutoStartTls || ImplicitTls) return true;
  // Credentials go only over TLS: no CAPA, no STLS or a failed handshake
  // ends the session.
  if (capabilities && !FindExtension("STLS").empty() && StartTlsSession() && ReadCapabilities()) {
    return true;
  }
  // Closing here ensures that no credentials can follow on the unsecured connection.
  socket_->CloseConnection();
  return false;
}

bool TPOP3Send::LoginSession() {
  if (!OpenSession()) return false;
  bool done = false;
  // AuthMode 0 and 2 try APOP only when the greeting had a stamp; a refused APOP is followed by a
  // fresh connection before USER and PASS.
  if (!ApopStamp.empty() && AuthMode != 1) {
    done = AuthenticateApop();
    if (!done && !OpenSession()) return false;
  }
  // AuthMode 2 never falls back to USER and PASS, so with no stamp or a refused APOP the login
  // fails.
  if (!done && AuthMode != 2) done = AuthenticateLogin();
  return done;
}

bool TPOP3Send::LogoutSession() {
  // The socket is closed whether or not QUIT was answered with "+OK".
  const bool ok = Command("QUIT", false);
  socket_->CloseConnection();
  return ok;
}

bool TPOP3Send::AuthenticateLogin() {
  if (HasControlBytes(UserName) || HasControlBytes(Password)) return false;
  // PASS only after the server took USER.
  return Command("USER " + UserName, false) && Command("PASS " + Password, false);
}

bool TPOP3Send::AuthenticateApop() {
  if (HasControlBytes(UserName) || ApopStamp.empty()) return false;
  // The proof is lowercase hex of MD5 over the stamp followed by the password, so the password
  // itself is never sent.
  return Command("APOP " + UserName + " " + BytesToHexLower(Md5Digest(ApopStamp + Password)),
                 false);
}

bool TPOP3Send::ReadCapabilities() {
  if (!Command("CAPA", true)) return false;
  // Capabilities is replaced only after CAPA succeeded.
  Capabilities.Clear();
  for (int i = 0; i < ReplyLines.Count(); ++i) Capabilities.Add(ReplyLines.Strings(i));
  return true;
}

// The handshake starts only after the server accepted STLS; a refusal leaves the connection plain.
bool TPOP3Send::StartTlsSession() { return Command("STLS", false) && socket_->StartTls(); }

std::string TPOP3Send::FindExtension(std::string_view name) const {
  const int index = FindLineStarting(name, Capabilities);
  return index < 0 ? std::string() : Capabilities.Strings(index);
}

bool TPOP3Send::RetrieveMessage(int64_t number) {
  // RETR and TOP put the un-stuffed message lines into ReplyLines; DELE reads only a status line.
  return Command("RETR " + rtl::IntToStr(number), true);
}

bool TPOP3Send::DeleteMessage(int64_t number) {
  return Command("DELE " + rtl::IntToStr(number), false);
}

bool TPOP3Send::TopOfMessage(int64_t number, int64_t lines) {
  return Command("TOP " + rtl::IntToStr(number) + " " + rtl::IntToStr(lines), true);
}

bool TPOP3Send::UniqueIds(int64_t number) {
  return number == 0 ? Command("UIDL", true) : Command("UIDL " + rtl::IntToStr(number), false);
}

}  // namespace mail
