// The heap of a runner about to compile one big script.
#pragma once

#include <cstddef>

namespace tools {

// Readies the heap for a compilation of a script of script_bytes: the
// memory it will take is reserved at once and offered to the kernel for
// huge pages. A fresh process otherwise meets every 4 KB of its new heap
// with a page fault of its own, and on a virtual machine those faults
// cost more than the compilation itself. Small scripts keep the default
// heap; without glibc, or under a sanitizer's allocator, nothing changes.
void ReserveHeapFor(size_t script_bytes);

}  // namespace tools
