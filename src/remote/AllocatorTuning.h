#pragma once

// Copies allocate and free packet buffers of up to a few hundred KiB at a
// high rate, on several threads. With glibc's defaults, freed memory at the
// top of a heap goes back to the kernel and larger blocks are mapped anew, so
// nearly every buffer is faulted in page by page again. Call once at start-up,
// before any other thread runs, to keep such blocks on the heap.
void tuneAllocatorForTransfers();
