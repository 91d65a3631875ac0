// Stopping from another thread ends a loop that runs through the integer
// kernels or the loop's compiled steps (ifs, elements, floats), at a node
// of the loop.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pagescript/tests/page_runner.h"

namespace pgs::testing {
namespace {

class Started : public TFunction {
 public:
  explicit Started(std::atomic<bool>& flag) : TFunction("Started", tsVoid), flag_(flag) { AddPattern(TTypes{}); }
  void Eval(int, TArgList&, Value&) override { flag_.store(true); }

 private:
  std::atomic<bool>& flag_;
};

TEST(Kernels, StopEndsAKernelLoop) {
  for (const char* loop : {"i := 0; while i < 2000000000 do begin inc(i); dec(i) end",
                           "x := 0; for i := 1 to 2000000000 do begin inc(x); dec(x) end",
                           "i := 0; while i < 1 do i := 0", "for i := 1 to 2 do i := 1",
                           "SetArray(a, INTEGER, 4); x := 0; for i := 1 to 2000000000 do "
                           "if a[i mod 4] = 0 then begin inc(x); a[x mod 4] := 0 end else dec(x)",
                           "f := 0.5; i := 0; while i < 1 do begin if i > 5 then i := 0; f := f * 1.0 end",
                           // Inner loops without end, run as steps of their outer loop's passes.
                           "j := 0; for i := 1 to 2 do begin j := 0; while j < 1 do j := 0 end",
                           "j := 0; for i := 1 to 2 do for j := 1 to 2 do j := 1"}) {
    std::atomic<bool> started{false};
    Started fn(started);
    TPageScript e;
    e.AddFunction(fn);
    PageResult r;
    std::thread runner([&] { r = RunScript(e, std::string("Started; ") + loop); });
    while (!started.load()) std::this_thread::yield();
    e.Stop();
    runner.join();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msgs.rfind("RUNTIME ERROR: Script stopped. [line: 1, column: ", 0), 0u) << loop << ": " << r.msgs;
  }
}

}  // namespace
}  // namespace pgs::testing
