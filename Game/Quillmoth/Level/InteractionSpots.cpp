/*
 * Loads the level's special-action spots, runs them each frame and reports their progress through
 * entity channels. GetLoadingDesc makes a desc, Populate reads the spot's own data block and moves
 * its trigger or cone into world space, and Initialize copies the result into the entity. Dig and
 * chop spots tick a trigger until ProcessAnimTreeEnded passes them to SpotComplete, which sends
 * the events and switches them off. A jump spot has no trigger: its Tick tests the player's
 * position against a cone and sends an event when the answer changes.
 */
#include "Quillmoth/Level/InteractionSpots.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdio.h>

// The third argument of each row is the entity's C++ base class, so the two have to change
// together.
DEFINE_ENTITY_TYPE(DigSpotEntity, "DigSpotEntity", AnimatedModelEntity, "VX.Data.Level.DigSpotEntityData")
DEFINE_ENTITY_TYPE(ChopSpotEntity, "ChopSpotEntity", AnimatedModelEntity, "VX.Data.Level.ChopSpotEntityData")
DEFINE_ENTITY_TYPE(JumpSpotEntity, "JumpSpotEntity", AnimatedModelEntity, "VX.Data.Level.JumpSpotEntityData")
DEFINE_ENTITY_TYPE(HideSpotEntity, "HideSpotEntity", Entity, "VX.Data.Level.HideSpotEntityData")
DEFINE_ENTITY_TYPE(FinishingMoveSpotEntity, "FinishingMoveSpotEntity", MarkerEntity,
                   "VX.Data.Level.FinishingMoveSpotEntityData")

JumpSpotEntity::PlayerPositionFunction JumpSpotEntity::s_pPlayerPositionOf = nullptr;

namespace
{
// These switches start off and are tested in each Tick, so turning one on shows the helpers of
// loaded spots without a reload.
RegistryBool g_DigSpotRenderHelpers("Entity\\Dig Spot", "RenderHelpers", false);
RegistryBool g_ChopSpotRenderHelpers("Entity\\Chop Spot", "RenderHelpers", false);
RegistryBool g_JumpSpotRenderHelpers("Entity\\Jump Spot", "RenderHelpers", false);
RegistryBool g_HideSpotRenderHelpers("Entity\\Hide Spot", "RenderHelpers", false);

// The spot's own trigger, read relative to it and placed in the world.
void SpotReadTrigger(IXMLReader* pIXMLReader, const Matrix& spotMatrix, Trigger* pTrigger)
{
    ObjectUtil::GetTrigger(pIXMLReader, "StartTrigger", pTrigger);
    Matrix world;
    // The trigger's matrix is relative to the spot until this product. With no rotation, a trigger
    // at (0, 0, 2) in a spot at (10, 0, 5) ends up at (10, 0, 7).
    Math::Multiply(&world, pTrigger->GetMatrix(), spotMatrix);
    pTrigger->SetMatrix(world);
}

// Runs the reader inside the class's own data object, leaving the tag as it found it.
template <typename Read>
void SpotReadOwn(IXMLReader* pIXMLReader, const char* pClassName, Read read)
{
    // The reader's current tag is shared state. It is put back on both paths, so whoever reads
    // next continues from where it stood.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, pClassName);
    // Data without a block for this class is not an error: the reader is skipped and the desc
    // keeps its initial values.
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        read();
    }
    pIXMLReader->SetCurrentTag(hRemembered);
}

// The end of a dig or chop: done, counted, and no longer reacting.
void SpotComplete(Entity* pSpot, EventSystem::Channel* pChannel, TriggerComponent* pTrigger)
{
    EntityHandle* pMe = SceneAsset::GetEntityHandle(pSpot->GetEntityID());
    StatusPrintf(SU_Engine, SI_Info, "%s %s: Completed\n", pSpot->GetTypeName(), pSpot->GetName());
    if (pChannel != nullptr)
    {
        // Both events carry the spot's own handle, so a listener can tell which spot was finished.
        pChannel->Send("Completed", pMe);
        pChannel->Send("SetCollectionFlags", pMe);
    }
    // ProcessAnimTreeEnded tests IsEnabled, so disabling the spot here keeps a later animation end
    // from completing it a second time.
    pSpot->Enable(0);
    pTrigger->Enable(0);
}

