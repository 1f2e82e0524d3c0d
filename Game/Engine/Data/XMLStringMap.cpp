/*
 * Chained hash table from text to int. A text is hashed once, the low bits of the hash pick a
 * bucket, and the stored full hash screens chain entries before strcmp settles a match. Nodes come
 * from a free list that is refilled by whole blocks, so removing an entry only recycles its node
 * and memory goes back in UnInit. Init must succeed before anything can be stored; until then adds
 * fail and lookups find nothing. Growth, removal and enumeration share one cursor, which Grow
 * resets and Remove moves on.
 */
#include "Engine/Data/XMLStringMap.h"

#include "Engine/Memory/MemoryManager.h"

#include <string.h>

XMLStringMap::XMLStringMap()
    : m_pBuckets(nullptr), m_NumBuckets(0), m_Grows(0), m_Size(0), m_pFreeNodes(nullptr), m_pBlocks(nullptr),
      m_NextBlockNodes(64), m_EnumBucket(0), m_pEnumNode(nullptr)
{
}

XMLStringMap::~XMLStringMap()
{
    UnInit();
}

// Eight bytes at a time: documents hold tens of thousands of texts and every load hashes them all.
unsigned int XMLStringMap::Hash(const char* pText)
{
    return Hash(pText, strlen(pText));
}

unsigned int XMLStringMap::Hash(const char* pText, size_t length)
{
    // Seeding with the length separates texts whose zero-padded last words would be equal.
    unsigned long long h = 0x9E3779B97F4A7C15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8)
    {
        unsigned long long word;
        memcpy(&word, pText + i, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
    }
    // The last bytes as one word, from loads inside the text: a copy into a zeroed word would make
    // the load that follows wait for the bytes one by one.
    size_t             rest = length - i;
    unsigned long long tail = 0;
    // The last eight bytes of the text overlap words already mixed, and the shift drops those.
    // With length 13, rest is 5: bytes 5 to 12 are loaded and shifted right by 24 bits, leaving
    // bytes 8 to 12.
    if (rest != 0 && length >= 8)
    {
        memcpy(&tail, pText + length - 8, 8);
        tail >>= (8 - rest) * 8;
    }
    else if (rest >= 4)
    {
        unsigned int low, high;
        memcpy(&low, pText, 4);
        memcpy(&high, pText + rest - 4, 4);
        tail = (unsigned long long)low | ((unsigned long long)high << ((rest - 4) * 8));
    }
    else if (rest != 0)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(pText);
        // Covers one to three bytes without a branch: for rest 1 all three terms are byte 0, for
        // rest 2 the last two coincide, for rest 3 each byte has its own term.
        tail = (unsigned long long)p[0] | ((unsigned long long)p[rest / 2] << (rest / 2 * 8)) |
               ((unsigned long long)p[rest - 1] << ((rest - 1) * 8));
    }
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 29;
    return (unsigned int)h;
}

int XMLStringMap::Init(int numBuckets, int grows)
{
    UnInit();
    // A request for 100 gives 128 buckets; zero or less gives 1. The power of two lets a mask
    // replace the modulo.
    int rounded = 1;
    while (rounded < numBuckets && rounded < (1 << 30))
        rounded *= 2;
    numBuckets = rounded;
    m_pBuckets = static_cast<Node**>(VXmalloc(sizeof(Node*) * (unsigned long)numBuckets, __FILE__, __LINE__));
    if (m_pBuckets == nullptr)
        return 0;
    memset(m_pBuckets, 0, sizeof(Node*) * (unsigned long)numBuckets);
    m_NumBuckets = numBuckets;
    m_Grows = grows;
    m_NextBlockNodes = numBuckets < 64 ? 64 : (numBuckets > 65536 ? 65536 : numBuckets);
    EnumReset();
    return 1;
}

// Frees blocks, not single nodes, and leaves the keys to their owner. Everything is reset, so a
// second call or a later Init works.
void XMLStringMap::UnInit()
{
    while (m_pBlocks != nullptr)
    {
        NodeBlock* pNext = m_pBlocks->m_pNext;
        VXfree(m_pBlocks);
        m_pBlocks = pNext;
    }
    VXfree(m_pBuckets);
    m_pBuckets = nullptr;
    m_NumBuckets = 0;
    m_Size = 0;
    m_pFreeNodes = nullptr;
    m_pEnumNode = nullptr;
    m_EnumBucket = 0;
}

XMLStringMap::Node* XMLStringMap::NewNode()
{
    if (m_pFreeNodes == nullptr)
    {
        int count = m_NextBlockNodes;
        unsigned long bytes = sizeof(NodeBlock) + sizeof(Node) * (unsigned long)count;
        // Keep the nodes aligned after the block link.
        bytes += sizeof(Node);
        NodeBlock* pBlock = static_cast<NodeBlock*>(VXmalloc(bytes, __FILE__, __LINE__));
        if (pBlock == nullptr)
            return nullptr;
        pBlock->m_pNext = m_pBlocks;
        m_pBlocks = pBlock;
        Node* pNodes = reinterpret_cast<Node*>(reinterpret_cast<char*>(pBlock) + sizeof(Node));
        // Linked from the back, so that nodes are handed out in ascending address order.
        for (int i = count - 1; i >= 0; --i)
        {
            pNodes[i].m_pNext = m_pFreeNodes;
            m_pFreeNodes = &pNodes[i];
        }
        if (m_NextBlockNodes < 65536)
            m_NextBlockNodes *= 2;
    }
    Node* pNode = m_pFreeNodes;
    m_pFreeNodes = pNode->m_pNext;
    return pNode;
}

