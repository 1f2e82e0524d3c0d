// The heap's general pair and the free-list work under it, in line: the heap's own calls and the
// memory manager's general path each build it with the fill width their processor was chosen for.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Memory/Heap.h"
#include "Host/HostMemoryCheck.h"

#include <string.h>

// The checks of every allocation and free test their condition before their site's flag: the
// same report, without a load of the flag while all is well.
#define HEAP_CHECK(condition, ...)             \
    do                                         \
    {                                          \
        if (!(condition))                      \
            VX_ASSERT(condition, __VA_ARGS__); \
    } while (0)

namespace HeapDetail
{
const uint32_t kHeaderSize = 32;
const uint32_t kNoUserData = 0x80000000u;

inline void* DecodeUserData(uint32_t encoded)
{
    if (encoded == kNoUserData)
        return nullptr;
    return (void*)(Heap::s_UserDataBase.load(std::memory_order_relaxed) + (intptr_t)(int32_t)encoded);
}

inline uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Every general allocation and free fills a block of a few hundred bytes. A loop whose count
// follows the block's size mispredicts its exit whenever sizes vary (as does the C library's
// memset), so a block of 32 to 512 bytes takes a fixed run of stores kStep bytes wide from each
// end, the two runs overlapping: the only branches pick the run by the size's power of two, the
// sizes of general blocks first.
template <uint32_t kStep>
struct FillWidth
{
    typedef unsigned char Step __attribute__((vector_size(kStep), aligned(1), may_alias));
};

template <uint32_t kStep, uint32_t kBytes>
__attribute__((always_inline)) inline void FillRun(unsigned char* pAt, typename FillWidth<kStep>::Step fill)
{
#pragma GCC unroll 32
    for (uint32_t at = 0; at < kBytes; at += kStep)
        *reinterpret_cast<typename FillWidth<kStep>::Step*>(pAt + at) = fill;
}

template <uint32_t kStep, uint32_t kBytes>
__attribute__((always_inline)) inline void FillFromBothEnds(unsigned char* pData, uint32_t size, typename FillWidth<kStep>::Step fill)
{
    FillRun<kStep, kBytes>(pData, fill);
    FillRun<kStep, kBytes>(pData + size - kBytes, fill);
}

// fillBytes: the byte value in each of its bytes.
template <uint32_t kStep>
__attribute__((always_inline)) inline void FillBytes(void* pData, const Heap::FillStep& fillBytes, uint32_t size)
{
    static_assert(kStep <= sizeof(Heap::FillStep), "a step takes its bytes from the fill");
    typename FillWidth<kStep>::Step fill = *reinterpret_cast<const typename FillWidth<kStep>::Step*>(&fillBytes);
    unsigned char* pAt = static_cast<unsigned char*>(pData);
    if (size - 129 < 128)
        FillFromBothEnds<kStep, 128>(pAt, size, fill);
    else if (size - 257 < 256)
        FillFromBothEnds<kStep, 256>(pAt, size, fill);
    else if (size - 65 < 64)
        FillFromBothEnds<kStep, 64>(pAt, size, fill);
    else if (size - 32 <= 32)
        FillFromBothEnds<kStep, 32>(pAt, size, fill);
    else
        memset(pData, fillBytes[0], size);
}
} // namespace HeapDetail

template <uint32_t kStep>
Heap::GeneralBlock Heap::AllocGeneralWithStep(unsigned long size)
{
    // The host's heap has no free blocks: it answers null like a full heap.
    if (size > m_LargestRequest)
        return GeneralBlock{nullptr, 0};
    uint32_t rounded = HeapDetail::RoundUp((uint32_t)size, m_Alignment);
    uint32_t clearSize = 0;
    uint32_t usedSize = 0;
    std::atomic<uint32_t>* pHeld = m_Lock.AcquireHeld();
    void* pMemory = AllocFromFreeList(rounded, &clearSize, &usedSize);
#if defined(QM_HOST_ASAN)
    if (pMemory == nullptr && m_HeldCount != 0)
    {
        while (m_HeldCount != 0)
            ReleaseOldestHeldLocked();
        pMemory = AllocFromFreeList(rounded, &clearSize, &usedSize);
    }
#endif
    m_Lock.ReleaseHeld(pHeld);
    // Only a damaged chain misplaces a block; the remainder is worked out only for the report.
    if (__builtin_expect(((uintptr_t)pMemory & (m_Alignment - 1)) != 0, 0))
        VX_ASSERT(0 == ((size_t)pMemory % m_Alignment), "Invalid alignment being allocated by Heap %s", m_Name);
    // The block is the caller's already: it is cleared without holding up the other threads.
    if (pMemory != nullptr)
        HeapDetail::FillBytes<kStep>(pMemory, FillStep{}, clearSize);
    return GeneralBlock{pMemory, usedSize};
}

