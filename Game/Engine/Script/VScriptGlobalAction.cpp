#include "Engine/Audio/SoundManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Script/VScript.h"

#include <string.h>

namespace VScript
{
namespace
{
bool VScriptHasPrefix(const char* pName, const char* pPrefix)
{
    return strncmp(pName, pPrefix, strlen(pPrefix)) == 0;
}

// The game root's own channel: where flow, colour and light requests go.
EventSystem::Channel* VScriptGameChannel(EntityHandle** ppGameHandle)
{
    GameEntity* pGame = GameEntity::Instance();
    *ppGameHandle = pGame != nullptr ? pGame->GetHandle() : nullptr;
    return pGame != nullptr ? pGame->GetChannel() : nullptr;
}

const char* VScriptFrameText(const char* pText)
{
    return EventSystem::Instance()->AllocFrameString(pText != nullptr ? pText : "");
}
} // namespace

// Parameters by position; one past the list reads the getter's default.
float GlobalActionElement::ParamFloat(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetFloat() : 0.0f;
}

int GlobalActionElement::ParamInt(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetInt() : 0;
}

bool GlobalActionElement::ParamBool(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetBool() : true;
}

AssetHandle* GlobalActionElement::ParamAsset(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetAssetHandle() : nullptr;
}

const char* GlobalActionElement::ParamString(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetString() : "";
}

void GlobalActionElement::Execute()
{
    const char* pName = m_Action.GetName();
    int         count = m_Action.GetNumVariables();

    if (strcmp(pName, "ControllerRumble") == 0)
    {
        float intensity = 1.0f, duration = 1.0f;
        if (count == 2)
        {
            intensity = ParamFloat(0);
            duration = ParamFloat(1);
        }
        if (InputManager* pInput = Core::GetInputManager())
            pInput->StartForceEffect(VIDevice_Joystick, 0, VIForceEffect_SmallShaker, intensity, duration);
        return;
    }
    if (strcmp(pName, "PlaySound") == 0)
    {
        if (count != 7 && count != 8)
            return;
        const Variable* pAsset = m_Action.GetVariable(1);
        AssetHandle*    pSound = pAsset != nullptr ? pAsset->GetAssetHandle() : nullptr;
        SoundManager*   pSounds = Core::GetSoundManager();
        if (pSound == nullptr || pSounds == nullptr)
            return;
        SoundParams params;
        int         at = 2;
        if (count == 8)
            params.designerEventName = ParamString(at++);
        params.volume = ParamFloat(at++);
        params.loopCount = ParamInt(at++);
        params.radius = ParamFloat(at++);
        params.outerRadius = ParamFloat(at++);
        params.dopplerLevel = ParamFloat(at++);
        EntityID      id = m_Action.GetVariable(0)->GetEntityID();
        EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
        if (pHandle != nullptr && pHandle->GetEntity() != nullptr)
        {
            Matrix world;
            pHandle->GetEntity()->GetWorldMatrix(&world);
            world.GetTranslation(&params.pos);
            params.entityID = id;
        }
        else
            VX_ASSERT(id == EntityID::m_Empty, "Entity %s for (PlaySound) was not loaded in VScript:%s (%s)",
                      id.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
        pSounds->PlaySound(pSound, &params);
        return;
    }
    if (ExecuteB(pName) || ExecuteC(pName) || ExecuteD(pName))
        return;
}

// Music fades and sound control.
bool GlobalActionElement::ExecuteB(const char* pName)
{
    SoundManager* pSounds = Core::GetSoundManager();
    if (VScriptHasPrefix(pName, "CrossFadeSingle") && !VScriptHasPrefix(pName, "CrossFadeSingleG"))
    {
        if (pSounds != nullptr)
        {
            pSounds->FadeOut(ParamAsset(0), 0.0f, ParamFloat(2));
            pSounds->DelayedFadeIn(ParamAsset(1), ParamFloat(4), ParamInt(5),
                                   ParamFloat(3), ParamFloat(2) + 0.01f);
        }
        return true;
    }
    if (VScriptHasPrefix(pName, "CrossFade") && !VScriptHasPrefix(pName, "CrossFadeG") &&
        !VScriptHasPrefix(pName, "CrossFadeSingleG"))
    {
        if (pSounds != nullptr)
        {
            pSounds->FadeOut(ParamAsset(0), 0.0f, ParamFloat(2));
            pSounds->FadeIn(ParamAsset(1), ParamFloat(3), ParamInt(4), ParamFloat(2));
        }
        return true;
    }
    if (VScriptHasPrefix(pName, "StopSoundEvent"))
    {
        if (pSounds != nullptr)
            pSounds->StopSoundEvent(ParamAsset(0), ParamString(1));
        return true;
    }
    if (VScriptHasPrefix(pName, "StopSound") || VScriptHasPrefix(pName, "Stop1Sound"))
    {
        if (pSounds != nullptr)
            pSounds->StopSound(ParamAsset(0), pName[4] == '1' ? 1 : 0);
        return true;
    }
    if (VScriptHasPrefix(pName, "PauseAllSounds"))
    {
        if (pSounds != nullptr)
            pSounds->PauseAllSounds(ParamBool(0) ? 1 : 0, ParamFloat(1), ParamBool(2) ? 1 : 0);
        return true;
    }
    return false;
}

// Debug output and game flow.
bool GlobalActionElement::ExecuteC(const char* pName)
{
    if (strcmp(pName, "DebugPrintString") == 0)
        StatusPrintf(SU_Engine, SI_Info, "%s%s\n", ParamString(0), ParamString(1));
    else if (strcmp(pName, "DebugPrintInt") == 0)
        StatusPrintf(SU_Engine, SI_Info, "%s%d\n", ParamString(0), ParamInt(1));
    else if (strcmp(pName, "DebugPrintFloat") == 0)
        StatusPrintf(SU_Engine, SI_Info, "%s%f\n", ParamString(0), (double)ParamFloat(1));
    else if (strcmp(pName, "DebugPrintBool") == 0)
        StatusPrintf(SU_Engine, SI_Info, ParamBool(1) ? "%sTrue\n" : "%sFalse\n", ParamString(0));
    else if (strcmp(pName, "DebugPrintEntity") == 0)
    {
        const Variable* p = m_Action.GetVariable(1);
        EntityHandle*   pHandle = p != nullptr ? SceneManager::Instance()->GetEntity(p->GetEntityID()) : nullptr;
        if (pHandle != nullptr && pHandle->GetEntity() != nullptr)
            StatusPrintf(SU_Engine, SI_Info, "%s%s\n", ParamString(0), pHandle->GetEntity()->GetName());
        else
            StatusPrintf(SU_Engine, SI_Info, "%sEntity Not Loaded\n", ParamString(0));
    }
    else
    {
        EntityHandle*         pGameHandle = nullptr;
        EventSystem::Channel* pGame = nullptr;
        if (strcmp(pName, "NextChapter") == 0)
        {
            if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
                pGame->Queue("NextChapter", pGameHandle);
        }
        else if (strcmp(pName, "LoadLevel") == 0)
        {
            if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
                pGame->Queue("LoadLevel", pGameHandle, VScriptFrameText(ParamString(0)), VScriptFrameText(ParamString(1)),
                             ParamInt(2));
        }
        else if (strcmp(pName, "LoadFrontEndUI") == 0)
        {
            if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
                pGame->Queue("LoadFrontEndUI", pGameHandle, VScriptFrameText(ParamString(0)));
        }
        else if (strcmp(pName, "LoadSharedData") == 0 || strcmp(pName, "SaveSharedData") == 0 ||
                 strcmp(pName, "SaveGame") == 0)
        {
            if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
                pGame->Send(pName, pGameHandle);
        }
        else
            return false;
    }
    return true;
}

// Colours and lights, queued to the game root with (time, red, green, blue).
bool GlobalActionElement::ExecuteD(const char* pName)
{
    EntityHandle*         pGameHandle = nullptr;
    EventSystem::Channel* pGame = nullptr;
    if (strcmp(pName, "ModulateColor") == 0)
    {
        const Variable* p = m_Action.GetVariable(0);
        EntityHandle*   pEntity = p != nullptr ? SceneManager::Instance()->GetEntity(p->GetEntityID()) : nullptr;
        if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue("ModulateColor", pGameHandle, pEntity, ParamFloat(1), ParamInt(2), ParamInt(3), ParamInt(4),
                         ParamInt(5));
        return true;
    }
    if (strcmp(pName, "ClearModulatedColor") == 0)
    {
        const Variable* p = m_Action.GetVariable(0);
        EntityHandle*   pEntity = p != nullptr ? SceneManager::Instance()->GetEntity(p->GetEntityID()) : nullptr;
        if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue("ClearModulatedColor", pGameHandle, pEntity);
        return true;
    }
    if (strcmp(pName, "InterpolateBackColor") == 0 || strcmp(pName, "InterpolateRimLight") == 0 ||
        strcmp(pName, "InterpolateDirectionalLight") == 0 || strcmp(pName, "InterpolateDirectionalLight2") == 0 ||
        strcmp(pName, "InterpolateDirectionalLight3") == 0)
    {
        if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue(pName, pGameHandle, ParamFloat(0), ParamInt(1), ParamInt(2), ParamInt(3));
        return true;
    }
    if (strcmp(pName, "UpdateMixGroupVolumes") == 0 || strcmp(pName, "UpdateInputSensitivity") == 0)
    {
        if ((pGame = VScriptGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue(pName, pGameHandle);
        return true;
    }
    return false;
}
} // namespace VScript
