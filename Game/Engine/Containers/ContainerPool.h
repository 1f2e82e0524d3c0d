// Hands out items of one type from blocks made in advance. Items never move, are constructed once when
// their block is made, and come back on one last-in-first-out free list spread over the blocks. The
// pool grows by whole blocks in the heap that was current at Init and releases everything in UnInit.
#pragma once

#include "Engine/Containers/ContainerMemory.h"

template <typename T>
class ContainerPool
{
public:
    ContainerPool()
        : m_pFirstItemBlock(nullptr), m_pFreeItemBlock(nullptr), m_AllocCount(0), m_Capacity(0), m_GrowByCapacity(0),
          m_CapacityLimit(0), m_HeapID(-1), m_pRetiredItemBlocks(nullptr)
    {
    }

    ~ContainerPool() { UnInit(); }

    // Owners keep pointers into the blocks: a copy would release them twice.
    ContainerPool(const ContainerPool&) = delete;
    ContainerPool& operator=(const ContainerPool&) = delete;

    void Init(int capacity, int growByCapacity, int capacityLimit)
    {
        VX_ASSERT(m_Capacity == 0, "Pool is already initialized.");
        VX_ASSERT(capacity > 0 && capacity <= capacityLimit, "Pool capacity (%d) must be > 0 and <= capacity limit (%d)",
                  capacity, capacityLimit);

        // Items of an earlier Init may still be held by their owners: keep those blocks alive until UnInit
        // instead of losing them.
        if (m_pFirstItemBlock != nullptr)
        {
            ItemBlock* pLast = m_pFirstItemBlock;
            while (pLast->m_pNext != nullptr)
                pLast = pLast->m_pNext;
            pLast->m_pNext = m_pRetiredItemBlocks;
            m_pRetiredItemBlocks = m_pFirstItemBlock;
            m_pFirstItemBlock = nullptr;
            m_pFreeItemBlock = nullptr;
        }

        m_AllocCount = 0;
        m_Capacity = capacity > 0 ? capacity : 0;
        m_GrowByCapacity = ContainerMemory::GrowthStep(capacity, growByCapacity);
        m_CapacityLimit = capacityLimit;
        m_HeapID = ContainerMemory::CurrentHeapID();
        if (m_Capacity == 0)
            return;

        m_pFirstItemBlock = NewBlock(m_Capacity);
        m_pFreeItemBlock = m_pFirstItemBlock;
    }