// pClearSize: the bytes of the block's data that may hold anything but zero (the rest was never
// written since the arena handed it out); pUsedSize: the block's size, 0 when none fits. Block
// offsets and sizes are multiples of the alignment, and so is every block's data.
inline void* Heap::AllocFromFreeList(uint32_t size, uint32_t* pClearSize, uint32_t* pUsedSize)
{
    if (__builtin_expect(m_PendingTail != kNoLink, 0))
        FilePendingTail();
    // Renumbering rebuilds the bins: before the search, not under its result.
    if (__builtin_expect(m_NextFreeOrder == kNoLink, 0))
        RenumberFreeOrder();
    uint32_t bin = 0;
    Header* pFound = nullptr;
    // Mostly the last search's answer holds: its bin's first block, without the bin map.
    if (size - m_FitHintLow < m_FitHintSpan)
    {
        bin = m_FitHintBin;
        pFound = HeaderAtLink(m_FreeBins[bin]);
    }
    else
    {
        if (m_AllocatorType == AllocatorType_BestFit)
        {
            pFound = FindBestFit(size, &bin);
        }
        else
        {
            uint32_t firstFitBin = 0;
            pFound = FindFirstFit(size, &firstFitBin);
            bin = firstFitBin;
        }
        if (pFound == nullptr)
        {
            *pUsedSize = 0;
            return nullptr;
        }
    }
    // The block's words are read before the split writes near them. The free links of a block
    // and of its split tail are read and written as one word, as the merge after most splits
    // takes them on: a load never waits for two narrower stores to leave the processor.
    uint32_t foundSize = pFound->GetSize();
    uint64_t links = FreeLinksOf(pFound);
    uint32_t previous = (uint32_t)links;
    uint32_t next = (uint32_t)(links >> 32);
    unsigned char* pData = DataOf(pFound);
    HostMarkMemoryUsable(pData, foundSize);
    uint32_t usedSize = foundSize;
    // The end of what the allocation writes: the block, or the header of the tail split off.
    uint32_t writtenEnd = (uint32_t)(pData - reinterpret_cast<unsigned char*>(m_pHeader)) + foundSize;
    if (foundSize - size <= m_HeaderSizeWithAlignment)
    {
        RemoveFromBin(pFound, bin);
    }
    else
    {
        // No free block touches a free one, so the tail split off has no free neighbour to merge
        // with. It is the newest free block. It takes the block's place in the block's bin until
        // the next change of the free list: mostly the block's own free, which merges the two
        // again. That place suits the block again when nothing before it there comes first.
        usedSize = size;
        m_PendingBin = bin;
        Header* pTail = SplitBlock(pFound, foundSize, size, links, m_NextFreeOrder++);
        uint32_t tailOffset = OffsetOf(pTail);
        m_PendingTail = tailOffset;
        // Mostly the block found is its bin's first.
        if (__builtin_expect(previous == kNoLink, 1))
        {
            m_PendingSize = foundSize;
            m_FreeBins[bin] = tailOffset;
        }
        else
        {
            Header* pPrevious = HeaderAtLink(previous);
            m_PendingSize = IsSizeOrderedBin(bin) && pPrevious->GetSize() < foundSize ? foundSize : kNoLink;
            pPrevious->m_NextFree = tailOffset;
        }
        if (next != kNoLink)
            HeaderAtLink(next)->m_PrevFree = tailOffset;
        pFound->m_PrevFree = kGuard;
        pFound->m_NextFree = kGuard;
        writtenEnd = tailOffset + m_HeaderSizeWithAlignment;
        HostMarkMemoryFree(DataOf(pTail), pTail->GetSize());
    }
    pFound->m_InUseAndSize = 0x80000000u | usedSize;
    pFound->m_UserData = HeapDetail::kNoUserData;
    m_SizeUsed += m_HeaderSizeWithAlignment + usedSize;
    // Mostly the block lies below the fill mark, and all of it is cleared. Past the mark only what
    // was ever written needs clearing: the rest is still the arena's zero bytes.
    uint32_t clearSize = usedSize;
    if (__builtin_expect(writtenEnd > m_Unfilled, 0))
    {
        clearSize = TouchedBytes(pData, usedSize, m_Untouched);
        m_Unfilled = writtenEnd;
        if (writtenEnd > m_Untouched)
            m_Untouched = writtenEnd;
    }
    *pClearSize = clearSize;
    *pUsedSize = usedSize;
    return pData;
}