// Returns 1 with the position written, or 0 with pOut untouched, so the caller must check the
// result before using the vector.
int SpotPlayerPosition(Vector* pOut)
{
    GameEntity*   pGame = GameEntity::Instance();
    EntityHandle* pPlayer = pGame != nullptr ? pGame->GetPlayerCharacter() : nullptr;
    // Until the game root names its player's character, the scene's "Player1" is the one.
    if (pPlayer == nullptr)
        pPlayer = SceneManager::Instance()->GetEntityFromLookup("Player1");
    // A handle can exist while its entity is not loaded, so both the handle and the entity behind
    // it are tested.
    Entity*       pEntity = pPlayer != nullptr ? pPlayer->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return 0;
    pEntity->GetPosition(pOut);
    return 1;
}

// Reads a registry value as 0 or 1. A null handle counts as false, and value starts false in case
// GetValue writes nothing.
int SpotRegistryTrue(RegistryHandle* pHandle)
{
    if (pHandle == nullptr)
        return 0;
    bool value = false;
    pHandle->GetValue(&value);
    return value ? 1 : 0;
}
} // namespace

// Passing the parent's Instance() to the base links this channel to the animated model's, and
// makes sure the parent channel exists first.
DigSpotEntityChannel::DigSpotEntityChannel()
    : TEntityTypeChannel<DigSpotEntityChannel>(TEntityTypeChannel<AnimatedModelEntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*>("Completed");
}

ChopSpotEntityChannel::ChopSpotEntityChannel()
    : TEntityTypeChannel<ChopSpotEntityChannel>(TEntityTypeChannel<AnimatedModelEntityChannel>::Instance())
{
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*>("Completed");
}

// The two names registered here must match the strings JumpSpotEntity::Tick sends, letter for
// letter.
JumpSpotEntityChannel::JumpSpotEntityChannel()
    : TEntityTypeChannel<JumpSpotEntityChannel>(TEntityTypeChannel<AnimatedModelEntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*>("EnteredCone");
    m_pChannel->RegisterEvent<EntityHandle*>("ExitedCone");
}

// A hide spot adds no events of its own and relies on those of the plain entity channel.
HideSpotEntityChannel::HideSpotEntityChannel()
    : TEntityTypeChannel<HideSpotEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

int DigSpotEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    // The base has to run first, because placing the trigger below needs m_WorldMatrix. If it
    // fails, nothing of this class is read.
    if (!AnimatedModelEntityDesc::Populate(pIXMLReader))
        return 0;
    SpotReadOwn(pIXMLReader, DigSpotEntity::Type.Name, [&] {
        SpotReadTrigger(pIXMLReader, m_WorldMatrix, &m_Trigger);
        ObjectUtil::GetBOOL(pIXMLReader, "Horizontal", &m_Horizontal, 1);
    });
    return 1;
}

int ChopSpotEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!AnimatedModelEntityDesc::Populate(pIXMLReader))
        return 0;
    // The same order matters here: the base call above supplies the world matrix that the trigger
    // is multiplied by.
    SpotReadOwn(pIXMLReader, ChopSpotEntity::Type.Name, [&] { SpotReadTrigger(pIXMLReader, m_WorldMatrix, &m_Trigger); });
    return 1;
}

int HideSpotEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    SpotReadOwn(pIXMLReader, HideSpotEntity::Type.Name, [&] { SpotReadTrigger(pIXMLReader, m_WorldMatrix, &m_Trigger); });
    return 1;
}

int JumpSpotEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!AnimatedModelEntityDesc::Populate(pIXMLReader))
        return 0;
    // The cone starts as identity so that data without a block of its own still gives a usable
    // matrix.
    Matrix cone = Math::IdentityMatrix;
    SpotReadOwn(pIXMLReader, JumpSpotEntity::Type.Name, [&] {
        // The fallbacks repeat the member initializers in the header, so a missing value and a
        // missing block give the same cone. Change them in both places.
        ObjectUtil::GetFloat(pIXMLReader, "MinRange", &m_MinRange, 15.0f);
        ObjectUtil::GetFloat(pIXMLReader, "MaxRange", &m_MaxRange, 500.0f);
        ObjectUtil::GetFloat(pIXMLReader, "ConeAngle", &m_ConeAngle, 80.0f);
        ObjectUtil::GetMatrix(pIXMLReader, "ConeMatrix", &cone, Math::IdentityMatrix);
        ObjectUtil::GetColorInt(pIXMLReader, "EditorColor", &m_EditorColor, 0);
    });
    // Done outside the reader so that it also happens when there is no own block. In that case the
    // cone sits exactly on the spot's world matrix.
    Math::Multiply(&m_ConeMatrix, cone, m_WorldMatrix);
    return 1;
}

// ---- dig ----

void DigSpotEntity::Register()
{
    Type.Register();
    // The returned pointer is dropped on purpose: the call is there to have the channel, and with
    // it the event registration, in place.
    TEntityTypeChannel<DigSpotEntityChannel>::Instance();
}

EntityTypeChannel* DigSpotEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<DigSpotEntityChannel>::Instance();
}

EntityDesc* DigSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new DigSpotEntityDesc;
}

void DigSpotEntity::Initialize(const EntityDesc* pEntityDesc)
{
    AnimatedModelEntity::Initialize(pEntityDesc);
    // The cast is unchecked, so pEntityDesc must be the DigSpotEntityDesc that GetLoadingDesc
    // made.
    const DigSpotEntityDesc* pDesc = static_cast<const DigSpotEntityDesc*>(pEntityDesc);
    // The trigger was already placed in the world by Populate and must not be multiplied by the
    // spot's matrix again.
    m_TriggerComponent.Initialize(pDesc->m_Trigger, SceneAsset::GetEntityHandle(m_EntityID));
    m_Horizontal = pDesc->m_Horizontal;
    SetCanTick(1);
}

void DigSpotEntity::UnInitialize()
{
    // Teardown runs in the reverse order of Initialize: the trigger goes before the entity it
    // belongs to.
    m_TriggerComponent.UnInitialize();
    AnimatedModelEntity::UnInitialize();
}

void DigSpotEntity::Enable(int enable)
{
    ModelEntity::Enable(enable);
    // The trigger follows the spot's state, and Tick reads that state from the trigger to decide
    // whether to go on.
    m_TriggerComponent.Enable(enable);
}

void DigSpotEntity::Tick(float deltaSeconds)
{
    // The base ticks even when the trigger is disabled, so the model's own update goes on after
    // the dig is completed.
    AnimatedModelEntity::Tick(deltaSeconds);
    if (!m_TriggerComponent.IsEnabled())
        return;
    m_TriggerComponent.Tick(deltaSeconds);
    if (g_DigSpotRenderHelpers)
        m_TriggerComponent.Render();
}

void DigSpotEntity::ProcessAnimTreeEnded(int ranToEnd)
{
    // A dig cut short leaves the spot as it was.
    if (!ranToEnd || !IsEnabled())
        return;
    SpotComplete(this, m_pChannel, &m_TriggerComponent);
}

// ---- chop ----

void ChopSpotEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<ChopSpotEntityChannel>::Instance();
}

EntityTypeChannel* ChopSpotEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<ChopSpotEntityChannel>::Instance();
}

EntityDesc* ChopSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new ChopSpotEntityDesc;
}

void ChopSpotEntity::Initialize(const EntityDesc* pEntityDesc)
{
    AnimatedModelEntity::Initialize(pEntityDesc);
    const ChopSpotEntityDesc* pDesc = static_cast<const ChopSpotEntityDesc*>(pEntityDesc);
    // As for the dig spot, the trigger comes in world space and is given the entity's handle, here
    // with no further settings to copy.
    m_TriggerComponent.Initialize(pDesc->m_Trigger, SceneAsset::GetEntityHandle(m_EntityID));
    SetCanTick(1);
}

