// A trigger volume placed in a level: "Entered" and "Exited" on its own channel for every character
// that passes its player filter.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Volume.h"

class TriggerEntityChannel : public TEntityTypeChannel<TriggerEntityChannel>
{
public:
    static const char* GetName() { return "TriggerEntityChannel"; }
    TriggerEntityChannel();
};

// "Human" and "AI"; any other text lets every character through.
PlayerType PlayerTypeFilterFromString(const char* pText);

class TriggerEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Volume     m_Volume;
    PlayerType m_PlayerTypeFilter = PlayerNone;
};

class TriggerEntity : public Entity
{
    DECLARE_ENTITY_TYPE(TriggerEntity)

public:
    // The player controlling a character entity, or null; the character class provides it.
    typedef Player* (*PlayerOfCharacterFunction)(Entity* pCharacter);

    TriggerEntity();
    ~TriggerEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const Matrix*      GetWorldMatrix() override { return &m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedWorldMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               Update() override { m_WorldMatrix = m_ProposedWorldMatrix; }
    EntityDesc*        GetLoadingDesc() override;

    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }
    PlayerType        GetPlayerTypeFilter() const { return m_PlayerTypeFilter; }

    static void SetPlayerOfCharacter(PlayerOfCharacterFunction pFunction) { s_pPlayerOfCharacter = pFunction; }
    // The entity behind pOther when it is a character that the filter lets through; null otherwise.
    static Entity* CountedCharacter(EntityHandle* pOther, PlayerType filter);

private:
    static void OnEntered(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);
    static void OnExited(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);
    static void QueueFor(void* pUserData, EntityHandle* pOther, const char* pEvent);

    Matrix           m_WorldMatrix;
    Matrix           m_ProposedWorldMatrix;
    TriggerComponent m_TriggerComponent;
    PlayerType       m_PlayerTypeFilter;

    static PlayerOfCharacterFunction s_pPlayerOfCharacter;
};
