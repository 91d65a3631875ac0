// Child processes for the tests that talk to real servers: each runs in its
// own process group and is stopped with the object, also when a test fails.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mail::testing {

class ChildProcess {
 public:
  // Starts argv[0] (looked up on PATH) with stdin from `input_file` and
  // stdout and stderr into `output_file` (empty: /dev/null for both).
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& input_file = "",
                        const std::string& output_file = "");
  ~ChildProcess() { Stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // SIGTERM to the group, SIGKILL after a grace period; waits for the child.
  void Stop();
  // Waits for the child to end by itself, at most `timeout_ms`.
  bool Wait(int timeout_ms);

 private:
  pid_t pid_ = -1;
};

// Runs a command to its end; true when it exits with 0.
bool RunCommand(const std::vector<std::string>& argv);

// Tries to connect to 127.0.0.1:port until it succeeds or the time is up.
bool WaitForPort(int port, int timeout_ms);

// Waits until a socket listens on 127.0.0.1:port, without connecting to it
// (for servers that would take a probe for their one client).
bool WaitForListener(int port, int timeout_ms);

// Test certificates made with the openssl command line tool: a CA, server
// certificates it signed for the DNS name "localhost" and for the address
// 127.0.0.1, and an unrelated CA.
struct Certificates {
  explicit Certificates(const std::string& dir);
  std::string ca;
  std::string server_cert;
  std::string server_key;
  std::string ip_cert;
  std::string other_ca;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// A private temporary directory under $TMPDIR (else /tmp), removed with the
// object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace mail::testing
