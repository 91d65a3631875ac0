// velsana-httpd under concurrent load and while stopping: many clients at
// once, slow and crowded clients, and a page still running when SIGINT
// arrives.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "http_support.h"

namespace isapi_test {
namespace {

TEST(HostThreadsTest, HundredConcurrentRequestsAllSucceed) {
  TempDir dir;
  dir.Write("site/page.htm", "<html>a page</html>");
  ServerProcess server;
  // All from one address: over the default limit per address.
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION,
                            "--max-per-address", "128"}))
      << server.Output();
  constexpr int kClients = 100;
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&good, &server, i] {
      HttpReply reply = Fetch(server.Port(), GetRequest(i % 2 ? "/slow.htm?ms=50" : "/page.htm"));
      if (reply.status == 200 && (reply.body == "slow done" || reply.body == "<html>a page</html>"))
        ++good;
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(good.load(), kClients);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

TEST(HostThreadsTest, SigintRefusesNewConnectionsAndLetsARunningPageFinish) {
  TempDir dir;
  dir.Write("site/index.htm", "x");
  ServerProcess server;
  // The extension alone would cut the page off after 200 ms; the host lets
  // it finish within its own stop timeout.
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION},
                           {"TEST_EXTENSION_STOP_MS=200"}))
      << server.Output();
  const std::string mark = dir.Path() + "/running";
  HttpReply slow;
  std::thread client([&] { slow = Fetch(server.Port(), GetRequest("/slow.htm?ms=1500&mark=" + mark)); });
  ASSERT_TRUE(WaitForFile(mark));
  server.Signal(SIGINT);
  bool refused = false;
  for (int i = 0; i < 2000 && !refused; ++i) {
    refused = ConnectionRefused(server.Port());
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(refused);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  client.join();
  EXPECT_EQ(slow.status, 200);
  EXPECT_EQ(slow.body, "slow done");
  std::string output = server.Output();
  size_t listening = output.find("listening on");
  size_t stopped = output.find("velsana-httpd: stopped");
  EXPECT_NE(listening, std::string::npos);
  EXPECT_NE(stopped, std::string::npos) << output;
  EXPECT_LT(listening, stopped);
}

TEST(HostThreadsTest, PageOutlivingTheStopIsAnswered503) {
  TempDir dir;
  dir.Write("site/index.htm", "x");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION,
                            "--stop-timeout", "0"},
                           {"TEST_EXTENSION_STOP_MS=200"}))
      << server.Output();
  const std::string mark = dir.Path() + "/running";
  HttpReply stuck;
  std::thread client([&] { stuck = Fetch(server.Port(), GetRequest("/slow.htm?ms=3000&mark=" + mark)); });
  ASSERT_TRUE(WaitForFile(mark));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  client.join();
  EXPECT_EQ(stuck.status, 503);
  EXPECT_NE(server.Output().find("did not terminate"), std::string::npos) << server.Output();
}

TEST(HostThreadsTest, SlowBodyIsCutOffAtTheRequestTimeout) {
  TempDir dir;
  dir.Write("site/index.htm", "x");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION,
                            "--request-timeout", "1"}))
      << server.Output();
  int fd = ConnectFrom(server.Port(), "127.0.0.1");
  ASSERT_GE(fd, 0);
  ASSERT_GT(send(fd, "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", 58, MSG_NOSIGNAL),
            0);
  // A body byte every 200 ms, well inside the idle timeout, until the
  // server closes the connection (bounded: the body would end after 1000).
  auto start = std::chrono::steady_clock::now();
  bool closed = false;
  for (int i = 0; i < 999 && !closed; ++i) {
    closed = send(fd, "b", 1, MSG_NOSIGNAL) != 1;
    pollfd event{fd, POLLIN, 0};
    if (!closed && poll(&event, 1, 200) > 0) {
      char byte;
      closed = recv(fd, &byte, 1, 0) <= 0;
    }
  }
  close(fd);
  EXPECT_TRUE(closed);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_NE(server.Output().find("not received within the request timeout"), std::string::npos);
  EXPECT_EQ(Fetch(server.Port(), GetRequest("/index.htm")).status, 200);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

constexpr char kSlowHead[] = "GET / HTTP/1.1\r\nHost: x\r\n";

