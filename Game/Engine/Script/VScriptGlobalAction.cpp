/*
 * Runs a script's global actions by comparing the action's name with known strings and reading its
 * parameters by position. Execute handles camera shake, rumble, plain sounds and reverb itself,
 * then offers the name to ExecuteB through ExecuteG until one returns true. That result means the
 * name was recognised, not that the action took effect. The work goes to the sound, effects and
 * input managers, to registry values, or out as events on the channel of the game root, the player
 * or another entity.
 */
#include "Engine/Audio/SoundGroupEntity.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/VIInput.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Script/VScript.h"

#include <string.h>

namespace VScript
{
namespace
{
// Compares only as many characters as the prefix has, so any suffix is accepted: "CrossFadeG" also
// matches "CrossFadeG2". A name shorter than the prefix fails at its terminator. Callers must test
// a longer prefix before a shorter one that it contains.
bool VsgaHasPrefix(const char* pName, const char* pPrefix)
{
    return strncmp(pName, pPrefix, strlen(pPrefix)) == 0;
}

bool VsgaIs(const char* pName, const char* pText)
{
    return strcmp(pName, pText) == 0;
}

// The game root's own channel: where flow, colour and light requests go.
EventSystem::Channel* VsgaGameChannel(EntityHandle** ppGameHandle)
{
    // Without a game root both results are null. The handle is written in either case, so callers
    // need to test only the returned channel.
    GameEntity* pGame = GameEntity::Instance();
    *ppGameHandle = pGame != nullptr ? pGame->GetHandle() : nullptr;
    return pGame != nullptr ? pGame->GetChannel() : nullptr;
}

// Text for queued events passes through the event system's frame strings, with null turned into an
// empty string first.
const char* VsgaFrameText(const char* pText)
{
    return EventSystem::Instance()->AllocFrameString(pText != nullptr ? pText : "");
}

// Resolves an id to a handle that has an entity right now. An empty id, an unknown id and a handle
// without an entity all give null, so a non-null result can be followed by GetEntity() unchecked.
// Callers that must tell an unset reference from a missing entity compare the id with m_Empty
// themselves.
EntityHandle* VsgaLive(const EntityID& id)
{
    if (id == EntityID::m_Empty)
        return nullptr;
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    return pHandle != nullptr && pHandle->GetEntity() != nullptr ? pHandle : nullptr;
}

// The handle of the character registered as "Player1", or null.
EntityHandle* VsgaPlayer()
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup("Player1");
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    // Type and channel are tested here so that callers can go straight to
    // GetEntity()->GetChannel()->Queue on a non-null result.
    if (pEntity == nullptr || !pEntity->IsTypeOf(CharacterEntity::Type.Id) || pEntity->GetChannel() == nullptr)
        return nullptr;
    return pHandle;
}

void VsgaSetText(const char* pPath, const char* pText)
{
    if (RegistryHandle* pHandle = Registry::Instance()->GetHandle(pPath, 1))
        pHandle->SetValue(pText);
}

void VsgaSetInt(const char* pPath, int value)
{
    if (RegistryHandle* pHandle = Registry::Instance()->GetHandle(pPath, 1))
        pHandle->SetValue(value);
}

// Expects null or a handle from VsgaLive, because the entity behind it is used without a check.
void VsgaInvokeKill(EntityHandle* pMovieHandle)
{
    EventSystem::Channel* pChannel = pMovieHandle != nullptr ? pMovieHandle->GetEntity()->GetChannel() : nullptr;
    if (pChannel != nullptr)
        pChannel->Send("Invoke", pMovieHandle, "KillNPC_Play");
}

// A live entity gives the sound its place and its id.
void VsgaPlaceSound(SoundParams* pParams, const EntityID& id, EntityHandle* pEntityHandle)
{
    // With no live entity the sound keeps the position and entity id that SoundParams was
    // constructed with.
    if (pEntityHandle == nullptr)
        return;
    Matrix world;
    pEntityHandle->GetEntity()->GetWorldMatrix(&world);
    world.GetTranslation(&pParams->pos);
    pParams->entityID = id;
}

// Limits a value to the range 0 to 1: -0.5 gives 0, 1.5 gives 1 and 0.3 is unchanged. NaN fails
// both comparisons and comes back as it is.
float VsgaClamp01(float value)
{
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}
} // namespace

