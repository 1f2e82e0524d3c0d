// Memory hooks of the Flash UI stand-in: the program hands it its allocators before the kit is used.
#pragma once

class GAllocator
{
public:
    struct Stats;
    virtual ~GAllocator() {}
    virtual void*        Alloc(unsigned long size) = 0;
    virtual void         Free(void* pMemory) = 0;
    virtual void*        Realloc(void* pMemory, unsigned long newSize) = 0;
    virtual const Stats* GetStats() const { return nullptr; }
    // Blocks aligned to align (a power of two); freed with FreeAligned.
    virtual void*        AllocAligned(unsigned long size, unsigned long align, unsigned long extra = 0);
    virtual void         FreeAligned(void* pMemory);
};

class GDebugAllocator
{
public:
    struct Stats;
    virtual ~GDebugAllocator() {}
    virtual void  Free(void* pMemory, int blockType, const char* pFilename, int line, const char* pClassName) = 0;
    virtual void* Alloc(unsigned long size, int blockType, const char* pFilename, int line, const char* pClassName) = 0;
    virtual void* Realloc(void* pMemory, unsigned long newSize, int blockType, const char* pFilename, int line,
                          const char* pClassName) = 0;
    virtual void  FreeAligned(void* pMemory, int blockType, const char* pFilename, int line, const char* pClassName);
    virtual void* AllocAligned(unsigned long size, unsigned long align, unsigned long extra, int blockType,
                               const char* pFilename, int line, const char* pClassName);
    virtual const Stats* GetStats() const { return nullptr; }
    virtual void         Dump() {}
};

class GMemory
{
public:
    static void             SetAllocator(GAllocator* pAllocator);
    static void             SetBlockAllocator(GAllocator* pAllocator);
    static void             SetDebugAllocator(GDebugAllocator* pAllocator);
    static GAllocator*      GetAllocator();
    static GAllocator*      GetBlockAllocator();
    static GDebugAllocator* GetDebugAllocator();

    // The kit's own allocations: through the installed allocator, else the C library. A block remembers
    // which of them made it, so a later change of allocator frees it correctly.
    static void* Alloc(unsigned long size);
    static void* Realloc(void* pMemory, unsigned long newSize);
    static void  Free(void* pMemory);
};