void ChopSpotEntity::UnInitialize()
{
    m_TriggerComponent.UnInitialize();
    AnimatedModelEntity::UnInitialize();
}

void ChopSpotEntity::Enable(int enable)
{
    ModelEntity::Enable(enable);
    m_TriggerComponent.Enable(enable);
}

void ChopSpotEntity::Tick(float deltaSeconds)
{
    AnimatedModelEntity::Tick(deltaSeconds);
    // A completed or disabled spot stops here, which also hides its debug trigger.
    if (!m_TriggerComponent.IsEnabled())
        return;
    m_TriggerComponent.Tick(deltaSeconds);
    if (g_ChopSpotRenderHelpers)
        m_TriggerComponent.Render();
}

void ChopSpotEntity::ProcessAnimTreeEnded(int ranToEnd)
{
    // An animation that was cut short does not count, and neither does one that ends on a spot
    // already switched off.
    if (!ranToEnd || !IsEnabled())
        return;
    SpotComplete(this, m_pChannel, &m_TriggerComponent);
}

// ---- jump ----

void JumpSpotEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<JumpSpotEntityChannel>::Instance();
}

EntityTypeChannel* JumpSpotEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<JumpSpotEntityChannel>::Instance();
}

EntityDesc* JumpSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new JumpSpotEntityDesc;
}

void JumpSpotEntity::Initialize(const EntityDesc* pEntityDesc)
{
    AnimatedModelEntity::Initialize(pEntityDesc);
    const JumpSpotEntityDesc* pDesc = static_cast<const JumpSpotEntityDesc*>(pEntityDesc);
    m_MinRange = pDesc->m_MinRange;
    m_MaxRange = pDesc->m_MaxRange;
    // The desc holds degrees, while IsInCone passes the angle to a cosine in radians: 80 becomes
    // about 1.396.
    m_ConeAngle = pDesc->m_ConeAngle * Math::PI / 180.0f;
    m_ConeMatrix = pDesc->m_ConeMatrix;
    m_EditorColor = pDesc->m_EditorColor;
    // Starting outside means that a player who already stands in the cone causes an EnteredCone on
    // the first Tick that finds them there.
    m_InRange = 0;
    char path[256];
    GameEntity* pGame = GameEntity::Instance();
    // The path is built once, for the chapter current at load: chapter 3 gives
    // \SaveData\Chapter3\Unlocks\TAR\WallJump, and without a game root the chapter is 0.
    snprintf(path, sizeof(path), "\\SaveData\\Chapter%d\\Unlocks\\TAR\\WallJump",
             pGame != nullptr ? pGame->GetLevelChapter() : 0);
    m_pWallJumpUnlockHandle = Registry::Instance()->GetHandle(path, 0);
    m_pAllAbilitiesCheatHandle = Registry::Instance()->GetHandle("\\Cheats\\Unlock_AllAttacks", 0);
    SetCanTick(1);
}

void JumpSpotEntity::UnInitialize()
{
    AnimatedModelEntity::UnInitialize();
}

// Tests distance first, then the angle to the cone's up axis. Both range limits are exclusive:
// with a minimum of 15, a point exactly 15 away gives 225 > 225, which is false, so the result is
// 0.
int JumpSpotEntity::IsInCone(const Vector& position) const
{
    Vector apex;
    m_ConeMatrix.GetTranslation(&apex);
    Vector d = position - apex;
    // The difference is used as a direction, so w is cleared to keep it out of the length and the
    // dot products.
    d.SetW(0.0f);
    float s = Math::DotProduct(d, d);
    // Squared lengths avoid a square root. Because s must be strictly greater than a square, it is
    // above zero here, and Normalize does not receive a zero vector even with a minimum range of
    // 0.
    if (!(s > m_MinRange * m_MinRange && s < m_MaxRange * m_MaxRange))
        return 0;
    Vector n, up;
    Math::Normalize(&n, d);
    m_ConeMatrix.GetUp(&up);
    // A larger cosine means a smaller angle. For 80 degrees the limit is about 0.174: a point 60
    // degrees off the axis gives 0.5 and is inside, one at 85 degrees gives about 0.087 and is
    // outside. This needs an up axis of unit length.
    return Math::DotProduct(n, up) > Math::Cos(m_ConeAngle) ? 1 : 0;
}

