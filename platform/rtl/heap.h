// The heap set-up of processes that run scripts.
#pragma once

namespace rtl {

// Scripts build texts and arrays of megabytes and drop them at the end of a
// run. With glibc's defaults such blocks are mapped and unmapped, and the
// top of the heap handed back, at every free: each run, and each doubling
// of a growing text, then pays page faults for all its memory again. Once
// per process (later calls do nothing), the heap keeps up to 64 MB instead
// and maps only blocks above 32 MB apart. Script engines call it when made.
void KeepHeapForScripts();

}  // namespace rtl
