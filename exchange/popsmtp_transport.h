// The transport over SMTP and POP3: Send mails the packed attachment as the
// one part of a MIME mail whose envelope sender and recipient are the
// document address while the header From and To are the deployment's fixed
// mailboxes; Receive fetches such attachments back over POP3, and
// DeleteReceived removes the mail a received stream came from. Every call
// opens and closes its own session.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "exchange/transport.h"

namespace exchange {

inline constexpr char kPop3LoginFailedText[] =
    "Невозможно начать POP3 сессию.\r\nвозможно неверны имя пользователя или пароль.";

// Where the header mailboxes are configured (HKEY_LOCAL_MACHINE), and what
// stands in for a missing or empty value.
inline constexpr char kTransportKey[] = "Software\\KELVRATH\\Orvanta\\Transport";
inline constexpr char kMailFromValue[] = "MailFrom";
inline constexpr char kMailToValue[] = "MailTo";
inline constexpr char kDefaultMailbox[] = "velsana@localhost";

// The longest wait for one server reply. A page's request thread waits
// for it, so it is far below the mail clients' own five minutes.
inline constexpr int kMailReplyTimeoutMs = 60000;

// What one SMTP send may wait, in seconds, beside the header mailboxes: the
// connect, and the whole session (every reply within it). Both stay well
// inside a page's own time limit, so that the page can still say why the
// policy was not sent.
inline constexpr char kSmtpConnectTimeoutValue[] = "SMTPConnectTimeout";
inline constexpr char kSmtpTimeoutValue[] = "SMTPTimeout";
inline constexpr int kDefaultSmtpConnectTimeout = 10;
inline constexpr int kDefaultSmtpTimeout = 30;
inline constexpr int kMaxSmtpWait = 3600;

struct THeaderMailboxes {
  std::string From;
  std::string To;
};

// The header From and To as the registry holds them now.
THeaderMailboxes ReadHeaderMailboxes();

struct TSmtpWaits {
  int ConnectSeconds = kDefaultSmtpConnectTimeout;
  int SessionSeconds = kDefaultSmtpTimeout;
};

// The SMTP waits as the registry holds them now: a value that is missing,
// not a whole number or not above zero keeps its default; at most
// kMaxSmtpWait.
TSmtpWaits ReadSmtpWaits();

class TPOPSMTPTransport : public TTransport {
 public:
  // Hosts are "host" or "host:port".
  TPOPSMTPTransport(std::string smtp_host, std::string pop3_host, std::string user_name, std::string password);

  // False without connecting when the address is empty or holds a control
  // character, "<" or ">", or when the user name or password holds a
  // control character; false when the server refuses anything or does not
  // answer within the waits of ReadSmtpWaits (each reply also within
  // TimeoutMs). Packing and
  // composing errors raise after the temporary file is gone.
  bool Send(rtl::TStream& stream, std::string_view address, std::string_view file_name,
            std::string_view password) override;
  // The attachments named file_name of every mail (sender is not looked at);
  // null when the server cannot list its mails. Raises kPop3LoginFailedText
  // when the login fails or the credentials hold a control character. A
  // mail that cannot be fetched, decoded or unpacked is skipped; no more
  // than kMaxReceivedMails mails are looked at.
  std::unique_ptr<TStreamList> Receive(std::string_view file_name, std::string_view sender,
                                       std::string_view password) override;
  // Deletes the mail of a stream this transport received; anything else
  // opens no connection. The stream's mail stays recorded until the server
  // has confirmed both the deletion and the end of the session.
  void DeleteReceived(rtl::TStream& stream) override;

  std::string SMTPHost;
  std::string POP3Host;
  std::string UserName;
  std::string Password;
  int TimeoutMs = kMailReplyTimeoutMs;

 private:
  bool CredentialsUsable() const;

  // Identifiers of the mails that received streams came from.
  std::set<std::string> received_uids_;
};

}  // namespace exchange