// Parameters by position; one past the list reads the getter's default.
float GlobalActionElement::ParamFloat(int index) const
{
    // A null variable means the position is missing, so actions can read optional trailing
    // parameters without checking the count first.
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetFloat() : 0.0f;
}

int GlobalActionElement::ParamInt(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetInt() : 0;
}

// Unlike the numeric getters, which fall back to zero, a missing boolean reads as true. Actions
// without a count check depend on this: DebugPrintBool with only a label prints True.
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

// A missing string reads as empty text rather than null, so the result can still be indexed or
// printed with %s.
const char* GlobalActionElement::ParamString(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetString() : "";
}

EntityID GlobalActionElement::ParamEntityID(int index) const
{
    const Variable* p = m_Action.GetVariable(index);
    return p != nullptr ? p->GetEntityID() : EntityID::m_Empty;
}

// Camera, input and sound; then the other groups in turn.
void GlobalActionElement::Execute()
{
    const char* pName = m_Action.GetName();
    int         count = m_Action.GetNumVariables();

    if (VsgaIs(pName, "CameraShake"))
    {
        Vector scale(2.0f, 2.0f, 2.0f), speed(2.0f, 1.0f, 2.0f);
        float  time = 2.0f;
        // Only exactly three parameters replace the defaults. The first two are multipliers and
        // the third is the time itself: (0.5, 2, 1) gives scale (1, 1, 1), speed (4, 2, 4) and
        // time 1.
        if (count == 3)
        {
            scale = scale * ParamFloat(0);
            speed = speed * ParamFloat(1);
            time = ParamFloat(2);
        }
        EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup("MainCamera");
        Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
        if (pEntity != nullptr && pEntity->IsTypeOf(CameraBehaviorEntity::Type.Id))
            static_cast<CameraBehaviorEntity*>(pEntity)->DoScreenShake(scale, speed, time);
        return;
    }
    if (VsgaIs(pName, "ControllerRumble"))
    {
        float intensity = 1.0f, duration = 1.0f;
        // With any count other than two both values stay at 1.0, so a lone intensity is ignored.
        if (count == 2)
        {
            intensity = ParamFloat(0);
            duration = ParamFloat(1);
        }
        if (InputManager* pInput = Core::GetInputManager())
            pInput->StartForceEffect(VIDevice_Joystick, 0, VIForceEffect_SmallShaker, intensity, duration);
        return;
    }
    if (VsgaIs(pName, "PlaySound"))
    {
        // Seven parameters are entity, sound, volume, loop count, radius, outer radius and Doppler
        // level; eight insert a designer event name after the sound. Other counts are dropped
        // because the positions would not line up.
        if (count != 7 && count != 8)
            return;
        AssetHandle*  pSound = ParamAsset(1);
        SoundManager* pSounds = Core::GetSoundManager();
        if (pSound == nullptr || pSounds == nullptr)
            return;
        SoundParams params;
        // Walks the positions after the sound, so volume is read from 2 in the seven-parameter
        // form and from 3 in the other. The reads below must keep their order, as each one
        // advances it.
        int         at = 2;
        if (count == 8)
            params.designerEventName = ParamString(at++);
        params.volume = ParamFloat(at++);
        params.loopCount = ParamInt(at++);
        params.radius = ParamFloat(at++);
        params.outerRadius = ParamFloat(at++);
        params.dopplerLevel = ParamFloat(at++);
        EntityID      id = ParamEntityID(0);
        EntityHandle* pEntityHandle = VsgaLive(id);
        // An empty id asks for a sound tied to no entity and is not reported; only a set id that
        // fails to resolve is. Neither case returns early, so the sound is then started without a
        // place.
        if (pEntityHandle == nullptr && !(id == EntityID::m_Empty))
            VX_ASSERT(pEntityHandle, "Entity %s for (PlaySound) was not loaded in VScript:%s (%s)", id.ToString(),
                      m_pVScript->GetParentName(), m_pVScript->GetParentID());
        VsgaPlaceSound(&params, id, pEntityHandle);
        pSounds->PlaySound(pSound, &params);
        return;
    }
    if (VsgaIs(pName, "ReverbConfig"))
    {
        // There is no count check here: values missing from the end of the list are sent as zero,
        // not left at what ReverbParams was constructed with.
        ReverbParams reverb;
        reverb.envDiffusion = ParamFloat(0);
        reverb.room = ParamInt(1);
        reverb.decayTime = ParamFloat(2);
        reverb.reflections = ParamInt(3);
        reverb.reverbDelay = ParamFloat(4);
        reverb.modulationDepth = ParamFloat(5);
        if (SoundManager* pSounds = Core::GetSoundManager())
            pSounds->SetCurrentReverb(reverb);
        return;
    }
    // Evaluation stops at the first group that returns true. A name that no group knows has no
    // effect.
    if (ExecuteB(pName) || ExecuteC(pName) || ExecuteD(pName) || ExecuteE(pName) || ExecuteF(pName) ||
        ExecuteG(pName))
        return;
}

