#include "Host/HostScratch.h"

#include <string.h>

void HostTouchThreadHeap(size_t numBytes)
{
    // Blocks below the C library's mapping threshold come from the calling thread's own heap; freed,
    // they stay in it, resident, as far as the slack the library keeps at a heap's top (GXInit sets
    // it), for what the thread takes next.
    const size_t kBlock = 96 * 1024;
    HostScratchVector<void*> blocks;
    blocks.reserve(numBytes / kBlock + 1);
    for (size_t made = 0; made < numBytes; made += kBlock)
    {
        void* p = malloc(kBlock);
        if (p == nullptr)
            break;
        memset(p, 0, kBlock);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        free(p);
}
