// A report of a heap's lasting blocks, for tests that check what a run leaves in a heap.
#pragma once

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport
{
// One block a heap holds: the place that allocated it, its size, its offset in the heap and the
// manager's serial of the allocation (an address used again is a new block).
struct HeapBlock
{
    const char* pFile;
    int         line;
    uint32_t    size;
    uintptr_t   offset;
    uint32_t    allocID;
};

// The blocks a heap holds now, by their signatures.
inline std::vector<HeapBlock> HeapBlocks(const char* pHeapName)
{
    std::vector<HeapBlock> blocks;
    MemoryManager*         pManager = MemoryManager::Instance();
    Heap*                  pHeap = pManager->GetHeap(pHeapName);
    if (pHeap == nullptr)
        return blocks;
    AllocationScope host(pManager->GetHostHeap());
    // Walked with the signatures held still, so into room taken before: nothing is allocated meanwhile.
    blocks.reserve(MemoryManager::AllocSig_GetMaxSigs());
    pManager->Lock();
    pManager->AllocSig_EnumReset();
    while (MemoryManager::AllocSig* pSig = pManager->AllocSig_EnumNext())
        if (pSig->m_pActualHeap == pHeap && blocks.size() < blocks.capacity())
            blocks.push_back({pSig->m_pFile, pSig->m_Line, pSig->m_ActualSize,
                              (uintptr_t)pSig->m_pMemory - pHeap->GetRangeStart(), pSig->m_AllocID});
    pManager->Unlock();
    blocks.shrink_to_fit();
    return blocks;
}

// What a heap holds now that it did not hold at `before`: what was made in between and kept.
inline std::vector<HeapBlock> BlocksMadeSince(const std::vector<HeapBlock>& before, const char* pHeapName)
{
    AllocationScope host(MemoryManager::Instance()->GetHostHeap());
    std::vector<uint32_t> old;
    old.reserve(before.size());
    for (const HeapBlock& block : before)
        old.push_back(block.allocID);
    std::sort(old.begin(), old.end());
    std::vector<HeapBlock> made;
    for (const HeapBlock& block : HeapBlocks(pHeapName))
        if (!std::binary_search(old.begin(), old.end(), block.allocID))
            made.push_back(block);
    return made;
}

// One line a block, for a failure message.
inline std::string DescribeBlocks(const std::vector<HeapBlock>& blocks)
{
    AllocationScope host(MemoryManager::Instance()->GetHostHeap());
    std::string text;
    for (const HeapBlock& block : blocks)
    {
        char line[96];
        snprintf(line, sizeof(line), ":%d, %u bytes at 0x%07lx\n", block.line, block.size, (unsigned long)block.offset);
        text += std::string(block.pFile != nullptr ? block.pFile : "(null)") + line;
    }
    return text;
}

// What holds a heap's space, by the place that allocated it: bytes, blocks and the lowest and
// highest offset (a lasting block in the middle parts the free space). Printed where a test
// finds the heap too parted, so that a run in another order says what stood in the way.
inline void PrintHeapSites(const char* pHeapName)
{
    MemoryManager* pManager = MemoryManager::Instance();
    Heap*          pHeap = pManager->GetHeap(pHeapName);
    if (pHeap == nullptr)
        return;
    std::vector<HeapBlock> blocks = HeapBlocks(pHeapName);
    AllocationScope        host(pManager->GetHostHeap());
    struct Site
    {
        unsigned long long bytes = 0;
        unsigned int       count = 0;
        uintptr_t          lowest = ~(uintptr_t)0, highest = 0;
    };
    std::map<std::string, Site> sites;
    for (const HeapBlock& block : blocks)
    {
        Site& site = sites[std::string(block.pFile != nullptr ? block.pFile : "(null)") + ":" + std::to_string(block.line)];
        site.bytes += block.size;
        ++site.count;
        site.lowest = std::min(site.lowest, block.offset);
        site.highest = std::max(site.highest, block.offset);
    }
    Heap::Stats stats;
    pHeap->GetStats(&stats);
    printf("\"%s\": %u bytes used in %u blocks, %u free in %u blocks, the largest %u\n", pHeapName, stats.m_SizeUsed,
           stats.m_NumUsedBlocks, stats.m_SizeFree, stats.m_NumFreeBlocks, stats.m_SizeLargestFreeBlock);
    std::vector<std::pair<std::string, Site>> sorted(sites.begin(), sites.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.bytes > b.second.bytes; });
    for (size_t i = 0; i < sorted.size() && i < 40; ++i)
        printf("    %10llu bytes %7u blocks at 0x%07lx..0x%07lx  %s\n", sorted[i].second.bytes, sorted[i].second.count,
               (unsigned long)sorted[i].second.lowest, (unsigned long)sorted[i].second.highest, sorted[i].first.c_str());
}

} // namespace testsupport
