// Item arrays of the containers: allocated through the memory manager, constructed once, released
// whole. Items are plain types that stay valid when moved bitwise.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

#include <new>
#include <string.h>
#include <type_traits>

// Folds a cheap test in front of the assert site so hot paths pay one compare; the site, its flag,
// its text and its message stay those of VX_ASSERT.
#define CONTAINER_ASSERT(condition, ...)                                                               \
    do                                                                                                 \
    {                                                                                                  \
        if (__builtin_expect(!(condition), 0))                                                         \
            VX_ASSERT(condition, __VA_ARGS__);                                                         \
    } while (0)

namespace ContainerMemory
{
// The id of the heap on top of the calling thread's heap stack (the resident heap by its alias).
inline char CurrentHeapID()
{
    if (AllocationScope::IsResidentOnTop())
        return (char)MemoryManager::RESIDENT_HEAP_ID;
    return MemoryManager::Instance()->GetCurrentHeap()->GetHeapID();
}

// Allocates count slots in the current heap; slots of types with a constructor are constructed in
// index order, the others are left as the heap hands them out.
template <typename T>
T* AllocArray(int count, const char* pFile, int line)
{
    if (count <= 0)
        return nullptr;
    T* pItems = static_cast<T*>(VXmalloc((unsigned long)count * sizeof(T), pFile, line));
    if (pItems != nullptr && !std::is_trivially_default_constructible<T>::value)
    {
        for (int i = 0; i < count; ++i)
            new (&pItems[i]) T();
    }
    return pItems;
}

// Grows an array to newCount slots in the current heap, moving the items bitwise (in place where the
// heap can) and constructing the added slots; null, with the old array untouched, when memory is out.
template <typename T>
T* GrowArray(T* pItems, int oldCount, int newCount, const char* pFile, int line)
{
    T* pGrown = static_cast<T*>(VXrealloc(pItems, (unsigned long)newCount * sizeof(T), pFile, line));
    if (pGrown != nullptr && !std::is_trivially_default_constructible<T>::value)
    {
        for (int i = oldCount; i < newCount; ++i)
            new (&pGrown[i]) T();
    }
    return pGrown;
}

// Releases an array whole; destructors run (last index first) only where asked.
template <typename T>
void FreeArray(T* pItems, int count, bool destroyItems)
{
    if (pItems == nullptr)
        return;
    if (destroyItems && !std::is_trivially_destructible<T>::value)
    {
        for (int i = count - 1; i >= 0; --i)
            pItems[i].~T();
    }
    VXfree(pItems);
}

template <typename T>
inline void CopyBits(T* pDest, const T* pSource, int count)
{
    if (count > 0)
        memcpy(static_cast<void*>(pDest), static_cast<const void*>(pSource), (size_t)count * sizeof(T));
}

template <typename T>
inline void MoveBits(T* pDest, const T* pSource, int count)
{
    if (count > 0)
        memmove(static_cast<void*>(pDest), static_cast<const void*>(pSource), (size_t)count * sizeof(T));
}

// A zeroed slot that stands in for an item a failed check refused, so a call that goes on after the
// report never touches memory outside the array. One per thread, so misuse on two threads cannot race.
template <typename T>
T& ScratchItem()
{
    alignas(T) static thread_local unsigned char s_Scratch[sizeof(T)];
    memset(s_Scratch, 0, sizeof(s_Scratch));
    return *reinterpret_cast<T*>(s_Scratch);
}

// The growth step of every container: a negative request is half the capacity in single precision,
// truncated, at least 1.
inline int GrowthStep(int capacity, int growByCapacity)
{
    if (growByCapacity >= 0)
        return growByCapacity;
    int half = (int)((float)capacity * 0.5f);
    return half > 1 ? half : 1;
}
} // namespace ContainerMemory
