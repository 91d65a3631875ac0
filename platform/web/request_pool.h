// The request thread pool: HttpExtensionProc queues each request here and
// returns at once; one of the workers (started with the first request)
// serves it and then tells the server that the session is done. When the
// extension terminates the workers finish the queue and end.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/isapi/httpext.h"
#include "platform/rtl/stack.h"

namespace web {

inline constexpr int kRequestWorkers = 25;
// How long a worker that served a large page waits for the next request
// before it gives the page's memory back to the system (rtl::ReturnHeap).
inline constexpr std::chrono::milliseconds kIdleBeforeReturningHeap{1000};

class TISAPIThreadPool {
 public:
  using Handler = std::function<void(EXTENSION_CONTROL_BLOCK*)>;

  TISAPIThreadPool(Handler handler, int workers = kRequestWorkers);
  ~TISAPIThreadPool();
  TISAPIThreadPool(const TISAPIThreadPool&) = delete;
  TISAPIThreadPool& operator=(const TISAPIThreadPool&) = delete;

  // False once the pool is shutting down, or when no worker can start.
  bool Enqueue(EXTENSION_CONTROL_BLOCK* ecb);
  // Lets the workers finish the queue and waits for them up to timeout.
  // False when a worker is still running then (it is left detached).
  bool Shutdown(std::chrono::milliseconds timeout);

 private:
  // A worker sleeps reading its own pipe, and is woken by one byte written
  // to it, once per time it is taken off the idle list. A pipe rather than
  // a semaphore: the kernel takes a pipe write for a hand-over, and may run
  // the reader on the writer's processor, which the server's thread leaves
  // soon after queueing the request; a semaphore's wake sends the reader to
  // another processor, with an interrupt between processors each time (dear
  // on a virtual machine) and the request's data in the other's caches.
  struct Worker {
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    // False when no pipe could be made (out of file descriptors).
    bool Open();
    void Wake();
    void Sleep();
    // Sleeps until woken (true) or until the timeout passed (false).
    bool WokenWithin(std::chrono::milliseconds timeout);
    int wake_read = -1;
    int wake_write = -1;
    // Scripts run here: a stack of known size keeps their guard meaningful.
    rtl::TStackThread thread;
  };

  void StartWorkers();
  void Work(Worker& self);


  Handler handler_;
  int worker_count_;
  // Held only to push or pop, never while waiting or serving, so the
  // server's threads that queue requests hardly ever wait for it.
  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<EXTENSION_CONTROL_BLOCK*> queue_;
  std::vector<std::unique_ptr<Worker>> workers_;
  // Workers waiting for a request, the one idle last at the back: a request
  // wakes it first, as its stack and data are the likeliest still in a
  // cache, and the workers idle longest stay asleep.
  std::vector<Worker*> idle_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace web
