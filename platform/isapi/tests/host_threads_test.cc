// velsana-httpd under concurrent load and while stopping: many clients at
// once, and a page still running when SIGINT arrives.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "http_support.h"

namespace isapi_test {
namespace {

TEST(HostThreadsTest, HundredConcurrentRequestsAllSucceed) {
  TempDir dir;
  dir.Write("site/page.htm", "<html>a page</html>");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION}))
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

TEST(HostThreadsTest, SigintLetsARunningPageFinishAndExitsCleanly) {
  TempDir dir;
  dir.Write("site/index.htm", "x");
  ServerProcess server;
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION}))
      << server.Output();
  HttpReply slow;
  std::thread client([&] { slow = Fetch(server.Port(), GetRequest("/slow.htm?ms=700")); });
  // The page is running once the server has handed it over; then stop.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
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
  ASSERT_TRUE(server.Start({"--root", dir.Path() + "/site", "--extension", TEST_EXTENSION},
                           {"TEST_EXTENSION_STOP_MS=200"}))
      << server.Output();
  HttpReply stuck;
  std::thread client([&] { stuck = Fetch(server.Port(), GetRequest("/slow.htm?ms=3000")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.Stop(), 0) << server.Output();
  client.join();
  EXPECT_EQ(stuck.status, 503);
  EXPECT_NE(server.Output().find("did not terminate"), std::string::npos) << server.Output();
}

}  // namespace
}  // namespace isapi_test