const char* XMLStringMap::Find(const char* pText, int** ppValue)
{
    if (m_NumBuckets == 0 || pText == nullptr)
        return nullptr;
    return FindHashed(pText, Hash(pText), ppValue);
}

const char* XMLStringMap::FindHashed(const char* pText, unsigned int h, int** ppValue)
{
    if (m_NumBuckets == 0 || pText == nullptr)
        return nullptr;
    for (Node* pNode = m_pBuckets[h & (unsigned int)(m_NumBuckets - 1)]; pNode != nullptr; pNode = pNode->m_pNext)
    {
        if (pNode->m_Hash == h && strcmp(pNode->m_pKey, pText) == 0)
        {
            // Points into the node itself. Grow relinks nodes without moving them, so the pointer
            // holds until the entry is removed or the map is torn down.
            if (ppValue != nullptr)
                *ppValue = &pNode->m_Value;
            return pNode->m_pKey;
        }
    }
    return nullptr;
}

int XMLStringMap::Grow(int numBuckets)
{
    // Allocated before the old table is touched: on failure the map stays usable, and AddHashed
    // carries on with longer chains.
    Node** pBuckets = static_cast<Node**>(VXmalloc(sizeof(Node*) * (unsigned long)numBuckets, __FILE__, __LINE__));
    if (pBuckets == nullptr)
        return 0;
    memset(pBuckets, 0, sizeof(Node*) * (unsigned long)numBuckets);
    for (int b = 0; b < m_NumBuckets; ++b)
    {
        Node* pNode = m_pBuckets[b];
        while (pNode != nullptr)
        {
            Node* pNext = pNode->m_pNext;
            Node** ppSlot = &pBuckets[pNode->m_Hash & (unsigned int)(numBuckets - 1)];
            // Append, so that a chain keeps its order.
            while (*ppSlot != nullptr)
                ppSlot = &(*ppSlot)->m_pNext;
            pNode->m_pNext = nullptr;
            *ppSlot = pNode;
            pNode = pNext;
        }
    }
    VXfree(m_pBuckets);
    m_pBuckets = pBuckets;
    m_NumBuckets = numBuckets;
    EnumReset();
    return 1;
}

int XMLStringMap::Add(const char* pKey, int value)
{
    if (m_NumBuckets == 0)
        return 0;
    return AddHashed(pKey, Hash(pKey), value);
}

// Does not look for an equal text: a duplicate goes to the chain's end, so Find keeps returning
// the earlier one until that is removed. The hash must be what Hash gives for pKey, or Find will
// miss the entry.
int XMLStringMap::AddHashed(const char* pKey, unsigned int hash, int value)
{
    if (m_NumBuckets == 0)
        return 0;
    if (m_Grows != 0 && m_Size + 1 > m_NumBuckets && m_NumBuckets < (1 << 30))
        Grow(m_NumBuckets * 2);
    Node* pNode = NewNode();
    if (pNode == nullptr)
        return 0;
    pNode->m_pKey = pKey;
    pNode->m_Value = value;
    pNode->m_Hash = hash;
    Node** ppSlot = &m_pBuckets[pNode->m_Hash & (unsigned int)(m_NumBuckets - 1)];
    while (*ppSlot != nullptr)
        ppSlot = &(*ppSlot)->m_pNext;
    pNode->m_pNext = nullptr;
    *ppSlot = pNode;
    ++m_Size;
    return 1;
}

const char* XMLStringMap::Remove(const char* pText)
{
    if (m_NumBuckets == 0)
        return nullptr;
    unsigned int h = Hash(pText);
    for (Node** ppNode = &m_pBuckets[h & (unsigned int)(m_NumBuckets - 1)]; *ppNode != nullptr; ppNode = &(*ppNode)->m_pNext)
    {
        Node* pNode = *ppNode;
        if (pNode->m_Hash == h && strcmp(pNode->m_pKey, pText) == 0)
        {
            // Keeps a running enumeration off the node about to be recycled.
            if (m_pEnumNode == pNode)
                m_pEnumNode = pNode->m_pNext;
            *ppNode = pNode->m_pNext;
            const char* pKey = pNode->m_pKey;
            pNode->m_pNext = m_pFreeNodes;
            m_pFreeNodes = pNode;
            --m_Size;
            return pKey;
        }
    }
    return nullptr;
}

void XMLStringMap::EnumReset()
{
    m_EnumBucket = 0;
    m_pEnumNode = m_NumBuckets > 0 ? m_pBuckets[0] : nullptr;
}

int XMLStringMap::EnumNext(const char** ppKey, int** ppValue)
{
    while (m_pEnumNode == nullptr)
    {
        if (++m_EnumBucket >= m_NumBuckets)
            return 0;
        m_pEnumNode = m_pBuckets[m_EnumBucket];
    }
    *ppKey = m_pEnumNode->m_pKey;
    if (ppValue != nullptr)
        *ppValue = &m_pEnumNode->m_Value;
    // Stepping on before returning lets the caller remove the entry just handed out.
    m_pEnumNode = m_pEnumNode->m_pNext;
    return 1;
}
