// The engine's associative container: separate chaining over a bucket array that grows by a fixed
// step when the load passes a maximum. Nodes come from a pool of the table's own and never move, so
// addresses of keys and values stay valid for an entry's whole life. Keys are held as given: a string
// key is the caller's pointer, and the caller keeps its text alive while the entry exists.
#pragma once

#include "Engine/Containers/ContainerPool.h"
#include "Engine/Containers/HashFunctions.h"

#include <float.h>
#include <stdint.h>

// hash mod bucket count, exactly: a mask when the count is a power of two (the owners' usual sizes),
// else two multiplications with a reciprocal kept beside the count. The division would otherwise be
// the dearest step of every lookup and of every node moved by a growth.
class HashBucketIndex
{
public:
    HashBucketIndex() : m_Reciprocal(0), m_Count(0), m_Mask(0) {}

    void SetCount(unsigned int count)
    {
        m_Count = count;
        m_Reciprocal = count != 0 ? 0xFFFFFFFFFFFFFFFFull / count + 1 : 0;
        m_Mask = (count != 0 && (count & (count - 1)) == 0) ? count - 1 : 0xFFFFFFFFu;
    }

    unsigned int Of(unsigned int hash) const
    {
        if (m_Mask != 0xFFFFFFFFu)
            return hash & m_Mask;
        uint64_t lowBits = m_Reciprocal * hash;
        return (unsigned int)(((Wide)lowBits * m_Count) >> 64);
    }

private:
    __extension__ typedef unsigned __int128 Wide;

    uint64_t     m_Reciprocal;
    unsigned int m_Count;
    unsigned int m_Mask;   // count - 1 for a power of two; all ones otherwise
};

// For a table whose bucket order nobody sees: the hash times the golden-ratio constant, whose high
// bits pick the bucket (or whose remainder does, for a count that is not a power of two). A text hash
// keeps the last few characters in its low bits, so names that share an ending would otherwise
// crowd into a few buckets of a power-of-two table.
class SpreadBucketIndex
{
public:
    SpreadBucketIndex() : m_Shift(64) {}

    void SetCount(unsigned int count)
    {
        m_Remainder.SetCount(count);
        m_Shift = 64;
        if (count != 0 && (count & (count - 1)) == 0)
            m_Shift = 32 - __builtin_ctz(count);
    }

    unsigned int Of(unsigned int hash) const
    {
        uint32_t spread = hash * 0x9E3779B1u;
        if (m_Shift != 64)
            return (unsigned int)((uint64_t)spread >> m_Shift);
        return m_Remainder.Of(spread);
    }

private:
    HashBucketIndex m_Remainder;
    unsigned int    m_Shift;   // 32 - log2(count) for a power of two; 64 otherwise
};

// BucketIndex maps a stored hash to its bucket; the exact remainder unless the owner never shows
// the bucket order (enumeration follows it).
template <typename K, typename V, typename Hash, typename BucketIndex = HashBucketIndex>
class ContainerHashTable
{
public:
    struct Node
    {
        Node() : m_Key(), m_Value(), m_HashValue(0), m_pNext(nullptr) {}

        K            m_Key;
        V            m_Value;
        unsigned int m_HashValue; // compared before Hash::Compare; growth moves nodes by it
        Node*        m_pNext;
    };

    ContainerHashTable()
        : m_pTable(nullptr), m_Size(0), m_Capacity(0), m_GrowByCapacity(0), m_MaximumLoad(0.0f),
          m_pCurrentEnumNode(nullptr), m_CurrentEnumIndex(0), m_HeapID(-1)
    {
    }

    ContainerHashTable(int capacity, int growByCapacity, float maximumLoad)
        : m_pTable(nullptr), m_Size(0), m_Capacity(0), m_GrowByCapacity(0), m_MaximumLoad(0.0f),
          m_pCurrentEnumNode(nullptr), m_CurrentEnumIndex(0), m_HeapID(-1)
    {
        Init(capacity, growByCapacity, maximumLoad);
    }

    ~ContainerHashTable() { UnInit(); }

