// A trigger volume placed in a level: "Entered" and "Exited" on its own channel for every character
// that passes its player filter.
#pragma once

#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Entities/VolumeEntity.h"
#include "Engine/Math/Volume.h"

class TriggerEntityChannel : public TEntityTypeChannel<TriggerEntityChannel>
{
public:
    static const char* GetName() { return "TriggerEntityChannel"; }
    TriggerEntityChannel();
};

class TriggerEntityDesc : public VolumeEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Volume m_Volume;

protected:
    void PopulateVolume(IXMLReader* pIXMLReader) override;
};

class TriggerEntity : public VolumeEntity
{
    DECLARE_ENTITY_TYPE(TriggerEntity)

public:
    TriggerEntity();
    ~TriggerEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    EntityDesc*        GetLoadingDesc() override;

    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }

protected:
    // The base trigger handling, for kinds that filter who may enter first.
    static void OnEntered(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);
    static void OnExited(TriggerComponent* pTrigger, EntityHandle* pOther, void* pUserData);

private:
    TriggerComponent m_TriggerComponent;
};
