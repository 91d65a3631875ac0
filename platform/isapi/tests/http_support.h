// Test helpers: velsana-httpd as a child process in its own process group on
// a free port of 127.0.0.1, and a small raw HTTP client (raw, so tests can
// send what a browser would never send).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace isapi_test {

struct HttpReply {
  int status = 0;  // 0: no reply
  std::map<std::string, std::vector<std::string>> headers;  // names lower-cased
  std::string body;

  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

// A connection kept open across requests (keep-alive).
class HttpClient {
 public:
  explicit HttpClient(unsigned port);
  // From the given loopback address (see ConnectFrom).
  HttpClient(unsigned port, const char* source);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(const std::string& bytes);
  // Reads one reply; head_only for HEAD requests.
  HttpReply Read(bool head_only = false);
  HttpReply Exchange(const std::string& request, bool head_only = false);

 private:
  bool Fill();
  int fd_ = -1;
  std::string buffer_;
};

// "GET path HTTP/1.1" with Host and extra header lines ("Name: value\r\n").
std::string GetRequest(const std::string& path, const std::string& extra_headers = "");
std::string PostRequest(const std::string& path, const std::string& body,
                        const std::string& extra_headers = "");
// One request on its own connection (from the given loopback address).
HttpReply Fetch(unsigned port, const std::string& request);
HttpReply FetchFrom(unsigned port, const char* source, const std::string& request);

// A blocking TCP socket to 127.0.0.1:port from the given loopback address
// (127.0.0.0/8: one machine, many client addresses); -1 on failure.
int ConnectFrom(unsigned port, const char* source);
// Whether a connection to 127.0.0.1:port is refused.
bool ConnectionRefused(unsigned port);
// Waits until the file exists, up to a generous bound.
bool WaitForFile(const std::string& path);

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();  // stops the server if still running
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts velsana-httpd with --port 0 and the given options, and waits
  // until it reports its port. False on failure (output in Output()).
  // env: NAME=value entries added to the server's environment.
  bool Start(const std::vector<std::string>& options, const std::vector<std::string>& env = {});
  unsigned Port() const { return port_; }
  // SIGINT to the process group, then waits (SIGKILL after a bound).
  // Returns the exit status, or -1 when it had to be killed.
  int Stop();
  // Sends a signal to the process group.
  void Signal(int signal) const;
  std::string Output() const;  // stdout and stderr so far

 private:
  pid_t pid_ = -1;
  unsigned port_ = 0;
  std::string log_path_;
};

// A fresh temporary directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  void Write(const std::string& relative, const std::string& text) const;

 private:
  std::string path_;
};

}  // namespace isapi_test
