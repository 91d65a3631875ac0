/*
 * Runs SMTP client sessions over a socket that normalizes line ends. SendCommand writes one CR LF
 * line, and ReadReply collects a possibly multi-line reply, taking the three-digit code and any
 * enhanced status from its first line. LoginSession fixes the order: greeting 220, EHLO with a
 * HELO fallback, the extension list, optional STARTTLS followed by a second EHLO, authentication,
 * then the SIZE limit. SendMailFrom, SendRcptTo and SendData carry one message, and SendMailRaw
 * wraps it all in one session that reports a failure text. A SessionDeadline, when set, caps the
 * connect and every command and reply wait through StepTimeoutMs.
 */
#include "exchange/mail/smtp.h"

#include <algorithm>

#include "exchange/mail/mailcode.h"
#include "exchange/mail/mailutil.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/text.h"

namespace mail {
namespace {

// The host name is looked up once: a slow resolver would otherwise delay
// every session.
const std::string& CachedHostName() {
  static const std::string name = TBlockSocket::LocalHostName();
  return name;
}

// Bytes below 32 are refused; a CR or LF inside an address would end the MAIL or RCPT command
// early.
bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 32; });
}

bool IsSafeAddress(std::string_view address) {
  // Angle brackets are refused too, because the address is sent inside "<" and ">" and a stray one
  // would close the path early.
  return !HasControlBytes(address) && address.find_first_of("<>") == std::string_view::npos;
}

