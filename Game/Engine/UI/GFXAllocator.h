// The Flash player's allocators, on the engine's memory manager.
#pragma once

#include "Host/GFx/GMemory.h"

class GFXAllocator : public GAllocator
{
public:
    static GFXAllocator* Instance();
    ~GFXAllocator() override;

    void* Alloc(unsigned long size) override;
    void* Realloc(void* pMemory, unsigned long size) override;
    void  Free(void* pMemory) override;

private:
    GFXAllocator() {}
    static GFXAllocator* s_pInstance;
};

class GFXDebugAllocator : public GAllocator
{
public:
    static GFXDebugAllocator* Instance();
    ~GFXDebugAllocator() override;

    void* Alloc(unsigned long size) override;
    void* Realloc(void* pMemory, unsigned long size) override;
    void  Free(void* pMemory) override;

private:
    GFXDebugAllocator() {}
    static GFXDebugAllocator* s_pInstance;
};
