/*
 * Implements the process and environment helpers of the tests. Spawn forks, puts the child in its
 * own process group and redirects its standard streams before exec. ChildProcess::Stop therefore
 * signals the whole group through a negative pid, and Wait or Stop set pid_ to -1 once the child
 * is reaped, which makes later calls do nothing. WaitForPort probes by connecting, while
 * WaitForListener reads the kernel's TCP table instead. Certificates runs the openssl tool through
 * RunCommand to build two CAs and two server certificates from one key and request.
 */
#include "exchange/mail/testing/process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace mail::testing {
namespace {

// Time Stop allows between SIGTERM and SIGKILL.
constexpr int kStopGraceMs = 5000;

pid_t Spawn(const std::vector<std::string>& argv, const std::string& input_file,
            const std::string& output_file) {
  // Pointers into the caller's strings, with the null entry execvp needs at the end; they are
  // built before the fork so the child only calls exec with them.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Parent and child both set the group, so it exists whichever runs first; otherwise a kill on
    // the group right after Spawn could miss the child.
    setpgid(0, 0);
    const int in = open(input_file.empty() ? "/dev/null" : input_file.c_str(), O_RDONLY);
    const int out = open(output_file.empty() ? "/dev/null" : output_file.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 126 for a redirect that cannot be opened and 127 for a failed exec; RunCommand sees both as
    // failure.
    if (in < 0 || out < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    // stderr shares the output file with stdout.
    dup2(out, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& input_file,
                           const std::string& output_file)
    : pid_(Spawn(argv, input_file, output_file)) {}

bool ChildProcess::Wait(int timeout_ms) {
  // Already reaped.
  if (pid_ < 0) return true;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    int status;
    // Polls every 20 ms; on timeout pid_ stays set so Stop can still kill the child.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void ChildProcess::Stop() {
  if (pid_ < 0) return;
  // The negative pid reaches every process in the child's group, including those it started
  // itself.
  kill(-pid_, SIGTERM);
  if (!Wait(kStopGraceMs)) {
    kill(-pid_, SIGKILL);
    int status;
    // SIGKILL cannot be caught, so a blocking wait here ends.
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
}

bool RunCommand(const std::vector<std::string>& argv) {
  const pid_t pid = Spawn(argv, "", "");
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives false, as do Spawn's own 126 and 127.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WaitForPort(int port, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    // A new socket for each attempt, because a failed connect leaves the old one unusable.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool WaitForListener(int port, int timeout_ms) {
  // /proc/net/tcp: "sl local_address rem_address st ...", addresses as hex
  // "0100007F:PORT", state 0A for LISTEN.
  char wanted[32];
  // Port in four hex digits: 8025 becomes "0100007F:1F59".
  snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line;
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      if (local == wanted && state == "0A") return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

Certificates::Certificates(const std::string& dir)
    : ca(dir + "/ca.pem"),
      server_cert(dir + "/server.pem"),
      server_key(dir + "/server.key"),
      ip_cert(dir + "/ip.pem"),
      other_ca(dir + "/other-ca.pem") {
  // Every key is an unencrypted P-256 EC key.
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  auto req = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"openssl", "req"};
    argv.insert(argv.end(), ec.begin(), ec.end());
    argv.insert(argv.end(), args.begin(), args.end());
    if (!RunCommand(argv)) throw std::runtime_error("openssl req failed");
  };
  // Self-signed and valid for two days, enough for a test run.
  req({"-x509", "-days", "2", "-subj", "/CN=Mail Test CA", "-keyout", dir + "/ca.key", "-out", ca});
  req({"-x509", "-days", "2", "-subj", "/CN=Other CA", "-keyout", dir + "/other-ca.key", "-out",
       other_ca});
  // One key and request serve both server certificates, which differ only in the subjectAltName
  // written to their .ext file.
  req({"-subj", "/CN=localhost", "-keyout", server_key, "-out", dir + "/server.csr"});
  auto sign = [&](const std::string& alt_name, const std::string& out) {
    WriteFile(out + ".ext", "subjectAltName=" + alt_name + "\n");
    // -CAcreateserial creates the CA's serial file when none exists, so no file has to be
    // prepared.
    if (!RunCommand({"openssl", "x509", "-req", "-days", "2", "-in", dir + "/server.csr", "-CA",
                     ca, "-CAkey", dir + "/ca.key", "-CAcreateserial", "-extfile", out + ".ext",
                     "-out", out})) {
      throw std::runtime_error("openssl x509 failed");
    }
  };
  sign("DNS:localhost", server_cert);
  sign("IP:127.0.0.1", ip_cert);
}

int FreePort() {
  // The port is released on close, so another process may take it before the caller binds it.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

TempDir::TempDir() {
  // TMPDIR only: tests point TEMP and TMP at private directories of the code
  // under test, which servers running as another user cannot enter.
  const char* base = getenv("TMPDIR");
  // mkdtemp replaces the X's in place, hence the writable buffer from data().
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/mailtest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // A file that cannot be opened yields an empty string, not an error.
  out << in.rdbuf();
  return out.str();
}

void WriteFile(const std::string& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is written when
  // WriteFile returns; failures are not reported.
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace mail::testing
