// A two-sided gate placed in a level: "EnteredA", "ExitedA", "EnteredB" and "ExitedB" on its own
// channel for every character that passes its player filter.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/GateComponent.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Volume.h"

class GateEntityChannel : public TEntityTypeChannel<GateEntityChannel>
{
public:
    static const char* GetName() { return "GateEntityChannel"; }
    GateEntityChannel();
};

class GateEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Gate       m_Gate;
    PlayerType m_PlayerTypeFilter = PlayerNone;
};

class GateEntity : public Entity
{
    DECLARE_ENTITY_TYPE(GateEntity)

public:
    GateEntity();
    ~GateEntity() override;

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

    GateComponent* GetGateComponent() { return &m_GateComponent; }

private:
    static void OnEnteredA(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void OnExitedA(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void OnEnteredB(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void OnExitedB(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void QueueFor(void* pUserData, EntityHandle* pOther, const char* pEvent);

    Matrix        m_WorldMatrix;
    Matrix        m_ProposedWorldMatrix;
    GateComponent m_GateComponent;
    PlayerType    m_PlayerTypeFilter;
};
