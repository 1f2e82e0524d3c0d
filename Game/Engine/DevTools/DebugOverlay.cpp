#include "Engine/DevTools/DebugOverlay.h"

#include "Engine/Entities/EntityDesc.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"

DebugOverlay* DebugOverlay::Instance()
{
    static DebugOverlay* s_pInstance = nullptr;
    if (s_pInstance == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pInstance = new DebugOverlay;
    }
    return s_pInstance;
}

int DebugOverlay::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    Entity::Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(this));
    return 1;
}
