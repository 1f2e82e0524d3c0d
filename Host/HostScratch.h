// Scratch memory of the stand-ins' own work (decoded vertices and textures for the host's graphics
// library): it has no counterpart on the console, so it comes from the C library and never takes
// room in the program's heaps, whichever heap the calling thread has current.
#pragma once

#include <stdlib.h>

#include <functional>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

template <class T>
struct HostScratchAllocator
{
    typedef T value_type;

    HostScratchAllocator() = default;
    template <class U>
    HostScratchAllocator(const HostScratchAllocator<U>&) {}

    T* allocate(size_t count)
    {
        void* p = malloc(count != 0 ? count * sizeof(T) : 1);
        if (p == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { free(p); }

    template <class U>
    bool operator==(const HostScratchAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const HostScratchAllocator<U>&) const { return false; }
};

template <class T>
using HostScratchVector = std::vector<T, HostScratchAllocator<T>>;
template <class K, class V, class Less = std::less<K>>
using HostScratchMap = std::map<K, V, Less, HostScratchAllocator<std::pair<const K, V>>>;
template <class K, class V, class Hash = std::hash<K>>
using HostScratchUnorderedMap = std::unordered_map<K, V, Hash, std::equal_to<K>, HostScratchAllocator<std::pair<const K, V>>>;

// Makes the calling thread's heap resident up to numBytes, so that what it takes next finds pages
// already there rather than faulting each one in.
void HostTouchThreadHeap(size_t numBytes);
