// What a benchmark program sets up before the memory manager starts: an assert hook that lets a
// repeated run go on, and a large heap table for runs that outgrow the console's "Engine" heap.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

// A benchmark repeats the same site thousands of times: report each assert once and go on.
inline AssertAction SkipRepeats(const AssertReport&)
{
    return AssertAction_Skip;
}

// Large runs outgrow the console's "Engine" heap: they get a large "Overflow" heap behind it, with
// the fallback reported once per site.
inline int LargeOverflowHeap(HeapDesc* pHeaps, int maxHeaps)
{
    if (maxHeaps < 1)
        return 0;
    pHeaps[0].Clear("Overflow");
    pHeaps[0].m_Bank = 2;
    pHeaps[0].m_Size = 0x3C00000;
    pHeaps[0].m_Alignment = 32;
    pHeaps[0].m_AllocatorType = AllocatorType_BestFit;
    return 1;
}
