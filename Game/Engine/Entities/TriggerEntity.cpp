/*
 * Places a trigger component in a level as an entity. The descriptor reads the volume and player
 * filter, Initialize hands them on, and Enable, Tick and matrix changes are forwarded to the
 * component. Its callbacks return through the entity's handle to QueueFor, which applies the
 * filter and queues the event.
 */
#include "Engine/Entities/TriggerEntity.h"

#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"

DEFINE_ENTITY_TYPE(TriggerEntity, "TriggerEntity", Entity, "VX.Data.Level.TriggerEntityData")

namespace
{
RegistryBool g_TriggerRenderHelpers("Entity\\Trigger", "RenderHelpers", false);
} // namespace

TriggerEntityChannel::TriggerEntityChannel()
    : TEntityTypeChannel<TriggerEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // Both events take two handles, in the order QueueFor passes them: the trigger's own, then the
    // character's.
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("Entered");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("Exited");
}

int TriggerEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    return PopulateOwnType(pIXMLReader, TriggerEntity::Type.Name);
}

// Called by PopulateOwnType while the reader stands on this entity's own object, so "Volume" is
// looked up there.
void TriggerEntityDesc::PopulateVolume(IXMLReader* pIXMLReader)
{
    ObjectUtil::GetVolume(pIXMLReader, "Volume", &m_Volume);
}

TriggerEntity::TriggerEntity()
{
}

TriggerEntity::~TriggerEntity()
{
}

void TriggerEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<TriggerEntityChannel>::Instance();
}

EntityTypeChannel* TriggerEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<TriggerEntityChannel>::Instance();
}

EntityDesc* TriggerEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new TriggerEntityDesc;
}

void TriggerEntity::Initialize(const EntityDesc* pEntityDesc)
{
    // Unchecked cast: the descriptor has to be a TriggerEntityDesc, the kind GetLoadingDesc
    // creates.
    const TriggerEntityDesc* pDesc = static_cast<const TriggerEntityDesc*>(pEntityDesc);
    InitializeVolume(pEntityDesc, pDesc->m_PlayerTypeFilter);
    Trigger trigger;
    trigger.SetMatrix(pEntityDesc->m_WorldMatrix);
    trigger.SetVolume(pDesc->m_Volume);
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_TriggerComponent.Initialize(trigger, pMe);
    // The user data is the handle, not this, because QueueFor casts it back to an EntityHandle and
    // gives up when its entity is null.
    m_TriggerComponent.SetCallbacks(&TriggerEntity::OnEntered, &TriggerEntity::OnExited, pMe);
}

void TriggerEntity::UnInitialize()
{
    m_TriggerComponent.UnInitialize();
    Entity::UnInitialize();
}

void TriggerEntity::Enable(int enable)
{
    // The component goes first, so exits caused by disabling are reported before the base entity
    // is disabled.
    m_TriggerComponent.Enable(enable);
    Entity::Enable(enable);
}

void TriggerEntity::Tick(float deltaSeconds)
{
    m_TriggerComponent.Tick(deltaSeconds);
    if (g_TriggerRenderHelpers)
        m_TriggerComponent.Render();
}

void TriggerEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix == nullptr)
        return;
    m_ProposedWorldMatrix = *pWorldMatrix;
    // The phantom moves at once, while GetWorldMatrix keeps the old placement until Update.
    m_TriggerComponent.SetWorldMatrix(pWorldMatrix);
}

void TriggerEntity::OnEntered(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "Entered");
}

void TriggerEntity::OnExited(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "Exited");
}