// 1 with the first bin from `bin` on that holds a block; 0 when there is none, which a caller
// answers where it tests the result.
__attribute__((always_inline)) inline int Heap::FindFullBin(uint32_t bin, uint32_t* pFound) const
{
    if (bin >= kFreeBins)
        return 0;
    uint32_t word = bin / 64;
    uint64_t bits = m_FreeBinMap[word] & (~0ull << (bin % 64));
    if (bits == 0)
    {
        uint32_t words = m_FreeBinWords & (~1u << word);
        if (words == 0)
            return 0;
        word = (uint32_t)__builtin_ctz(words);
        bits = m_FreeBinMap[word];
    }
    *pFound = word * 64 + (uint32_t)__builtin_ctzll(bits);
    return 1;
}

// The first bin from `bin` on that holds a block, or kFreeBins.
inline uint32_t Heap::NextFullBin(uint32_t bin) const
{
    uint32_t found = kFreeBins;
    FindFullBin(bin, &found);
    return found;
}

// The smallest block that fits; of equal sizes the newest. pBin: the bin it was found in. A search
// from an exact bin leaves the sizes it answers for all at once as the fit hint.
inline Heap::Header* Heap::FindBestFit(uint32_t size, uint32_t* pBin)
{
    uint32_t bin = BinOf(size);
    if (bin >= kExactBins)
    {
        // The request's bin also holds smaller blocks; its sizes run upward.
        for (uint32_t at = m_FreeBins[bin]; at != kNoLink;)
        {
            Header* pAt = HeaderAtLink(at);
            if (pAt->GetSize() >= size)
            {
                *pBin = bin;
                return pAt;
            }
            at = pAt->m_NextFree;
        }
        ++bin;
    }
    // Every block of a later bin fits, and its first is the smallest and newest.
    uint32_t start = bin;
    if (!FindFullBin(bin, &bin))
        return nullptr;
    if (start < kExactBins)
        SetFitHint(start, bin);
    *pBin = bin;
    return HeaderAtLink(m_FreeBins[bin]);
}

// The bins from `start` to `found` are empty and `found` holds a block: every size from the
// smallest of `start` up to the largest exact size before a range bin has its best fit first in
// `found`. A hint for the same bin reaching lower still holds, and is kept.
inline void Heap::SetFitHint(uint32_t start, uint32_t found)
{
    uint32_t low = start << m_AlignmentShift;
    uint32_t high = (found < kExactBins ? found << m_AlignmentShift : (kExactBins << m_AlignmentShift) - 1);
    if (m_FitHintSpan != 0 && m_FitHintBin == found && m_FitHintLow < low)
        low = m_FitHintLow;
    m_FitHintLow = low;
    m_FitHintSpan = high - low + 1;
    m_FitHintBin = found;
}

// Cuts the block of the size to sizeNeeded, leaving the rest (larger than a header area) as a new
// free block with the free links (as FreeLinksOf gives them) and word given. The block's own size
// word is the caller's to write.
inline Heap::Header* Heap::SplitBlock(Header* pHeader, uint32_t size, uint32_t sizeNeeded, uint64_t freeLinks, uint32_t userData)
{
    uint32_t remaining = size - sizeNeeded;
    Header* pNew = reinterpret_cast<Header*>(DataOf(pHeader) + sizeNeeded);
    uint32_t offset = OffsetOf(pNew);
    uint32_t next = pHeader->m_NextHeader;
    pNew->m_Padding_Leading = kGuard;
    pNew->m_PrevHeader = OffsetOf(pHeader);
    pNew->m_NextHeader = next;
    SetFreeLinks(pNew, freeLinks);
    pNew->m_InUseAndSize = remaining - m_HeaderSizeWithAlignment;
    pNew->m_UserData = userData;
    pNew->m_Padding_Trailing = kGuard;
    if (next != kNoLink)
        HeaderAtLink(next)->m_PrevHeader = offset;
    pHeader->m_NextHeader = offset;
    return pNew;
}

