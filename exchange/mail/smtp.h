// The SMTP client (RFC 821 with EHLO, SIZE, AUTH LOGIN and CRAM-MD5,
// STARTTLS and enhanced status codes) over the blocking mail socket, and
// SendMailRaw, one whole session that delivers ready message lines.
// Nothing here raises on protocol or socket failures: operations answer
// False or a reply code and keep the server's words in ReplyLines.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/mail/sockets.h"
#include "platform/rtl/stringlist.h"

namespace mail {

// The longest line the mail clients read.
inline constexpr int64_t kMailLineLengthLimit = 64 * 1024;
// The most lines one SMTP reply may have.
inline constexpr int kMaxSmtpReplyLines = 256;
inline constexpr int kDefaultMailTimeoutMs = 300000;

// The waits of one session, in milliseconds (negative: no limit): the
// connect, each reply, and the session as a whole, which caps every step
// by what is left of it.
struct TSmtpTimeouts {
  int ConnectMs = kDefaultMailTimeoutMs;
  int ReplyMs = kDefaultMailTimeoutMs;
  int SessionMs = -1;
};

struct EnhancedStatusCode {
  int Class = 0;
  int Subject = 0;
  int Detail = 0;
};

class TSMTPSend : public TNetClient {
 public:
  TSMTPSend();
  // Runs over the given socket (a scripted one in tests).
  explicit TSMTPSend(std::unique_ptr<TTCPBlockSocket> socket);

  TTCPBlockSocket& Sock() noexcept { return *socket_; }

  int ResultCode = 0;
  std::string ResultText;
  rtl::TStringList ReplyLines;
  EnhancedStatusCode EnhancedStatus;
  rtl::TStringList Extensions;
  std::string UserName;
  std::string Password;
  bool AuthDone = false;
  bool SizeSupported = false;
  int64_t MaxMessageSize = 0;
  std::string HeloName;
  bool AutoStartTls = false;
  bool ImplicitTls = false;
  bool EsmtpActive = false;
  int MaxReplyLines = kMaxSmtpReplyLines;
  // The connect's own limit (negative: TimeoutMs), and the moment every
  // step ends at the latest (none: each step has TimeoutMs).
  int ConnectTimeoutMs = -1;
  std::optional<std::chrono::steady_clock::time_point> SessionDeadline;

  // The reply code: three ASCII digits at the start of the first line,
  // else 0. A reply cut short by a socket error or longer than
  // MaxReplyLines gives 0 and keeps the lines read.
  int ReadReply();
  bool OpenConnection();
  bool SendHelo();
  bool SendEhlo();
  // False when the server does not greet, answers neither EHLO nor HELO,
  // cannot give the TLS asked for, or leaves an authentication step without
  // a reply. A refused login is no failure: the session goes on without it.
  bool LoginSession();
  bool LogoutSession();
  // Addresses holding a byte below 32, "<" or ">" are refused unsent.
  bool SendMailFrom(std::string_view address, int64_t size);
  bool SendRcptTo(std::string_view address);
  // Each item is split at CR LF, CR or LF; every piece is dot-stuffed and
  // sent with CR LF.
  bool SendData(const rtl::TStringList& lines);
  bool AuthenticateLogin();
  bool AuthenticateCramMd5();
  bool StartTlsSession();
  // The first extension line beginning with Name (ASCII case ignored).
  std::string FindExtension(std::string_view name) const;

  // The message size SendData transmits, without stuffing dots and the
  // final line: the SIZE parameter.
  static int64_t MessageSize(const rtl::TStringList& lines);

 private:
  bool SendCommand(std::string_view command);
  void ParseEnhancedStatus(std::string_view line);
  void FillExtensions();
  bool SecureSession();
  bool Authenticate();
  // limit_ms, cut to what is left of the session.
  int StepTimeoutMs(int limit_ms) const;

  std::unique_ptr<TTCPBlockSocket> socket_;
};

// One session: SMTPHost is "host" or "host:port"; MailTo holds comma-
// separated addresses. True only when the message data were accepted.
// timeout_ms bounds the connect and the wait for each reply. When failure
// is given it gets why the mail was not accepted (the step, and the
// socket's error or the server's reply), or an empty text; a wait that ran
// out reads "the mail server did not answer".
bool SendMailRaw(std::string_view mail_from, std::string_view mail_to, std::string_view smtp_host,
                 const rtl::TStringList& mail_data, std::string_view user_name,
                 std::string_view password, int timeout_ms = kDefaultMailTimeoutMs,
                 std::string* failure = nullptr);
bool SendMailRaw(std::string_view mail_from, std::string_view mail_to, std::string_view smtp_host,
                 const rtl::TStringList& mail_data, std::string_view user_name,
                 std::string_view password, const TSmtpTimeouts& timeouts, std::string* failure);

}  // namespace mail
