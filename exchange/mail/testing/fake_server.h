// A scripted TCP peer on 127.0.0.1 for the socket and client tests: it
// accepts connections one after another and runs a list of steps on each,
// recording every byte the client sent.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exchange/mail/testing/process.h"

namespace mail::testing {

struct Step {
  enum Kind {
    kSend,     // send Text
    kLine,     // read one line (up to LF)
    kData,     // read up to a line holding a single "."
    kExact,    // read Text.size() bytes
    kSleep,    // wait Text as milliseconds
    kClose,    // close the connection now
    kTrickle,  // send Text one byte every 100 ms until the client leaves
    kDrain,    // read until the client closes
    kHold,     // read nothing and keep the connection until the server stops
  };
  Kind kind;
  std::string text;
};

Step Send(std::string_view text);
Step Line();
Step Data();
Step Exact(size_t count);
Step Sleep(int ms);
Step Close();
Step Trickle(std::string_view text);
Step Drain();
Step Hold();

class FakeServer {
 public:
  // One script per connection; the last repeats for further connections.
  explicit FakeServer(std::vector<std::vector<Step>> scripts);
  explicit FakeServer(std::vector<Step> script)
      : FakeServer(std::vector<std::vector<Step>>{std::move(script)}) {}
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  std::string Port() const { return std::to_string(port_); }
  // Waits until the scripts are done (the client must have closed or the
  // script ended), then gives every byte received.
  std::string Received();
  int Connections() const { return connections_; }

 private:
  void Run();
  void Serve(int fd, const std::vector<Step>& script);

  int listener_ = -1;
  int port_ = 0;
  std::vector<std::vector<Step>> scripts_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::mutex lock_;
  std::string received_;
  std::thread thread_;
};

}  // namespace mail::testing
