/*
 * Runs velsana-httpd as a child process and talks to it over raw loopback sockets.
 * ServerProcess::Start forks the server into its own process group with stdout and stderr going to
 * a temporary log file, then polls that log for the "listening on" line to learn the port and
 * probes it once with a HEAD request. Stop and Signal send signals to the whole group. HttpClient
 * keeps one socket and a receive buffer that persists across Read calls, so bytes beyond one reply
 * stay for the next reply on a kept-alive connection. Fetch and FetchFrom use a fresh connection
 * per request, and ConnectFrom binds a chosen 127.x source address so one machine can act as many
 * clients.
 */
#include "http_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace isapi_test {
namespace {

// Every socket gets this as its send and receive timeout, so a server that goes silent makes recv
// or send fail after 20 seconds instead of hanging the test.
constexpr int kIoTimeoutSeconds = 20;
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr auto kStopTimeout = std::chrono::seconds(30);

// Only ASCII A-Z change; other bytes, non-ASCII included, are kept. Header names are stored
// through this, so lookups must use lower-case names.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// A missing or empty file gives an empty string. Start relies on this while polling a log the
// server has not written yet.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// Gives the first value of a repeated header. It returns an empty string both for an absent header
// and for one with no value, so use HasHeader to tell the two apart.
std::string HttpReply::Header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() || it->second.empty() ? std::string() : it->second.front();
}

// If socket or connect fails, fd_ stays -1. Connected then reports false, and Read returns a reply
// with status 0.
HttpClient::HttpClient(unsigned port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  timeval timeout{kIoTimeoutSeconds, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

HttpClient::HttpClient(unsigned port, const char* source) : fd_(ConnectFrom(port, source)) {}

HttpClient::~HttpClient() {
  if (fd_ >= 0) close(fd_);
}

// Loops because send may accept only part of the bytes. MSG_NOSIGNAL turns a peer that has closed
// into a false return instead of SIGPIPE.
bool HttpClient::Send(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A single recv of up to 16 KiB, appended to buffer_. Returns false on end of stream, on error, or
// when the 20-second receive timeout expires.
bool HttpClient::Fill() {
  char chunk[16384];
  ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<size_t>(n));
  return true;
}

HttpReply HttpClient::Read(bool head_only) {
  HttpReply reply;
  if (fd_ < 0) return reply;
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos)
    if (!Fill()) return reply;
  std::istringstream head(buffer_.substr(0, end));
  buffer_.erase(0, end + 4);
  std::string line;
  std::getline(head, line);
  // The status is read from offset 9, just after "HTTP/1.1 ". "HTTP/1.1 200" is exactly 12 bytes,
  // so a shorter line leaves status 0.
  if (line.size() < 12) return reply;
  reply.status = std::atoi(line.c_str() + 9);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Spaces after the colon are skipped. Trailing spaces are kept; only a trailing CR is removed.
    size_t value = line.find_first_not_of(' ', colon + 1);
    reply.headers[Lower(line.substr(0, colon))].push_back(
        value == std::string::npos ? "" : line.substr(value));
  }
  // An interim answer (100 Continue) has no body.
  if (head_only || reply.status / 100 == 1) return reply;
  if (reply.HasHeader("content-length")) {
    // If the connection ends early, the body is whatever arrived, shorter than the length, while
    // the status stays as parsed.
    size_t length = std::strtoull(reply.Header("content-length").c_str(), nullptr, 10);
    while (buffer_.size() < length)
      if (!Fill()) break;
    reply.body = buffer_.substr(0, length);
    buffer_.erase(0, std::min(length, buffer_.size()));
  } else if (Lower(reply.Header("transfer-encoding")) == "chunked") {
    for (;;) {
      size_t eol;
      while ((eol = buffer_.find("\r\n")) == std::string::npos)
        if (!Fill()) return reply;
      // The chunk size is parsed as hex from the start of the buffer. For example, "1a\r\n" needs
      // eol 2 + 2 + 26 data bytes + 2 bytes of CRLF, so 32 buffered bytes, before the chunk is
      // taken.
      size_t size = std::strtoull(buffer_.c_str(), nullptr, 16);
      while (buffer_.size() < eol + 2 + size + 2)
        if (!Fill()) return reply;
      reply.body += buffer_.substr(eol + 2, size);
      buffer_.erase(0, eol + 2 + size + 2);
      if (size == 0) break;
    }
  } else {
    // With neither a length nor chunking, the body ends where the connection ends. Reading
    // continues until end of stream or the timeout, and everything buffered becomes the body.
    while (Fill()) {
    }
    reply.body = std::move(buffer_);
    buffer_.clear();
  }
  return reply;
}

