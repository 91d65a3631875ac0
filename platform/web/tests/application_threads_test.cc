// The web module pool and the request thread pool under concurrency: the
// 33rd instance, the 25 workers, termination with busy workers, and the
// workers' stack.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include "fake_server_support.h"
#include "platform/rtl/stack.h"
#include "platform/web/application.h"

namespace web {
namespace {

// Holds every request inside the action until opened.
class Gate {
 public:
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    --waiting_;
    ++passed_;
  }
  void WaitForWaiting(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int Waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int passed_ = 0;
  bool open_ = false;
};

class GateModule : public TWebModule {
 public:
  GateModule(Gate& gate, std::atomic<int>& stops, Gate* closing = nullptr, std::atomic<int>* closed = nullptr)
      : gate_(gate), stops_(stops), closing_(closing), closed_(closed) {}
  // Closing can be held too, as a database connection that does not close.
  ~GateModule() override {
    if (closing_ == nullptr) return;
    closing_->Pass();
    ++*closed_;
  }
  void Stop() override { ++stops_; }

 protected:
  std::string DefaultAction(TWebRequest&, TWebResponse&) override {
    gate_.Pass();
    return "passed";
  }

 private:
  Gate& gate_;
  std::atomic<int>& stops_;
  Gate* closing_;
  std::atomic<int>* closed_;
};

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.CreateForm([this] { return std::make_unique<GateModule>(gate_, stops_); });
  }
  void MakeServers(int count) {
    for (int i = 0; i < count; ++i)
      servers_.push_back(std::make_unique<web_test::FakeServer>("/page.htm"));
  }
  void WaitDone(int count) {
    for (int i = 0; i < count; ++i)
      while (servers_[i]->done.load() == 0) std::this_thread::yield();
  }

  Gate gate_;
  std::atomic<int> stops_{0};
  std::vector<std::unique_ptr<web_test::FakeServer>> servers_;
  TWebApplication app_;  // destroyed first: its workers use the members above
};

TEST_F(PoolTest, TheThirtyThirdInstanceIsRefusedWithDirectDispatch) {
  app_.SetUseRequestPool(false);
  MakeServers(kMaxActiveModules + 1);
  std::vector<std::thread> callers;
  for (int i = 0; i < kMaxActiveModules; ++i)
    callers.emplace_back([this, i] { app_.HttpExtensionProc(servers_[i]->ECB()); });
  gate_.WaitForWaiting(kMaxActiveModules);
  EXPECT_EQ(app_.ActiveCount(), kMaxActiveModules);

  web_test::FakeServer& extra = *servers_.back();
  EXPECT_EQ(app_.HttpExtensionProc(extra.ECB()), HSE_STATUS_SUCCESS);
  EXPECT_EQ(extra.StatusCode(), 500);
  EXPECT_EQ(extra.body_written, kTooManyConnectionsText);
  EXPECT_EQ(extra.body_written,
            "Maximum number of concurrent connections exceeded.  Please try again later");

  gate_.Open();
  for (std::thread& caller : callers) caller.join();
  for (int i = 0; i < kMaxActiveModules; ++i) EXPECT_EQ(servers_[i]->body_written, "passed");
  EXPECT_EQ(app_.ActiveCount(), 0);
  EXPECT_EQ(app_.InactiveCount(), kMaxActiveModules);
}

TEST_F(PoolTest, TwentyFiveWorkersServeAQueueAndNeverRefuse) {
  constexpr int kRequests = 60;
  MakeServers(kRequests);
  for (int i = 0; i < kRequests; ++i) EXPECT_EQ(app_.HttpExtensionProc(servers_[i]->ECB()), HSE_STATUS_PENDING);
  gate_.WaitForWaiting(kRequestWorkers);
  // Every worker is busy; the rest wait in the queue, not for an instance.
  EXPECT_EQ(app_.ActiveCount(), kRequestWorkers);
  gate_.Open();
  WaitDone(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(servers_[i]->body_written, "passed") << i;
    EXPECT_EQ(servers_[i]->done.load(), 1) << i;
  }
  EXPECT_LE(app_.InactiveCount(), kRequestWorkers);
  EXPECT_TRUE(app_.TerminateExtension(HSE_TERM_MUST_UNLOAD));
  EXPECT_EQ(app_.InactiveCount(), 0);
}