    ContainerHashTable(const ContainerHashTable&) = delete;
    ContainerHashTable& operator=(const ContainerHashTable&) = delete;

    void Init(int capacity, int growByCapacity, float maximumLoad)
    {
        VX_ASSERT(m_Capacity == 0, "Table is already initialized.");
        VX_ASSERT(capacity > 0, "Table capacity (%d) must be > 0", capacity);

        // A second Init gives the earlier bucket array back; the pool keeps the earlier nodes alive.
        ContainerMemory::FreeArray(m_pTable, m_Capacity, false);
        m_pTable = nullptr;

        m_HeapID = ContainerMemory::CurrentHeapID();
        AllocationScope scope(m_HeapID);
        m_Size = 0;
        // A refused capacity leaves the table uninitialised.
        m_Capacity = capacity > 0 ? capacity : 0;
        m_GrowByCapacity = ContainerMemory::GrowthStep(capacity, growByCapacity);
        m_pTable = NewBuckets(m_Capacity);
        m_BucketIndex.SetCount((unsigned int)m_Capacity);
        // On a second Init the pool makes its own report and keeps the earlier nodes alive.
        if (m_Capacity > 0)
            m_NodePool.Init(capacity > 32 ? 32 : 16, m_GrowByCapacity > 32 ? 32 : 16, 2147483647);
        m_MaximumLoad = m_GrowByCapacity > 0 ? maximumLoad : FLT_MAX;
        m_pCurrentEnumNode = nullptr;
        m_CurrentEnumIndex = -1;
    }

    void UnInit()
    {
        if (m_Capacity == 0)
            return;
        ContainerMemory::FreeArray(m_pTable, m_Capacity, false);
        m_NodePool.UnInit();
        m_pTable = nullptr;
        m_Size = 0;
        m_Capacity = 0;
        m_GrowByCapacity = 0;
        m_MaximumLoad = 0.0f;
        m_pCurrentEnumNode = nullptr;
        m_CurrentEnumIndex = 0;
        m_HeapID = -1;
        m_BucketIndex.SetCount(0);
    }

