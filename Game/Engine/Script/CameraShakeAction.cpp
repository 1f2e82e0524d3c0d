/*
 * Keeps one pointer to the shake functions that others install, and finds the entity named
 * MainCamera for them to act on.
 */
#include "Engine/Script/CameraShakeAction.h"

#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"

namespace
{
const CameraShakeCalls* s_pCalls = nullptr;
}

void CameraShakeAction::SetCalls(const CameraShakeCalls* pCalls)
{
    s_pCalls = pCalls;
}

const CameraShakeCalls* CameraShakeAction::GetCalls()
{
    return s_pCalls;
}

CameraBehaviorEntity* CameraShakeAction::FindMainCamera()
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup("MainCamera");
    // An unknown name and a known but unloaded entity both end here, with the same warning.
    if (pHandle == nullptr || !EntityHandle::IsEntityLoaded(pHandle, __FILE__, __LINE__))
    {
        StatusPrintf(SU_Engine, SI_Warning, "Camera shake: no entity named MainCamera\n");
        return nullptr;
    }
    return ENTITY_FROM_HANDLE(pHandle, CameraBehaviorEntity);
}
