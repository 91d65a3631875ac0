// Engines on several threads: each run matches the run on one thread, and
// Stop from another thread ends a run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pagescript/tests/page_runner.h"

namespace pgs::testing {
namespace {

// The last block always divides by zero, because `length(s) - length(s)` is 0. Every run therefore
// ends with that run-time error after the table has been sent, and the comparison covers the
// message as well as the output.
constexpr char kPage[] =
    "<h1>Table</h1>\r\n"
    "<% SetArray(a, INTEGER, 50); s := ''; c := 0;\r\n"
    "   for i := 0 to 49 do a[i] := i * i mod 17;\r\n"
    "   for i := 0 to 49 do begin if a[i] > 8 then continue; s := s + ','; inc(c, a[i]) end;\r\n"
    "   n := AddOutput; SendTo(n, s); x := 7 / 2 %>\r\n"
    "<p><%= s %> <%= c %> <%= x %> <%= GetOutput(n) = s %></p>\r\n"
    "<% y := 1 div (length(s) - length(s)) %>\r\n";

TEST(PageScriptThreads, EightEnginesMatchOneThread) {
  TPageScript single;
  const PageResult expected = RunScript(single, kPage, tmHtmlASP);
  // This check makes sure the reference run really reached the last block, so the threads are
  // compared on a full run.
  ASSERT_NE(expected.msgs.find("Division by zero"), std::string::npos);
  constexpr int kThreads = 8, kRuns = 20;
  std::vector<PageResult> last(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&last, t] {
      TPageScript e;
      // Each thread owns its engine and writes only its own slot of `last`, so no lock is needed;
      // `join` comes before any slot is read. Only the last of the 20 runs is kept, so reruns that
      // reuse the tree must match too.
      for (int i = 0; i < kRuns; ++i) last[static_cast<size_t>(t)] = RunScript(e, kPage, tmHtmlASP);
    });
  for (auto& th : threads) th.join();
  for (const PageResult& r : last) {
    EXPECT_EQ(r.ok, expected.ok);
    EXPECT_EQ(r.out, expected.out);
    EXPECT_EQ(r.msgs, expected.msgs);
  }
}

class Started : public TFunction {
 public:
  explicit Started(std::atomic<bool>& flag) : TFunction("Started", tsVoid), flag_(flag) { AddPattern(TTypes{}); }
  // The flag tells the main thread that the run is under way, so `Stop` is sent only once the
  // endless loop has started.
  void Eval(int, TArgList&, Value&) override { flag_.store(true); }

 private:
  std::atomic<bool>& flag_;
};

TEST(PageScriptThreads, StopFromAnotherThread) {
  std::atomic<bool> started{false};
  Started fn(started);
  TPageScript e;
  e.AddFunction(fn);
  PageResult r;
  std::thread runner([&] { r = RunScript(e, "Started; while true do x := 1"); });
  while (!started.load()) std::this_thread::yield();
  e.Stop();
  runner.join();
  EXPECT_FALSE(r.ok);
  // Only the line is fixed, because the column depends on where in the loop the stop request is
  // noticed.
  EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: Script stopped. [line: 1, column: ", 0), 0u) << r.msgs;
  // The next run starts without the stop request.
  EXPECT_TRUE(RunScript(e, "x := 1").ok);
}

}  // namespace
}  // namespace pgs::testing