// Sends the start of a request to each socket, then one byte every
// interval (of the head, or of the body after a whole head), as a slow
// client does, until stopped; a socket the server has closed is left alone.
class Trickler {
 public:
  explicit Trickler(std::vector<int>& sockets, std::string start = kSlowHead, char byte = 'X')
      : sockets_(sockets) {
    for (int fd : sockets_) send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    thread_ = std::thread([this, byte] {
      while (!stop_.load()) {
        for (int fd : sockets_) send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  ~Trickler() { Stop(); }
  void Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::vector<int>& sockets_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// What a slow client gets in the end: the start of the answer, or "" when
// the server closed without one.
std::string Outcome(int fd) {
  char buffer[64] = {};
  ssize_t n = recv(fd, buffer, sizeof buffer - 1, 0);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(HostThreadsTest, SlowClientsLeaveOthersServed) {
  TempDir dir;
  dir.Write("site/page.htm", "<html>a page</html>");
  dir.Write("site/index.htm", "x");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION,
                            "--max-connections", "1024", "--request-timeout", "3"}))
      << server.Output();
  // 600 slow clients from ten addresses, 60 each (under the limit of 64),
  // and 80 from one more address, 16 over the limit.
  std::vector<int> slow;
  std::vector<int> crowd;
  for (int address = 2; address < 12; ++address) {
    std::string source = "127.0.0." + std::to_string(address);
    for (int i = 0; i < 60; ++i) slow.push_back(ConnectFrom(server.Port(), source.c_str()));
  }
  for (int i = 0; i < 80; ++i) crowd.push_back(ConnectFrom(server.Port(), "127.0.0.12"));
  for (int fd : slow) ASSERT_GE(fd, 0);
  for (int fd : crowd) ASSERT_GE(fd, 0);

  Trickler trickler(slow);
  // Others are answered throughout.
  std::chrono::steady_clock::duration slowest{};
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    HttpReply reply = Fetch(server.Port(), GetRequest(i % 2 ? "/page.htm" : "/slow.htm?ms=1"));
    slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    EXPECT_EQ(reply.status, 200) << i;
  }
  std::cout << "slowest of the others: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count() << " ms\n";

  // The crowd's 16 oldest connections made room for its newer ones and were
  // closed at once, unanswered; the rest, sending nothing, are answered 408
  // at the request timeout.
  int closed = 0;
  int timed_out = 0;
  for (int fd : crowd) {
    std::string outcome = Outcome(fd);
    if (outcome.empty()) ++closed;
    if (outcome.starts_with("HTTP/1.1 408")) ++timed_out;
  }
  EXPECT_EQ(closed, 16);
  EXPECT_EQ(timed_out, 64);

  // The slow ones still trickling are cut off at the request timeout too.
  int slow_timed_out = 0;
  for (int fd : slow)
    if (Outcome(fd).starts_with("HTTP/1.1 408")) ++slow_timed_out;
  trickler.Stop();
  EXPECT_EQ(slow_timed_out, 600);
  for (int fd : slow) close(fd);
  for (int fd : crowd) close(fd);
  EXPECT_EQ(Fetch(server.Port(), GetRequest("/page.htm")).status, 200);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// Whether the server has closed the socket (answered or not), waiting
// for it up to a generous bound.
bool ClosedByServer(int fd) {
  char buffer[512];
  for (;;) {
    pollfd event{fd, POLLIN, 0};
    if (poll(&event, 1, 20000) <= 0) return false;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
}

// A server of 64 connections, 16 an address, with a page; only shedding,
// never the request timeout, may close a slow client there, however slow
// the machine.
bool StartCrowdedServer(TempDir& dir, ServerProcess& server) {
  dir.Write("site/page.htm", "<html>a page</html>");
  return server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION, "--max-connections", "64",
                       "--max-per-address", "16", "--request-timeout", "3600"});
}

// 200 connections to the port from ten addresses, the addresses in turn
// (fewer when one fails).
std::vector<int> Crowd(unsigned port) {
  std::vector<int> crowd;
  for (int i = 0; i < 200; ++i) {
    std::string source = "127.0.0." + std::to_string(2 + i % 10);
    int fd = ConnectFrom(port, source.c_str());
    if (fd < 0) break;
    crowd.push_back(fd);
  }
  return crowd;
}

// Far more slow heads than the server has connections, from ten
// addresses and each address over its own limit: the slow ones crowd out
// each other, oldest first, while a client from another address, and one
// from an address of the crowd, are served every time.
TEST(HostThreadsTest, SlowHeadsAreShedOldestFirst) {
  TempDir dir;
  ServerProcess server;
  ASSERT_TRUE(StartCrowdedServer(dir, server)) << server.Output();
  std::vector<int> slow = Crowd(server.Port());
  ASSERT_EQ(slow.size(), 200u);
  Trickler trickler(slow);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(FetchFrom(server.Port(), "127.0.0.50", GetRequest("/page.htm")).status, 200) << i;
    EXPECT_EQ(FetchFrom(server.Port(), "127.0.0.2", GetRequest("/page.htm")).status, 200) << i;
  }
  trickler.Stop();
  // The first ones went to make room; the last of each address are still
  // waiting.
  EXPECT_TRUE(ClosedByServer(slow.front()));
  int waiting = 0;
  for (auto fd = slow.end() - 10; fd != slow.end(); ++fd) {
    pollfd last{*fd, POLLIN, 0};
    if (poll(&last, 1, 0) == 0) ++waiting;
  }
  EXPECT_EQ(waiting, 10);
  for (int fd : slow) close(fd);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// With every connection of the server busy on a page, a new request waits
// in the gate and is served once a page is done, rather than refused.
TEST(HostThreadsTest, RequestsWaitWhileEveryConnectionIsBusy) {
  TempDir dir;
  dir.Write("site/page.htm", "<html>a page</html>");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION,
                            "--max-connections", "2"}))
      << server.Output();
  HttpClient first(server.Port());
  HttpClient second(server.Port());
  HttpClient third(server.Port());
  for (HttpClient* client : {&first, &second, &third})
    ASSERT_TRUE(client->Send(GetRequest("/slow.htm?ms=500")));
  for (HttpClient* client : {&first, &second, &third}) EXPECT_EQ(client->Read().status, 200);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

