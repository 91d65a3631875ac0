// The request thread pool: HttpExtensionProc queues each request here and
// returns at once; one of the workers (started with the first request)
// serves it and then tells the server that the session is done. When the
// extension terminates the workers finish the queue and end.
#pragma once

#include <semaphore.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/isapi/httpext.h"

namespace web {

inline constexpr int kRequestWorkers = 25;

class TISAPIThreadPool {
 public:
  using Handler = std::function<void(EXTENSION_CONTROL_BLOCK*)>;

  TISAPIThreadPool(Handler handler, int workers = kRequestWorkers);
  ~TISAPIThreadPool();
  TISAPIThreadPool(const TISAPIThreadPool&) = delete;
  TISAPIThreadPool& operator=(const TISAPIThreadPool&) = delete;

  // False once the pool is shutting down.
  bool Enqueue(EXTENSION_CONTROL_BLOCK* ecb);
  // Lets the workers finish the queue and waits for them up to timeout.
  // False when a worker is still running then (it is left detached).
  bool Shutdown(std::chrono::milliseconds timeout);

 private:
  void StartWorkers();
  void Work();

  Handler handler_;
  int worker_count_;
  std::mutex mutex_;
  // One count per queued request and, once stopping, one per worker: the
  // queue's lock is only held to push or pop, never while waiting, so the
  // server's threads that queue requests hardly ever wait for it.
  // A POSIX semaphore: it sleeps at once when empty, where the standard
  // one spins yielding first and so burns the cores of idle workers.
  sem_t ready_;
  std::condition_variable finished_;
  std::deque<EXTENSION_CONTROL_BLOCK*> queue_;
  std::vector<std::thread> workers_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace web
