#include "platform/isapi/connection_gate.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/isapi/header_rules.h"
#include "platform/rtl/text.h"

namespace isapi {
namespace {

using Clock = std::chrono::steady_clock;

// How long an answered client gets to read the answer and close.
constexpr auto kLinger = std::chrono::seconds(2);
// How often waiting connections are checked against their deadline.
constexpr int kTickMilliseconds = 100;

bool IsLength(std::string_view value) {
  uint64_t length = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
  return !value.empty() && value[0] != '-' && ec == std::errc() && end == value.data() + value.size();
}

std::string AddressKey(const sockaddr* address) {
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
  }
  return {};
}

void Wake(int fd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

}  // namespace

std::string MessagePage(unsigned status, std::string_view title) {
  return "<html><head><title>" + std::to_string(status) + " " + rtl::HtmlEscape(title) +
         "</title></head><body><h1>" + rtl::HtmlEscape(title) + "</h1></body></html>\n";
}

namespace {

// The first size line of a chunked body: a size no body can have is
// answered here, at once, rather than waited for until the body timeout.
HeadCheck CheckFirstChunk(std::string_view body, bool peek_full, uint64_t max_body) {
  constexpr uint64_t kLargest = uint64_t{1} << 63;
  uint64_t size = 0;
  size_t digits = 0;
  for (char c : body) {
    const char lower = static_cast<char>(c | 0x20);
    const int digit = c >= '0' && c <= '9' ? c - '0' : lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
    if (digit < 0) break;
    ++digits;
    if (size >= kLargest / 16) return HeadCheck::kBadLength;
    size = size * 16 + static_cast<uint64_t>(digit);
  }
  if (size > max_body) return HeadCheck::kBodyTooLarge;
  // The size may go on in bytes still to come.
  if (digits == body.size() && !peek_full) return HeadCheck::kIncomplete;
  return HeadCheck::kComplete;
}

}  // namespace

HeadCheck CheckHead(std::string_view bytes, size_t max_head, uint64_t max_body) {
  const std::string_view head = bytes.substr(0, max_head);
  size_t pos = 0;
  // Blank lines before the request line are skipped, as the server does.
  while (pos < head.size() && (head[pos] == '\r' || head[pos] == '\n')) ++pos;
  bool request_line = true;
  size_t fields = 0;
  // Transfer-Encoding fields, and whether the last said chunked alone.
  int codings = 0;
  bool chunked = false;
  bool has_length = false;
  bool expects_continue = false;
  for (;;) {
    size_t eol = head.find('\n', pos);
    if (eol == std::string_view::npos) break;
    std::string_view line = head.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol + 1;
    if (request_line) {
      request_line = false;
      continue;
    }
    if (line.empty()) {
      // A client that waits for "100 Continue" sends no body before it. A
      // head with a length beside its coding, or another coding, is the
      // server's to refuse at once: what follows it is no chunk size.
      if (!chunked || codings > 1 || has_length || expects_continue) return HeadCheck::kComplete;
      return CheckFirstChunk(bytes.substr(pos), bytes.size() > max_head, max_body);
    }
    if (line[0] == ' ' || line[0] == '\t') return HeadCheck::kFolded;
    size_t colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : TrimBlanks(line.substr(colon + 1));
    ++fields;
    if (rtl::SameText(name, "Content-Length")) {
      if (!IsLength(value)) return HeadCheck::kBadLength;
      has_length = true;
    }
    if (rtl::SameText(name, "Transfer-Encoding")) {
      ++codings;
      chunked = rtl::SameText(value, "chunked");
    }
    if (rtl::SameText(name, "Expect")) expects_continue = true;
    if (rtl::SameText(name, "Cookie")) fields += static_cast<size_t>(std::count(value.begin(), value.end(), ';'));
    if (fields > kMaxHeadFields) return HeadCheck::kTooManyFields;
  }
  if (bytes.size() <= max_head) return HeadCheck::kIncomplete;
  return request_line ? HeadCheck::kUriTooLong : HeadCheck::kHeadTooLarge;
}

ConnectionGate::ConnectionGate(GateLimits limits, Taker taker)
    : limits_(limits), taker_(std::move(taker)) {}

ConnectionGate::~ConnectionGate() {
  Stop();
  for (int fd : {listener_, epoll_, wake_})
    if (fd >= 0) close(fd);
}

bool ConnectionGate::Start(const sockaddr* address, socklen_t length, std::string& error) {
  listener_ = socket(address->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int on = 1;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (listener_ < 0 || epoll_ < 0 || wake_ < 0 ||
      setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      (address->sa_family == AF_INET6 && setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) ||
      bind(listener_, address, length) != 0 || listen(listener_, SOMAXCONN) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0) {
    error = std::strerror(errno);
    return false;
  }
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  for (int fd : {listener_, wake_}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      error = std::strerror(errno);
      return false;
    }
  }
  look_.resize(limits_.max_head + 1);
  running_.store(true);
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ConnectionGate::StopAccepting() {
  accepting_.store(false);
  if (wake_ >= 0) Wake(wake_);
}

void ConnectionGate::Stop() {
  if (!running_.exchange(false)) return;
  Wake(wake_);
  thread_.join();
}

void ConnectionGate::Run() {
  epoll_event events[64];
  Clock::time_point next_tick = Clock::now();
  while (running_.load()) {
    int count = epoll_wait(epoll_, events, 64, kTickMilliseconds);
    Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      int fd = events[i].data.fd;
      if (fd == wake_) {
        uint64_t value;
        [[maybe_unused]] ssize_t got = read(wake_, &value, sizeof value);
        if (!accepting_.load() && listener_ >= 0) {
          close(listener_);
          listener_ = -1;
        }
      } else if (fd == listener_) {
        AcceptAll(now);
      } else {
        Look(fd, now);
      }
    }
    if (now >= next_tick) {
      ExpireWaiting(now);
      next_tick = now + std::chrono::milliseconds(kTickMilliseconds);
    }
  }
  while (!waiting_.empty()) Drop(waiting_.begin()->first);
}

void ConnectionGate::AcceptAll(Clock::time_point now) {
  for (;;) {
    Waiting waiting;
    waiting.length = sizeof waiting.address;
    int fd = accept4(listener_, reinterpret_cast<sockaddr*>(&waiting.address), &waiting.length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of sockets: the slowest waiting head makes room.
      if ((errno == EMFILE || errno == ENFILE) && DropOldest(nullptr)) continue;
      return;
    }
    const auto* address = reinterpret_cast<const sockaddr*>(&waiting.address);
    if (!MakeRoom(address)) {
      close(fd);
      continue;
    }
    waiting.serial = next_serial_++;
    waiting.arrived = now;
    waiting.deadline = now + limits_.head_timeout;
    // Edge-triggered: each arrival is looked at once.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    event.data.fd = fd;
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) != 0) {
      Leave(address);
      close(fd);
      continue;
    }
    waiting_.emplace(fd, waiting);
    by_age_.emplace(waiting.serial, fd);
    // A client usually sends its request with the connection: look now
    // rather than a turn of the loop later.
    Look(fd, now);
  }
}