HttpReply HttpClient::Exchange(const std::string& request, bool head_only) {
  if (!Send(request)) return {};
  return Read(head_only);
}

// Each line in extra_headers must end in "\r\n"; the final "\r\n" closes the head.
std::string GetRequest(const std::string& path, const std::string& extra_headers) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
}

std::string PostRequest(const std::string& path, const std::string& body,
                        const std::string& extra_headers) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" + body;
}

HttpReply Fetch(unsigned port, const std::string& request) { return FetchFrom(port, "127.0.0.1", request); }

// The request counts as HEAD, and no body is read, only when it starts with "HEAD "; rfind at
// position 0 is a prefix test.
HttpReply FetchFrom(unsigned port, const char* source, const std::string& request) {
  HttpClient client(port, source);
  return client.Exchange(request, request.rfind("HEAD ", 0) == 0);
}

// The source is bound with port 0, left so by the zeroed sockaddr, and the kernel picks an
// ephemeral port. ConnectionRefused reads errno after a -1 return, so only close, which leaves
// errno alone on success, may run after the failing call.
int ConnectFrom(unsigned port, const char* source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{kIoTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, source, &address.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True only for ECONNREFUSED; a timeout or any other failure gives false. A successful connection
// is closed at once.
bool ConnectionRefused(unsigned port) {
  int fd = ConnectFrom(port, "127.0.0.1");
  if (fd < 0) return errno == ECONNREFUSED;
  close(fd);
  return false;
}

// Polls every 10 ms for up to kStartTimeout.
bool WaitForFile(const std::string& path) {
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Stops the server first, so the log still exists while it shuts down.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
  if (!log_path_.empty()) std::remove(log_path_.c_str());
}

bool ServerProcess::Start(const std::vector<std::string>& options,
                          const std::vector<std::string>& env) {
  char log_template[] = "/tmp/velsana-httpd-test-XXXXXX";
  int log_fd = mkstemp(log_template);
  if (log_fd < 0) return false;
  log_path_ = log_template;

  std::vector<std::string> args = {VELSANA_HTTPD, "--address", "127.0.0.1", "--port", "0"};
  args.insert(args.end(), options.begin(), options.end());
  pid_ = fork();
  // setpgid makes the child lead a new group, so kill(-pid_) also reaches any processes it starts.
  // putenv keeps the pointers themselves, which stay valid until execv replaces the image. Exit
  // code 127 means execv failed.
  if (pid_ == 0) {
    setpgid(0, 0);
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(log_fd);
  if (pid_ < 0) return false;
  // The parent makes the same call, so the group exists before any Signal or Stop no matter which
  // process runs first.
  setpgid(pid_, pid_);

  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  const std::string marker = "listening on http://127.0.0.1:";
  while (std::chrono::steady_clock::now() < deadline) {
    std::string output = ReadFile(log_path_);
    size_t at = output.find(marker);
    if (at != std::string::npos && output.find('/', at + marker.size()) != std::string::npos) {
      port_ = static_cast<unsigned>(std::atoi(output.c_str() + at + marker.size()));
      // Ready once it answers.
      HttpReply probe = Fetch(port_, "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      // Any parsed reply head counts as ready, and there is one probe with no retry.
      return port_ > 0 && probe.status != 0;
    }
    int status;
    // A child that exited before announcing its port, for example after a failed execv, is reaped
    // here and Start fails early.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Returns -1 when nothing is running. It also returns -1 when the server ends by a signal, or is
// killed with SIGKILL after kStopTimeout.
int ServerProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(-pid_, SIGINT);
  auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(-pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return -1;
}

void ServerProcess::Signal(int signal) const {
  if (pid_ > 0) kill(-pid_, signal);
}

std::string ServerProcess::Output() const { return ReadFile(log_path_); }

// If mkdtemp fails, path_ stays empty and the destructor removes nothing.
TempDir::TempDir() {
  char name[] = "/tmp/velsana-site-XXXXXX";
  if (mkdtemp(name) != nullptr) path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// Parent directories are created first, so a nested name such as "site/sub/deep.htm" works in one
// call. An existing file is replaced.
void TempDir::Write(const std::string& relative, const std::string& text) const {
  std::filesystem::path path = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace isapi_test
