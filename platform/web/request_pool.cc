#include "platform/web/request_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/rtl/heap.h"
#include "platform/web/log.h"

namespace web {

TISAPIThreadPool::TISAPIThreadPool(Handler handler, int workers)
    : handler_(std::move(handler)), worker_count_(workers) {}

// A pool whose Shutdown timed out must not be destroyed (its workers still
// use it); the application keeps it alive.
TISAPIThreadPool::~TISAPIThreadPool() {
  if (!stopping_) Shutdown(std::chrono::milliseconds::max());
}

TISAPIThreadPool::Worker::~Worker() {
  if (wake_read >= 0) close(wake_read);
  if (wake_write >= 0) close(wake_write);
}

bool TISAPIThreadPool::Worker::Open() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  wake_read = ends[0];
  wake_write = ends[1];
  return true;
}

void TISAPIThreadPool::Worker::Wake() {
  while (write(wake_write, "", 1) < 0 && errno == EINTR) {
  }
}

void TISAPIThreadPool::Worker::Sleep() {
  char byte;
  while (read(wake_read, &byte, 1) < 0 && errno == EINTR) {
  }
}

bool TISAPIThreadPool::Worker::WokenWithin(std::chrono::milliseconds timeout) {
  pollfd wake{wake_read, POLLIN, 0};
  if (poll(&wake, 1, static_cast<int>(timeout.count())) <= 0) return false;
  Sleep();  // takes the byte that woke it
  return true;
}

// A worker whose pipe cannot be made is not started; with none started the
// pool refuses requests, and tries again at the next.
void TISAPIThreadPool::StartWorkers() {
  workers_.reserve(static_cast<size_t>(worker_count_));
  idle_.reserve(static_cast<size_t>(worker_count_));
  for (int i = 0; i < worker_count_; ++i) {
    auto worker = std::make_unique<Worker>();
    if (!worker->Open()) {
      LogLine(std::string("Request worker not started: ") + std::strerror(errno));
      continue;
    }
    Worker& started = *workers_.emplace_back(std::move(worker));
    started.thread = rtl::TStackThread(rtl::kScriptThreadStackSize, [this, &started] { Work(started); });
    ++running_;
  }
}

bool TISAPIThreadPool::Enqueue(EXTENSION_CONTROL_BLOCK* ecb) {
  Worker* wake = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (workers_.empty()) StartWorkers();
    if (workers_.empty()) return false;
    queue_.push_back(ecb);
    if (!idle_.empty()) {
      wake = idle_.back();
      idle_.pop_back();
    }
  }
  // No worker idle: a busy one takes the request when it is done.
  if (wake != nullptr) wake->Wake();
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
      // A worker that served a large page gives the memory back to the
      // system once it has waited a while for the next request: under load
      // the next large page would take it back at once, paying the page
      // faults again.
      if (!rtl::LargeRunNoted()) {
        self.Sleep();
      } else if (!self.WokenWithin(kIdleBeforeReturningHeap)) {
        rtl::ReturnHeap();
        self.Sleep();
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
    for (Worker* worker : idle_) worker->Wake();
    idle_.clear();
  }
  bool done;
  if (timeout == std::chrono::milliseconds::max())
    done = (finished_.wait(lock, [this] { return running_ == 0; }), true);
  else
    done = finished_.wait_for(lock, timeout, [this] { return running_ == 0; });
  std::vector<rtl::TStackThread> threads;
  // Each thread is joined or let go once; a later call finds none left.
  for (const std::unique_ptr<Worker>& worker : workers_)
    if (worker->thread.joinable()) threads.push_back(std::move(worker->thread));
  lock.unlock();
  for (rtl::TStackThread& thread : threads) {
    if (done)
      thread.join();
    else
      thread.detach();
  }
  return done;
}

}  // namespace web
