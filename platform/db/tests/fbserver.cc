#include "platform/db/tests/fbserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/db/tests/testdb.h"

namespace db::testing {
namespace {

// Building the root and the security database runs the embedded engine a
// few times: slow on a loaded machine, so the bound is generous.
constexpr auto kStartLimit = std::chrono::seconds(120);
constexpr auto kStopLimit = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(50);
constexpr auto kPortRetry = std::chrono::milliseconds(500);

bool Answers(int port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of NAME=value or NAME='value' in server.env.
std::string EnvValue(const std::string& env, const std::string& name) {
  size_t at = env.find(name + "=");
  if (at == std::string::npos) return "";
  size_t from = at + name.size() + 1;
  std::string value = env.substr(from, env.find('\n', from) - from);
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

FirebirdServer::FirebirdServer(std::string dir, std::string password)
    : dir_(std::move(dir)), password_(std::move(password)) {
  Start();
}

FirebirdServer::~FirebirdServer() { Stop(); }

bool FirebirdServer::Running() const { return pid_ > 0 && port_ > 0 && Answers(port_); }

std::string FirebirdServer::DatabaseName(const std::string& path) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + path;
}

std::string FirebirdServer::Output() const { return ReadAll(dir_ + ".log"); }

bool FirebirdServer::Start() {
  if (pid_ > 0) return Running();
  const auto until = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < until) {
    const size_t output_before = Output().size();
    if (!Launch()) return false;
    if (WaitUntilAnswering(until)) return true;
    if (pid_ > 0) return false;
    // A restart asks for the port it had. While the server was down, any
    // connection on the machine may have taken it as its local port for a
    // while: try again once it is let go.
    const bool port_held = port_ != 0 && Output().find("Address already in use", output_before) != std::string::npos;
    if (!port_held) return false;
    std::this_thread::sleep_for(kPortRetry);
  }
  return false;
}

bool FirebirdServer::Launch() {
  const std::string env_file = dir_ + "/server.env";
  std::remove(env_file.c_str());
  std::string script = SourceDir() + "/db/fbserver.sh";
  std::string log = dir_ + ".log";
  std::string port = port_ ? std::to_string(port_) : std::string();
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    // A test process that dies without its destructors takes the server along.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    if (!port.empty()) setenv("FBSERVER_PORT", port.c_str(), 1);
    if (!password_.empty()) setenv("FBSERVER_PASSWORD", password_.c_str(), 1);
    execl("/bin/bash", "bash", script.c_str(), dir_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid_ < 0) {
    pid_ = 0;
    return false;
  }
  setpgid(pid_, pid_);
  return true;
}

bool FirebirdServer::WaitUntilAnswering(std::chrono::steady_clock::time_point until) {
  const std::string env_file = dir_ + "/server.env";
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = 0;
      return false;
    }
    std::string env = ReadAll(env_file);
    if (!env.empty() && port_ == 0) {
      port_ = std::atoi(EnvValue(env, "FBSERVER_PORT").c_str());
      if (password_.empty()) password_ = EnvValue(env, "FBSERVER_PASSWORD");
    }
    if (!env.empty() && Answers(port_)) return true;
    std::this_thread::sleep_for(kPoll);
  }
  return false;
}

void FirebirdServer::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  auto until = std::chrono::steady_clock::now() + kStopLimit;
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(kPoll);
  }
  pid_ = 0;
}

namespace {

// A socket bound to a port the kernel picks on 127.0.0.1; its port in *port.
int BoundSocket(int* port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) close(s);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return s;
}

}  // namespace

SilentPort::SilentPort() {
  fd_ = BoundSocket(&port_);
  // The kernel completes the handshakes; nobody ever reads or writes.
  if (fd_ >= 0 && listen(fd_, 16) != 0) port_ = 0;
}

SilentPort::~SilentPort() {
  if (fd_ >= 0) close(fd_);
}

int ClosedPort() {
  int port = 0;
  int s = BoundSocket(&port);
  if (s >= 0) close(s);
  return port;
}

}  // namespace db::testing
