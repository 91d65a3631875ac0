#include "platform/db/cancel.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace db {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<TDeadlineSource> deadline_source{nullptr};

class TCancelClock {
 public:
  ~TCancelClock() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    wake_.notify_one();
    // Joined here: in a library that is unloaded, the thread runs its code.
    if (thread_.joinable()) thread_.join();
  }

  uint64_t Arm(isc_db_handle db, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    const uint64_t id = ++last_id_;
    armed_[id] = {db, deadline};
    // Statements arm on every execute and fetch: the thread is woken only
    // when it would sleep past this deadline.
    if (deadline < waiting_until_) wake_.notify_one();
    return id;
  }

  // Waits for a cancel being asked for this call: after Disarm none is.
  void Disarm(uint64_t id) {
    std::lock_guard lock(mutex_);
    armed_.erase(id);
  }

 private:
  struct TArmed {
    isc_db_handle db;
    Clock::time_point deadline;
  };

  void Run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
      auto next = Clock::time_point::max();
      for (const auto& [id, armed] : armed_) next = std::min(next, armed.deadline);
      if (next == Clock::time_point::max() || Clock::now() < next) {
        waiting_until_ = next;
        if (next == Clock::time_point::max())
          wake_.wait(lock);
        else
          wake_.wait_until(lock, next);
        waiting_until_ = Clock::time_point::min();
        continue;
      }
      const auto now = Clock::now();
      // Under the lock: the call cannot end and its attachment go meanwhile.
      for (auto& [id, armed] : armed_) {
        if (armed.deadline > now) continue;
        ISC_STATUS_ARRAY status;
        fb_cancel_operation(status, &armed.db, fb_cancel_raise);
        armed.deadline = now + kCancelRepeat;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<uint64_t, TArmed> armed_;
  uint64_t last_id_ = 0;
  // The deadline the thread sleeps until; min() while it is awake (it then
  // looks at every armed call before it sleeps again).
  Clock::time_point waiting_until_ = Clock::time_point::min();
  bool quit_ = false;
  std::thread thread_;
};

TCancelClock& CancelClock() {
  static TCancelClock clock;
  return clock;
}

}  // namespace

void SetDeadlineSource(TDeadlineSource source) { deadline_source.store(source); }

TCancelAtDeadline::TCancelAtDeadline(isc_db_handle db) {
  const TDeadlineSource source = deadline_source.load(std::memory_order_relaxed);
  const int64_t deadline_ns = source != nullptr ? source() : 0;
  if (deadline_ns == 0 || db == 0) return;
  id_ = CancelClock().Arm(db, Clock::time_point(std::chrono::nanoseconds(deadline_ns)));
}

TCancelAtDeadline::~TCancelAtDeadline() {
  if (id_ != 0) CancelClock().Disarm(id_);
}

}  // namespace db