// Far more slow bodies than the server has connections, each after a
// whole head (as a connection's first request, or after one answered),
// from ten addresses and each address over its own limit: the server's
// connections waiting longest for their client are shed, so a client from
// another address, and one from an address of the crowd, are served every
// time.
TEST(HostThreadsTest, SlowBodiesAreShedOldestFirst) {
  const std::string slow_body = "POST /echo.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n";
  for (const std::string& start : {slow_body, GetRequest("/page.htm") + slow_body}) {
    TempDir dir;
    ServerProcess server;
    ASSERT_TRUE(StartCrowdedServer(dir, server)) << server.Output();
    std::vector<int> slow = Crowd(server.Port());
    ASSERT_EQ(slow.size(), 200u);
    Trickler trickler(slow, start, 'b');
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(FetchFrom(server.Port(), "127.0.0.50", GetRequest("/page.htm")).status, 200) << i << start;
      HttpReply posted = FetchFrom(server.Port(), "127.0.0.2", PostRequest("/echo.htm", "a=1"));
      EXPECT_EQ(posted.status, 200) << i << start;
      EXPECT_NE(posted.body.find("content:a=1"), std::string::npos) << posted.body;
    }
    trickler.Stop();
    // The first ones went to make room.
    EXPECT_TRUE(ClosedByServer(slow.front())) << start;
    for (int fd : slow) close(fd);
    EXPECT_EQ(server.Stop(), 0) << server.Output();
  }
}

// Slow bodies that hold an address's share of connections while the
// server has room: a browser there that opens two connections at once, and
// sends on the first only after the second's answer, is served on both;
// the slow bodies make room, not the connection that came a moment ago.
TEST(HostThreadsTest, ConnectionsOpenedTogetherOutrankSlowBodies) {
  TempDir dir;
  dir.Write("site/page.htm", "<html>a page</html>");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION, "--max-per-address",
                            "16", "--request-timeout", "3600"}))
      << server.Output();
  // Each body is slow once the server has its head, and the server waits
  // for it: it says so with "100 Continue".
  const std::string slow_head = "POST /echo.htm HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 100000\r\n\r\n";
  std::vector<int> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(ConnectFrom(server.Port(), "127.0.0.2"));
    ASSERT_GE(slow.back(), 0);
    ASSERT_EQ(send(slow.back(), slow_head.data(), slow_head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(slow_head.size()));
    ASSERT_TRUE(Outcome(slow.back()).starts_with("HTTP/1.1 100")) << i;
  }
  // They send nothing more: a byte the server has not read yet would
  // make its connection look busy rather than waiting.
  HttpClient opened_first(server.Port(), "127.0.0.2");
  EXPECT_EQ(FetchFrom(server.Port(), "127.0.0.2", GetRequest("/page.htm")).status, 200);
  EXPECT_EQ(opened_first.Exchange(GetRequest("/page.htm")).status, 200);
  EXPECT_TRUE(ClosedByServer(slow.front()));
  for (int fd : slow) close(fd);
  EXPECT_EQ(server.Stop(), 0) << server.Output();
}

}  // namespace
}  // namespace isapi_test