void ConnectionGate::Look(int fd, Clock::time_point now) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  Waiting& waiting = it->second;
  if (waiting.answered) {
    char sink[4096];
    for (;;) {
      ssize_t n = recv(fd, sink, sizeof sink, 0);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      Drop(fd);
      return;
    }
  }
  ssize_t n = recv(fd, look_.data(), look_.size(), MSG_PEEK);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (n <= 0) {
    Drop(fd);  // closed (or failed) before sending a request
    return;
  }
  switch (CheckHead(std::string_view(look_.data(), static_cast<size_t>(n)), limits_.max_head, limits_.max_body)) {
    case HeadCheck::kIncomplete:
      return;
    case HeadCheck::kComplete:
      // With the server busy on every connection the request waits here
      // for room, until its deadline.
      waiting.whole = !MakeServerRoom();
      if (!waiting.whole) Hand(fd, waiting);
      return;
    case HeadCheck::kBadLength:
    case HeadCheck::kFolded:
      return Answer(fd, waiting, 400, "Bad Request", now);
    case HeadCheck::kUriTooLong:
      return Answer(fd, waiting, 414, "URI Too Long", now);
    case HeadCheck::kHeadTooLarge:
    case HeadCheck::kTooManyFields:
      return Answer(fd, waiting, 431, "Request Header Fields Too Large", now);
    case HeadCheck::kBodyTooLarge:
      return Answer(fd, waiting, 413, "Request Entity Too Large", now);
  }
}

void ConnectionGate::Answer(int fd, Waiting& waiting, unsigned status, std::string_view title,
                            Clock::time_point now) {
  std::string page = MessagePage(status, title);
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + std::string(title) +
                       "\r\nConnection: close\r\nContent-Type: text/html\r\nContent-Length: " +
                       std::to_string(page.size()) + "\r\n\r\n" + page;
  // A fresh socket's send buffer holds this small answer whole.
  [[maybe_unused]] ssize_t sent = send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  waiting.answered = true;
  waiting.deadline = now + kLinger;
  Look(fd, now);  // what came so far is read and dropped
}

void ConnectionGate::Drop(int fd) {
  auto it = waiting_.find(fd);
  if (it == waiting_.end()) return;
  Leave(reinterpret_cast<const sockaddr*>(&it->second.address));
  by_age_.erase(it->second.serial);
  waiting_.erase(it);
  close(fd);  // also leaves the epoll set
}

bool ConnectionGate::DropOldest(const sockaddr* address) {
  const int fd = OldestOf(address);
  if (fd < 0) return false;
  Drop(fd);
  return true;
}

int ConnectionGate::OldestOf(const sockaddr* address) const {
  const std::string key = AddressKey(address);
  for (const auto& [serial, fd] : by_age_)
    if (address == nullptr || AddressKey(reinterpret_cast<const sockaddr*>(&waiting_.at(fd).address)) == key)
      return fd;
  return -1;
}

