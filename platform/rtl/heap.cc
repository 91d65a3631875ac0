#include "platform/rtl/heap.h"

#include <mutex>

#include <malloc.h>

namespace rtl {
namespace {

constexpr int kHeapKept = 64 * 1024 * 1024;
// The largest the mapping threshold may be set to (glibc's limit).
constexpr int kMmapThreshold = 32 * 1024 * 1024;

}  // namespace

void KeepHeapForScripts() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, kHeapKept);
  });
}

}  // namespace rtl
