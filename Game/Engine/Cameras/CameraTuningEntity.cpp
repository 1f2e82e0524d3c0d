/*
 * Shared base work for the entities that carry camera tuning values: it loads the default flag and
 * makes the entity the current tuning for a behaviour on the main camera. Derived kinds call
 * PostInitializeTuning and EnableTuning with their own camera type, and both find the camera
 * through FindTuningMainCamera. Initialize must have set the flag before PostInitializeTuning
 * reads it.
 */
#include "Engine/Cameras/CameraTuningEntity.h"

#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Memory/MemoryManager.h"

DEFINE_ENTITY_TYPE(CameraTuningEntity, "CameraTuningEntity", Entity, "VX.Data.Level.CameraTuningEntityData")

int CameraTuningEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CameraTuningEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        ObjectUtil::GetBOOL(pIXMLReader, "DefaultTunings", &m_DefaultTunings, 0);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

void CameraTuningEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const CameraTuningEntityDesc* pDesc = dynamic_cast<const CameraTuningEntityDesc*>(pEntityDesc);
    m_DefaultTunings = pDesc != nullptr ? pDesc->m_DefaultTunings : 0;
}

EntityDesc* CameraTuningEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CameraTuningEntityDesc;
}

namespace
{
// The assert fires only when nothing is found under the name; an entity of another type gives null
// without it, so callers check the result.
CameraBehaviorEntity* FindTuningMainCamera()
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup("MainCamera");
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(CameraBehaviorEntity::Type.Id))
    {
        VX_ASSERT(pEntity != NULL, "CameraBehaviorEntity does not exist.");
        return nullptr;
    }
    return static_cast<CameraBehaviorEntity*>(pEntity);
}
} // namespace

void CameraTuningEntity::PostInitializeTuning(const EntityDesc* pEntityDesc, CameraType type)
{
    Entity::PostInitialize(pEntityDesc);
    // Without the flag the entity loads but waits for EnableTuning to make it current.
    if (m_DefaultTunings == 0)
        return;
    CameraBehaviorEntity* pMain = FindTuningMainCamera();
    if (pMain != nullptr)
        pMain->SwitchTuningEntity(type, SceneManager::Instance()->GetEntity(GetEntityID()));
}

void CameraTuningEntity::EnableTuning(int enable, CameraType type, int clearOnDisable)
{
    CameraBehaviorEntity* pMain = FindTuningMainCamera();
    if (pMain != nullptr)
    {
        // Enabling ignores m_DefaultTunings. Disabling without clearOnDisable leaves the
        // behaviour's tuning as it is.
        if (enable)
            pMain->SwitchTuningEntity(type, SceneManager::Instance()->GetEntity(GetEntityID()));
        else if (clearOnDisable)
            pMain->SwitchTuningEntity(type, nullptr);
    }
    // Runs even when there is no main camera.
    Entity::Enable(enable);
}
