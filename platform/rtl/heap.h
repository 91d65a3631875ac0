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

// A thread that served a large run (a page that grew by megabytes) notes
// it; once no more work came for a while, it hands the free memory back to
// the system (ReturnHeap): its arena's free top (each thread allocates from
// an arena of its own, which keeps up to the 64 MB above free at its top,
// and malloc_trim leaves the top of every arena but the main one alone) and
// the free pages inside every arena. Not while work comes: the next large
// run would take the memory back at once, paying page faults under the
// process's memory map lock; once the load ends, each worker gives back
// what it kept.
void NoteLargeRun();
// A thread-local check.
bool LargeRunNoted();
// Clears the calling thread's note and gives the memory back. Several
// threads take turns.
void ReturnHeap();

}  // namespace rtl
