// The native stack of the running thread: a guard for recursive code, so
// that deep input ends with an error instead of a stack overflow, and
// threads with a stack of known size for code that recurses.
//
// The guard is a low-water mark taken once per thread from the thread's
// stack bounds; each recursive step compares its frame address with it,
// which costs a thread-local load and a compare.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include <pthread.h>

namespace rtl {

// How many times larger native frames are in this build: the sanitizers
// pad every frame.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr size_t kFrameScale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr size_t kFrameScale = 4;
#else
inline constexpr size_t kFrameScale = 1;
#endif
#else
inline constexpr size_t kFrameScale = 1;
#endif

// The stack of threads that compile and run scripts: the size the main
// thread gets from the usual limit, so a script behaves alike on both.
inline constexpr size_t kScriptThreadStackSize = size_t{8} << 20;

namespace detail {
// Constant-initialised, so a check reads it without a guard variable.
inline thread_local uintptr_t stack_low_water = 0;
uintptr_t FindStackLowWater() noexcept;
}  // namespace detail

// Whether the caller's frame is below the thread's low-water mark: a
// recursive step that sees true must not go deeper. The room left below
// the mark is enough to record an error and unwind.
inline bool StackLow() noexcept {
  uintptr_t& mark = detail::stack_low_water;
  if (mark == 0) [[unlikely]] mark = detail::FindStackLowWater();
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < mark;
}

// Bytes between the caller's frame and the low-water mark, 0 below it.
size_t StackRoom() noexcept;

// A thread with a stack of the given size, joined or detached like a
// std::thread (which cannot choose its stack size).
class TStackThread {
 public:
  TStackThread() = default;
  // Throws std::system_error when the thread cannot be started.
  TStackThread(size_t stack_size, std::function<void()> body);
  TStackThread(TStackThread&& other) noexcept;
  TStackThread& operator=(TStackThread&& other) noexcept;
  TStackThread(const TStackThread&) = delete;
  TStackThread& operator=(const TStackThread&) = delete;
  // Like a std::thread, one still joinable ends the process.
  ~TStackThread();

  bool joinable() const { return started_; }
  void join();
  void detach();

 private:
  pthread_t thread_{};
  bool started_ = false;
};

}  // namespace rtl
