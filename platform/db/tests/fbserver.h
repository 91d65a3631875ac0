// A Firebird server for a test, run by db/fbserver.sh in its own process
// group on a free port of 127.0.0.1, with its root below a directory the
// test owns. Stopped when the object goes, also when the test fails.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace db::testing {

class FirebirdServer {
 public:
  // Starts the server with its root in dir and SYSDBA's password (empty: a
  // random one); Running() tells whether it came up.
  explicit FirebirdServer(std::string dir, std::string password = "");
  ~FirebirdServer();
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;

  bool Running() const;
  int Port() const { return port_; }
  const std::string& Password() const { return password_; }
  // The client's name of a database file the server opens.
  std::string DatabaseName(const std::string& path) const;
  // The script's output so far, for failure messages.
  std::string Output() const;

  // SIGTERM to the server, SIGKILL after a bound; waits until it is gone.
  void Stop();
  // Starts it again on the same port with the same password; true once it
  // answers. A port something else holds for a moment is tried again.
  bool Start();

 private:
  // Runs the script in its own process group; false when it can't fork.
  bool Launch();
  // Polls until the server answers (true), its script ends (pid_ is then
  // 0) or until passes.
  bool WaitUntilAnswering(std::chrono::steady_clock::time_point until);

  std::string dir_;
  std::string password_;
  int port_ = 0;
  pid_t pid_ = 0;
};

// A port of 127.0.0.1 that takes connections and never answers: a server
// that hangs, or a host that is silent.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port of 127.0.0.1 nothing listens on (taken and let go at once).
int ClosedPort();

}  // namespace db::testing
