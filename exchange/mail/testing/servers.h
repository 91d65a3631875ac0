// Real mail servers as test processes on free ports of 127.0.0.1: an
// aiosmtpd sink that stores what it accepts, and dovecot serving POP3 from
// maildirs the test fills. Each server stops with its object.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "exchange/mail/testing/process.h"

namespace mail::testing {

// smtp_sink.py: DIR/mail-N.eml is the N-th message as received, DIR/mail-N.env
// its envelope (sender, then the recipients, one a line).
class SmtpSink {
 public:
  // Options as smtp_sink.py takes them ("--user", "u", "--tls", cert, key...).
  // Raises std::runtime_error when the sink does not start.
  explicit SmtpSink(const std::vector<std::string>& options = {});

  int PortNumber() const { return port_; }
  std::string Port() const { return std::to_string(port_); }
  std::string Address() const { return "127.0.0.1:" + Port(); }
  // "" when there is no such message.
  std::string Mail(int n) const;
  std::string Envelope(int n) const;
  std::string AuthLog() const;
  // How many messages were stored.
  int MailCount() const;
  const std::string& Dir() const { return dir_.Path(); }

 private:
  TempDir dir_;
  int port_;
  std::unique_ptr<ChildProcess> process_;
};

// One POP3 account: its passwd-file password ("{PLAIN}secret" or a crypt
// hash) and the mails in its maildir's new/ (LF line ends are fine).
struct Pop3Account {
  std::string user;
  std::string password;
  std::vector<std::string> mails;
};

class DovecotServer {
 public:
  // with_apop: the greeting carries a stamp and APOP is offered.
  // Raises std::runtime_error when dovecot does not start.
  explicit DovecotServer(const std::vector<Pop3Account>& accounts, bool with_apop = true);

  int PortNumber() const { return port_; }
  std::string Port() const { return std::to_string(port_); }
  std::string Address() const { return "127.0.0.1:" + Port(); }
  const Certificates& Certs() const { return *certs_; }
  std::string Log() const;
  // The files of the account's maildir (new/ and cur/), sorted.
  std::vector<std::string> MailFiles(const std::string& user) const;

 private:
  TempDir dir_;
  std::unique_ptr<Certificates> certs_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> process_;
};

}  // namespace mail::testing
