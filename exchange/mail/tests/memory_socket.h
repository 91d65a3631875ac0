// A mail socket whose peer is a list of byte chunks: each read returns at
// most one chunk, so the chunk boundaries of a test or fuzz input are the
// ones the reader sees. What the client writes is collected.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "exchange/mail/sockets.h"

namespace mail::testing {

class MemorySocket : public TTCPBlockSocket {
 public:
  // After the last chunk the peer closes (10054), or stays silent (10060).
  void AddChunk(std::string_view chunk) { chunks_.emplace_back(chunk); }
  void SetSilentAtEnd(bool silent) { silent_at_end_ = silent; }
  const std::string& Sent() const { return sent_; }
  int Connects() const { return connects_; }

  void CloseConnection() override {}

 protected:
  bool ConnectDirect(std::string_view, std::string_view) override {
    ++connects_;
    ClearReceiveBuffer();
    return true;
  }
  int64_t ReadSome(char* buffer, int64_t capacity, Deadline) override {
    if (chunks_.empty()) {
      SetError(silent_at_end_ ? kErrTimedOut : kErrConnectionReset);
      return 0;
    }
    std::string& chunk = chunks_.front();
    const size_t n = std::min<size_t>(chunk.size(), static_cast<size_t>(capacity));
    chunk.copy(buffer, n);
    chunk.erase(0, n);
    if (chunk.empty()) chunks_.pop_front();
    if (n == 0) return ReadSome(buffer, capacity, std::nullopt);
    return static_cast<int64_t>(n);
  }
  int64_t WriteAll(const char* data, int64_t count, Deadline) override {
    sent_.append(data, static_cast<size_t>(count));
    return count;
  }

 private:
  std::deque<std::string> chunks_;
  std::string sent_;
  bool silent_at_end_ = false;
  int connects_ = 0;
};

}  // namespace mail::testing
