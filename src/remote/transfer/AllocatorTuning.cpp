#include "remote/AllocatorTuning.h"

#include <malloc.h>

void tuneAllocatorForTransfers()
{
    // Blocks below 1 MiB come from the heap; a heap gives memory back only
    // once 8 MiB at its top are free. Setting either turns off glibc's own
    // adjustment of both, so both are set.
    constexpr int mappedFrom = 1024 * 1024;
    constexpr int trimmedFrom = 8 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, trimmedFrom);
}