// Fades out every sound of the group entity in parameter 0 and tells the caller whether the new
// music may start. A missing entity, a wrong type or an absent sound manager gives false, while a
// group with no sounds still gives true. The flag saysNotLoaded changes only the wording of the
// message.
bool GlobalActionElement::FadeOutGroup(bool saysNotLoaded, float duration)
{
    EntityID      id = ParamEntityID(0);
    EntityHandle* pEntityHandle = VsgaLive(id);
    if (pEntityHandle == nullptr)
    {
        if (saysNotLoaded)
            VX_ASSERT(pEntityHandle, "Entity %s for (CrossFadeG) was not loaded in VScript:%s (%s)", id.ToString(),
                      m_pVScript->GetParentName(), m_pVScript->GetParentID());
        else
            VX_ASSERT(pEntityHandle, "Entity %s for (CrossFadeG) was not found in VScript:%s (%s)", id.ToString(),
                      m_pVScript->GetParentName(), m_pVScript->GetParentID());
        VX_ASSERT(pEntityHandle, "The SoundGroup Entity reference is broken %s", id.ToString());
        return false;
    }
    Entity* pEntity = pEntityHandle->GetEntity();
    // This test has to come before the static_cast below, which checks nothing at run time.
    if (!pEntity->IsTypeOf(SoundGroupEntity::Type.Id))
    {
        VX_ASSERT(pEntity->IsTypeOf(SoundGroupEntity::Type.Id), "The SoundGroup Entity reference is broken %s %s",
                  pEntity->GetName(), id.ToString());
        return false;
    }
    SoundGroupEntity* pGroup = static_cast<SoundGroupEntity*>(pEntity);
    SoundManager*     pSounds = Core::GetSoundManager();
    if (pSounds == nullptr)
        return false;
    for (int i = 0; i < pGroup->GetSoundAssetCount(); ++i)
        pSounds->FadeOut(pGroup->GetSoundAssetHandle(i), 0.0f, duration);
    return true;
}