    T* Alloc()
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Pool is uninitialized");
        if (m_Capacity <= 0)
            return nullptr;
        if (m_AllocCount == m_Capacity)
        {
            Grow(m_GrowByCapacity);
            // A pool that may not grow has no item to give.
            if (m_AllocCount == m_Capacity)
                return nullptr;
        }
        if (m_pFreeItemBlock->m_NextFreeItem == m_pFreeItemBlock->m_Size)
            m_pFreeItemBlock = m_pFreeItemBlock->m_pNext;
        ++m_AllocCount;
        return m_pFreeItemBlock->m_pFreeItems[m_pFreeItemBlock->m_NextFreeItem++];
    }

    void Free(T* pItem)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Pool is uninitialized");
        CONTAINER_ASSERT(m_AllocCount > 0, "Pool has no items to free");
        if (m_Capacity <= 0 || m_AllocCount <= 0)
            return;
        if (m_pFreeItemBlock->m_NextFreeItem == 0)
            m_pFreeItemBlock = m_pFreeItemBlock->m_pPrevious;
        --m_AllocCount;
        m_pFreeItemBlock->m_pFreeItems[--m_pFreeItemBlock->m_NextFreeItem] = pItem;
    }

    // The item at a storage position: blocks in creation order, items in array order.
    T* GetAlloc(int index)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Pool is uninitialized");
        CONTAINER_ASSERT(index >= 0 && index < m_AllocCount, "Index out of range (%d - [%d, %d])", index, 0,
                         m_AllocCount - 1);
        if (index < 0)
            return nullptr;
        int passed = 0;
        for (ItemBlock* pBlock = m_pFirstItemBlock; pBlock != nullptr; pBlock = pBlock->m_pNext)
        {
            if (index < passed + pBlock->m_Size)
                return &pBlock->m_pItems[index - passed];
            passed += pBlock->m_Size;
        }
        return nullptr;
    }

    void Grow(int growByCapacity)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "Pool is uninitialized");
        VX_ASSERT(growByCapacity > 0 && (m_Capacity + growByCapacity) <= m_CapacityLimit,
                  "Pool growth (%d) must be > 0 and new capacity (%d) must be <= capacity limit (%d)", growByCapacity,
                  m_Capacity + growByCapacity, m_CapacityLimit);
        if (m_Capacity <= 0 || growByCapacity <= 0)
            return;

        AllocationScope scope(m_HeapID);
        ItemBlock* pBlock = NewBlock(growByCapacity);
        ItemBlock* pLast = m_pFreeItemBlock;
        while (pLast->m_pNext != nullptr)
            pLast = pLast->m_pNext;
        pLast->m_pNext = pBlock;
        pBlock->m_pPrevious = pLast;
        m_Capacity += growByCapacity;
    }

    void UnInit()
    {
        if (m_Capacity == 0 && m_pRetiredItemBlocks == nullptr)
            return;
        ReleaseBlocks(m_pFirstItemBlock);
        ReleaseBlocks(m_pRetiredItemBlocks);
        m_pFirstItemBlock = nullptr;
        m_pFreeItemBlock = nullptr;
        m_AllocCount = 0;
        m_Capacity = 0;
        m_GrowByCapacity = 0;
        m_CapacityLimit = 0;
        m_HeapID = -1;
        m_pRetiredItemBlocks = nullptr;
    }

    int GetAllocCount() const { return m_AllocCount; }
    int GetCapacity() const { return m_Capacity; }
    int GetGrowByCapacity() const { return m_GrowByCapacity; }
    int GetCapacityLimit() const { return m_CapacityLimit; }
    char GetHeapID() const { return m_HeapID; }

private:
    struct ItemBlock
    {
        T*         m_pItems;
        T**        m_pFreeItems;  // this block's share of the pool's free list
        int        m_Size;
        int        m_NextFreeItem; // entries from here to the end are free
        ItemBlock* m_pPrevious;
        ItemBlock* m_pNext;
    };

    // Makes a block in the current heap; a fresh block hands its items out in storage order.
    static ItemBlock* NewBlock(int size)
    {
        ItemBlock* pBlock = static_cast<ItemBlock*>(VXmalloc(sizeof(ItemBlock), __FILE__, __LINE__));
        pBlock->m_pItems = ContainerMemory::AllocArray<T>(size, __FILE__, __LINE__);
        pBlock->m_pFreeItems = ContainerMemory::AllocArray<T*>(size, __FILE__, __LINE__);
        pBlock->m_Size = size;
        pBlock->m_NextFreeItem = 0;
        pBlock->m_pPrevious = nullptr;
        pBlock->m_pNext = nullptr;
        for (int i = 0; i < size; ++i)
            pBlock->m_pFreeItems[i] = &pBlock->m_pItems[i];
        return pBlock;
    }

    // Every item is destroyed, free or still held: owners stop using their items before UnInit.
    static void ReleaseBlocks(ItemBlock* pBlock)
    {
        while (pBlock != nullptr)
        {
            ItemBlock* pNext = pBlock->m_pNext;
            ContainerMemory::FreeArray(pBlock->m_pItems, pBlock->m_Size, true);
            ContainerMemory::FreeArray(pBlock->m_pFreeItems, pBlock->m_Size, false);
            VXfree(pBlock);
            pBlock = pNext;
        }
    }

    ItemBlock* m_pFirstItemBlock;
    ItemBlock* m_pFreeItemBlock;  // holds the top of the free list
    int        m_AllocCount;
    int        m_Capacity;
    int        m_GrowByCapacity;
    int        m_CapacityLimit;
    char       m_HeapID;
    ItemBlock* m_pRetiredItemBlocks; // blocks of an earlier Init, released with the rest in UnInit
};
