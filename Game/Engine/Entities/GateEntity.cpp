/*
 * Puts a gate component into a level and turns its four side callbacks into events on the entity's
 * channel. The description reads the gate from level data, Initialize hands it to the component,
 * and Tick drives the component, which calls back into the static handlers. These get the entity's
 * handle as user data and queue an event by name through QueueFor. Enabling and moving the entity
 * must reach the component too, since it holds its own trigger and frame.
 */
#include "Engine/Entities/GateEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"

DEFINE_ENTITY_TYPE(GateEntity, "GateEntity", Entity, "VX.Data.Level.TriggerGateEntityData")

namespace
{
RegistryBool g_GateRenderHelpers("Entity\\Gate", "RenderHelpers", false);
} // namespace

GateEntityChannel::GateEntityChannel()
    : TEntityTypeChannel<GateEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The names must match the strings the static handlers below pass to QueueFor; each event
    // carries two handles.
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("EnteredA");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("ExitedA");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("EnteredB");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("ExitedB");
}

int GateEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    return PopulateOwnType(pIXMLReader, GateEntity::Type.Name);
}

void GateEntityDesc::PopulateVolume(IXMLReader* pIXMLReader)
{
    ObjectUtil::GetGate(pIXMLReader, "TriggerGate", &m_Gate);
}

GateEntity::GateEntity()
{
}

GateEntity::~GateEntity()
{
}

void GateEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<GateEntityChannel>::Instance();
}

EntityTypeChannel* GateEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<GateEntityChannel>::Instance();
}

EntityDesc* GateEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new GateEntityDesc;
}

void GateEntity::Initialize(const EntityDesc* pEntityDesc)
{
    // The cast is unchecked, so the description has to be a GateEntityDesc such as GetLoadingDesc
    // makes.
    const GateEntityDesc* pDesc = static_cast<const GateEntityDesc*>(pEntityDesc);
    InitializeVolume(pEntityDesc, pDesc->m_PlayerTypeFilter);
    // When a scene loads, the handle has no entity yet: SceneAsset binds it only after Initialize
    // returns. The callbacks therefore keep the handle.
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_GateComponent.Initialize(pDesc->m_Gate, pEntityDesc->m_WorldMatrix, pMe);
    m_GateComponent.SetCallbacks(&GateEntity::OnEnteredA, &GateEntity::OnExitedA, &GateEntity::OnEnteredB,
                                 &GateEntity::OnExitedB, pMe);
}

void GateEntity::UnInitialize()
{
    // The component goes first and drops its callbacks before the base is taken down.
    m_GateComponent.UnInitialize();
    Entity::UnInitialize();
}

// The log test compares with the old state, so it has to run before the two Enable calls. Both
// sides are reduced to true or false, so 2 after 1 is no change.
void GateEntity::Enable(int enable)
{
    // Level scripts open and close gates; the log says when one changes.
    if ((IsEnabled() != 0) != (enable != 0) && m_pChannel != nullptr)
        StatusPrintf(SU_Engine, SI_Info, "Gate %s: %s\n", GetName(), enable ? "open" : "closed");
    m_GateComponent.Enable(enable);
    Entity::Enable(enable);
}

void GateEntity::Tick(float deltaSeconds)
{
    m_GateComponent.Tick(deltaSeconds);
    if (g_GateRenderHelpers)
        m_GateComponent.Render();
}

void GateEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix == nullptr)
        return;
    m_ProposedWorldMatrix = *pWorldMatrix;
    // The trigger follows the proposed matrix at once and does not wait for an Update.
    m_GateComponent.SetWorldMatrix(pWorldMatrix);
}

void GateEntity::OnEnteredA(GateComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "EnteredA");
}

void GateEntity::OnExitedA(GateComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "ExitedA");
}

void GateEntity::OnEnteredB(GateComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "EnteredB");
}

void GateEntity::OnExitedB(GateComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "ExitedB");
}