    void Add(const K& key, const V& value)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        Node* pNode = FindOrInsert(key, HashOf(key));
        if (pNode != nullptr)
            pNode->m_Value = value;
    }

    // Finds or inserts the entry and hands back its value slot; a new entry's slot holds whatever the
    // node held before, and the caller fills it.
    void Add(const K& key, V** pReturnedValue) { AddHashed(key, HashOf(key), pReturnedValue); }

    // The forms with a hash take Hash::Hash(key) from a caller that already has it, so a lookup that
    // misses and the Add that follows hash the key once between them.
    void AddHashed(const K& key, unsigned int hash, V** pReturnedValue)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        Node* pNode = FindOrInsert(key, hash);
        *pReturnedValue = pNode != nullptr ? &pNode->m_Value : nullptr;
    }

    bool Get(const K& key, V* pReturnedValue) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        CONTAINER_ASSERT(pReturnedValue != NULL, "pReturnedValue must be non-NULL");
        Node* pNode = Find(key, HashOf(key));
        if (pNode == nullptr || pReturnedValue == nullptr)
            return false;
        *pReturnedValue = pNode->m_Value;
        return true;
    }

    bool Get(const K& key, K* pReturnedKey, V* pReturnedValue) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        CONTAINER_ASSERT(pReturnedValue != NULL, "pReturnedValue must be non-NULL");
        Node* pNode = pReturnedValue != nullptr ? Find(key, HashOf(key)) : nullptr;
        if (pNode == nullptr)
        {
            if (pReturnedKey != nullptr)
                *pReturnedKey = K();
            return false;
        }
        if (pReturnedKey != nullptr)
            *pReturnedKey = pNode->m_Key;
        *pReturnedValue = pNode->m_Value;
        return true;
    }

    bool GetAsPointer(const K& key, V** pReturnedValue) const { return GetAsPointer(key, nullptr, pReturnedValue); }

    bool GetAsPointer(const K& key, K** pReturnedKey, V** pReturnedValue) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        CONTAINER_ASSERT(pReturnedValue != NULL, "pReturnedValue == NULL. pReturnedValue must be non-NULL");
        Node* pNode = pReturnedValue != nullptr ? Find(key, HashOf(key)) : nullptr;
        if (pReturnedKey != nullptr)
            *pReturnedKey = pNode != nullptr ? &pNode->m_Key : nullptr;
        if (pReturnedValue != nullptr)
            *pReturnedValue = pNode != nullptr ? &pNode->m_Value : nullptr;
        return pNode != nullptr;
    }

    // For an owner that keeps more beside each key than the key tells (a text's length) and
    // compares by it: the first entry with this hash that isMatch(stored key, stored value) accepts.
    template <typename Match>
    bool GetAsPointerMatching(unsigned int hash, const Match& isMatch, V** pReturnedValue) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        CONTAINER_ASSERT(pReturnedValue != NULL, "pReturnedValue == NULL. pReturnedValue must be non-NULL");
        if (m_Capacity <= 0 || pReturnedValue == nullptr)
            return false;
        Node* pNode = m_pTable[m_BucketIndex.Of(hash)];
        for (; pNode != nullptr; pNode = pNode->m_pNext)
        {
            if (pNode->m_HashValue == hash && isMatch(pNode->m_Key, pNode->m_Value))
                break;
        }
        *pReturnedValue = pNode != nullptr ? &pNode->m_Value : nullptr;
        return pNode != nullptr;
    }

    bool Exists(const K& key) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        return Find(key, HashOf(key)) != nullptr;
    }

    bool Remove(const K& key, K* pRemovedKey, V* pRemovedValue)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        if (m_Capacity <= 0)
            return false;
        unsigned int hash = Hash::Hash(key);
        Node**       ppLink = &m_pTable[m_BucketIndex.Of(hash)];
        for (Node* pNode = *ppLink; pNode != nullptr; ppLink = &pNode->m_pNext, pNode = pNode->m_pNext)
        {
            if (pNode->m_HashValue != hash || !Hash::Compare(pNode->m_Key, key))
                continue;
            // Removing the entry under the cursor moves the cursor on.
            if (m_pCurrentEnumNode == pNode)
                m_pCurrentEnumNode = pNode->m_pNext;
            if (pRemovedKey != nullptr)
                *pRemovedKey = pNode->m_Key;
            if (pRemovedValue != nullptr)
                *pRemovedValue = pNode->m_Value;
            *ppLink = pNode->m_pNext;
            m_NodePool.Free(pNode);
            --m_Size;
            return true;
        }
        return false;
    }

    void Clear()
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        for (int i = 0; i < m_Capacity; ++i)
        {
            Node* pNode = m_pTable[i];
            while (pNode != nullptr)
            {
                Node* pNext = pNode->m_pNext;
                m_NodePool.Free(pNode);
                pNode = pNext;
            }
            m_pTable[i] = nullptr;
        }
        m_Size = 0;
        m_pCurrentEnumNode = nullptr;
    }

    int GetSize() const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        return m_Size;
    }

    void EnumReset()
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        m_pCurrentEnumNode = nullptr;
        m_CurrentEnumIndex = -1;
    }

    bool EnumNext(K* pReturnedKey, V* pReturnedValue)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        Node* pNode = EnumAdvance(pReturnedKey);
        if (pNode != nullptr && pReturnedValue != nullptr)
            *pReturnedValue = pNode->m_Value;
        return pNode != nullptr;
    }

    bool EnumNextAsPointer(K* pReturnedKey, V** pReturnedValue)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        Node* pNode = EnumAdvance(pReturnedKey);
        if (pNode != nullptr && pReturnedValue != nullptr)
            *pReturnedValue = &pNode->m_Value;
        return pNode != nullptr;
    }

    // Add is the only caller, always with the current count plus the growth step.
    void Grow(int newCapacity)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        VX_ASSERT(newCapacity > m_Capacity, "Table capacity (%d) must be > previous capacity (%d)", newCapacity,
                  m_Capacity);
        if (m_Capacity <= 0 || newCapacity <= m_Capacity)
            return;

        AllocationScope scope(m_HeapID);
        Node**          pNewTable = NewBuckets(newCapacity);
        BucketIndex     newIndex;
        newIndex.SetCount((unsigned int)newCapacity);
        for (int i = 0; i < m_Capacity; ++i)
        {
            Node* pNode = m_pTable[i];
            while (pNode != nullptr)
            {
                Node*  pNext = pNode->m_pNext;
                Node** ppHead = &pNewTable[newIndex.Of(pNode->m_HashValue)];
                pNode->m_pNext = *ppHead;
                *ppHead = pNode;
                pNode = pNext;
            }
        }
        ContainerMemory::FreeArray(m_pTable, m_Capacity, false);
        m_Capacity = newCapacity;
        m_BucketIndex = newIndex;
        m_pTable = pNewTable;
    }

    int   GetCapacity() const { return m_Capacity; }
    int   GetGrowByCapacity() const { return m_GrowByCapacity; }
    float GetMaximumLoad() const { return m_MaximumLoad; }
    char  GetHeapID() const { return m_HeapID; }
    const ContainerPool<Node>& GetNodePool() const { return m_NodePool; }

