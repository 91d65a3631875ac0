/*
 * Counts the server's connections and threads the unfinished ones on a ring around a sentinel
 * entry, oldest first, all under one mutex. Open links a new entry last, Busy unlinks it,
 * Unfinished moves it to the end, and Shed shuts down the first match and marks its fd -1. Each
 * entry still goes through Close, which frees it and, for a shed one, ends its count in shedding_.
 */
#include "platform/isapi/connection_table.h"

#include <netinet/in.h>

#include <memory>

namespace isapi {

struct ConnectionTable::Entry {
  int fd = -1;
  std::string address;  // AddressKey
  bool unfinished = false;
  Entry* previous = this;
  Entry* next = this;
};

std::string AddressKey(const sockaddr* address) {
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // Only the address bytes, no port: 4 of them for IPv4 and 16 for IPv6, so every port of one
    // client shares a key.
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
  }
  // Null and any other family give the empty key.
  return {};
}

ConnectionTable::ConnectionTable() : ring_(new Entry) {}

ConnectionTable::~ConnectionTable() { delete ring_; }

ConnectionTable::Entry* ConnectionTable::Open(int fd, const sockaddr* address) {
  auto entry = std::make_unique<Entry>();
  entry->fd = fd;
  entry->address = AddressKey(address);
  std::lock_guard lock(mutex_);
  ++count_;
  LinkLast(entry.get());
  return entry.release();
}

void ConnectionTable::Close(Entry* entry) {
  {
    std::lock_guard lock(mutex_);
    Unlink(entry);
    --count_;
    // An fd of -1 marks a shed entry, so its close ends the count that Shed began.
    if (entry->fd < 0) --shedding_;
  }
  delete entry;
}

void ConnectionTable::Busy(Entry* entry) {
  std::lock_guard lock(mutex_);
  Unlink(entry);
}

void ConnectionTable::Unfinished(Entry* entry) {
  std::lock_guard lock(mutex_);
  if (entry->fd < 0) return;  // shed already
  Unlink(entry);
  // Moving it last orders the ring by when each entry last became unfinished, not by when it
  // opened.
  LinkLast(entry);
}

bool ConnectionTable::Shed(const sockaddr* address) {
  const std::string key = address != nullptr ? AddressKey(address) : std::string();
  std::lock_guard lock(mutex_);
  for (Entry* entry = ring_->next; entry != ring_; entry = entry->next) {
    if (address != nullptr && entry->address != key) continue;
    // Under the lock the server has not closed the socket yet (it closes
    // after the entry's Close), so the number still names this connection.
    shutdown(entry->fd, SHUT_RDWR);
    entry->fd = -1;
    ++shedding_;
    Unlink(entry);
    return true;
  }
  return false;
}

size_t ConnectionTable::Count() const {
  std::lock_guard lock(mutex_);
  // With 5 open and 2 shed but not yet closed, this gives 3.
  return count_ - shedding_;
}

void ConnectionTable::LinkLast(Entry* entry) {
  entry->unfinished = true;
  entry->previous = ring_->previous;
  entry->next = ring_;
  ring_->previous->next = entry;
  ring_->previous = entry;
}

void ConnectionTable::Unlink(Entry* entry) {
  if (!entry->unfinished) return;
  entry->unfinished = false;
  entry->previous->next = entry->next;
  entry->next->previous = entry->previous;
  entry->previous = entry->next = entry;
}

}  // namespace isapi
