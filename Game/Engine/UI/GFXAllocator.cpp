#include "Engine/UI/GFXAllocator.h"

#include "Engine/Memory/MemoryManager.h"

GFXAllocator*      GFXAllocator::s_pInstance = nullptr;
GFXDebugAllocator* GFXDebugAllocator::s_pInstance = nullptr;

GFXAllocator* GFXAllocator::Instance()
{
    if (s_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pInstance = new GFXAllocator;
    }
    return s_pInstance;
}

GFXAllocator::~GFXAllocator()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void* GFXAllocator::Alloc(unsigned long size)
{
    AllocationScope scope("UI", "GFx");
    return VXmalloc(size, __FILE__, __LINE__);
}

void* GFXAllocator::Realloc(void* pMemory, unsigned long size)
{
    return VXrealloc(pMemory, size, __FILE__, __LINE__);
}

void GFXAllocator::Free(void* pMemory)
{
    VXfree(pMemory);
}

GFXDebugAllocator* GFXDebugAllocator::Instance()
{
    if (s_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pInstance = new GFXDebugAllocator;
    }
    return s_pInstance;
}

GFXDebugAllocator::~GFXDebugAllocator()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

void* GFXDebugAllocator::Alloc(unsigned long size)
{
    AllocationScope scope("Debug", "GFx");
    return VXmalloc(size, __FILE__, __LINE__);
}

void* GFXDebugAllocator::Realloc(void* pMemory, unsigned long size)
{
    return VXrealloc(pMemory, size, __FILE__, __LINE__);
}

void GFXDebugAllocator::Free(void* pMemory)
{
    VXfree(pMemory);
}
