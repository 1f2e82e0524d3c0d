#include "Engine/Entities/SceneAsset.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Entities/SceneManager.h"

EntityHandle* SceneAsset::AddEntity(Entity* pEntity)
{
    VX_ASSERT(!pEntity->GetEntityID().IsEmpty(),
              "Empty entity ID passed to AddDynamicEntity, This will return an invalid entity handle");
    EntityHandle* pHandle = pEntity->GetHandle();
    VX_ASSERT(pHandle == nullptr, "AddEntity called twice on entity %s (%s)", pEntity->GetEntityID().GetString(),
              pEntity->GetEntityID().GetString());
    if (pHandle == nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        pHandle = new EntityHandle;
        pEntity->SetHandle(pHandle);
    }
    pHandle->SetEntity(pEntity);
    return pHandle;
}

void SceneAsset::RemoveEntity(Entity* pEntity)
{
    EntityHandle* pHandle = pEntity->GetHandle();
    VX_ASSERT(pHandle != nullptr && pHandle->GetEntity() == pEntity,
              "RemoveEntity called on an entity which was not added.  Entity %s", pEntity->GetEntityID().GetString());
    VX_ASSERT(SceneManager::Instance()->GetEntity(pEntity->GetEntityID()) == nullptr,
              "RemoveEntity called on an entity which is still in the scene.  Entity %s",
              pEntity->GetEntityID().GetString());
    if (pHandle != nullptr)
        pHandle->SetEntity(nullptr);
}
