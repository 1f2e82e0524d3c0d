/*
 * Holds the loading, set-up and filtering that volume-like entities have in common. A descriptor
 * reads the filter from XML, InitializeVolume copies it into the entity, and QueueFor tests it
 * through CountedCharacter before an event is queued.
 */
#include "Engine/Entities/VolumeEntity.h"

#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/VXMath.h"

#include <string.h>

// While this is null no player can be found, so a filter other than PlayerNone turns every
// character away.
VolumeEntity::PlayerOfCharacterFunction VolumeEntity::s_pPlayerOfCharacter = nullptr;

namespace
{
const unsigned int kCharacterEntityType = EntityTypeDefinitionBase::GetListedId("CharacterEntity");
} // namespace

PlayerType PlayerTypeFilterFromString(const char* pText)
{
    if (pText == nullptr)
        return PlayerNone;
    // The comparison is case-sensitive: "human" ends as PlayerNone, which means no filtering.
    if (strcmp(pText, "Human") == 0)
        return PlayerHuman;
    if (strcmp(pText, "AI") == 0)
        return PlayerAI;
    return PlayerNone;
}

int VolumeEntityDesc::PopulateOwnType(IXMLReader* pIXMLReader, const char* pTypeName)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, pTypeName);
    // A missing own object is not a failure: the volume stays unread, the filter keeps its default
    // and the result is still 1.
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        PopulateVolume(pIXMLReader);
        m_PlayerTypeFilter = PlayerTypeFilterFromString(ObjectUtil::GetEnum(pIXMLReader, "PlayerTypeFilter", nullptr));
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

VolumeEntity::VolumeEntity()
    : m_WorldMatrix(Math::IdentityMatrix), m_ProposedWorldMatrix(Math::IdentityMatrix), m_PlayerTypeFilter(PlayerNone)
{
}

void VolumeEntity::InitializeVolume(const EntityDesc* pEntityDesc, PlayerType filter)
{
    Entity::Initialize(pEntityDesc);
    SetCanTick(1);
    // Both matrices are set, so GetWorldMatrix is right even before the first Update.
    m_ProposedWorldMatrix = pEntityDesc->m_WorldMatrix;
    m_WorldMatrix = pEntityDesc->m_WorldMatrix;
    m_PlayerTypeFilter = filter;
}

Entity* VolumeEntity::CountedCharacter(EntityHandle* pOther, PlayerType filter)
{
    Entity* pCharacter = pOther != nullptr ? pOther->GetEntity() : nullptr;
    if (pCharacter == nullptr || !pCharacter->IsTypeOf(kCharacterEntityType))
        return nullptr;
    // Returns before the player lookup, so a character without a player still counts when there is
    // no filter.
    if (filter == PlayerNone)
        return pCharacter;
    Player* pPlayer = s_pPlayerOfCharacter != nullptr ? s_pPlayerOfCharacter(pCharacter) : nullptr;
    if (pPlayer == nullptr || pPlayer->GetTruePlayerType() != filter)
        return nullptr;
    return pCharacter;
}

void VolumeEntity::QueueFor(void* pUserData, EntityHandle* pOther, const char* pEvent)
{
    // pUserData must be an EntityHandle whose entity, if there is one, is a VolumeEntity; neither
    // cast is checked.
    EntityHandle* pMe = static_cast<EntityHandle*>(pUserData);
    VolumeEntity* pVolume = pMe != nullptr ? static_cast<VolumeEntity*>(pMe->GetEntity()) : nullptr;
    if (pVolume == nullptr || CountedCharacter(pOther, pVolume->m_PlayerTypeFilter) == nullptr)
        return;
    if (pVolume->m_pChannel != nullptr)
        pVolume->m_pChannel->Queue(pEvent, pMe, pOther);
}
