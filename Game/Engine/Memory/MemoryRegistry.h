// The heap table file "Memory.registry": a settings document whose root key lists one key per
// platform, each listing one key per heap, in creation order, with the heap's values. The memory
// manager reads it with its own reader at start-up; it never passes through the registry.
#pragma once

struct HeapDesc;

// Sees the heaps of one platform in file order, and each heap's values after its name.
class MemoryRegistryVisitor
{
public:
    virtual ~MemoryRegistryVisitor() {}
    virtual void OnHeap(const char* pHeapName) = 0;
    // A number for integer data (0 otherwise) and the text for text data (null otherwise).
    virtual void OnValue(const char* pValueName, long number, const char* pText) = 0;
};

// The number of heaps listed for pPlatform ("Wii"), or -1 when the file cannot be read or lists
// no such platform.
int ReadMemoryRegistry(const char* pFileName, const char* pPlatform, MemoryRegistryVisitor* pVisitor);

// The memory manager's heap table reader: the heaps of "Memory.registry" for this console, at most
// maxHeaps of them, or -1 when the file cannot be read.
int ReadMemoryRegistryHeaps(HeapDesc* pHeaps, int maxHeaps);
