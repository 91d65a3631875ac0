// The HTTP server's connections, for shedding under pressure. A connection
// is unfinished while it waits for a request head or receives a body, and
// busy while its request is answered. Unfinished ones are kept in the order
// they became so: the first is the one that has been slowest the longest,
// and the first to go when room is needed. Shedding shuts the socket down;
// the server sees it closed and ends the connection on its own thread.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <mutex>
#include <string>

namespace isapi {

// The bytes of a client address that tell clients apart (no port).
std::string AddressKey(const sockaddr* address);

class ConnectionTable {
 public:
  struct Entry;

  ConnectionTable();
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  // A connection taken over: it waits for its first request's head.
  Entry* Open(int fd, const sockaddr* address);
  void Close(Entry* entry);
  void Busy(Entry* entry);
  // Waiting for a head, or receiving a body, from now on.
  void Unfinished(Entry* entry);
  // Shuts down the oldest unfinished connection (of the address, when
  // given); false when there is none.
  bool Shed(const sockaddr* address);
  // Connections open and not shed.
  size_t Count() const;

 private:
  void LinkLast(Entry* entry);
  void Unlink(Entry* entry);

  mutable std::mutex mutex_;
  size_t count_ = 0;
  size_t shedding_ = 0;  // shed, not closed yet
  // The unfinished, oldest first: a ring around a sentinel.
  Entry* ring_;
};

}  // namespace isapi