inline void Heap::RemoveFromFreeList(Header* pHeader)
{
    if (m_PendingTail != kNoLink)
        FilePendingTail();
    RemoveFromBin(pHeader, BinOf(pHeader->GetSize()));
}

inline void Heap::RemoveFromBin(Header* pHeader, uint32_t bin)
{
    RelinkFreePlace(pHeader, bin, pHeader->m_NextFree, pHeader->m_PrevFree);
    if (m_FreeBins[bin] == kNoLink)
    {
        // The hint's bin empties: its answer goes with it.
        if (bin == m_FitHintBin)
            m_FitHintSpan = 0;
        if ((m_FreeBinMap[bin / 64] &= ~(1ull << (bin % 64))) == 0)
            m_FreeBinWords &= ~(1u << (bin / 64));
    }
    pHeader->m_PrevFree = kGuard;
    pHeader->m_NextFree = kGuard;
}

// Points the links that lead to a block's place in its bin: the one from before it (or the bin's
// head) at fromBefore, the one from after it at fromAfter.
inline void Heap::RelinkFreePlace(const Header* pHeader, uint32_t bin, uint32_t fromBefore, uint32_t fromAfter)
{
    RelinkFreeLinks(pHeader->m_PrevFree, pHeader->m_NextFree, bin, fromBefore, fromAfter);
}

// The same for the place between two blocks of the bin (kNoLink: its head or its end).
inline void Heap::RelinkFreeLinks(uint32_t previous, uint32_t next, uint32_t bin, uint32_t fromBefore, uint32_t fromAfter)
{
    if (previous == kNoLink)
        m_FreeBins[bin] = fromBefore;
    else
        HeaderAtLink(previous)->m_NextFree = fromBefore;
    if (next != kNoLink)
        HeaderAtLink(next)->m_PrevFree = fromAfter;
}

// A new free block of the size, newer than all others, belongs between the two blocks of its bin.
inline int Heap::BelongsBetween(uint32_t size, uint32_t previous, uint32_t next, uint32_t bin) const
{
    if (!IsSizeOrderedBin(bin))
        return previous == kNoLink;
    return (previous == kNoLink || HeaderAtLink(previous)->GetSize() < size) && (next == kNoLink || size <= HeaderAtLink(next)->GetSize());
}

// Puts a free block in the place of another of the same bin, where it belongs: no walk, no bit.
inline void Heap::TakeFreePlace(Header* pOld, Header* pNew, uint32_t bin)
{
    uint32_t offset = OffsetOf(pNew);
    pNew->m_PrevFree = pOld->m_PrevFree;
    pNew->m_NextFree = pOld->m_NextFree;
    RelinkFreePlace(pOld, bin, offset, offset);
    pOld->m_PrevFree = kGuard;
    pOld->m_NextFree = kGuard;
}

// Puts a free block, its size and free order set, in its place in its bin (the bin of its size).
// The newest block goes first in a bin ordered by age alone.
inline void Heap::LinkFree(Header* pHeader, uint32_t bin, int newest)
{
    uint32_t head = m_FreeBins[bin];
    if (head != kNoLink && (!newest || IsSizeOrderedBin(bin)) && !ComesBefore(pHeader, HeaderAtLink(head), IsSizeOrderedBin(bin)))
        return LinkFreeInOrder(pHeader, bin);
    uint32_t offset = OffsetOf(pHeader);
    pHeader->m_PrevFree = kNoLink;
    pHeader->m_NextFree = head;
    if (head != kNoLink)
        HeaderAtLink(head)->m_PrevFree = offset;
    m_FreeBins[bin] = offset;
    // A block in a bin before the hint's is a better fit than its answer.
    if (bin < m_FitHintBin)
        m_FitHintSpan = 0;
    m_FreeBinMap[bin / 64] |= 1ull << (bin % 64);
    m_FreeBinWords |= 1u << (bin / 64);
}

