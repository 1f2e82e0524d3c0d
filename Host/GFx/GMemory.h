// Memory hooks of the Flash UI stand-in: the program hands it its allocators.
#pragma once

class GAllocator
{
public:
    virtual ~GAllocator() {}
    virtual void* Alloc(unsigned long size) = 0;
    virtual void* Realloc(void* pMemory, unsigned long size) = 0;
    virtual void  Free(void* pMemory) = 0;
};

class GMemory
{
public:
    static void        SetAllocator(GAllocator* pAllocator);
    static void        SetBlockAllocator(GAllocator* pAllocator);
    static void        SetDebugAllocator(GAllocator* pAllocator);
    static GAllocator* GetAllocator();
    static GAllocator* GetBlockAllocator();
    static GAllocator* GetDebugAllocator();
};
