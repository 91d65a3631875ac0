// The TLS library count and the socket's resolver path used from many
// threads at once (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "exchange/mail/sockets.h"
#include "exchange/mail/tls.h"

namespace mail {
namespace {

constexpr int kThreads = 6;
constexpr int kRounds = 8;

TEST(TlsThreads, LoadAndUnloadKeepTheCount) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        TTCPBlockSocket s;
        s.SetTlsEnabled(true);
        if (!s.TlsEnabled()) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(TlsLibraryUsers(), 0);
}

TEST(SocketThreads, ResolvingInParallel) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        TBlockSocket s;
        sockaddr_in address;
        if (!s.ResolveAddress(address, "localhost", "smtp")) ++failures;
        if (i == 0 && s.ResolveAddress(address, "no-such-host.invalid", "25")) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace mail
