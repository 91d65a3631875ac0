// The native stack guard and threads with a stack of known size: a
// recursion that stops where StackLow says ends cleanly on any stack, and
// the guard leaves most of the stack to the work.
#include "platform/rtl/stack.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace rtl {
namespace {

// Recurses until the guard says stop; the depth reached.
int Dive(int depth) {
  volatile char frame[256] = {};
  if (StackLow()) return depth + frame[0];
  return Dive(depth + 1);
}

size_t ThreadStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(StackGuard, StopsRecursionBeforeTheEndOfAnyStack) {
  for (const size_t size : {size_t{256} << 10, size_t{1} << 20, kScriptThreadStackSize}) {
    SCOPED_TRACE(size);
    int depth = 0;
    size_t room = 0;
    size_t stack = 0;
    TStackThread(size, [&] {
      stack = ThreadStackSize();
      room = StackRoom();
      depth = Dive(0);
    }).join();
    EXPECT_EQ(stack, size);
    // Most of the stack is for the work: the guard keeps a quarter at most.
    EXPECT_GT(room, size / 2);
    EXPECT_GT(depth, static_cast<int>(room / (4096 * kFrameScale)));
  }
}

TEST(StackGuard, HoldsOnTheMainThread) {
  EXPECT_FALSE(StackLow());
  EXPECT_GT(Dive(0), 100);
}

TEST(StackThread, MovesAndDetaches) {
  bool ran = false;
  TStackThread first(kScriptThreadStackSize, [&] { ran = true; });
  TStackThread second = std::move(first);
  EXPECT_FALSE(first.joinable());
  ASSERT_TRUE(second.joinable());
  second.join();
  EXPECT_TRUE(ran);
  EXPECT_FALSE(second.joinable());
  TStackThread detached(size_t{256} << 10, [] {});
  detached.detach();
  EXPECT_FALSE(detached.joinable());
}

}  // namespace
}  // namespace rtl
