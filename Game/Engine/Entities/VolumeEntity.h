// What a trigger entity and a gate entity share: a transform placed in the level, a player filter,
// and their events queued on their own channel for the characters the filter lets through.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/Matrix.h"

class IXMLReader;

// "Human" and "AI"; any other text lets every character through.
PlayerType PlayerTypeFilterFromString(const char* pText);

class VolumeEntityDesc : public EntityDesc
{
public:
    PlayerType m_PlayerTypeFilter = PlayerNone;

protected:
    // The base fields, then, inside the object of the entity's own editor type, "PlayerTypeFilter"
    // and what PopulateVolume reads; the reader's current tag is restored.
    int          PopulateOwnType(IXMLReader* pIXMLReader, const char* pTypeName);
    virtual void PopulateVolume(IXMLReader* pIXMLReader) = 0;
};

class VolumeEntity : public Entity
{
public:
    // The player controlling a character entity, or null; the character class provides it.
    typedef Player* (*PlayerOfCharacterFunction)(Entity* pCharacter);

    const Matrix* GetWorldMatrix() override { return &m_WorldMatrix; }
    const Matrix* GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void          Update() override { m_WorldMatrix = m_ProposedWorldMatrix; }

    PlayerType GetPlayerTypeFilter() const { return m_PlayerTypeFilter; }

    static void SetPlayerOfCharacter(PlayerOfCharacterFunction pFunction) { s_pPlayerOfCharacter = pFunction; }
    // The entity behind pOther when it is a character that the filter lets through; null otherwise.
    static Entity* CountedCharacter(EntityHandle* pOther, PlayerType filter);

protected:
    VolumeEntity();

    // Entity::Initialize, ticking allowed, both matrices at the descriptor's and its filter.
    void InitializeVolume(const EntityDesc* pEntityDesc, PlayerType filter);
    // Queues pEvent (own handle, character handle) on the own channel when pOther counts.
    static void QueueFor(void* pUserData, EntityHandle* pOther, const char* pEvent);

    Matrix     m_WorldMatrix;
    Matrix     m_ProposedWorldMatrix;
    PlayerType m_PlayerTypeFilter;

private:
    static PlayerOfCharacterFunction s_pPlayerOfCharacter;
};
