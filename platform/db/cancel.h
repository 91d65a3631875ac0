// Statements that run for a caller with a deadline (a page with a time
// limit) are cancelled at that deadline. One thread of the process waits for
// the earliest deadline armed and then asks the engine to cancel what the
// attachment is doing (fb_cancel_operation with fb_cancel_raise, on the
// embedded engine and on a server alike): the call ends with the engine's
// "operation was cancelled" error, and the attachment stays usable. A cancel
// that came before the engine began the call is asked again every
// kCancelRepeat until the call ends.
#pragma once

#include <ibase.h>

#include <chrono>
#include <cstdint>

namespace db {

inline constexpr std::chrono::milliseconds kCancelRepeat{100};

// Where the deadline of the calling thread comes from: nanoseconds of
// CLOCK_MONOTONIC (the steady clock), 0 for none. Set once at start-up;
// none set: no call is ever cancelled.
using TDeadlineSource = int64_t (*)();
void SetDeadlineSource(TDeadlineSource source);

// Lives around one engine call on the attachment db: armed when the calling
// thread has a deadline, disarmed (and no cancel asked any more) when it ends.
class TCancelAtDeadline {
 public:
  explicit TCancelAtDeadline(isc_db_handle db);
  ~TCancelAtDeadline();
  TCancelAtDeadline(const TCancelAtDeadline&) = delete;
  TCancelAtDeadline& operator=(const TCancelAtDeadline&) = delete;

 private:
  uint64_t id_ = 0;  // 0: not armed
};

}  // namespace db