bool ConnectionGate::MakeRoom(const sockaddr* address) {
  // A client whose head is still not whole after others came is the
  // slowest: it goes first.
  if (waiting_.size() >= limits_.max_waiting && !DropOldest(nullptr)) return false;
  if (Join(address)) return true;
  // Of the address's connections, the one whose client has kept it
  // waiting longest makes room, here or in the server: a connection that
  // came a moment ago and has not sent its head yet (a browser opens
  // several at once) is no slower than a body trickling for seconds.
  const int head = OldestOf(address);
  bool shed = false;
  {
    std::lock_guard lock(mutex_);
    auto held = LongestWaitingLocked(address);
    if (held != held_.end() && (head < 0 || held->second.waits_from < waiting_.at(head).arrived)) {
      ShedLocked(held);
      shed = true;
    }
  }
  if (!shed) {
    if (head < 0) return false;
    Drop(head);
  }
  return Join(address);
}

bool ConnectionGate::MakeServerRoom() {
  std::lock_guard lock(mutex_);
  return held_.size() < limits_.max_server || ShedLocked(nullptr);
}

void ConnectionGate::Hand(int fd, const Waiting& waiting) {
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  const Waiting taken = waiting;
  by_age_.erase(taken.serial);
  waiting_.erase(fd);
  {
    // Counted as the server's before the server knows it: a burst of
    // connections handed over fills it no further than its limit.
    std::lock_guard lock(mutex_);
    // A socket the server closed without telling (it refused it late) has
    // a number now reused: no longer counted.
    if (auto stale = held_.find(fd); stale != held_.end()) Forget(stale);
    held_.emplace(fd, Held{AddressKey(reinterpret_cast<const sockaddr*>(&taken.address)), 0, {}});
  }
  if (!taker_(fd, reinterpret_cast<const sockaddr*>(&taken.address), taken.length)) Closed(fd);
}

void ConnectionGate::Forget(std::unordered_map<int, Held>::iterator held) {
  if (held->second.since != 0) held_waiting_.erase(held->second.since);
  LeaveLocked(held->second.address);
  held_.erase(held);
}

bool ConnectionGate::ShedLocked(const sockaddr* address) {
  auto held = LongestWaitingLocked(address);
  if (held == held_.end()) return false;
  ShedLocked(held);
  return true;
}

std::unordered_map<int, ConnectionGate::Held>::iterator ConnectionGate::LongestWaitingLocked(
    const sockaddr* address) {
  const std::string key = AddressKey(address);
  for (const auto& [since, fd] : held_waiting_) {
    auto held = held_.find(fd);
    if (address != nullptr && held->second.address != key) continue;
    // The server marks a connection as waiting before it reads: one whose
    // client has sent what the server has not read yet waits for the
    // server, as a body that came with its head does, and is no slow
    // client.
    int unread = 0;
    if (ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) continue;
    return held;
  }
  return held_.end();
}

void ConnectionGate::ShedLocked(std::unordered_map<int, Held>::iterator held) {
  // The server's thread finds the socket closed by its client and ends
  // the connection itself; it is no longer counted from here on.
  shutdown(held->first, SHUT_RDWR);
  Forget(held);
}

void ConnectionGate::ExpireWaiting(Clock::time_point now) {
  // Whole requests that wait for room in the server go, oldest first, as
  // long as there is room: their heads were looked at already.
  std::vector<int> whole;
  for (const auto& [serial, fd] : by_age_)
    if (waiting_.at(fd).whole && waiting_.at(fd).deadline > now) whole.push_back(fd);
  for (int fd : whole) {
    if (!MakeServerRoom()) break;
    Hand(fd, waiting_.at(fd));
  }
  std::vector<int> expired;
  for (const auto& [fd, waiting] : waiting_)
    if (waiting.deadline <= now) expired.push_back(fd);
  for (int fd : expired) {
    Waiting& waiting = waiting_.at(fd);
    if (waiting.answered)
      Drop(fd);
    else
      Answer(fd, waiting, 408, "Request Timeout", now);
  }
}

bool ConnectionGate::Join(const sockaddr* address) {
  std::lock_guard lock(mutex_);
  unsigned& count = per_address_[AddressKey(address)];
  if (count >= limits_.max_per_address) return false;
  ++count;
  return true;
}

void ConnectionGate::Leave(const sockaddr* address) {
  std::lock_guard lock(mutex_);
  LeaveLocked(AddressKey(address));
}

void ConnectionGate::LeaveLocked(const std::string& key) {
  auto it = per_address_.find(key);
  if (it == per_address_.end()) return;
  if (--it->second == 0) per_address_.erase(it);
}

void ConnectionGate::Closed(int fd) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(fd);
  if (it != held_.end()) Forget(it);  // else shed, and no longer counted
}

void ConnectionGate::WaitsForClient(int fd, bool waits) {
  std::lock_guard lock(mutex_);
  auto it = held_.find(fd);
  if (it == held_.end() || waits == (it->second.since != 0)) return;
  if (waits) {
    it->second.since = next_since_++;
    it->second.waits_from = std::chrono::steady_clock::now();
    held_waiting_.emplace(it->second.since, fd);
  } else {
    held_waiting_.erase(it->second.since);
    it->second.since = 0;
  }
}

}  // namespace isapi
