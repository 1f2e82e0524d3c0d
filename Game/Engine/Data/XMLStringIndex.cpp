#include "Engine/Data/XMLStringIndex.h"

#include "Engine/Memory/MemoryManager.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
const unsigned long long kSeed = 0x9E3779B97F4A7C15ull;
const unsigned long long kOnes = 0x0101010101010101ull;
const unsigned long long kHighs = 0x8080808080808080ull;

const unsigned long long kStep = 0xD6E8FEB86659FD93ull;

// Each word is mixed with a key of its position and the results are summed, so the words of a
// string hash side by side instead of each waiting for the last.
inline unsigned long long MixWord(unsigned long long word, unsigned long long key)
{
    unsigned long long m = (word ^ key) * 0xFF51AFD7ED558CCDull;
    return m ^ (m >> 32);
}

// The length goes in last, so that a scan which learns it only at the terminator hashes as it reads.
// The tail holds at most seven bytes, so its top byte is free for the length.
inline unsigned int Finish(unsigned long long h, unsigned long long tail, size_t length)
{
    h = (h ^ tail ^ ((unsigned long long)length << 56)) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return (unsigned int)h;
}
} // namespace

XMLStringIndex::XMLStringIndex() : m_pSlots(nullptr), m_Mask(0)
{
}

XMLStringIndex::~XMLStringIndex()
{
    Clear();
}

void XMLStringIndex::Clear()
{
    VXfree(m_pSlots);
    m_pSlots = nullptr;
    m_Mask = 0;
}

// Whole 8-byte words from the start, then the last bytes zero-extended (the host is little-endian).
unsigned int XMLStringIndex::Hash(const char* pText, size_t length)
{
    unsigned long long h = kSeed;
    unsigned long long key = kSeed;
    size_t i = 0;
    for (; i + 8 <= length; i += 8, key += kStep)
    {
        unsigned long long word;
        memcpy(&word, pText + i, 8);
        h += MixWord(word, key);
    }
    unsigned long long tail = 0;
    memcpy(&tail, pText + i, length - i);
    return Finish(h, tail, length);
}

int XMLStringIndex::Build(const char* pBlock, int blockSize, int numStrings, char** ppTable)
{
    Clear();
    if (pBlock == nullptr || blockSize <= 0 || numStrings <= 0)
        return 0;
    unsigned long long numSlots = 16;
    while (numSlots < 2ull * (unsigned long long)numStrings)
        numSlots *= 2;
    if (numSlots > 0x80000000ull)
        return -1;
    m_pSlots = static_cast<Slot*>(VXmalloc((unsigned long)(sizeof(Slot) * numSlots), __FILE__, __LINE__));
    if (m_pSlots == nullptr)
        return -1;
    memset(m_pSlots, 0xFF, sizeof(Slot) * numSlots);
    m_Mask = (unsigned int)numSlots - 1;

    // Strings are hashed a batch at a time and their slots fetched ahead, so that the slot misses of
    // a batch overlap; they are inserted in id order all the same.
    enum { kBatch = 16 };
    unsigned int hashes[kBatch];
    const char* p = pBlock;
    const char* pEnd = pBlock + blockSize;
    int found = 0;
    int ended = 0;
    while (found < numStrings && !ended)
    {
        int batch = 0;
        while (batch < kBatch && found + batch < numStrings && p < pEnd)
        {
            const char* pStart = p;
            unsigned long long h = kSeed;
            unsigned long long key = kSeed;
            unsigned long long tail = 0;
#if defined(__SSE2__)
            // Most strings are shorter than 32 bytes: those are found and hashed without a branch on
            // their length, which would mispredict at nearly every string of mixed lengths.
            if (pEnd - p >= 32)
            {
                const __m128i zero = _mm_setzero_si128();
                const __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
                const unsigned int zeros = (unsigned int)_mm_movemask_epi8(_mm_cmpeq_epi8(front, zero)) |
                                           ((unsigned int)_mm_movemask_epi8(_mm_cmpeq_epi8(back, zero)) << 16);
                if (zeros != 0)
                {
                    const unsigned int length = (unsigned int)__builtin_ctz(zeros);
                    const unsigned int wholeWords = length >> 3;
                    unsigned long long words[4];
                    memcpy(words, p, sizeof(words));
                    for (unsigned int j = 0; j < 4; ++j)
                        h += MixWord(words[j], kSeed + j * kStep) & (0ull - (unsigned long long)(j < wholeWords));
                    tail = words[wholeWords] & ((1ull << (8 * (length & 7))) - 1);
                    p += length;
                    ppTable[found + batch] = const_cast<char*>(pStart);
                    hashes[batch] = Finish(h, tail, length);
                    __builtin_prefetch(&m_pSlots[hashes[batch] & m_Mask]);
                    ++batch;
                    ++p;
                    continue;
                }
            }
#endif
            for (;;)
            {
                if (pEnd - p >= 8)
                {
                    unsigned long long word;
                    memcpy(&word, p, 8);
                    // The lowest flagged byte is the first zero byte; later flags may be false.
                    unsigned long long zeros = (word - kOnes) & ~word & kHighs;
                    if (zeros == 0)
                    {
                        h += MixWord(word, key);
                        key += kStep;
                        p += 8;
                        continue;
                    }
                    unsigned int k = (unsigned int)__builtin_ctzll(zeros) >> 3;
                    tail = k == 0 ? 0 : word & ((1ull << (8 * k)) - 1);
                    p += k;
                    break;
                }
                // Fewer than eight bytes left in the block: one at a time, never past its end.
                size_t k = 0;
                while (p + k < pEnd && p[k] != 0)
                    ++k;
                if (p + k == pEnd)
                {
                    ended = 1;
                    break;
                }
                memcpy(&tail, p, k);
                p += k;
                break;
            }
            if (ended)
                break;
            ppTable[found + batch] = const_cast<char*>(pStart);
            hashes[batch] = Finish(h, tail, (size_t)(p - pStart));
            __builtin_prefetch(&m_pSlots[hashes[batch] & m_Mask]);
            ++batch;
            ++p;
        }
        for (int b = 0; b < batch; ++b)
            Insert(hashes[b], found + b, ppTable);
        found += batch;
        if (batch == 0)
            break;
    }
    return found;
}

void XMLStringIndex::Insert(unsigned int hash, int id, char* const* ppTable)
{
    unsigned int slot = hash & m_Mask;
    for (; m_pSlots[slot].m_ID != -1; slot = (slot + 1) & m_Mask)
    {
        const Slot& used = m_pSlots[slot];
        if (used.m_Hash == hash && strcmp(ppTable[used.m_ID], ppTable[id]) == 0)
            return;
    }
    m_pSlots[slot].m_Hash = hash;
    m_pSlots[slot].m_ID = id;
}

int XMLStringIndex::Find(const char* pText, char* const* ppTable) const
{
    if (pText == nullptr || m_pSlots == nullptr)
        return -1;
    unsigned int hash = Hash(pText, strlen(pText));
    for (unsigned int slot = hash & m_Mask; m_pSlots[slot].m_ID != -1; slot = (slot + 1) & m_Mask)
    {
        const Slot& used = m_pSlots[slot];
        if (used.m_Hash == hash && strcmp(ppTable[used.m_ID], pText) == 0)
            return used.m_ID;
    }
    return -1;
}
