#include "Engine/UI/SWFInputMap.h"

#include "Engine/Memory/MemoryManager.h"

SWFInputMap* SWFInputMap::s_pInstance = nullptr;

SWFInputMap* SWFInputMap::Instance()
{
    if (s_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pInstance = new SWFInputMap;
    }
    return s_pInstance;
}

SWFInputMap::~SWFInputMap()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}
