#include "platform/web/request_pool.h"

namespace web {

TISAPIThreadPool::TISAPIThreadPool(Handler handler, int workers)
    : handler_(std::move(handler)), worker_count_(workers) {
  sem_init(&ready_, 0, 0);
}

// A pool whose Shutdown timed out must not be destroyed (its workers still
// use it); the application keeps it alive.
TISAPIThreadPool::~TISAPIThreadPool() {
  if (!stopping_) Shutdown(std::chrono::milliseconds::max());
  sem_destroy(&ready_);
}

void TISAPIThreadPool::StartWorkers() {
  workers_.reserve(static_cast<size_t>(worker_count_));
  for (int i = 0; i < worker_count_; ++i) {
    workers_.emplace_back(&TISAPIThreadPool::Work, this);
    ++running_;
  }
}

bool TISAPIThreadPool::Enqueue(EXTENSION_CONTROL_BLOCK* ecb) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (workers_.empty()) StartWorkers();
    queue_.push_back(ecb);
  }
  sem_post(&ready_);
  return true;
}

void TISAPIThreadPool::Work() {
  for (;;) {
    while (sem_wait(&ready_) != 0) {
      // Interrupted by a signal: wait again.
    }
    EXTENSION_CONTROL_BLOCK* ecb;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) break;  // a stop token: stopping and drained
      ecb = queue_.front();
      queue_.pop_front();
    }
    handler_(ecb);
    DWORD status = HSE_STATUS_SUCCESS;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_DONE_WITH_SESSION, &status, nullptr, nullptr);
  }
  std::lock_guard lock(mutex_);
  --running_;
  finished_.notify_all();
}

bool TISAPIThreadPool::Shutdown(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!stopping_) {
    stopping_ = true;
    // One stop token per worker, counted after every queued request.
    for (size_t i = 0; i < workers_.size(); ++i) sem_post(&ready_);
  }
  bool done;
  if (timeout == std::chrono::milliseconds::max())
    done = (finished_.wait(lock, [this] { return running_ == 0; }), true);
  else
    done = finished_.wait_for(lock, timeout, [this] { return running_ == 0; });
  std::vector<std::thread> workers = std::move(workers_);
  workers_.clear();
  lock.unlock();
  for (std::thread& worker : workers) {
    if (done)
      worker.join();
    else
      worker.detach();
  }
  return done;
}

}  // namespace web
