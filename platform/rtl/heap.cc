#include "platform/rtl/heap.h"

#include <mutex>

#include <malloc.h>

namespace rtl {
namespace {

constexpr int kHeapKept = 64 * 1024 * 1024;
// The largest the mapping threshold may be set to (glibc's limit).
constexpr int kMmapThreshold = 32 * 1024 * 1024;
// A block this large, freed, makes its arena trim its top (glibc trims at
// the free of a chunk of 64 KiB or more).
constexpr size_t kTrimNudge = 128 * 1024;

thread_local bool large_run_noted = false;

}  // namespace

void KeepHeapForScripts() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kHeapKept);
  });
}

void NoteLargeRun() { large_run_noted = true; }

bool LargeRunNoted() { return large_run_noted; }

void ReturnHeap() {
  large_run_noted = false;
  static std::mutex turns;
  std::lock_guard<std::mutex> lock(turns);
  // The kept size is the process's: for a moment nothing is kept, and the
  // free of a large block trims this thread's arena down to its last block
  // in use. A volatile pointer keeps the pair from being optimised away.
  mallopt(M_TRIM_THRESHOLD, 0);
  void* volatile nudge = malloc(kTrimNudge);
  free(nudge);
  mallopt(M_TRIM_THRESHOLD, kHeapKept);
  malloc_trim(0);
}

}  // namespace rtl