// Music cross-fades and the interface's read-outs.
bool GlobalActionElement::ExecuteB(const char* pName)
{
    SoundManager* pSounds = Core::GetSoundManager();
    // The prefixes overlap, so their order matters: "CrossFade" also matches the three longer
    // names, and "CrossFadeSingle" also matches "CrossFadeSingleG". Testing a shorter one first
    // would read the parameters in the wrong layout.
    if (VsgaHasPrefix(pName, "CrossFadeG"))
    {
        // pSounds needs no test because FadeOutGroup returns false when the sound manager is null.
        // Parameter 2 times the fade-out and is passed to FadeIn as well.
        if (FadeOutGroup(false, ParamFloat(2)))
            pSounds->FadeIn(ParamAsset(1), ParamFloat(3), ParamInt(4), ParamFloat(2));
        return true;
    }
    if (VsgaHasPrefix(pName, "CrossFadeSingleG"))
    {
        // The last argument is the fade-out time plus 0.01: with parameter 2 at 1.5 it is 1.51,
        // just past the end of the fade-out.
        if (FadeOutGroup(true, ParamFloat(2)))
            pSounds->DelayedFadeIn(ParamAsset(1), ParamFloat(4), ParamInt(5), ParamFloat(3), ParamFloat(2) + 0.01f);
        return true;
    }
    if (VsgaHasPrefix(pName, "CrossFadeSingle"))
    {
        // Parameter 0 is the outgoing sound itself here, not a group entity, so FadeOutGroup is
        // not involved and the manager must be tested directly.
        if (pSounds != nullptr)
        {
            pSounds->FadeOut(ParamAsset(0), 0.0f, ParamFloat(2));
            pSounds->DelayedFadeIn(ParamAsset(1), ParamFloat(4), ParamInt(5), ParamFloat(3), ParamFloat(2) + 0.01f);
        }
        return true;
    }
    if (VsgaHasPrefix(pName, "CrossFade"))
    {
        if (pSounds != nullptr)
        {
            pSounds->FadeOut(ParamAsset(0), 0.0f, ParamFloat(2));
            pSounds->FadeIn(ParamAsset(1), ParamFloat(3), ParamInt(4), ParamFloat(2));
        }
        return true;
    }
    if (VsgaIs(pName, "PlayerUpgradeUnlocked"))
    {
        // A wrong count still returns true, which keeps the later groups from being asked about a
        // name that belongs here.
        if (m_Action.GetNumVariables() != 1)
            return true;
        const char* pUpgrade = ParamString(0);
        VX_ASSERT(pUpgrade[0] != '\0', "Invalid (blank) upgrade unlocked - please check VScripts!");
        if (EntityHandle* pPlayer = VsgaPlayer())
            pPlayer->GetEntity()->GetChannel()->Queue("PlayerUpgradeUnlocked", pPlayer, VsgaFrameText(pUpgrade));
        return true;
    }
    if (VsgaIs(pName, "PlayerExpUpdate"))
    {
        if (EntityHandle* pPlayer = VsgaPlayer())
            pPlayer->GetEntity()->GetChannel()->Queue("PlayerExpUpdate", pPlayer);
        return true;
    }
    if (VsgaIs(pName, "CollectionUpdated") || VsgaIs(pName, "CollectionCompleted"))
    {
        // Both names begin with the ten letters of "Collection", so index 10 is the first that
        // differs: 'U' for updated, 'C' for completed.
        bool          updated = pName[10] == 'U';
        EntityID      id = ParamEntityID(0);
        EntityHandle* pMovieHandle = VsgaLive(id);
        if (pMovieHandle == nullptr && !(id == EntityID::m_Empty))
        {
            if (updated)
                VX_ASSERT(pMovieHandle, "Entity %s for (CollectionUpdated) was not found in VScript:%s (%s)",
                          id.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
            else
                VX_ASSERT(pMovieHandle, "Entity %s for (CollectionCompleted) was not found in VScript:%s (%s)",
                          id.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
        }
        VsgaSetText("\\Shared_UI_Data\\Collections\\Description", ParamString(1));
        // The layouts differ: an update carries current, total and points at 2, 3 and 4, a
        // completion only points at 2. A completion leaves Current and Total as they were.
        if (updated)
        {
            VsgaSetInt("\\Shared_UI_Data\\Collections\\Current", ParamInt(2));
            VsgaSetInt("\\Shared_UI_Data\\Collections\\Total", ParamInt(3));
            VsgaSetInt("\\Shared_UI_Data\\Collections\\Points", ParamInt(4));
        }
        else
            VsgaSetInt("\\Shared_UI_Data\\Collections\\Points", ParamInt(2));
        // Sent last so that the registry values above are already in place when the movie is
        // invoked.
        VsgaInvokeKill(pMovieHandle);
        return true;
    }
    return false;
}

// Debug output and game flow.
bool GlobalActionElement::ExecuteC(const char* pName)
{
    // Parameter 0 is a label printed directly before the value, with no separator: "hp=" and 5
    // give "hp=5".
    if (VsgaIs(pName, "DebugPrintString"))
        StatusPrintf(SU_Engine, SI_Info, "%s%s\n", ParamString(0), ParamString(1));
    else if (VsgaIs(pName, "DebugPrintInt"))
        StatusPrintf(SU_Engine, SI_Info, "%s%d\n", ParamString(0), ParamInt(1));
    else if (VsgaIs(pName, "DebugPrintFloat"))
        StatusPrintf(SU_Engine, SI_Info, "%s%f\n", ParamString(0), (double)ParamFloat(1));
    else if (VsgaIs(pName, "DebugPrintBool"))
        StatusPrintf(SU_Engine, SI_Info, ParamBool(1) ? "%sTrue\n" : "%sFalse\n", ParamString(0));
    else if (VsgaIs(pName, "DebugPrintEntity"))
    {
        // An empty id and an entity that is not loaded print the same text, since VsgaLive returns
        // null for both.
        EntityHandle* pHandle = VsgaLive(ParamEntityID(1));
        if (pHandle != nullptr)
            StatusPrintf(SU_Engine, SI_Info, "%s%s\n", ParamString(0), pHandle->GetEntity()->GetName());
        else
            StatusPrintf(SU_Engine, SI_Info, "%sEntity Not Loaded\n", ParamString(0));
    }
    else
    {
        EntityHandle*         pGameHandle = nullptr;
        EventSystem::Channel* pGame = nullptr;
        if (VsgaIs(pName, "NextChapter"))
        {
            // The call inside the condition fills the channel and the handle together. Without a
            // game root the request is dropped but still counts as handled.
            if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
                pGame->Queue("NextChapter", pGameHandle);
        }
        else if (VsgaIs(pName, "LoadLevel"))
        {
            if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
                pGame->Queue("LoadLevel", pGameHandle, VsgaFrameText(ParamString(0)), VsgaFrameText(ParamString(1)),
                             ParamInt(2));
        }
        else if (VsgaIs(pName, "LoadFrontEndUI"))
        {
            if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
                pGame->Queue("LoadFrontEndUI", pGameHandle, VsgaFrameText(ParamString(0)));
        }
        else if (VsgaIs(pName, "LoadSharedData") || VsgaIs(pName, "SaveSharedData") || VsgaIs(pName, "SaveGame"))
        {
            // These three use Send where the requests above use Queue. They read no parameters,
            // and the action name doubles as the event name.
            if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
                pGame->Send(pName, pGameHandle);
        }
        else
            return false;
    }
    return true;
}

// Entities, materials and colours.
bool GlobalActionElement::ExecuteD(const char* pName)
{
    EntityHandle*         pGameHandle = nullptr;
    EventSystem::Channel* pGame = nullptr;
    if (VsgaIs(pName, "WarpPlayer"))
    {
        // Entities that are not live go out as null without a message, so a receiver must expect
        // null for either handle.
        if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue("WarpPlayer", pGameHandle, VsgaLive(ParamEntityID(0)), VsgaLive(ParamEntityID(1)));
        return true;
    }
    if (VsgaIs(pName, "ModulateColor"))
    {
        if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue("ModulateColor", pGameHandle, VsgaLive(ParamEntityID(0)), ParamFloat(1), ParamInt(2),
                         ParamInt(3), ParamInt(4), ParamInt(5));
        return true;
    }
    if (VsgaIs(pName, "ClearModulatedColor"))
    {
        if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue("ClearModulatedColor", pGameHandle, VsgaLive(ParamEntityID(0)));
        return true;
    }
    if (VsgaIs(pName, "SwapMaterial"))
    {
        EntityID      id = ParamEntityID(0);
        EntityHandle* pEntityHandle = VsgaLive(id);
        AssetHandle*  pMaterial = ParamAsset(2);
        // Unlike PlaySound, this reports an empty id too, because a swap needs a target. A missing
        // material or channel is skipped without a message.
        if (pEntityHandle == nullptr)
            VX_ASSERT(pEntityHandle != NULL, "Entity %s for (SwapMaterial) was not found in VScript:%s (%s)",
                      id.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
        else if (pMaterial != nullptr && pEntityHandle->GetEntity()->GetChannel() != nullptr)
            pEntityHandle->GetEntity()->GetChannel()->Send("SwapMaterial", pEntityHandle, ParamInt(1), pMaterial);
        return true;
    }
    if (VsgaIs(pName, "InterpolateBackColor"))
    {
        if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue(pName, pGameHandle, ParamFloat(0), ParamInt(1), ParamInt(2), ParamInt(3));
        return true;
    }
    if (VsgaIs(pName, "InterpolateFog"))
    {
        if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue(pName, pGameHandle, ParamFloat(0), ParamInt(1), ParamInt(2), ParamInt(3), ParamFloat(4),
                         ParamFloat(5));
        return true;
    }
    return false;
}

// Effects, through the effects manager.
bool GlobalActionElement::ExecuteE(const char* pName)
{
    bool play = VsgaIs(pName, "PlayEffect");
    bool turnOff = VsgaIs(pName, "TurnOffEffect");
    bool stop = VsgaIs(pName, "StopEffect");
    bool camera = VsgaIs(pName, "PlayCameraEffect");
    // Names are tested before the manager, so a foreign name moves on to the next group while a
    // known one returns true even with no effects manager.
    if (!play && !turnOff && !stop && !camera)
        return false;
    Effects::EffectsManager* pEffects = Core::GetEffectsManager();
    if (pEffects == nullptr)
        return true;
    int count = m_Action.GetNumVariables();
    if (camera)
    {
        pEffects->PlayCameraEffect(ParamAsset(0));
        return true;
    }
    // With any count other than 4, 5 or 6 there is no entity: the effect is parameter 0 and plays
    // at the identity matrix, the origin. In the entity form below the effect is parameter 1.
    if (play && count != 4 && count != 5 && count != 6)
    {
        Matrix origin;
        origin.SetIdentity();
        pEffects->Play(ParamAsset(0), &origin);
        return true;
    }
    // Turning off and stopping have no form without an entity, so other counts are ignored.
    if (!play && count != 5 && count != 6)
        return true;
    EntityID      id = ParamEntityID(0);
    EntityHandle* pEntityHandle = VsgaLive(id);
    if (pEntityHandle == nullptr && !(id == EntityID::m_Empty))
        VX_ASSERT(pEntityHandle, "Entity %s for (PlayEffect) was not loaded in VScript:%s (%s)", id.ToString(),
                  m_pVScript->GetParentName(), m_pVScript->GetParentID());
    if (play)
    {
        // Shorter lists fill in the missing flags. With 4 parameters the flag at 3 serves both
        // position and rotation; with 5, rotation has its own at 4; tracking is on unless a sixth
        // parameter at 5 says otherwise.
        int trackPos = ParamBool(3) ? 1 : 0;
        int trackRot = count == 4 ? trackPos : (ParamBool(4) ? 1 : 0);
        int trackingOn = count == 6 ? (ParamBool(5) ? 1 : 0) : 1;
        pEffects->Play(ParamAsset(1), pEntityHandle, ParamString(2), trackPos, trackRot, trackingOn);
        return true;
    }
    // The delay is always the last parameter. With 5, flagB copies flagA and the delay is at 4;
    // with 6, flagB is read from 4 and the delay from 5.
    int                          flagA = ParamBool(3) ? 1 : 0;
    int                          flagB = count == 6 ? (ParamBool(4) ? 1 : 0) : flagA;
    float                        delay = ParamFloat(count - 1);
    ContainerList<unsigned int>* pFound = pEffects->FindEffect(ParamAsset(1), pEntityHandle, ParamString(2), flagA, flagB);
    if (pFound == nullptr)
        return true;
    // One search can give several effects, so each is handled in turn. Only TurnOff uses the
    // delay.
    for (int i = 0; i < pFound->GetSize(); ++i)
    {
        if (turnOff)
            pEffects->TurnOff(pFound->Get(i), delay);
        else
            pEffects->Stop(pFound->Get(i));
    }
    return true;
}

// Sound control.
bool GlobalActionElement::ExecuteF(const char* pName)
{
    EntityHandle*         pGameHandle = nullptr;
    EventSystem::Channel* pGame = nullptr;
    if (VsgaIs(pName, "UpdateMixGroupVolumes") || VsgaIs(pName, "UpdateInputSensitivity"))
    {
        if ((pGame = VsgaGameChannel(&pGameHandle)) != nullptr)
            pGame->Queue(pName, pGameHandle);
        return true;
    }
    SoundManager* pSounds = Core::GetSoundManager();
    bool          wav = VsgaIs(pName, "WiimoteWavPlaySound");
    if (wav || VsgaIs(pName, "WiimoteDesPlaySound"))
    {
        AssetHandle* pSound = ParamAsset(1);
        if (pSound == nullptr || pSounds == nullptr)
            return true;
        SoundParams params;
        int         at = 2;
        // The designer form has an event name at 2, which moves everything after it up by one.
        if (!wav)
            params.designerEventName = ParamString(at++);
        params.volume = ParamFloat(at++);
        params.loopCount = ParamInt(at++);
        params.radius = ParamFloat(at++);
        params.outerRadius = ParamFloat(at++);
        params.dopplerLevel = ParamFloat(at++);
        // After the five reads above, the level is at 7 in the wav form and at 8 in the designer
        // form. The count is not checked, so a missing level reads as 0.
        float         level = VsgaClamp01(ParamFloat(at));
        EntityID      id = ParamEntityID(0);
        EntityHandle* pEntityHandle = VsgaLive(id);
        if (pEntityHandle == nullptr && !(id == EntityID::m_Empty))
        {
            if (wav)
                VX_ASSERT(pEntityHandle, "Entity %s for (PlaySoundWavAdv) was not found in VScript:%s (%s)",
                          id.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
            else
                VX_ASSERT(pEntityHandle, "Entity %s for (PlaySoundDesAdv) was not loaded in VScript:%s (%s)",
                          id.ToString(), m_pVScript->GetParentName(), m_pVScript->GetParentID());
        }
        VsgaPlaceSound(&params, id, pEntityHandle);
        params.wiimoteMask = 0xF;
        // The level is set through the value PlaySound returns, so the sound has to be started
        // first.
        unsigned int hSound = pSounds->PlaySound(pSound, &params);
        pSounds->SetSoundEffectLevel(hSound, level, 0);
        return true;
    }
    // Must come before the "StopSound" test, which would match this name too and stop by asset
    // alone, without the event name.
    if (VsgaHasPrefix(pName, "StopSoundEvent"))
    {
        if (pSounds != nullptr)
            pSounds->StopSoundEvent(ParamAsset(0), ParamString(1));
        return true;
    }
    if (VsgaHasPrefix(pName, "StopSound") || VsgaHasPrefix(pName, "Stop1Sound"))
    {
        // Index 4 tells the two prefixes apart: "Stop1Sound" has '1' there and passes 1,
        // "StopSound" has 'S' and passes 0.
        if (pSounds != nullptr)
            pSounds->StopSound(ParamAsset(0), pName[4] == '1' ? 1 : 0);
        return true;
    }
    if (VsgaHasPrefix(pName, "PauseAllSounds"))
    {
        // With no parameters this passes 1, 0.0 and 1, because missing booleans read as true.
        if (pSounds != nullptr)
            pSounds->PauseAllSounds(ParamBool(0) ? 1 : 0, ParamFloat(1), ParamBool(2) ? 1 : 0);
        return true;
    }
    return false;
}

// Lights, queued to the game root with (time, red, green, blue).
bool GlobalActionElement::ExecuteG(const char* pName)
{
    // Whole names are compared, so "InterpolateDirectionalLight" does not also catch the names
    // ending in 2 and 3.
    if (!VsgaIs(pName, "InterpolateRimLight") && !VsgaIs(pName, "InterpolateDirectionalLight") &&
        !VsgaIs(pName, "InterpolateDirectionalLight2") && !VsgaIs(pName, "InterpolateDirectionalLight3"))
        return false;
    EntityHandle*         pGameHandle = nullptr;
    EventSystem::Channel* pGame = VsgaGameChannel(&pGameHandle);
    // The action name is forwarded as the event name, which lets a receiver tell the four lights
    // apart. Without a game root nothing is queued, yet the name still counts as handled.
    if (pGame != nullptr)
        pGame->Queue(pName, pGameHandle, ParamFloat(0), ParamInt(1), ParamInt(2), ParamInt(3));
    return true;
}
} // namespace VScript
