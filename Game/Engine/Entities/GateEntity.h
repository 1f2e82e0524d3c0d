// A two-sided gate placed in a level: "EnteredA", "ExitedA", "EnteredB" and "ExitedB" on its own
// channel for every character that passes its player filter.
#pragma once

#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/GateComponent.h"
#include "Engine/Entities/VolumeEntity.h"
#include "Engine/Math/Volume.h"

// The channel hangs below the one of EntityChannel and adds the four side events.
class GateEntityChannel : public TEntityTypeChannel<GateEntityChannel>
{
public:
    static const char* GetName() { return "GateEntityChannel"; }
    GateEntityChannel();
};

class GateEntityDesc : public VolumeEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    // Filled by PopulateVolume from "TriggerGate"; it holds both triggers, which the component
    // joins into one volume.
    Gate m_Gate;

protected:
    void PopulateVolume(IXMLReader* pIXMLReader) override;
};

class GateEntity : public VolumeEntity
{
    DECLARE_ENTITY_TYPE(GateEntity)

public:
    GateEntity();
    ~GateEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    // Switches the component's trigger along with the entity, so the two states stay equal.
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    EntityDesc*        GetLoadingDesc() override;

    GateComponent* GetGateComponent() { return &m_GateComponent; }

private:
    // In these four handlers pUserData is the gate's own handle, set in Initialize, and pOther is
    // the entity that crossed.
    static void OnEnteredA(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void OnExitedA(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void OnEnteredB(GateComponent* pGate, EntityHandle* pOther, void* pUserData);
    static void OnExitedB(GateComponent* pGate, EntityHandle* pOther, void* pUserData);

    // Held by value, so the address its trigger calls back with stays valid as long as the entity
    // does.
    GateComponent m_GateComponent;
};
