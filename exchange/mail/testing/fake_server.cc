#include "exchange/mail/testing/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace mail::testing {
namespace {

// No script step waits longer than this for the client.
constexpr int kStepTimeoutMs = 10000;
// Caps a trickle at 200 bytes. Each byte is followed by a wait of up to 100 ms, so a silent client
// sees it for about 20 s.
constexpr int kTrickleLimit = 200;

// Also true on a hang-up or error event, so callers still check what recv returns.
bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

Step Send(std::string_view text) { return {Step::kSend, std::string(text)}; }
Step Line() { return {Step::kLine, ""}; }
Step Data() { return {Step::kData, ""}; }
// The spaces only carry the count: Serve compares pending.size() with text.size().
Step Exact(size_t count) { return {Step::kExact, std::string(count, ' ')}; }
// Kept as text and parsed with stoi when the step runs.
Step Sleep(int ms) { return {Step::kSleep, std::to_string(ms)}; }
Step Close() { return {Step::kClose, ""}; }
Step Trickle(std::string_view text) { return {Step::kTrickle, std::string(text)}; }
Step Drain() { return {Step::kDrain, ""}; }
Step Hold() { return {Step::kHold, ""}; }

FakeServer::FakeServer(std::vector<std::vector<Step>> scripts) : scripts_(std::move(scripts)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 in the zeroed address lets the kernel choose; getsockname reads the chosen port back
  // into a.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    throw std::runtime_error("fake server cannot listen");
  }
  port_ = ntohs(a.sin_port);
  // Started last, once listener_, port_ and scripts_ are set.
  thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
  // The accept loop sees this within its 20 ms poll, but a step still reading can hold the join
  // for up to kStepTimeoutMs per read.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

// Stops the server, so no connection is accepted after this call.
std::string FakeServer::Received() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard guard(lock_);
  return received_;
}

void FakeServer::Run() {
  size_t index = 0;
  while (!stop_) {
    // Short polls so the loop rechecks stop_ between connections.
    if (!Readable(listener_, 20)) continue;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    const int one = 1;
    // Without Nagle's delay each send step, including single trickle bytes, leaves at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Past the last script the last one repeats: with two scripts, the third and later connections
    // run the second.
    Serve(fd, scripts_[std::min(index, scripts_.size() - 1)]);
    ++index;
    ::close(fd);
  }
}

void FakeServer::Serve(int fd, const std::vector<Step>& script) {
  std::string pending;  // read and not yet matched by a step
  // False on timeout, close or error; otherwise the bytes go both to pending and to the shared
  // record.
  auto read_more = [&](int timeout_ms) {
    if (!Readable(fd, timeout_ms)) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    std::lock_guard guard(lock_);
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  };
  // Drops everything up to and including the first match; false when a read times out first.
  auto read_until = [&](std::string_view end) {
    for (;;) {
      const size_t at = pending.find(end);
      if (at != std::string::npos) {
        pending.erase(0, at + end.size());
        return true;
      }
      if (!read_more(kStepTimeoutMs)) return false;
    }
  };
  for (const Step& step : script) {
    bool ok = true;
    switch (step.kind) {
      case Step::kSend:
        ok = ::send(fd, step.text.data(), step.text.size(), MSG_NOSIGNAL) ==
             static_cast<ssize_t>(step.text.size());
        break;
      case Step::kLine:
        ok = read_until("\n");
        break;
      case Step::kData:
        // The data may also be the very first line of the stream.
        if (pending.starts_with(".\r\n")) {
          pending.erase(0, 3);
        } else {
          // The CRLF before the dot keeps a dot inside a line from ending the data.
          ok = read_until("\r\n.\r\n");
        }
        break;
      case Step::kExact:
        while (ok && pending.size() < step.text.size()) ok = read_more(kStepTimeoutMs);
        if (ok) pending.erase(0, step.text.size());
        break;
      case Step::kSleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(step.text)));
        break;
      case Step::kClose:
        // Returns before the trailing read loop; Run then closes the descriptor.
        return;
      case Step::kTrickle:
        for (int i = 0; i < kTrickleLimit && !stop_; ++i) {
          // Cycles through the text: "ab" sends a, b, a, b, and so on.
          if (::send(fd, step.text.data() + i % step.text.size(), 1, MSG_NOSIGNAL) != 1) break;
          // A zero-byte peek means the client closed, which ends the trickle; otherwise what
          // arrived is recorded without waiting.
          if (Readable(fd, 100)) {
            char c;
            if (::recv(fd, &c, 1, MSG_PEEK) <= 0) break;
            read_more(0);
          }
        }
        break;
      case Step::kDrain:
        // Ends when the client closes or stays silent for a whole step timeout.
        while (read_more(kStepTimeoutMs)) {
        }
        break;
      case Step::kHold:
        while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
    }
    // A failed step ends the script and skips the final read loop.
    if (!ok) return;
  }
  // Keep what the client still sends, until it closes or goes quiet.
  while (read_more(300)) {
  }
}

}  // namespace mail::testing
