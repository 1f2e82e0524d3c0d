// The Flash player's allocators on the engine's memory manager: its ordinary and block memory goes
// to "UI_SWF" and overflows into "UI"; its debug memory goes to "Debug".
#pragma once

#include "Host/GFx/GMemory.h"

class Heap;
class ProfilerCounter;

class GFXAllocator : public GAllocator
{
public:
    // The constructor is private, so allocators are obtained here; the first call creates the
    // instance.
    static GFXAllocator* Instance();
    ~GFXAllocator() override;

    void*        Alloc(unsigned long size) override;
    void         Free(void* pMemory) override;
    void*        Realloc(void* pMemory, unsigned long newSize) override;
    // No statistics are kept, so callers must expect null.
    const Stats* GetStats() const override { return nullptr; }

private:
    GFXAllocator();

    Heap* m_pHeap_UI;
    // May be null; Alloc and Realloc then use m_pHeap_UI alone.
    Heap* m_pHeap_UISWF;

    // Reset to null when the instance is destroyed.
    static GFXAllocator* s_pInstance;
};

class GFXDebugAllocator : public GDebugAllocator
{
public:
    static GFXDebugAllocator* Instance();
    ~GFXDebugAllocator() override;

    void  Free(void* pMemory, int blockType, const char* pFilename, int line, const char* pClassName) override;
    void* Alloc(unsigned long size, int blockType, const char* pFilename, int line, const char* pClassName) override;
    void* Realloc(void* pMemory, unsigned long newSize, int blockType, const char* pFilename, int line,
                  const char* pClassName) override;
    // Pairs with AllocAligned: both forward to GDebugAllocator, while Alloc, Realloc and Free use
    // the engine's functions, so the two kinds of block must not be mixed.
    void  FreeAligned(void* pMemory, int blockType, const char* pFilename, int line, const char* pClassName) override;
    void* AllocAligned(unsigned long size, unsigned long align, unsigned long extra, int blockType, const char* pFilename,
                       int line, const char* pClassName) override;

private:
    GFXDebugAllocator() {}
    static GFXDebugAllocator* s_pInstance;
};
