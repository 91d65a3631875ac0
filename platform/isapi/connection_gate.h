// Takes the host's connections before the HTTP server does. A new
// connection waits here until the head of its first request has arrived
// whole (looked at, not read, so the server then reads it as usual), and
// only then goes to the server. A client that trickles its head, or sends
// none, so holds no server connection and is answered 408 at the deadline.
// A waiting connection costs a socket and a few bytes, so thousands may
// wait; when the gate is full the oldest waiting head is dropped to make
// room: slow clients crowd out only each other, never a client whose
// request comes at once. The gate counts connections per client address
// over their whole life.
//
// The server tells the gate which of its connections wait for their client
// (the rest of a body, or a next request on a kept-alive connection). When
// the server is full, the connection there that has waited longest for its
// client is shed: its socket is shut down, and the server's own thread then
// finds it closed and ends it as any connection whose client went away.
// When an address has its limit, the one of its connections that has kept
// the host waiting longest goes, a head here or a connection of the
// server. A trickled body so crowds out only other slow clients, as a
// trickled head does, and never a connection that came a moment before
// its head (a browser opens several at once). With every connection of the
// server busy, a whole request waits here for room.
//
// A first head that the server would not answer cleanly is answered here,
// once, and the connection closed: a malformed Content-Length or more
// fields than the server has room for (it would write its header block
// twice), a request line or head over the size limit, a chunked body whose
// first size no body can have. Later requests on a kept-alive connection go
// to the server directly: there a malformed Content-Length or a head of too
// many cookies still gets the server's doubled header block, and the
// server refuses a chunked body, whose sizes only the gate would check.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace isapi {

// The server's short HTML page for a status of its own (errors, refusals).
std::string MessagePage(unsigned status, std::string_view title);

enum class HeadCheck {
  kIncomplete,      // no blank line yet, or a chunked body's first size line not yet
  kComplete,        // a whole head, fit for the server
  kBadLength,       // 400: a Content-Length that is no decimal number of 64 bits,
                    // or a chunk size of 2^63 or more
  kFolded,          // 400: a header line continued on the next (obsolete folding),
                    // which the server would join to the field's name
  kUriTooLong,      // 414: the request line alone is over the limit
  kHeadTooLarge,    // 431: the head is over the limit
  kTooManyFields,   // 431: more header fields and cookies than kMaxHeadFields
  kBodyTooLarge,    // 413: a first chunk over the body limit
};

// Header fields and cookies of one head: the server takes a record of its
// connection's memory for each, and the memory is sized for this many.
inline constexpr size_t kMaxHeadFields = 1024;

// Looks at the first bytes of a connection (at most max_head + 1 of them).
HeadCheck CheckHead(std::string_view bytes, size_t max_head, uint64_t max_body = UINT64_MAX);

struct GateLimits {
  unsigned max_waiting = 4096;     // connections waiting for their first head
  unsigned max_per_address = 64;   // connections of one client address
  std::chrono::milliseconds head_timeout{20000};
  size_t max_head = 32 * 1024;     // bytes of a request head
  uint64_t max_body = UINT64_MAX;  // bytes of a request body
  unsigned max_server = 512;       // connections the server holds
};

class ConnectionGate {
 public:
  // Takes a connection whose first head has arrived: the socket is the
  // taker's from then on, refused (false) or not.
  using Taker = std::function<bool(int fd, const sockaddr* address, socklen_t length)>;

  ConnectionGate(GateLimits limits, Taker taker);
  ~ConnectionGate();
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // Listens on address (port 0: any free one) and starts the gate's thread.
  bool Start(const sockaddr* address, socklen_t length, std::string& error);
  unsigned Port() const { return port_; }
  // Closes the listening socket: from then on connections are refused.
  void StopAccepting();
  // Ends the thread; connections still waiting are closed.
  void Stop();

  // The server's side, by socket: a connection taken over closes there.
  // Closed must come before the socket is closed, so the gate never shuts
  // down a socket number that already names another connection.
  void Closed(int fd);
  // Whether the server's connection waits for its client: such a
  // connection may be shed to make room, the longest waiting first.
  void WaitsForClient(int fd, bool waits);

 private:
  struct Waiting {
    sockaddr_storage address{};
    socklen_t length = 0;
    uint64_t serial = 0;  // order of arrival
    std::chrono::steady_clock::time_point arrived;
    std::chrono::steady_clock::time_point deadline;
    bool answered = false;  // answered here; read to the end, then closed
    bool whole = false;     // head whole, but no room in the server yet
  };

  void Run();
  void AcceptAll(std::chrono::steady_clock::time_point now);
  void Look(int fd, std::chrono::steady_clock::time_point now);
  // Sends the server's page for status, stops writing and waits for the
  // client to close (within a short bound), so it reads the answer whole.
  void Answer(int fd, Waiting& waiting, unsigned status, std::string_view title,
              std::chrono::steady_clock::time_point now);
  void Drop(int fd);
  // Hands over whole requests the server now has room for, and answers
  // heads past their deadline.
  void ExpireWaiting(std::chrono::steady_clock::time_point now);
  // Drops the oldest waiting connection (of the address, when given);
  // false when there is none.
  bool DropOldest(const sockaddr* address);
  // The oldest waiting connection of the address; -1 when there is none.
  int OldestOf(const sockaddr* address) const;
  // Makes room for a new connection of the address; false when there is
  // none to be had.
  bool MakeRoom(const sockaddr* address);
  // Makes room in the server for a connection taken over; false when
  // every connection there is busy with a request.
  bool MakeServerRoom();
  // Counts a connection of the address; false when it has its limit.
  bool Join(const sockaddr* address);
  void Leave(const sockaddr* address);
  void LeaveLocked(const std::string& key);
  // Hands a connection over to the server, where it goes on counting.
  void Hand(int fd, const Waiting& waiting);

  // A connection the server holds.
  struct Held {
    std::string address;  // AddressKey
    uint64_t since = 0;   // order of its wait for the client; 0: busy
    std::chrono::steady_clock::time_point waits_from;  // when that wait began
  };
  // Stops counting a connection of the server. Under mutex_.
  void Forget(std::unordered_map<int, Held>::iterator held);
  // Shuts down the server's connection that has waited longest for its
  // client (of the address, when given); false when there is none. Under
  // mutex_.
  bool ShedLocked(const sockaddr* address);
  // That connection, or held_.end() when there is none. Under mutex_.
  std::unordered_map<int, Held>::iterator LongestWaitingLocked(const sockaddr* address);
  // Shuts it down. Under mutex_.
  void ShedLocked(std::unordered_map<int, Held>::iterator held);

  GateLimits limits_;
  Taker taker_;
  int listener_ = -1;
  int epoll_ = -1;
  int wake_ = -1;  // eventfd: stop accepting, or stop
  unsigned port_ = 0;
  std::atomic<bool> accepting_{true};
  std::atomic<bool> running_{false};
  std::thread thread_;

  // The gate thread's own.
  std::unordered_map<int, Waiting> waiting_;
  std::map<uint64_t, int> by_age_;  // serial -> socket of the waiting
  uint64_t next_serial_ = 0;
  std::vector<char> look_;

  std::mutex mutex_;
  std::map<std::string, unsigned> per_address_;  // key: the address bytes
  std::unordered_map<int, Held> held_;   // socket -> the server's connections, not shed
  std::map<uint64_t, int> held_waiting_;  // since -> those waiting for their client
  uint64_t next_since_ = 1;
};

}  // namespace isapi
