// The engine's growable array. Items are held by value and moved bitwise; the array lives in the heap
// that was current at Init and every growth allocates there again, whatever thread grows it.
#pragma once

#include "Engine/Containers/ContainerMemory.h"

#include <stdlib.h>

template <typename T>
class ContainerList
{
public:
    ContainerList() : m_pItems(nullptr), m_Size(0), m_Capacity(0), m_GrowByCapacity(0), m_CapacityLimit(0), m_HeapID(-1) {}

    ContainerList(int capacity, int growByCapacity, int capacityLimit)
        : m_pItems(nullptr), m_Size(0), m_Capacity(0), m_GrowByCapacity(0), m_CapacityLimit(0), m_HeapID(-1)
    {
        Init(capacity, growByCapacity, capacityLimit);
    }

    ~ContainerList() { UnInit(); }

    // Bitwise copies of a list would share one array; Copy is the way to duplicate items.
    ContainerList(const ContainerList&) = delete;

    void Init(int capacity, int growByCapacity, int capacityLimit)
    {
        VX_ASSERT(m_Capacity == 0, "List is already initialized.");
        VX_ASSERT(capacity > 0 && capacity <= capacityLimit,
                  "List capacity (%d) must be > 0 and <= capacity limit (%d)", capacity, capacityLimit);

        // A second Init gives the earlier array back rather than losing it.
        UnInit();

        m_pItems = ContainerMemory::AllocArray<T>(capacity, __FILE__, __LINE__);
        m_Size = 0;
        m_Capacity = capacity > 0 ? capacity : 0;
        m_GrowByCapacity = ContainerMemory::GrowthStep(capacity, growByCapacity);
        m_CapacityLimit = capacityLimit;
        m_HeapID = ContainerMemory::CurrentHeapID();
    }

    void UnInit()
    {
        if (m_Capacity == 0)
            return;
        ContainerMemory::FreeArray(m_pItems, m_Capacity, false);
        m_pItems = nullptr;
        m_Size = 0;
        m_Capacity = 0;
        m_GrowByCapacity = 0;
        m_CapacityLimit = 0;
        m_HeapID = -1;
    }

    void Grow(int newCapacity)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        VX_ASSERT(newCapacity > m_Capacity && newCapacity <= m_CapacityLimit,
                  "List capacity (%d) must be > current capacity (%d) and <= capacity limit (%d)", newCapacity,
                  m_Capacity, m_CapacityLimit);

        // Only the limit may be passed over: a smaller array could not hold the items.
        if (m_Capacity <= 0 || newCapacity <= m_Capacity)
            return;

