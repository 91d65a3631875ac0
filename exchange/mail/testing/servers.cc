#include "exchange/mail/testing/servers.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace mail::testing {
namespace {

// How long dovecot gets before its constructor throws.
constexpr int kStartMs = 20000;
// As long as the sink itself waits for its server (smtp_sink.py).
constexpr int kSinkStartMs = 120000;

// The script's directory comes from the build as an absolute path: the
// name of this file may be relative to the build directory (a compiler
// cache shortens it), and tests run from their own source folders.
std::string SinkScript() { return std::string(MAIL_TESTING_DIR) + "/smtp_sink.py"; }

}  // namespace

// The port was free when picked; if another process takes it before the script binds, the sink
// fails to start and the constructor throws.
SmtpSink::SmtpSink(const std::vector<std::string>& options) : port_(FreePort()) {
  std::vector<std::string> argv = {"/usr/bin/python3", SinkScript(), Port(), dir_.Path()};
  argv.insert(argv.end(), options.begin(), options.end());
  // Output goes to sink.out, which the start error quotes.
  process_ = std::make_unique<ChildProcess>(argv, "", dir_.Path() + "/sink.out");
  // The sink says it is ready once its server answered: its port listens
  // earlier, and a sink that gives up then leaves clients a reset.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSinkStartMs);
  // Checks every 20 ms until the file appears or kSinkStartMs has passed.
  while (!std::filesystem::exists(dir_.Path() + "/ready")) {
    if (std::chrono::steady_clock::now() > end)
      throw std::runtime_error("aiosmtpd did not start: " + ReadFile(dir_.Path() + "/sink.out"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Numbered from 1, as MailCount expects.
std::string SmtpSink::Mail(int n) const { return ReadFile(dir_.Path() + "/mail-" + std::to_string(n) + ".eml"); }

std::string SmtpSink::Envelope(int n) const {
  return ReadFile(dir_.Path() + "/mail-" + std::to_string(n) + ".env");
}

std::string SmtpSink::AuthLog() const { return ReadFile(dir_.Path() + "/auth.log"); }

int SmtpSink::MailCount() const {
  int n = 0;
  while (std::filesystem::exists(dir_.Path() + "/mail-" + std::to_string(n + 1) + ".eml")) ++n;
  return n;
}

DovecotServer::DovecotServer(const std::vector<Pop3Account>& accounts, bool with_apop) {
  const std::string root = dir_.Path();
  // mkdtemp creates the directory as 0700; 0755 lets the unprivileged server user enter it.
  chmod(root.c_str(), 0755);
  certs_ = std::make_unique<Certificates>(root);
  // As root dovecot drops to an unprivileged user, which must own the mail.
  std::string user, group;
  // Running as root, nobody and nogroup own the mail; otherwise the current user and group do.
  if (geteuid() == 0) {
    user = "nobody";
    group = "nogroup";
  } else {
    user = getpwuid(getuid())->pw_name;
    group = getgrgid(getgid())->gr_name;
  }
  std::string passwd;
  int serial = 0;
  for (const Pop3Account& account : accounts) {
    // Maildir layout: new, cur and tmp below each user's directory.
    for (const char* sub : {"new", "cur", "tmp"})
      std::filesystem::create_directories(root + "/mail/" + account.user + "/" + sub);
    for (const std::string& mail : account.mails) {
      ++serial;
      // The serial runs across all accounts, so names are unique: the second mail overall becomes
      // new/1000000002.M2P2.test.
      WriteFile(root + "/mail/" + account.user + "/new/" + std::to_string(1000000000 + serial) + ".M" +
                    std::to_string(serial) + "P" + std::to_string(serial) + ".test",
                mail);
    }
    // passwd-file entry: name, password and six empty fields.
    passwd += account.user + ":" + account.password + "::::::\n";
  }
  // Only root can hand the files to another owner.
  if (geteuid() == 0 && !RunCommand({"chown", "-R", user + ":" + group, root + "/mail"}))
    throw std::runtime_error("chown failed");
  std::filesystem::create_directories(root + "/run");
  WriteFile(root + "/passwd", passwd);
  port_ = FreePort();
  const std::string port = std::to_string(port_);
  // Port 0 on the pop3s and imap listeners leaves only the POP3 listener on port_; runtime, state
  // and log files stay under the temporary directory.
  WriteFile(root + "/dovecot.conf",
            "base_dir = " + root + "/run\n" +
            "state_dir = " + root + "/run\n" +
            "instance_name = mailtest" + port + "\n" +
            "protocols = pop3\n"
            "listen = 127.0.0.1\n"
            "log_path = " + root + "/dovecot.log\n" +
            "auth_mechanisms = " + (with_apop ? "plain apop" : "plain") + "\n" +
            "disable_plaintext_auth = no\n"
            "ssl = yes\n"
            "ssl_cert = <" + certs_->server_cert + "\n" +
            "ssl_key = <" + certs_->server_key + "\n" +
            "mail_location = maildir:" + root + "/mail/%u\n" +
            "default_internal_user = " + user + "\n" +
            "default_login_user = " + user + "\n" +
            "default_internal_group = " + group + "\n" +
            "passdb {\n  driver = passwd-file\n  args = " + root + "/passwd\n}\n" +
            "userdb {\n  driver = static\n  args = uid=" + user + " gid=" + group + " home=" + root +
            "/mail/%u\n}\n" +
            "service pop3-login {\n  chroot =\n"
            "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " + port + "\n  }\n"
            "  inet_listener pop3s {\n    port = 0\n  }\n}\n"
            "service anvil {\n  chroot =\n}\n"
            "service imap-login {\n  inet_listener imap {\n    port = 0\n  }\n}\n");
  // -F keeps dovecot in the foreground, so the ChildProcess holds the server's own process.
  process_ = std::make_unique<ChildProcess>(std::vector<std::string>{"dovecot", "-F", "-c", root + "/dovecot.conf"},
                                            "", root + "/dovecot.out");
  // On timeout the error carries both dovecot.out and the server log.
  if (!WaitForPort(port_, kStartMs))
    throw std::runtime_error("dovecot did not start: " + ReadFile(root + "/dovecot.out") + Log());
}

std::string DovecotServer::Log() const { return ReadFile(dir_.Path() + "/dovecot.log"); }

// Entries are named "new/..." or "cur/..." so tests can see whether mails were moved or deleted; a
// missing directory adds nothing instead of throwing.
std::vector<std::string> DovecotServer::MailFiles(const std::string& user) const {
  std::vector<std::string> files;
  for (const char* sub : {"new", "cur"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path() + "/mail/" + user + "/" + sub, error))
      files.push_back(std::string(sub) + "/" + entry.path().filename().string());
  }
  // Sorting makes the result independent of directory order.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace mail::testing