void JumpSpotEntity::Tick(float deltaSeconds)
{
    AnimatedModelEntity::Tick(deltaSeconds);
    // Starting from 0 means that losing the unlock or the player while inside the cone is reported
    // as ExitedCone.
    int inCone = 0;
    // Either value is enough. They are read again each Tick, so an unlock gained during play takes
    // effect without reloading the spot.
    if (SpotRegistryTrue(m_pWallJumpUnlockHandle) || SpotRegistryTrue(m_pAllAbilitiesCheatHandle))
    {
        // Without a player's character there is nobody to be in the cone.
        Vector                 player;
        PlayerPositionFunction pPosition = s_pPlayerPositionOf != nullptr ? s_pPlayerPositionOf : &SpotPlayerPosition;
        if (pPosition(&player))
            inCone = IsInCone(player);
    }
    // Events mark changes, not states: a player who stays inside for 100 ticks causes one
    // EnteredCone.
    if (inCone != m_InRange)
    {
        EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
        StatusPrintf(SU_Engine, SI_Info, "JumpSpotEntity %s: %s\n", GetName(), inCone ? "EnteredCone" : "ExitedCone");
        if (m_pChannel != nullptr)
            m_pChannel->Send(inCone ? "EnteredCone" : "ExitedCone", pMe);
        m_InRange = inCone;
    }
    if (g_JumpSpotRenderHelpers)
        if (DebugGraphics* pDebug = Core::GetDebugGraphics())
        {
            // m_InRange was updated above, so the colour shows this tick's result.
            pDebug->SetColor(m_InRange ? 0xC0FFC000u : m_EditorColor);
            pDebug->RenderCone(m_MinRange, m_MaxRange, m_ConeAngle, 32, m_ConeMatrix);
        }
}

// ---- hide ----

void HideSpotEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<HideSpotEntityChannel>::Instance();
}

EntityTypeChannel* HideSpotEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<HideSpotEntityChannel>::Instance();
}

EntityDesc* HideSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new HideSpotEntityDesc;
}

void HideSpotEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const HideSpotEntityDesc* pDesc = static_cast<const HideSpotEntityDesc*>(pEntityDesc);
    m_TriggerComponent.Initialize(pDesc->m_Trigger, SceneAsset::GetEntityHandle(m_EntityID));
    // Both matrices start equal, so an Update before any proposal leaves the spot where it was
    // placed.
    m_MatrixContainer.m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    m_MatrixContainer.m_ProposedMatrix = pEntityDesc->m_WorldMatrix;
    SetCanTick(1);
}

void HideSpotEntity::UnInitialize()
{
    m_TriggerComponent.UnInitialize();
    Entity::UnInitialize();
}

void HideSpotEntity::Enable(int enable)
{
    Entity::Enable(enable);
    m_TriggerComponent.Enable(enable);
}

void HideSpotEntity::Tick(float deltaSeconds)
{
    Entity::Tick(deltaSeconds);
    m_TriggerComponent.Tick(deltaSeconds);
    if (g_HideSpotRenderHelpers)
        m_TriggerComponent.Render();
}

void HideSpotEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    // A null pointer keeps the earlier proposal. The world matrix itself changes later, when
    // Update copies the proposal over.
    if (pWorldMatrix != nullptr)
        m_MatrixContainer.m_ProposedMatrix = *pWorldMatrix;
}

// The desc adds no fields and the entity has no Initialize of its own, so reading and setup are
// left to the marker base classes.
EntityDesc* FinishingMoveSpotEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new FinishingMoveSpotEntityDesc;
}
