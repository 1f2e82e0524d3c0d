/*
 * Switches the main camera to the follow or region behaviour when the human player's character
 * enters a trigger volume. Populate turns the level's text into a camera type and a checked blend
 * type, Initialize copies them and installs this class's enter callback, and OnTriggerEntered does
 * the switch before handing the event on to TriggerEntity. The last type switched to is kept in a
 * static shared by all these triggers.
 */
#include "Engine/Cameras/CameraTriggerEntity.h"

#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Memory/MemoryManager.h"

#include <string.h>

DEFINE_ENTITY_TYPE(CameraTriggerEntity, "CameraTriggerEntity", TriggerEntity, "VX.Data.Level.CameraTriggerEntityData")

int CameraTriggerEntity::s_LastTriggeredCameraType = CameraType_Follow3D;

CameraTriggerEntityDesc::CameraTriggerEntityDesc()
    : m_TransitionToBehavior(-1), m_BlendType(0), m_BlendRate(0.3f), m_ResetToDefault(0)
{
}

int CameraTriggerEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = TriggerEntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CameraTriggerEntity::Type.Name) : nullptr;
    if (hBase != nullptr)
    {
        pIXMLReader->SetCurrentTag(hBase);
        char text[257];
        ObjectUtil::GetEnum(pIXMLReader, "TransitionToBehavior", text, sizeof(text), "");
        // Only these two texts are understood. Any other leaves -1, which OnTriggerEntered
        // refuses, so the trigger still loads but does not move the camera.
        if (strcmp(text, "Follow") == 0)
            m_TransitionToBehavior = CameraType_Follow3D;
        else if (strcmp(text, "Region") == 0)
            m_TransitionToBehavior = CameraType_Region;
        else
        {
            VX_ASSERT(0, "Unsupported camera type: %s read in for CameraTriggerEntity: %s\n", text, m_Name);
            m_TransitionToBehavior = -1;
        }
        ObjectUtil::GetEntityID(pIXMLReader, "StartingRegion", &m_StartingRegion);
        ObjectUtil::GetInt(pIXMLReader, "BlendType", &m_BlendType, 0);
        ObjectUtil::GetFloat(pIXMLReader, "BlendRate", &m_BlendRate, 0.3f);
        ObjectUtil::GetBOOL(pIXMLReader, "ResetToDefault", &m_ResetToDefault, 0);
        // Initialize casts this number to the enum unchecked, so the range is settled here: with
        // NumBlendTypes at 3, a 3 or a -1 becomes BlendType_None.
        if (m_BlendType < 0 || m_BlendType >= NumBlendTypes)
            m_BlendType = BlendType_None;
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

CameraTriggerEntity::CameraTriggerEntity()
    : m_TransitionToBehavior(-1), m_BlendType(BlendType_None), m_BlendRate(0.3f), m_ResetToDefault(0)
{
}

void CameraTriggerEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<TriggerEntityChannel>::Instance();
}

EntityDesc* CameraTriggerEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CameraTriggerEntityDesc;
}

void CameraTriggerEntity::Initialize(const EntityDesc* pEntityDesc)
{
    TriggerEntity::Initialize(pEntityDesc);
    const CameraTriggerEntityDesc* pDesc = dynamic_cast<const CameraTriggerEntityDesc*>(pEntityDesc);
    if (pDesc != nullptr)
    {
        m_TransitionToBehavior = pDesc->m_TransitionToBehavior;
        m_StartingRegion = pDesc->m_StartingRegion;
        m_BlendType = (CameraBlendType)pDesc->m_BlendType;
        m_BlendRate = pDesc->m_BlendRate;
        m_ResetToDefault = pDesc->m_ResetToDefault;
    }
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    // Done after the base Initialize so that these callbacks are the ones that stand; exits keep
    // the base's handling.
    GetTriggerComponent()->SetCallbacks(&CameraTriggerEntity::OnTriggerEntered, &TriggerEntity::OnExited, pMe);
}

void CameraTriggerEntity::OnTriggerEntered(TriggerComponent* pTrigger, EntityHandle* pEntering, void* pUserData)
{
    Entity* pEntity = pEntering != nullptr ? pEntering->GetEntity() : nullptr;
    // Whatever is not a character stops here and never reaches TriggerEntity::OnEntered; a
    // character that is not the human player does reach it, without a camera switch.
    if (!CameraCharacter::IsCharacter(pEntity))
        return;
    EntityHandle* pMe = static_cast<EntityHandle*>(pUserData);
    Entity*       pSelf = pMe != nullptr ? pMe->GetEntity() : nullptr;
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    if (pSelf != nullptr && pSelf->IsTypeOf(CameraTriggerEntity::Type.Id) && pMain != nullptr &&
        CameraCharacter::IsHumanPlayer(pEntity))
    {
        CameraTriggerEntity* pTrigger = static_cast<CameraTriggerEntity*>(pSelf);
        int                  type = pTrigger->m_TransitionToBehavior;
        // A trigger whose type was not understood switches to nothing.
        if ((type == CameraType_Follow3D || type == CameraType_Region) && pMain->GetCurrentBehavior() != type)
        {
            StatusPrintf(SU_Engine, SI_Info, "CameraTriggerEntity: %s entered %s\n", pEntity->GetName(), pTrigger->GetName());
            // Reached only when the type differs from the current one, so walking back in does not
            // start the blend again or touch s_LastTriggeredCameraType.
            pMain->SetCurrentBehavior(type, pTrigger->m_ResetToDefault, pTrigger->m_BlendType, pTrigger->m_BlendRate);
            s_LastTriggeredCameraType = type;
        }
    }
    // The parameter is passed here; the local pTrigger above, which hides it, has gone out of
    // scope.
    TriggerEntity::OnEntered(pTrigger, pEntering, pUserData);
}
