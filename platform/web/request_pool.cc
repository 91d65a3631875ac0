#include "platform/web/request_pool.h"

namespace web {

TISAPIThreadPool::TISAPIThreadPool(Handler handler, int workers)
    : handler_(std::move(handler)), worker_count_(workers) {}

// A pool whose Shutdown timed out must not be destroyed (its workers still
// use it); the application keeps it alive.
TISAPIThreadPool::~TISAPIThreadPool() {
  if (!stopping_) Shutdown(std::chrono::milliseconds::max());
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
  // Woken after the lock is released, so the worker does not wake only to
  // wait for it.
  wake_.notify_one();
  return true;
}

void TISAPIThreadPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) break;  // stopping and drained
    EXTENSION_CONTROL_BLOCK* ecb = queue_.front();
    queue_.pop_front();
    lock.unlock();
    handler_(ecb);
    DWORD status = HSE_STATUS_SUCCESS;
    ecb->ServerSupportFunction(ecb->ConnID, HSE_REQ_DONE_WITH_SESSION, &status, nullptr, nullptr);
    lock.lock();
  }
  --running_;
  finished_.notify_all();
}

bool TISAPIThreadPool::Shutdown(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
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