// size: the block's size, as its header holds it.
inline void Heap::AddToFreeList(Header* pHeader, uint32_t size)
{
    if (m_PendingTail != kNoLink)
    {
        if (pHeader->m_NextHeader == m_PendingTail && MergeWithPendingTail(pHeader, size))
            return;
        FilePendingTail();
    }
    Header* pPrev = HeaderAt(pHeader->m_PrevHeader);
    int newest = 1;
    if (pPrev != nullptr && !pPrev->IsInUse())
    {
        // The block before takes this one in and keeps its place in the free order.
        RemoveFromFreeList(pPrev);
        pPrev->SetSize(pPrev->GetSize() + m_HeaderSizeWithAlignment + pHeader->GetSize());
        pPrev->m_NextHeader = pHeader->m_NextHeader;
        if (pHeader->m_NextHeader != kNoLink)
            HeaderAtLink(pHeader->m_NextHeader)->m_PrevHeader = pHeader->m_PrevHeader;
        InvalidateHeader(pHeader);
        pHeader = pPrev;
        newest = 0;
    }
    else
    {
        pHeader->m_InUseAndSize = pHeader->GetSize();
        pHeader->m_UserData = NewFreeOrder();
    }
    Header* pNext = HeaderAt(pHeader->m_NextHeader);
    if (pNext == nullptr || pNext->IsInUse())
    {
        LinkFree(pHeader, BinOf(pHeader->GetSize()), newest);
    }
    else
    {
        uint32_t nextBin = BinOf(pNext->GetSize());
        pHeader->SetSize(pHeader->GetSize() + m_HeaderSizeWithAlignment + pNext->GetSize());
        pHeader->m_NextHeader = pNext->m_NextHeader;
        if (pNext->m_NextHeader != kNoLink)
            HeaderAtLink(pNext->m_NextHeader)->m_PrevHeader = OffsetOf(pHeader);
        // A newest block that grew over the next one mostly belongs in its place.
        uint32_t bin = BinOf(pHeader->GetSize());
        if (newest && bin == nextBin && BelongsBetween(pHeader->GetSize(), pNext->m_PrevFree, pNext->m_NextFree, bin))
        {
            TakeFreePlace(pNext, pHeader, bin);
        }
        else
        {
            RemoveFromBin(pNext, nextBin);
            LinkFree(pHeader, bin, newest);
        }
        InvalidateHeader(pNext);
    }
    HostMarkMemoryFree(DataOf(pHeader), pHeader->GetSize());
}

// A block freed before the tail split off it was filed: the two make the split block again, which
// takes the tail's place when it belongs there (as the newest free block it mostly does). 0 when
// the common case does not hold and the free goes the full way. Every change of the free list
// files the tail first, so the block before is still in use, and the tail's neighbours in its
// bin are the split block's: the split settled whether the block belongs between them.
inline int Heap::MergeWithPendingTail(Header* pHeader, uint32_t size)
{
    Header* pTail = HeaderAtLink(m_PendingTail);
    uint32_t merged = size + m_HeaderSizeWithAlignment + pTail->GetSize();
    if (merged != m_PendingSize || m_NextFreeOrder == kNoLink)
        return 0;
    // A block on its way to the free list: no in-use bit.
    pHeader->m_InUseAndSize = merged;
    pHeader->m_UserData = m_NextFreeOrder++;
    uint32_t after = pTail->m_NextHeader;
    pHeader->m_NextHeader = after;
    if (after != kNoLink)
        HeaderAtLink(after)->m_PrevHeader = OffsetOf(pHeader);
    // The tail's header is filled over at once: its links keep what they hold until then. Mostly
    // the tail is its bin's first, as the block it was split from was.
    uint32_t offset = OffsetOf(pHeader);
    uint64_t links = FreeLinksOf(pTail);
    uint32_t previous = (uint32_t)links;
    uint32_t next = (uint32_t)(links >> 32);
    SetFreeLinks(pHeader, links);
    if (__builtin_expect(previous == kNoLink, 1))
        m_FreeBins[m_PendingBin] = offset;
    else
        HeaderAtLink(previous)->m_NextFree = offset;
    if (next != kNoLink)
        HeaderAtLink(next)->m_PrevFree = offset;
    m_PendingTail = kNoLink;
    InvalidateHeader(pTail);
    HostMarkMemoryFree(DataOf(pHeader), merged);
    return 1;
}

// A block in use may hold bytes its owner or the compiler marked for the sanitizer (a pool region's
// free blocks, an array's count word, a container's spare capacity): the whole block is usable to
// the heap again before it is filled.
template <uint32_t kStep>
inline void Heap::FillFreedData(Header* pHeader)
{
    HostMarkMemoryUsable(DataOf(pHeader), pHeader->GetSize());
    HeapDetail::FillBytes<kStep>(DataOf(pHeader), m_IdFill, pHeader->GetSize());
}

