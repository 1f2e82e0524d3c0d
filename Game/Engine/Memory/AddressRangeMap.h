// Tells which of a few disjoint address ranges holds an address with one table read: the span the
// ranges cover is cut into kGranules equal granules, each listing the (at most two) ranges that
// reach into it. A granule that more ranges reach into is marked and searched. A range set with a
// direct value is also named by that value alone in the granules that no other range reaches
// into, so that a caller that keeps the range's bounds at hand tests only those.
#pragma once

#include <stdint.h>
#include <string.h>

template <int kMaxRanges, int kGranules>
class AddressRangeMap
{
public:
    static_assert(kMaxRanges < 255, "range numbers and the mark share a byte");

    AddressRangeMap() { Clear(); }

    void Clear()
    {
        memset(m_Start, 0, sizeof(m_Start));
        memset(m_Size, 0, sizeof(m_Size));
        memset(m_DirectValue, 0, sizeof(m_DirectValue));
        memset(m_Direct, 0, sizeof(m_Direct));
        memset(m_Map, 0, sizeof(m_Map));
        m_Lo = 0;
        m_Span = 0;
        m_Shift = 0;
    }

    // Records range id (size 0: none) and its direct value (0: none); Rebuild makes it visible.
    void Set(int id, uintptr_t start, uintptr_t size, uint8_t directValue = 0)
    {
        m_Start[id + 1] = start;
        m_Size[id + 1] = size;
        m_DirectValue[id + 1] = directValue;
    }

    void Rebuild()
    {
        uintptr_t lo = UINTPTR_MAX;
        uintptr_t hi = 0;
        for (int i = 1; i <= kMaxRanges; ++i)
        {
            if (m_Size[i] == 0)
                continue;
            lo = m_Start[i] < lo ? m_Start[i] : lo;
            hi = m_Start[i] + m_Size[i] > hi ? m_Start[i] + m_Size[i] : hi;
        }
        memset(m_Map, 0, sizeof(m_Map));
        memset(m_Direct, 0, sizeof(m_Direct));
        if (hi <= lo)
        {
            m_Lo = 0;
            m_Span = 0;
            return;
        }
        m_Lo = lo;
        m_Span = hi - lo;
        m_Shift = 0;
        while (((m_Span - 1) >> m_Shift) >= (uintptr_t)kGranules)
            ++m_Shift;
        for (int i = 1; i <= kMaxRanges; ++i)
        {
            if (m_Size[i] == 0)
                continue;
            uintptr_t first = (m_Start[i] - lo) >> m_Shift;
            uintptr_t last = (m_Start[i] + m_Size[i] - 1 - lo) >> m_Shift;
            for (uintptr_t g = first; g <= last; ++g)
            {
                uint8_t* pEntry = m_Map[g];
                if (pEntry[0] == kMany)
                    continue;
                if (pEntry[0] == 0)
                    pEntry[0] = (uint8_t)i;
                else if (pEntry[1] == 0)
                    pEntry[1] = (uint8_t)i;
                else
                    pEntry[0] = kMany;
            }
        }
        for (int g = 0; g < kGranules; ++g)
            if (m_Map[g][0] != kMany && m_Map[g][1] == 0)
                m_Direct[g] = m_DirectValue[m_Map[g][0]];
    }

    // The range that holds the address, or -1. Which candidate holds it follows the caller's data
    // (a block's size class), so both are tested without a branch.
    int Find(uintptr_t address) const
    {
        uintptr_t offset = address - m_Lo;
        if (offset >= m_Span)
            return -1;
        const uint8_t* pEntry = m_Map[offset >> m_Shift];
        int first = pEntry[0];
        int second = pEntry[1];
        if (first == kMany)
            return Search(address);
        // Entry 0 of the tables is an empty range, so "none" needs no test of its own.
        int found = address - m_Start[second] < m_Size[second] ? second : 0;
        found = address - m_Start[first] < m_Size[first] ? first : found;
        return found - 1;
    }

    // The direct value of the one range that may hold the address, which the caller tests; 0
    // where Find or Candidates must answer.
    uintptr_t FindDirect(uintptr_t address) const
    {
        uintptr_t offset = address - m_Lo;
        if (offset >= m_Span)
            return 0;
        return m_Direct[offset >> m_Shift];
    }

    // The granule's candidates for a caller that keeps its own copy of the ranges (ids + 1, 0 for
    // none): 0 when the address lies outside every range's span, -1 when the granule must be
    // searched with Find.
    int Candidates(uintptr_t address, int* pFirst, int* pSecond) const
    {
        uintptr_t offset = address - m_Lo;
        if (offset >= m_Span)
            return 0;
        const uint8_t* pEntry = m_Map[offset >> m_Shift];
        if (pEntry[0] == kMany)
            return -1;
        *pFirst = pEntry[0];
        *pSecond = pEntry[1];
        return 1;
    }

private:
    enum { kMany = 0xFF };

    int Search(uintptr_t address) const
    {
        for (int i = 1; i <= kMaxRanges; ++i)
            if (address - m_Start[i] < m_Size[i])
                return i - 1;
        return -1;
    }

    uintptr_t m_Lo;
    uintptr_t m_Span;
    uint32_t  m_Shift;
    uintptr_t m_Start[kMaxRanges + 1];   // by id + 1; entry 0 stays empty
    uintptr_t m_Size[kMaxRanges + 1];
    uint8_t   m_DirectValue[kMaxRanges + 1];
    uint8_t   m_Direct[kGranules];   // per granule: the direct value of the range alone in it, or 0
    uint8_t   m_Map[kGranules][2];
};