private:
    // An uninitialised table reports its misuse without touching the key.
    unsigned int HashOf(const K& key) const { return m_Capacity > 0 ? Hash::Hash(key) : 0; }

    static Node** NewBuckets(int count)
    {
        Node** pTable = ContainerMemory::AllocArray<Node*>(count, __FILE__, __LINE__);
        for (int i = 0; i < count; ++i)
            pTable[i] = nullptr;
        return pTable;
    }

    Node* Find(const K& key, unsigned int hash) const
    {
        if (m_Capacity <= 0)
            return nullptr;
        for (Node* pNode = m_pTable[m_BucketIndex.Of(hash)]; pNode != nullptr; pNode = pNode->m_pNext)
        {
            if (pNode->m_HashValue == hash && Hash::Compare(pNode->m_Key, key))
                return pNode;
        }
        return nullptr;
    }

    // The load test runs before the lookup, so replacing a value can grow the table too.
    Node* FindOrInsert(const K& key, unsigned int hash)
    {
        if (m_Capacity <= 0)
            return nullptr;
        if ((float)m_Size / (float)m_Capacity > m_MaximumLoad)
            Grow(m_Capacity + m_GrowByCapacity);

        Node**       ppHead = &m_pTable[m_BucketIndex.Of(hash)];
        for (Node* pNode = *ppHead; pNode != nullptr; pNode = pNode->m_pNext)
        {
            if (pNode->m_HashValue == hash && Hash::Compare(pNode->m_Key, key))
                return pNode;
        }

        Node* pNode;
        {
            AllocationScope scope(m_HeapID);
            pNode = m_NodePool.Alloc();
        }
        if (pNode == nullptr)
            return nullptr;
        pNode->m_Key = key;
        pNode->m_HashValue = hash;
        pNode->m_pNext = *ppHead;
        *ppHead = pNode;
        ++m_Size;
        return pNode;
    }

    // Moves the cursor to the next entry; a cursor that ran off the last bucket stays there.
    Node* EnumAdvance(K* pReturnedKey)
    {
        while (m_pCurrentEnumNode == nullptr)
        {
            if (m_CurrentEnumIndex >= m_Capacity - 1)
                return nullptr;
            ++m_CurrentEnumIndex;
            m_pCurrentEnumNode = m_pTable[m_CurrentEnumIndex];
        }
        Node* pNode = m_pCurrentEnumNode;
        m_pCurrentEnumNode = pNode->m_pNext;
        if (pReturnedKey != nullptr)
            *pReturnedKey = pNode->m_Key;
        return pNode;
    }

    ContainerPool<Node> m_NodePool;
    Node**              m_pTable;
    int                 m_Size;
    int                 m_Capacity;
    int                 m_GrowByCapacity;
    float               m_MaximumLoad;
    Node*               m_pCurrentEnumNode;
    int                 m_CurrentEnumIndex;
    char                m_HeapID;
    BucketIndex         m_BucketIndex; // maps a hash to one of m_Capacity buckets
};