        AllocationScope scope(m_HeapID);
        T* pNewItems = ContainerMemory::GrowArray(m_pItems, m_Capacity, newCapacity, __FILE__, __LINE__);
        if (pNewItems == nullptr)
            return;
        m_pItems = pNewItems;
        m_Capacity = newCapacity;
    }

    void Add(const T& item)
    {
        // A list with room is initialised, so the checks run only on the way to growing.
        int size = m_Size;
        if (__builtin_expect(size >= m_Capacity, 0))
        {
            VX_ASSERT(m_Capacity > 0, "List is uninitialized");
            if (!MakeRoom())
                return;
            size = m_Size;
        }
        m_pItems[size] = item;
        m_Size = size + 1;
    }

    bool AddUnique(const T& item)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        if (GetIndex(0, item) != -1)
            return false;
        if (!MakeRoom())
            return false;
        m_pItems[m_Size] = item;
        ++m_Size;
        return true;
    }

    void Insert(int insertBeforeIndex, const T& item)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        if (!MakeRoom())
            return;
        CONTAINER_ASSERT(insertBeforeIndex >= 0 && insertBeforeIndex <= m_Size, "Index (%d) is out of range [%d, %d]",
                         insertBeforeIndex, 0, m_Size);
        // Past the check, an index outside the list keeps the item at the nearer end.
        if (insertBeforeIndex < 0)
            insertBeforeIndex = 0;
        else if (insertBeforeIndex > m_Size)
            insertBeforeIndex = m_Size;
        if (insertBeforeIndex < m_Size)
            ContainerMemory::MoveBits(&m_pItems[insertBeforeIndex + 1], &m_pItems[insertBeforeIndex],
                                      m_Size - insertBeforeIndex);
        m_pItems[insertBeforeIndex] = item;
        ++m_Size;
    }

    T Remove(int itemIndex)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        CONTAINER_ASSERT(itemIndex >= 0 && itemIndex < m_Size, "Index (%d) is out of range [%d, %d]", itemIndex, 0,
                         m_Size);
        if (!IsValidIndex(itemIndex))
            return ContainerMemory::ScratchItem<T>();
        T result(m_pItems[itemIndex]);
        m_pItems[itemIndex] = m_pItems[m_Size - 1];
        --m_Size;
        return result;
    }

    T RemoveSorted(int itemIndex)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        CONTAINER_ASSERT(itemIndex >= 0 && itemIndex < m_Size, "Index (%d) is out of range [%d, %d]", itemIndex, 0,
                         m_Size);
        if (!IsValidIndex(itemIndex))
            return ContainerMemory::ScratchItem<T>();
        T result(m_pItems[itemIndex]);
        ContainerMemory::MoveBits(&m_pItems[itemIndex], &m_pItems[itemIndex + 1], m_Size - itemIndex - 1);
        --m_Size;
        return result;
    }

    bool RemoveItem(const T& item)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        int itemIndex = GetIndex(0, item);
        if (itemIndex == -1)
            return false;
        m_pItems[itemIndex] = m_pItems[m_Size - 1];
        --m_Size;
        return true;
    }

    bool Contains(const T& item) const { return GetIndex(item) != -1; }

    int GetIndex(const T& item) const { return GetIndex(0, item); }

    int GetIndex(int searchFromItemIndex, const T& item) const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        // The start is not checked by design; a negative one searches from the first item.
        for (int i = searchFromItemIndex > 0 ? searchFromItemIndex : 0; i < m_Size; ++i)
        {
            if (m_pItems[i] == item)
                return i;
        }
        return -1;
    }

    T Get(int itemIndex) const
    {
        CONTAINER_ASSERT(itemIndex >= 0 && itemIndex < m_Size, "Index (%d) is out of range [%d, %d]", itemIndex, 0,
                         m_Size);
        if (!IsValidIndex(itemIndex))
            return ContainerMemory::ScratchItem<T>();
        return m_pItems[itemIndex];
    }

    // The size never exceeds the capacity, so one unsigned compare lets every valid index through; the
    // checks run, in their order, only for an index that fails it.
    T* GetAsPointer(int itemIndex)
    {
        if (__builtin_expect((unsigned int)itemIndex >= (unsigned int)m_Size, 0))
        {
            VX_ASSERT(m_Capacity > 0, "List is uninitialized");
            VX_ASSERT(itemIndex >= 0 && itemIndex < m_Size, "Index (%d) is out of range [%d, %d]", itemIndex, 0, m_Size);
            return &ContainerMemory::ScratchItem<T>();
        }
        return &m_pItems[itemIndex];
    }

    T& operator[](int itemIndex)
    {
        if (__builtin_expect((unsigned int)itemIndex >= (unsigned int)m_Size, 0))
        {
            VX_ASSERT(m_Capacity > 0, "List is uninitialized");
            VX_ASSERT(itemIndex >= 0 && itemIndex < m_Size, "index out of range");
            return ContainerMemory::ScratchItem<T>();
        }
        return m_pItems[itemIndex];
    }

    const T& operator[](int itemIndex) const { return const_cast<ContainerList*>(this)->operator[](itemIndex); }

    void Replace(int replaceItemIndex, const T& item)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        CONTAINER_ASSERT(replaceItemIndex >= 0 && replaceItemIndex < m_Size, "Index (%d) is out of range [%d, %d]",
                         replaceItemIndex, 0, m_Size);
        if (IsValidIndex(replaceItemIndex))
            m_pItems[replaceItemIndex] = item;
    }

    void Copy(const ContainerList* pCopyFrom)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        if (pCopyFrom == this)
            return;
        Clear();
        int sourceSize = pCopyFrom->m_Size;
        if (m_Capacity < sourceSize)
            Grow(sourceSize);
        // What a refused growth leaves out is dropped rather than written past the array.
        int count = sourceSize < m_Capacity ? sourceSize : m_Capacity;
        ContainerMemory::CopyBits(m_pItems, pCopyFrom->m_pItems, count);
        m_Size = count;
    }

    ContainerList& operator=(const ContainerList& rhs)
    {
        VX_ASSERT(FALSE, "Operator= is deprecated.  Use Copy() instead.");
        Copy(&rhs);
        return *this;
    }

    void Sort(int (*compareFunction)(const void*, const void*))
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        if (m_Size > 1)
            qsort(m_pItems, (size_t)m_Size, sizeof(T), compareFunction);
    }

    void Clear()
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        m_Size = 0;
    }

    int GetSize() const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "List is uninitialized");
        return m_Size;
    }

    int GetCapacity() const { return m_Capacity; }

    // Public as the engine's code reads them directly.
    T*   m_pItems;
    int  m_Size;
    int  m_Capacity;
    int  m_GrowByCapacity;
    int  m_CapacityLimit;
    char m_HeapID;

private:
    bool IsValidIndex(int itemIndex) const { return itemIndex >= 0 && itemIndex < m_Size && m_pItems != nullptr; }

    // Grows a full list by its step; false when the list is still full, so the insertion is dropped.
    bool MakeRoom()
    {
        if (m_Size >= m_Capacity)
            Grow(m_Capacity + m_GrowByCapacity);
        return m_Size < m_Capacity;
    }
};
