/*
 * Runs a checkpoint: a trigger volume with an effect that sends "Entered" and "Exited" on the
 * entity's channel when a character of the matching kind crosses it. Populate fills a descriptor
 * from XML, and Initialize copies it into the entity and sets up the trigger. Tick then starts or
 * stops the effect and drives the trigger, whose static callbacks meet in SendFor. The entity's
 * own handle travels as the callbacks' user data, which is how SendFor finds the checkpoint again.
 */
#include "Quillmoth/CheckpointEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Effects/EffectsManager.h"

#include <string.h>

DEFINE_ENTITY_TYPE(CheckpointEntity, "CheckpointEntity", Entity, "VX.Data.Level.CheckpointEntityData")

CheckpointEntity::CharacterPrefixFunction CheckpointEntity::s_pCharacterPrefixOf = nullptr;

namespace
{
RegistryBool g_CheckpointRenderHelpers("Entity\\Checkpoint", "RenderHelpers", false);
} // namespace

CheckpointEntityChannel::CheckpointEntityChannel()
    : TEntityTypeChannel<CheckpointEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // With no channel the events stay unregistered; SendFor makes its own null test before
    // sending.
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, int>("Entered");
    m_pChannel->RegisterEvent<EntityHandle*, int>("Exited");
}

int CheckpointEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    // Reading the type's own tag moves the reader, so the position is kept here and put back
    // below, whether or not that tag was found.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, CheckpointEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetVolume(pIXMLReader, "Volume", &m_Volume);
        ObjectUtil::GetEntityID(pIXMLReader, "Sector1", &m_Sector1);
        ObjectUtil::GetEntityID(pIXMLReader, "Sector2", &m_Sector2);
        m_pEffectAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "EffectAsset", 1);
        m_ChapterEnd = ObjectUtil::GetBOOL(pIXMLReader, "ChapterEnd", 0);
        const char* pType = ObjectUtil::GetEnum(pIXMLReader, "CharacterType", nullptr);
        // Only the exact text "Tarantula" gives "TAR"; a missing or different value gives "SCO".
        // SendFor compares these codes with strcmp, so they must match what the prefix function
        // returns, case included.
        strcpy(m_CharacterType, pType != nullptr && strcmp(pType, "Tarantula") == 0 ? "TAR" : "SCO");
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

CheckpointEntity::CheckpointEntity()
    : m_WorldMatrix(Math::IdentityMatrix),
      m_ProposedMatrix(Math::IdentityMatrix),
      m_pEffectAsset(nullptr),
      m_EffectID(0),
      m_ChapterEnd(0),
      m_IsPlaying(0)
{
    strcpy(m_CharacterType, "SCO");
}

CheckpointEntity::~CheckpointEntity()
{
}

namespace
{
int CheckpointSectorsOf(Entity* pEntity, EntityID* pSector1, EntityID* pSector2)
{
    // The type test is what makes the casts below valid. On a 0 return both outputs are left
    // unwritten.
    if (pEntity == nullptr || !pEntity->IsTypeOf(CheckpointEntity::Type.Id))
        return 0;
    *pSector1 = static_cast<CheckpointEntity*>(pEntity)->GetSector1();
    *pSector2 = static_cast<CheckpointEntity*>(pEntity)->GetSector2();
    return 1;
}
} // namespace

void CheckpointEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<CheckpointEntityChannel>::Instance();
    // The editor link loads checkpoints without knowing the game's class.
    RealtimePreview::SetCheckpointSectors(&CheckpointSectorsOf);
}

EntityTypeChannel* CheckpointEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CheckpointEntityChannel>::Instance();
}

EntityDesc* CheckpointEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CheckpointEntityDesc;
}

void CheckpointEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
    // The cast is unchecked: the descriptor must be the kind GetLoadingDesc creates.
    const CheckpointEntityDesc* pDesc = static_cast<const CheckpointEntityDesc*>(pEntityDesc);
    Trigger trigger;
    trigger.SetMatrix(pEntityDesc->m_WorldMatrix);
    trigger.SetVolume(pDesc->m_Volume);
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_TriggerComponent.Initialize(trigger, pMe);
    m_TriggerComponent.SetCallbacks(&CheckpointEntity::OnEntered, &CheckpointEntity::OnExited, pMe);
    m_Sector1 = pDesc->m_Sector1;
    m_Sector2 = pDesc->m_Sector2;
    // Copies the entity's full array size, so the descriptor's array must be at least as large.
    memcpy(m_CharacterType, pDesc->m_CharacterType, sizeof(m_CharacterType));
    m_pEffectAsset = pDesc->m_pEffectAsset;
    m_ChapterEnd = pDesc->m_ChapterEnd;
    m_EffectID = 0;
    // Playing with an effect id of 0 makes the first Tick start the effect; nothing is started
    // here.
    m_IsPlaying = 1;
    SetCanTick(1);
}

void CheckpointEntity::UnInitialize()
{
    EnableEffect(0);
    m_TriggerComponent.UnInitialize();
    Entity::UnInitialize();
}

void CheckpointEntity::Enable(int enable)
{
    m_TriggerComponent.Enable(enable);
    Entity::Enable(enable);
    // Enabling only sets the flag and leaves the start to the next Tick, while disabling stops the
    // effect at once.
    m_IsPlaying = enable;
    if (!enable)
        EnableEffect(0);
}

void CheckpointEntity::Tick(float deltaSeconds)
{
    // Brings the effect in line with the flag. This comes before the trigger test, so a disabled
    // trigger does not keep a running effect from being stopped.
    if (m_IsPlaying && m_EffectID == 0)
        EnableEffect(1);
    else if (!m_IsPlaying && m_EffectID != 0)
        EnableEffect(0);
    if (!m_TriggerComponent.IsEnabled())
        return;
    m_TriggerComponent.Tick(deltaSeconds);
    if (g_CheckpointRenderHelpers)
        m_TriggerComponent.Render();
}

void CheckpointEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    // Only the proposed matrix changes; the effect and the trigger keep the placement given at
    // Initialize. Null is ignored.
    if (pWorldMatrix != nullptr)
        m_ProposedMatrix = *pWorldMatrix;
}

void CheckpointEntity::EnableEffect(int on)
{
    Effects::EffectsManager* pEffects = Core::GetEffectsManager();
    // An id of 0 means no effect is running, so repeated calls with the same value neither start a
    // second effect nor stop one twice.
    if (on && m_EffectID == 0)
    {
        // Without an asset or a manager nothing plays, and the next tick asks again.
        if (pEffects != nullptr)
            m_EffectID = pEffects->Play(m_pEffectAsset, &m_WorldMatrix);
    }
    else if (!on && m_EffectID != 0)
    {
        if (pEffects != nullptr)
            pEffects->Stop(m_EffectID);
        // Cleared even without a manager, so a later enable can play again.
        m_EffectID = 0;
    }
}

void CheckpointEntity::SendFor(void* pUserData, EntityHandle* pOther, const char* pEvent)
{
    EntityHandle*     pMe = static_cast<EntityHandle*>(pUserData);
    CheckpointEntity* pCheckpoint = ENTITY_FROM_HANDLE(pMe, CheckpointEntity);
    if (pCheckpoint == nullptr)
        return;
    Entity* pCharacter = TriggerEntity::CountedCharacter(pOther, PlayerHuman);
    if (pCharacter == nullptr)
        return;
    // Without a prefix function no event is sent. Otherwise the codes must be equal: a character
    // with prefix "TAR" entering a checkpoint set to "SCO" sends nothing.
    const char* pPrefix = s_pCharacterPrefixOf != nullptr ? s_pCharacterPrefixOf(pCharacter) : nullptr;
    if (pPrefix == nullptr || strcmp(pPrefix, pCheckpoint->m_CharacterType) != 0)
        return;
    if (pCheckpoint->m_pChannel != nullptr)
        pCheckpoint->m_pChannel->Send(pEvent, pMe, pCheckpoint->m_ChapterEnd);
}

void CheckpointEntity::OnEntered(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    SendFor(pUserData, pOther, "Entered");
}

void CheckpointEntity::OnExited(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    SendFor(pUserData, pOther, "Exited");
}
