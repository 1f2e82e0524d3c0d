#include "Engine/Entities/TriggerEntity.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"

#include <string.h>

DEFINE_ENTITY_TYPE(TriggerEntity, "TriggerEntity", Entity, "VX.Data.Level.TriggerEntityData")

TriggerEntity::PlayerOfCharacterFunction TriggerEntity::s_pPlayerOfCharacter = nullptr;

namespace
{
RegistryBool g_TriggerRenderHelpers("Entity\\Trigger", "RenderHelpers", false);
const unsigned int kCharacterEntityType = EntityTypeDefinitionBase::GetListedId("CharacterEntity");
} // namespace

TriggerEntityChannel::TriggerEntityChannel()
    : TEntityTypeChannel<TriggerEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("Entered");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("Exited");
}

PlayerType PlayerTypeFilterFromString(const char* pText)
{
    if (pText == nullptr)
        return PlayerNone;
    if (strcmp(pText, "Human") == 0)
        return PlayerHuman;
    if (strcmp(pText, "AI") == 0)
        return PlayerAI;
    return PlayerNone;
}

int TriggerEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, TriggerEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        ObjectUtil::GetVolume(pIXMLReader, "Volume", &m_Volume);
        m_PlayerTypeFilter = PlayerTypeFilterFromString(ObjectUtil::GetEnum(pIXMLReader, "PlayerTypeFilter", nullptr));
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

TriggerEntity::TriggerEntity()
    : m_WorldMatrix(Math::IdentityMatrix), m_ProposedWorldMatrix(Math::IdentityMatrix), m_PlayerTypeFilter(PlayerNone)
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
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    m_ProposedWorldMatrix = pEntityDesc->m_WorldMatrix;
    m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    const TriggerEntityDesc* pDesc = static_cast<const TriggerEntityDesc*>(pEntityDesc);
    Trigger trigger;
    trigger.SetMatrix(pEntityDesc->m_WorldMatrix);
    trigger.SetVolume(pDesc->m_Volume);
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    m_TriggerComponent.Initialize(trigger, pMe);
    m_TriggerComponent.SetCallbacks(&TriggerEntity::OnEntered, &TriggerEntity::OnExited, pMe);
    m_PlayerTypeFilter = pDesc->m_PlayerTypeFilter;
}

void TriggerEntity::UnInitialize()
{
    m_TriggerComponent.UnInitialize();
    Entity::UnInitialize();
}

void TriggerEntity::Enable(int enable)
{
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
    m_TriggerComponent.SetWorldMatrix(pWorldMatrix);
}

Entity* TriggerEntity::CountedCharacter(EntityHandle* pOther, PlayerType filter)
{
    Entity* pCharacter = pOther != nullptr ? pOther->GetEntity() : nullptr;
    if (pCharacter == nullptr || !pCharacter->IsTypeOf(kCharacterEntityType))
        return nullptr;
    if (filter == PlayerNone)
        return pCharacter;
    Player* pPlayer = s_pPlayerOfCharacter != nullptr ? s_pPlayerOfCharacter(pCharacter) : nullptr;
    if (pPlayer == nullptr || pPlayer->GetTruePlayerType() != filter)
        return nullptr;
    return pCharacter;
}

void TriggerEntity::QueueFor(void* pUserData, EntityHandle* pOther, const char* pEvent)
{
    EntityHandle*  pMe = static_cast<EntityHandle*>(pUserData);
    TriggerEntity* pTrigger = pMe != nullptr ? static_cast<TriggerEntity*>(pMe->GetEntity()) : nullptr;
    if (pTrigger == nullptr || CountedCharacter(pOther, pTrigger->m_PlayerTypeFilter) == nullptr)
        return;
    if (pTrigger->m_pChannel != nullptr)
        pTrigger->m_pChannel->Queue(pEvent, pMe, pOther);
}

void TriggerEntity::OnEntered(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "Entered");
}

void TriggerEntity::OnExited(TriggerComponent*, EntityHandle* pOther, void* pUserData)
{
    QueueFor(pUserData, pOther, "Exited");
}
