// The engine's associative container: separate chaining over a bucket array that grows by a fixed
// step when the load passes a maximum. Nodes come from a pool of the table's own and never move, so
// addresses of keys and values stay valid for an entry's whole life. Keys are held as given: a string
// key is the caller's pointer, and the caller keeps its text alive while the entry exists.
#pragma once

#include "Engine/ContainerPool.h"
#include "Engine/HashFunctions.h"

#include <float.h>
#include <stdint.h>

// hash mod bucket count, exactly, by two multiplications with a reciprocal kept beside the count: the
// division would otherwise be the dearest step of every lookup and of every node moved by a growth.
class HashBucketIndex
{
public:
    HashBucketIndex() : m_Reciprocal(0), m_Count(0) {}

    void SetCount(unsigned int count)
    {
        m_Count = count;
        m_Reciprocal = count != 0 ? 0xFFFFFFFFFFFFFFFFull / count + 1 : 0;
    }

    unsigned int Of(unsigned int hash) const
    {
        uint64_t lowBits = m_Reciprocal * hash;
        return (unsigned int)(((Wide)lowBits * m_Count) >> 64);
    }

private:
    __extension__ typedef unsigned __int128 Wide;

    uint64_t     m_Reciprocal;
    unsigned int m_Count;
};

template <typename K, typename V, typename Hash>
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
        Node* pNode = FindOrInsert(key);
        if (pNode != nullptr)
            pNode->m_Value = value;
    }

    // Finds or inserts the entry and hands back its value slot; a new entry's slot holds whatever the
    // node held before, and the caller fills it.
    void Add(const K& key, V** pReturnedValue)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        Node* pNode = FindOrInsert(key);
        *pReturnedValue = pNode != nullptr ? &pNode->m_Value : nullptr;
    }

    bool Get(const K& key, V* pReturnedValue) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        CONTAINER_ASSERT(pReturnedValue != NULL, "pReturnedValue must be non-NULL");
        Node* pNode = Find(key);
        if (pNode == nullptr || pReturnedValue == nullptr)
            return false;
        *pReturnedValue = pNode->m_Value;
        return true;
    }

    bool Get(const K& key, K* pReturnedKey, V* pReturnedValue) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        CONTAINER_ASSERT(pReturnedValue != NULL, "pReturnedValue must be non-NULL");
        Node* pNode = pReturnedValue != nullptr ? Find(key) : nullptr;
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
        Node* pNode = pReturnedValue != nullptr ? Find(key) : nullptr;
        if (pReturnedKey != nullptr)
            *pReturnedKey = pNode != nullptr ? &pNode->m_Key : nullptr;
        if (pReturnedValue != nullptr)
            *pReturnedValue = pNode != nullptr ? &pNode->m_Value : nullptr;
        return pNode != nullptr;
    }

    bool Exists(const K& key) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Table is uninitialized");
        return Find(key) != nullptr;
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
        HashBucketIndex newIndex;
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
    static Node** NewBuckets(int count)
    {
        Node** pTable = ContainerMemory::AllocArray<Node*>(count, __FILE__, __LINE__);
        for (int i = 0; i < count; ++i)
            pTable[i] = nullptr;
        return pTable;
    }

    Node* Find(const K& key) const
    {
        if (m_Capacity <= 0)
            return nullptr;
        unsigned int hash = Hash::Hash(key);
        for (Node* pNode = m_pTable[m_BucketIndex.Of(hash)]; pNode != nullptr; pNode = pNode->m_pNext)
        {
            if (pNode->m_HashValue == hash && Hash::Compare(pNode->m_Key, key))
                return pNode;
        }
        return nullptr;
    }

    // The load test runs before the lookup, so replacing a value can grow the table too.
    Node* FindOrInsert(const K& key)
    {
        if (m_Capacity <= 0)
            return nullptr;
        if ((float)m_Size / (float)m_Capacity > m_MaximumLoad)
            Grow(m_Capacity + m_GrowByCapacity);

        unsigned int hash = Hash::Hash(key);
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
    HashBucketIndex     m_BucketIndex; // m_Capacity's reciprocal
};
