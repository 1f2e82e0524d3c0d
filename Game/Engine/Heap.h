// Placeholder heap: named, numbered, backed by the C library until the real heaps land.
#pragma once

#include <stddef.h>

class Heap
{
public:
    Heap() : m_Name(""), m_HeapID(-1) {}

    void        Init(const char* pName, char heapID) { m_Name = pName; m_HeapID = heapID; }
    void*       Alloc(unsigned long size);
    void*       Realloc(void* pMemory, unsigned long size);
    void        Free(void* pMemory);
    const char* GetName() const { return m_Name; }
    char        GetHeapID() const { return m_HeapID; }

private:
    const char* m_Name;
    char        m_HeapID;
};
