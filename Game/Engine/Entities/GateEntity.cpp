#include "Engine/Entities/GateEntity.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/TriggerEntity.h"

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
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("EnteredA");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("ExitedA");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("EnteredB");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("ExitedB");
}

int GateEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, GateEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetGate(pIXMLReader, "TriggerGate", &m_Gate);
        m_PlayerTypeFilter = PlayerTypeFilterFromString(ObjectUtil::GetEnum(pIXMLReader, "PlayerTypeFilter", nullptr));
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

GateEntity::GateEntity()
    : m_WorldMatrix(Math::IdentityMatrix), m_ProposedWorldMatrix(Math::IdentityMatrix), m_PlayerTypeFilter(PlayerNone)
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
    Entity::Initialize(pEntityDesc);
    m_ProposedWorldMatrix = pEntityDesc->m_WorldMatrix;
    m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    SetCanTick(1);
    const GateEntityDesc* pDesc = static_cast<const GateEntityDesc*>(pEntityDesc);
    EntityHandle*         pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_GateComponent.Initialize(pDesc->m_Gate, pEntityDesc->m_WorldMatrix, pMe);
    m_GateComponent.SetCallbacks(&GateEntity::OnEnteredA, &GateEntity::OnExitedA, &GateEntity::OnEnteredB,
                                 &GateEntity::OnExitedB, pMe);
    m_PlayerTypeFilter = pDesc->m_PlayerTypeFilter;
}

void GateEntity::UnInitialize()
{
    m_GateComponent.UnInitialize();
    Entity::UnInitialize();
}

void GateEntity::Enable(int enable)
{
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
    m_GateComponent.SetWorldMatrix(pWorldMatrix);
}

void GateEntity::QueueFor(void* pUserData, EntityHandle* pOther, const char* pEvent)
{
    EntityHandle* pMe = static_cast<EntityHandle*>(pUserData);
    GateEntity*   pGate = pMe != nullptr ? static_cast<GateEntity*>(pMe->GetEntity()) : nullptr;
    if (pGate == nullptr || TriggerEntity::CountedCharacter(pOther, pGate->m_PlayerTypeFilter) == nullptr)
        return;
    if (pGate->m_pChannel != nullptr)
        pGate->m_pChannel->Queue(pEvent, pMe, pOther);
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
