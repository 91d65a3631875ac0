// Per-request latency of an HTTP server under a closed loop of keep-alive
// connections, timed with the monotonic clock around each request:
//   latency PORT PATH CONNECTIONS SECONDS
// prints "requests/s p50 p99 errors" (latencies in ms) on one line.
// One thread per connection writes a GET to 127.0.0.1:PORT, reads the whole
// answer (Content-Length or chunked) and records the time taken; the sum of
// the recorded times can never exceed the run time, which is the check that
// wrk's latency figures fail on this machine.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxAnswerBytes = 16 << 20;

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool HasHeader(std::string_view head, std::string_view line_start) {
  for (size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
    std::string_view rest = head.substr(at + 2);
    if (rest.size() < line_start.size()) return false;
    bool same = true;
    for (size_t i = 0; i < line_start.size() && same; ++i)
      same = (rest[i] | 0x20) == (line_start[i] | 0x20);
    if (same) return true;
  }
  return false;
}

// Where the answer in buffer ends, 0 while more must be read, or npos for
// an answer this client cannot frame.
size_t AnswerEnd(std::string_view buffer) {
  const size_t head_end = buffer.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return 0;
  const std::string_view head = buffer.substr(0, head_end + 2);
  const size_t body = head_end + 4;
  if (HasHeader(head, "transfer-encoding: chunked")) {
    size_t at = body;
    for (;;) {
      const size_t line_end = buffer.find("\r\n", at);
      if (line_end == std::string_view::npos) return 0;
      const size_t size = std::strtoul(std::string(buffer.substr(at, line_end - at)).c_str(), nullptr, 16);
      if (size == 0) {
        const size_t trailer_end = buffer.find("\r\n", line_end + 2);
        return trailer_end == std::string_view::npos ? 0 : trailer_end + 2;
      }
      at = line_end + 2 + size + 2;
      if (at > buffer.size()) return 0;
    }
  }
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(c | (c >= 'A' && c <= 'Z' ? 0x20 : 0));
  const size_t length = lower.find("\r\ncontent-length:");
  if (length == std::string::npos) return std::string_view::npos;
  const size_t end = body + std::strtoul(lower.c_str() + length + 17, nullptr, 10);
  return end <= buffer.size() ? end : 0;
}

struct Connection {
  std::vector<double> latencies_ms;
  long errors = 0;
};

void Run(int port, const std::string& request, const std::atomic<bool>& stop, Connection& out) {
  out.latencies_ms.reserve(1 << 20);
  std::string buffer;
  buffer.reserve(1 << 16);
  char chunk[1 << 16];
  int fd = -1;
  while (!stop) {
    if (fd < 0 && (fd = Connect(port)) < 0) {
      ++out.errors;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const Clock::time_point start = Clock::now();
    bool ok = write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size());
    buffer.clear();
    size_t end = 0;
    while (ok && end == 0) {
      const ssize_t got = read(fd, chunk, sizeof chunk);
      ok = got > 0 && buffer.size() + static_cast<size_t>(got) <= kMaxAnswerBytes;
      if (ok) buffer.append(chunk, static_cast<size_t>(got));
      if (ok) end = AnswerEnd(buffer);
      ok = ok && end != std::string_view::npos;
    }
    if (!ok || buffer.compare(9, 3, "200") != 0 || end != buffer.size()) {
      ++out.errors;
      close(fd);
      fd = -1;
      continue;
    }
    out.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // A server ends keep-alive after so many requests; that is no error.
    if (HasHeader(std::string_view(buffer).substr(0, buffer.find("\r\n\r\n") + 2), "connection: close")) {
      close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s PORT PATH CONNECTIONS SECONDS\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int connections = std::max(1, std::atoi(argv[3]));
  const double seconds = std::atof(argv[4]);

  std::vector<Connection> results(static_cast<size_t>(connections));
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const Clock::time_point started = Clock::now();
  for (Connection& result : results)
    threads.emplace_back([&, port] { Run(port, request, stop, result); });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (std::thread& thread : threads) thread.join();
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  std::vector<double> all;
  long errors = 0;
  for (const Connection& result : results) {
    all.insert(all.end(), result.latencies_ms.begin(), result.latencies_ms.end());
    errors += result.errors;
  }
  if (all.empty()) {
    std::printf("0 - - %ld\n", errors);
    return 1;
  }
  std::sort(all.begin(), all.end());
  const auto percentile = [&](double q) {
    return all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())))];
  };
  std::printf("%.0f %.2fms %.2fms %ld\n", static_cast<double>(all.size()) / wall, percentile(0.5),
              percentile(0.99), errors);
  return 0;
}
