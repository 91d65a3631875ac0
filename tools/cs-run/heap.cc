#include "tools/cs-run/heap.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/rtl/arena.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace tools {

#if defined(__GLIBC__)

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;
// A compilation holds about 17 to 20 bytes per byte of its script at the
// peak (nodes, symbols, two copies of the text). What the reservation has
// over is never touched; what it lacks comes as usual.
constexpr size_t kHeapPerScriptByte = 32;
// glibc's largest threshold: blocks up to it (the copies of the text among
// them) come from the reserved heap, not from mappings of their own.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
// More than a fresh process's heap holds (about 128 KB).
constexpr size_t kProbe = 256 * 1024;

}  // namespace

void ReserveHeapFor(size_t script_bytes) {
  if (script_bytes < kHugePage / kHeapPerScriptByte) return;
  const size_t reserve = std::min(script_bytes * kHeapPerScriptByte, static_cast<size_t>(INT_MAX) / 2);
  if (mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 0 || mallopt(M_TOP_PAD, static_cast<int>(reserve)) == 0) return;
  // A block larger than what the heap holds makes it grow by the pad;
  // freed, the block goes back to the top of the heap, which keeps the pad.
  char* const before = static_cast<char*>(sbrk(0));
  void* volatile probe = std::malloc(kProbe);
  std::free(probe);
  char* const after = static_cast<char*>(sbrk(0));
  if (before == reinterpret_cast<char*>(-1) || after <= before) return;
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(before) + page - 1) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(after);
  // Only a hint: where the kernel declines, the heap takes small pages.
  if (madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0) rtl::TNodeArena::SetHeapOnHugePages();
  // Small pages stay where the heap is not aligned to a huge page, and
  // where the probe wrote the heap's top before the hint: made present in
  // one call rather than a fault each (the script's text lands there).
  const uintptr_t touched = reinterpret_cast<uintptr_t>(before) + kProbe + page;
  const uintptr_t small_end = std::min((touched + kHugePage - 1) & ~(kHugePage - 1), end);
  madvise(reinterpret_cast<void*>(start), small_end - start, MADV_POPULATE_WRITE);
}

#else

void ReserveHeapFor(size_t) {}

#endif

}  // namespace tools
