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
  idle_.reserve(static_cast<size_t>(worker_count_));
  for (int i = 0; i < worker_count_; ++i) {
    Worker& worker = *workers_.emplace_back(std::make_unique<Worker>());
    worker.thread = std::thread(&TISAPIThreadPool::Work, this, std::ref(worker));
    ++running_;
  }
}

bool TISAPIThreadPool::Enqueue(EXTENSION_CONTROL_BLOCK* ecb) {
  Worker* wake = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (workers_.empty()) StartWorkers();
    queue_.push_back(ecb);
    if (!idle_.empty()) {
      wake = idle_.back();
      idle_.pop_back();
    }
  }
  // No worker idle: a busy one takes the request when it is done.
  if (wake != nullptr) sem_post(&wake->wake);
  return true;
}

void TISAPIThreadPool::Work(Worker& self) {
  // Workers run at the normal policy: as batch threads they waited behind
  // every other process's threads each time a request woke them, which on
  // a shared machine cost more than the server threads they spared.
  for (;;) {
    EXTENSION_CONTROL_BLOCK* ecb = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!queue_.empty()) {
        ecb = queue_.front();
        queue_.pop_front();
      } else if (stopping_) {
        break;  // stopping and drained
      } else {
        idle_.push_back(&self);
      }
    }
    if (ecb == nullptr) {
      while (sem_wait(&self.wake) != 0) {
        // Interrupted by a signal: wait again.
      }
      continue;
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
    // Busy workers see the flag once the queue is empty; idle ones are woken
    // to see it.
    for (Worker* worker : idle_) sem_post(&worker->wake);
    idle_.clear();
  }
  bool done;
  if (timeout == std::chrono::milliseconds::max())
    done = (finished_.wait(lock, [this] { return running_ == 0; }), true);
  else
    done = finished_.wait_for(lock, timeout, [this] { return running_ == 0; });
  std::vector<std::thread> threads;
  // Each thread is joined or let go once; a later call finds none left.
  for (const std::unique_ptr<Worker>& worker : workers_)
    if (worker->thread.joinable()) threads.push_back(std::move(worker->thread));
  lock.unlock();
  for (std::thread& thread : threads) {
    if (done)
      thread.join();
    else
      thread.detach();
  }
  return done;
}

}  // namespace web
