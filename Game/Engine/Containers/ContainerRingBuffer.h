// A fixed ring that keeps the most recent items: a push into a full ring overwrites the oldest.
// Logical index 0 is the oldest item; the array is allocated once, in the heap current at Init.
#pragma once

#include "Engine/Containers/ContainerMemory.h"

template <typename T>
class ContainerRingBuffer
{
public:
    ContainerRingBuffer() : m_pItems(nullptr), m_Size(0), m_Capacity(0), m_Front(0) {}

    explicit ContainerRingBuffer(int capacity) : m_pItems(nullptr), m_Size(0), m_Capacity(0), m_Front(0)
    {
        Init(capacity);
    }

    ~ContainerRingBuffer() { UnInit(); }

    ContainerRingBuffer(const ContainerRingBuffer&) = delete;
    ContainerRingBuffer& operator=(const ContainerRingBuffer&) = delete;

    void Init(int capacity)
    {
        VX_ASSERT(m_Capacity == 0, "RingBuffer is already initialized.");
        VX_ASSERT(capacity >= 2, "RingBuffer capacity (%d) must be >= 2", capacity);

        // A second Init gives the earlier array back rather than losing it.
        UnInit();

        m_pItems = ContainerMemory::AllocArray<T>(capacity, __FILE__, __LINE__);
        m_Size = 0;
        m_Capacity = capacity > 0 ? capacity : 0;
        m_Front = 0;
    }

    void UnInit()
    {
        if (m_Capacity == 0)
            return;
        ContainerMemory::FreeArray(m_pItems, m_Capacity, false);
        m_pItems = nullptr;
        m_Size = 0;
        m_Capacity = 0;
        m_Front = 0;
    }

    // 1 when nothing was lost, 0 when the oldest item was overwritten (or, uninitialised, the item).
    int Push(const T& item)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        if (m_Capacity <= 0)
            return 0;
        bool full = m_Size == m_Capacity;
        m_pItems[Slot(m_Size)] = item;
        if (full)
        {
            m_Front = Slot(1);
            return 0;
        }
        ++m_Size;
        return 1;
    }

    T& operator[](int index) { return ItemAt(index); }

    T& ItemAt(int index)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        CONTAINER_ASSERT(index >= 0 && index < m_Size, "ContainerRingBuffer::[] - index out of range");
        // An index past the newest still names a slot inside the ring; nothing else does.
        if (m_Capacity <= 0 || index < 0)
            return ContainerMemory::ScratchItem<T>();
        return m_pItems[(m_Front + index) % m_Capacity];
    }

    int Back(T& item)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        if (m_Size == 0 || m_Capacity <= 0)
            return 0;
        item = m_pItems[Slot(m_Size - 1)];
        return 1;
    }

    void Clear(int zeroMemory)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        m_Front = 0;
        m_Size = 0;
        if (zeroMemory && m_pItems != nullptr)
            memset(static_cast<void*>(m_pItems), 0, (size_t)m_Capacity * sizeof(T));
    }

    // Copies the numItems oldest items oldest first, or the numItems newest newest first. Never
    // writes more than arraySize items: a request beyond it is cut to it.
    int CopyToArray(int numItems, T* pArray, int arraySize, int oldestFirst)
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        CONTAINER_ASSERT(numItems <= m_Size,
                         "ContainerRingBuffer::CopyToArray - can't copy %d items, there are only %d available!",
                         numItems, m_Size);
        CONTAINER_ASSERT(numItems <= arraySize,
                         "ContainerRingBuffer::CopyToArray - can't copy %d items into an array of %d!", numItems,
                         arraySize);
        if (numItems > m_Size)
            numItems = m_Size;
        if (numItems > arraySize)
            numItems = arraySize;
        if (numItems <= 0 || m_Capacity <= 0)
            return 1;

        if (oldestFirst)
        {
            int toEnd = m_Capacity - m_Front;
            if (toEnd >= numItems)
            {
                ContainerMemory::CopyBits(pArray, &m_pItems[m_Front], numItems);
            }
            else
            {
                ContainerMemory::CopyBits(pArray, &m_pItems[m_Front], toEnd);
                ContainerMemory::CopyBits(pArray + toEnd, m_pItems, numItems - toEnd);
            }
        }
        else
        {
            int slot = Slot(m_Size - 1);
            for (int k = 0; k < numItems; ++k)
            {
                pArray[k] = m_pItems[slot];
                slot = slot > 0 ? slot - 1 : m_Capacity - 1;
            }
        }
        return 1;
    }

    int GetCapacity() const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        return m_Capacity;
    }

    int GetSize() const
    {
        CONTAINER_ASSERT(m_Capacity > 0, "RingBuffer is uninitialized");
        return m_Size;
    }

private:
    // The slot of logical index i for 0 <= i <= m_Capacity: both terms stay below the capacity, so one
    // subtraction stands for the remainder.
    int Slot(int i) const
    {
        int slot = m_Front + i;
        return slot >= m_Capacity ? slot - m_Capacity : slot;
    }

    T*  m_pItems;
    int m_Size;
    int m_Capacity;
    int m_Front;
};