inline void Heap::InvalidateHeader(Header* pHeader)
{
    // Every merge fills one header: the common 32-byte area is filled in line, not by a call.
    if (m_HeaderSizeWithAlignment == HeapDetail::kHeaderSize)
    {
        HeapDetail::FillRun<16, HeapDetail::kHeaderSize>(reinterpret_cast<unsigned char*>(pHeader), *reinterpret_cast<const HeapDetail::FillWidth<16>::Step*>(&m_IdFill));
        return;
    }
    memset(pHeader, (unsigned char)m_HeapID, m_HeaderSizeWithAlignment);
}

// A header the chain may hold: a header area and its data inside the region, guards in place.
inline int Heap::IsIntactBlock(const Header* pHeader) const
{
    uintptr_t offset = (uintptr_t)pHeader - (uintptr_t)m_pHeader;
    return offset < m_HeaderSpan && ValidateAccessIntegrity(pHeader) &&
           offset + m_HeaderSizeWithAlignment + pHeader->GetSize() <= m_UsableSize;
}

inline int Heap::ValidateAccessIntegrity(const Header* pHeader) const
{
    if (pHeader->m_Padding_Leading != kGuard || pHeader->m_Padding_Trailing != kGuard)
        return 0;
    // The two free links lie side by side: one compare for both.
    uint64_t links = FreeLinksOf(pHeader);
    return !pHeader->IsInUse() || links == FreeLinks(kGuard, kGuard);
}

template <uint32_t kStep>
inline void* Heap::FreeGeneralWithStep(void* pMemory)
{
    // The caller still owns an intact block in use: its data takes the id byte before the lock,
    // so other threads wait only for the links. Its neighbours change other words of its header.
    // The address need not be in the region: the header is read only once its place is checked.
    Header* pHeader = reinterpret_cast<Header*>(((uintptr_t)pMemory & (0 - (uintptr_t)m_Alignment)) - m_HeaderSizeWithAlignment);
    if (__builtin_expect(IsIntactBlock(pHeader) && pHeader->IsInUse(), 1))
    {
        FillFreedData<kStep>(pHeader);
        std::atomic<uint32_t>* pHeld = m_Lock.AcquireHeld();
        void* pUserData = FreeGeneralLocked(pHeader, 1);
        m_Lock.ReleaseHeld(pHeld);
        return pUserData;
    }
    return FreeGeneralUnfilled(pMemory);
}

// The block's user data, null when it is refused.
inline void* Heap::FreeGeneralLocked(Header* pHeader, int filled)
{
    // A damaged or already free block is left alone so the chain stays consistent. A filled block
    // was intact and in use before the lock: since then only another free of it can have changed
    // its header, clearing its in-use bit or, merged into the block before, its leading guard.
    int intact = filled ? pHeader->m_Padding_Leading == kGuard : IsIntactBlock(pHeader);
    HEAP_CHECK(intact, "Invalid memory block passed to Free");
    int inUse = intact && pHeader->IsInUse();
    if (intact)
        HEAP_CHECK(inUse, "Memory block not allocated.");
    if (!inUse)
        return nullptr;
#if defined(QM_HOST_ASAN)
    if (pHeader->m_UserData == kHeldUserData && IsHeldLocked(DataOf(pHeader)))
    {
        HEAP_CHECK(FALSE, "Memory block not allocated.");
        HostMarkMemoryFree(DataOf(pHeader), pHeader->GetSize());
        return nullptr;
    }
#endif
    void* pUserData = HeapDetail::DecodeUserData(pHeader->m_UserData);
    uint32_t size = pHeader->GetSize();
    if (!filled)
        FillFreedData(pHeader);
#if defined(QM_HOST_ASAN)
    if (m_HoldsFreedBlocks)
    {
        pHeader->m_UserData = kHeldUserData;
        HostMarkMemoryFree(DataOf(pHeader), size);
        HoldBlockLocked(DataOf(pHeader), size, HeldWay_General);
        return pUserData;
    }
#endif
    m_SizeUsed -= m_HeaderSizeWithAlignment + size;
    // The block keeps its in-use bit and user data until the free list takes it: each way there
    // writes those words anew.
    AddToFreeList(pHeader, size);
    return pUserData;
}