int ReplyCode(std::string_view line) {
  // "250-SIZE 100" gives 250; "25" or "2x0" give 0, which every caller treats as no valid reply.
  if (line.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return 0;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// Calls Piece(text) for every line of an item split at CR LF, CR or LF.
template <typename Piece>
void ForEachPiece(std::string_view item, Piece&& piece) {
  // "a\r\nb\rc" yields "a", "b" and "c"; an item ending in a break yields a final empty piece, so
  // "a\n" gives "a" and "".
  size_t start = 0;
  for (;;) {
    const size_t at = FindCrOrLf(item, start);
    if (at == std::string_view::npos) {
      piece(item.substr(start));
      return;
    }
    piece(item.substr(start, at - start));
    // CR LF moves on two bytes and any other break one, so "a\n\rb" yields "a", "" and "b".
    start = at + (item[at] == '\r' && at + 1 < item.size() && item[at + 1] == '\n' ? 2 : 1);
  }
}

// A reply line without its code and separator.
std::string_view ReplyText(std::string_view line) {
  // "250 OK" gives "OK" and "250-SIZE 1000" gives "SIZE 1000"; a bare "250" gives an empty text.
  return line.size() > 4 ? line.substr(4) : std::string_view();
}

bool ListsName(std::string_view mechanisms, std::string_view name) {
  size_t start = 0;
  while (start < mechanisms.size()) {
    const size_t end = std::min(mechanisms.find(' ', start), mechanisms.size());
    // Only whole space-separated words match: in "PLAIN LOGIN", "LOGIN" is found but "LOG" is not.
    if (mechanisms.substr(start, end - start) == name) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

TSMTPSend::TSMTPSend() : TSMTPSend(std::make_unique<TTCPBlockSocket>()) {}

TSMTPSend::TSMTPSend(std::unique_ptr<TTCPBlockSocket> socket) : socket_(std::move(socket)) {
  Port = "smtp";
  TimeoutMs = kDefaultMailTimeoutMs;
  socket_->NormalizeLineEnds = true;
  // HELO and EHLO announce the local host name, looked up once per process, unless the caller
  // replaces HeloName.
  HeloName = CachedHostName();
}

bool TSMTPSend::SendCommand(std::string_view command) {
  std::string line;
  line.reserve(command.size() + 2);
  line.append(command).append("\r\n");
  // Each command sets the socket's send timeout anew from what is left of the session; SendData's
  // blocks keep the value set for DATA.
  socket_->TimeoutMs = StepTimeoutMs(TimeoutMs);
  socket_->SendText(line);
  // On a failed send the reply state is cleared, so ResultCode 0 marks "no reply", which
  // Authenticate reads as a broken session.
  if (socket_->LastError() == 0) return true;
  ReplyLines.Clear();
  ResultCode = 0;
  ResultText.clear();
  EnhancedStatus = {};
  return false;
}

// "550 5.1.1 User unknown" gives class 5, subject 1, detail 1; "250 OK" leaves all three 0. The
// class must be one digit from 1 to 9 directly followed by a dot, and the subject and detail must
// each be one to three digits.
void TSMTPSend::ParseEnhancedStatus(std::string_view line) {
  EnhancedStatus = {};
  if (line.size() <= 4) return;
  std::string_view rest = line.substr(4);
  const size_t dot1 = rest.find('.');
  if (dot1 != 1 || rest[0] < '1' || rest[0] > '9') return;
  const size_t dot2 = rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) return;
  // The detail ends at the next space or at the end of the line.
  const size_t blank = std::min(rest.find(' ', dot2 + 1), rest.size());
  const std::string_view subject = rest.substr(dot1 + 1, dot2 - dot1 - 1);
  const std::string_view detail = rest.substr(dot2 + 1, blank - dot2 - 1);
  auto number = [](std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 3) return false;
    out = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  EnhancedStatusCode code;
  code.Class = rest[0] - '0';
  if (number(subject, code.Subject) && number(detail, code.Detail)) EnhancedStatus = code;
}

int TSMTPSend::ReadReply() {
  ReplyLines.Clear();
  ResultCode = 0;
  ResultText.clear();
  EnhancedStatus = {};
  for (;;) {
    // The count is checked before each read, so at most MaxReplyLines lines are taken and a longer
    // reply gives 0.
    if (ReplyLines.Count() >= MaxReplyLines) return 0;
    std::string line = socket_->ReceiveLine(StepTimeoutMs(TimeoutMs));
    if (socket_->LastError() != 0) return 0;
    // A dash as the fourth character marks a continuation: "250-PIPELINING" goes on, while "250
    // OK" or a line shorter than four characters ends the reply.
    const bool more = line.size() >= 4 && line[3] == '-';
    // ResultText ends up holding the reply's last line.
    ResultText = line;
    ReplyLines.Add(std::move(line));
    if (!more) break;
  }
  ResultCode = ReplyCode(ReplyLines.Strings(0));
  ParseEnhancedStatus(ReplyLines.Strings(0));
  return ResultCode;
}

// With 1500 ms left, a limit of 300000 gives 1500 and a limit of -1 also gives 1500; with no
// deadline the limit comes back unchanged, and a deadline already passed gives 0.
int TSMTPSend::StepTimeoutMs(int limit_ms) const {
  if (!SessionDeadline) return limit_ms;
  // Rounding up keeps a sliver such as 0.3 ms at 1 ms, not 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*SessionDeadline - std::chrono::steady_clock::now());
  const int left_ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
  return limit_ms < 0 ? left_ms : std::min(limit_ms, left_ms);
}

bool TSMTPSend::OpenConnection() {
  // A negative ConnectTimeoutMs falls back to TimeoutMs, still capped by the session deadline.
  return OpenSocket(*socket_, ImplicitTls, kMailLineLengthLimit,
                    StepTimeoutMs(ConnectTimeoutMs < 0 ? TimeoutMs : ConnectTimeoutMs));
}

bool TSMTPSend::SendHelo() {
  if (!SendCommand("HELO " + HeloName)) return false;
  const int code = ReadReply();
  // Any 25x code counts as accepted.
  return code >= 250 && code <= 259;
}

bool TSMTPSend::SendEhlo() {
  if (!SendCommand("EHLO " + HeloName)) return false;
  const int code = ReadReply();
  return code >= 250 && code <= 259;
}

void TSMTPSend::FillExtensions() {
  Extensions.Clear();
  // The first line is the greeting, so extensions start at the second line and are stored without
  // code and separator: "250-SIZE 1000" becomes "SIZE 1000".
  for (int i = 1; i < ReplyLines.Count(); ++i)
    Extensions.Add(std::string(ReplyText(ReplyLines.Strings(i))));
}

// With AutoStartTls the session must run under TLS before anything else is
// said: a server that offers no STARTTLS, refuses it or fails the handshake
// ends the session.
bool TSMTPSend::SecureSession() {
  if (!AutoStartTls || ImplicitTls) return true;
  // STARTTLS needs EHLO. EHLO is sent again after the handshake, so Extensions is refilled with
  // what the secured session offers instead of what was said in plain text.
  if (!EsmtpActive || !StartTlsSession() || !SendEhlo()) return false;
  FillExtensions();
  return true;
}

// A refused login lets the session go on unauthenticated; a reply that never
// came or could not be read ends it, since the server's late answer would
// be taken for the answer to the next command.
bool TSMTPSend::Authenticate() {
  // Without credentials nothing is tried, and nothing is tried either when the server lists no
  // AUTH line.
  if (UserName.empty() && Password.empty()) return true;
  std::string auth = FindExtension("AUTH ");
  if (auth.empty()) auth = FindExtension("AUTH=");
  if (auth.empty()) return true;
  // Both prefixes are five characters long, so "AUTH LOGIN PLAIN" or "AUTH=LOGIN PLAIN" both give
  // "LOGIN PLAIN"; uppercasing lets lowercase names match.
  const std::string mechanisms = rtl::UpperCase(std::string_view(auth).substr(5));
  // CRAM-MD5 is tried first; it sends only a keyed digest of the server's challenge, never the
  // password.
  if (ListsName(mechanisms, "CRAM-MD5")) {
    AuthDone = AuthenticateCramMd5();
    // ResultCode 0 means the reply never came or could not be read; a non-zero refusal lets the
    // next mechanism be tried.
    if (!AuthDone && ResultCode == 0) return false;
  }
  if (!AuthDone && ListsName(mechanisms, "LOGIN")) {
    AuthDone = AuthenticateLogin();
    if (!AuthDone && ResultCode == 0) return false;
  }
  return true;
}

bool TSMTPSend::LoginSession() {
  // Every flag and list from a previous session is reset before connecting.
  EsmtpActive = true;
  AuthDone = false;
  SizeSupported = false;
  MaxMessageSize = 0;
  Extensions.Clear();
  if (!OpenConnection() || ReadReply() != 220) return false;
  if (!SendEhlo()) {
    // After the HELO fallback Extensions stays empty, so SIZE, AUTH and STARTTLS go unused, and
    // SecureSession fails when AutoStartTls is set.
    EsmtpActive = false;
    if (!SendHelo()) return false;
  }
  if (EsmtpActive) FillExtensions();
  if (!SecureSession()) {
    socket_->CloseConnection();
    return false;
  }
  if (!Authenticate()) {
    socket_->CloseConnection();
    return false;
  }
  const std::string size = FindExtension("SIZE");
  // "SIZE 35882577" gives 35882577. A bare "SIZE" or an unparsable number gives 0, while
  // SizeSupported stays true.
  if (!size.empty()) {
    SizeSupported = true;
    int64_t value = 0;
    MaxMessageSize =
        rtl::TryStrToInt64(
            rtl::Trim(std::string_view(size).substr(std::min<size_t>(5, size.size()))), value)
            ? value
            : 0;
  }
  return true;
}

bool TSMTPSend::LogoutSession() {
  // Any code but 221 reports failure, but the socket is closed either way.
  const bool ok = SendCommand("QUIT") && ReadReply() == 221;
  socket_->CloseConnection();
  return ok;
}

bool TSMTPSend::SendMailFrom(std::string_view address, int64_t size) {
  if (!IsSafeAddress(address)) return false;
  std::string command = "MAIL FROM:<" + std::string(address) + ">";
  // The SIZE parameter is added only when the server announced SIZE and the size is positive.
  if (SizeSupported && size > 0) command += " SIZE=" + rtl::IntToStr(size);
  return SendCommand(command) && ReadReply() == 250;
}

bool TSMTPSend::SendRcptTo(std::string_view address) {
  if (!IsSafeAddress(address)) return false;
  return SendCommand("RCPT TO:<" + std::string(address) + ">") && ReadReply() == 250;
}

// The item "a\r\nbc" counts 3 + 4 = 7 bytes: each piece plus its CR LF.
int64_t TSMTPSend::MessageSize(const rtl::TStringList& lines) {
  int64_t size = 0;
  for (int i = 0; i < lines.Count(); ++i) {
    ForEachPiece(lines.Strings(i),
                 [&](std::string_view piece) { size += static_cast<int64_t>(piece.size()) + 2; });
  }
  return size;
}

bool TSMTPSend::SendData(const rtl::TStringList& lines) {
  // Message lines go out only after the server's 354 go-ahead.
  if (!SendCommand("DATA") || ReadReply() != 354) return false;
  TTCPBlockSocket& s = *socket_;
  std::string block;
  // One block plus one line of room means the append that crosses the flush threshold seldom has
  // to reallocate.
  block.reserve(static_cast<size_t>(kSocketBlockSize) + kMailLineLengthLimit);
  bool ok = true;
  auto flush = [&] {
    s.SendText(block);
    block.clear();
    ok = s.LastError() == 0;
  };
  for (int i = 0; i < lines.Count() && ok; ++i) {
    ForEachPiece(lines.Strings(i), [&](std::string_view piece) {
      if (!ok) return;
      // Dot-stuffing: ".x" goes out as "..x", so no message line can be read as the end marker.
      if (!piece.empty() && piece[0] == '.') block += '.';
      block.append(piece).append("\r\n");
      // Data leaves in writes of at least kSocketBlockSize bytes, not line by line.
      if (static_cast<int64_t>(block.size()) >= kSocketBlockSize) flush();
    });
  }
  if (!ok) return false;
  // The end marker joins the last partial block, so both go out in one write, even when the block
  // is otherwise empty.
  block += ".\r\n";
  flush();
  return ok && ReadReply() == 250;
}

bool TSMTPSend::AuthenticateLogin() {
  // The password goes out only as the answer to the server's second
  // challenge, never as a command of its own.
  return SendCommand("AUTH LOGIN") && ReadReply() == 334 && SendCommand(Base64Encode(UserName)) &&
         ReadReply() == 334 && SendCommand(Base64Encode(Password)) && ReadReply() == 235;
}

bool TSMTPSend::AuthenticateCramMd5() {
  if (!SendCommand("AUTH CRAM-MD5") || ReadReply() != 334) return false;
  // The base64 challenge follows "334 "; the answer is the user name, a space and the lowercase
  // hex HMAC-MD5 of the challenge keyed with the password, sent base64-encoded.
  const std::string challenge = Base64Decode(ReplyText(ResultText));
  const std::string answer = UserName + " " + BytesToHexLower(HmacMd5(challenge, Password));
  return SendCommand(Base64Encode(answer)) && ReadReply() == 235;
}

bool TSMTPSend::StartTlsSession() {
  // STARTTLS is sent only when the server announced it.
  if (FindExtension("STARTTLS").empty()) return false;
  // The handshake starts only after the server's 220 to STARTTLS.
  if (!SendCommand("STARTTLS") || ReadReply() != 220) return false;
  return socket_->StartTls();
}

std::string TSMTPSend::FindExtension(std::string_view name) const {
  const int index = FindLineStarting(name, Extensions);
  return index < 0 ? std::string() : Extensions.Strings(index);
}

namespace {

// Why a step of the session failed: the socket's error, else the server's
// last reply.
std::string StepFailure(TSMTPSend& smtp, std::string step) {
  // A timeout gets a fixed text, any other socket error its description, else the server's last
  // reply line, else the step's name alone.
  if (smtp.Sock().LastError() == kErrTimedOut) return step + ": the mail server did not answer";
  if (smtp.Sock().LastError() != 0) return step + ": " + smtp.Sock().LastErrorText();
  if (!smtp.ResultText.empty()) return step + ": " + smtp.ResultText;
  return step;
}

}  // namespace

bool SendMailRaw(std::string_view mail_from, std::string_view mail_to, std::string_view smtp_host,
                 const rtl::TStringList& mail_data, std::string_view user_name,
                 std::string_view password, int timeout_ms, std::string* failure) {
  // The single-timeout form bounds both the connect and each reply with it and sets no session
  // limit.
  return SendMailRaw(mail_from, mail_to, smtp_host, mail_data, user_name, password,
                     TSmtpTimeouts{timeout_ms, timeout_ms, -1}, failure);
}

bool SendMailRaw(std::string_view mail_from, std::string_view mail_to, std::string_view smtp_host,
                 const rtl::TStringList& mail_data, std::string_view user_name,
                 std::string_view password, const TSmtpTimeouts& timeouts, std::string* failure) {
  std::string why;
  TSMTPSend smtp;
  smtp.TimeoutMs = timeouts.ReplyMs;
  smtp.ConnectTimeoutMs = timeouts.ConnectMs;
  // The session clock starts here, before the connect, so the connect itself counts against it.
  if (timeouts.SessionMs >= 0)
    smtp.SessionDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeouts.SessionMs);
  // "mail.example:587" gives Host "mail.example" and Port "587"; without a colon Port stays at the
  // "smtp" service name.
  const size_t colon = smtp_host.find(':');
  smtp.Host = rtl::Trim(smtp_host.substr(0, colon));
  if (colon != std::string_view::npos) smtp.Port = rtl::Trim(smtp_host.substr(colon + 1));
  smtp.UserName = user_name;
  smtp.Password = password;
  if (!smtp.LoginSession()) {
    if (failure) *failure = StepFailure(smtp, "no session with the SMTP server " + std::string(smtp_host));
    return false;
  }
  bool accepted = false;
  // The whole sender text is checked before MailAddressOf extracts the address from it.
  const bool from_ok = !HasControlBytes(rtl::Trim(mail_from));
  if (!from_ok) {
    why = "the sender address holds a control character";
  } else if (!smtp.SendMailFrom(MailAddressOf(mail_from), TSMTPSend::MessageSize(mail_data))) {
    why = StepFailure(smtp, "the sender was refused");
  } else {
    std::string rest(mail_to);
    bool all = true;
    int sent = 0;
    // The loop stops at the first refused recipient because all turns false; no further RCPT is
    // sent.
    while (!rest.empty() && all) {
      // A token holding a line break is refused whole: the address inside
      // its angle brackets could be another one than the setting meant.
      const std::string token = FetchToken(rest, ",");
      // A token that yields no address is skipped and not counted in sent.
      const std::string address = MailAddressOf(token);
      if (HasControlBytes(token)) {
        all = false;
        why = "a recipient address holds a control character";
      } else if (!address.empty()) {
        all = smtp.SendRcptTo(address);
        if (!all) why = StepFailure(smtp, "the recipient " + address + " was refused");
        ++sent;
      }
    }
    // A recipient list with no usable address ends here, and no DATA is sent.
    if (all && sent == 0) why = "no recipient address";
    if (all && sent > 0) {
      // The message goes out only when every recipient was accepted and at least one RCPT was
      // sent.
      accepted = smtp.SendData(mail_data);
      if (!accepted) why = StepFailure(smtp, "the mail was refused");
    }
  }
  // QUIT is sent even after a failure, and its result does not change the answer.
  smtp.LogoutSession();
  // On success why is still empty, so a given failure text is cleared.
  if (failure) *failure = why;
  return accepted;
}

}  // namespace mail