TEST_F(PoolTest, TerminationStopsBusyInstancesAndReportsStuckWorkers) {
  app_.SetStopTimeout(std::chrono::milliseconds(100));
  MakeServers(3);
  for (int i = 0; i < 3; ++i) app_.HttpExtensionProc(servers_[i]->ECB());
  gate_.WaitForWaiting(3);
  EXPECT_FALSE(app_.TerminateExtension(HSE_TERM_MUST_UNLOAD));
  EXPECT_EQ(stops_.load(), 3);
  web_test::FakeServer late("/page.htm");
  EXPECT_EQ(app_.HttpExtensionProc(late.ECB()), HSE_STATUS_ERROR);
  gate_.Open();
  WaitDone(3);
}

// Instances whose closing does not end within the stop timeout: termination
// gives up on them and says so, and they still close once they can.
TEST_F(PoolTest, TerminationReportsInstancesThatDoNotClose) {
  Gate closing;
  std::atomic<int> created{0}, closed{0};
  app_.CreateForm([&] {
    ++created;
    return std::make_unique<GateModule>(gate_, stops_, &closing, &closed);
  });
  app_.SetStopTimeout(std::chrono::milliseconds(100));
  MakeServers(2);
  gate_.Open();
  for (int i = 0; i < 2; ++i) app_.HttpExtensionProc(servers_[i]->ECB());
  WaitDone(2);
  EXPECT_FALSE(app_.TerminateExtension(HSE_TERM_MUST_UNLOAD));
  closing.Open();
  while (closed.load() < created.load()) std::this_thread::yield();
}

// A worker that overstays the stop timeout keeps no idle instance from
// closing; its own instance closes once the worker lets it go.
TEST_F(PoolTest, IdleInstancesCloseWhileAWorkerOverstaysTheStop) {
  Gate open, closing;
  open.Open();
  closing.Open();
  std::atomic<int> created{0}, closed{0};
  app_.CreateForm([&] {
    // The first instance holds its request at the gate; later ones serve.
    Gate& gate = ++created == 1 ? gate_ : open;
    return std::make_unique<GateModule>(gate, stops_, &closing, &closed);
  });
  app_.SetStopTimeout(std::chrono::milliseconds(100));
  MakeServers(2);
  app_.HttpExtensionProc(servers_[0]->ECB());
  gate_.WaitForWaiting(1);
  app_.HttpExtensionProc(servers_[1]->ECB());
  while (app_.InactiveCount() < 1) std::this_thread::yield();

  EXPECT_FALSE(app_.TerminateExtension(HSE_TERM_MUST_UNLOAD));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (closed.load() < 1 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(closed.load(), 1);
  gate_.Open();
  WaitDone(2);
  while (closed.load() < 2) std::this_thread::yield();
}

TEST_F(PoolTest, TerminationLetsQueuedRequestsFinish) {
  MakeServers(40);
  for (int i = 0; i < 40; ++i) app_.HttpExtensionProc(servers_[i]->ECB());
  gate_.WaitForWaiting(kRequestWorkers);
  std::thread opener([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate_.Open();
  });
  EXPECT_TRUE(app_.TerminateExtension(HSE_TERM_MUST_UNLOAD));
  opener.join();
  for (int i = 0; i < 40; ++i) EXPECT_EQ(servers_[i]->done.load(), 1) << i;
}

// Answers with the stack size of the thread that serves the request.
class StackSizeModule : public TWebModule {
 protected:
  std::string DefaultAction(TWebRequest&, TWebResponse&) override {
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &size);
      pthread_attr_destroy(&attr);
    }
    return std::to_string(size);
  }
};

// Scripts run on the workers: the engines' stack guards count on a stack
// of known size, whatever the process's limit for other threads.
TEST(RequestWorkers, RunOnTheScriptStackSize) {
  TWebApplication app;
  app.CreateForm([] { return std::make_unique<StackSizeModule>(); });
  web_test::FakeServer server("/page.htm");
  EXPECT_EQ(app.HttpExtensionProc(server.ECB()), HSE_STATUS_PENDING);
  while (server.done.load() == 0) std::this_thread::yield();
  EXPECT_EQ(server.body_written, std::to_string(rtl::kScriptThreadStackSize));
  EXPECT_TRUE(app.TerminateExtension(HSE_TERM_MUST_UNLOAD));
}

}  // namespace
}  // namespace web
