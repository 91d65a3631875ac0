#include "platform/rtl/stack.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

namespace rtl {

namespace {

// The room a step needs below the mark: the frames between two checks, and
// the error path (formatting, throwing, unwinding).
constexpr uintptr_t kReserve = 256 * 1024 * kFrameScale;

}  // namespace

namespace detail {

uintptr_t FindStackLowWater() noexcept {
  pthread_attr_t attr;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
  }
  // Bounds unknown: no guard rather than a guard that always trips.
  if (low == nullptr || size == 0) return 1;
  // A small stack keeps three quarters for the work itself.
  const uintptr_t reserve = std::min<uintptr_t>(kReserve, size / 4);
  return reinterpret_cast<uintptr_t>(low) + reserve;
}

}  // namespace detail

size_t StackRoom() noexcept {
  StackLow();  // finds the mark on the thread's first use
  const auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return frame > detail::stack_low_water ? frame - detail::stack_low_water : 0;
}

namespace {

void* RunBody(void* arg) {
  const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
  (*body)();
  return nullptr;
}

}  // namespace

TStackThread::TStackThread(size_t stack_size, std::function<void()> body) {
  pthread_attr_t attr;
  int error = pthread_attr_init(&attr);
  if (error == 0) error = pthread_attr_setstacksize(&attr, stack_size);
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  if (error == 0) error = pthread_create(&thread_, &attr, RunBody, owned.get());
  pthread_attr_destroy(&attr);
  if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_create");
  owned.release();  // the thread frees it
  started_ = true;
}

TStackThread::TStackThread(TStackThread&& other) noexcept : thread_(other.thread_), started_(other.started_) {
  other.started_ = false;
}

TStackThread& TStackThread::operator=(TStackThread&& other) noexcept {
  if (started_) std::terminate();
  thread_ = other.thread_;
  started_ = std::exchange(other.started_, false);
  return *this;
}

TStackThread::~TStackThread() {
  if (started_) std::terminate();
}

void TStackThread::join() {
  if (!started_) throw std::system_error(EINVAL, std::generic_category(), "join");
  started_ = false;
  pthread_join(thread_, nullptr);
}

void TStackThread::detach() {
  if (!started_) throw std::system_error(EINVAL, std::generic_category(), "detach");
  started_ = false;
  pthread_detach(thread_);
}

}  // namespace rtl
