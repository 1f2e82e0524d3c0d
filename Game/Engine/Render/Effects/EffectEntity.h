// A level entity that plays an effect: at its place, inside its volume, or as an emitter that spawns
// the effect at random points of its volume at random intervals. Scripts start, stop and turn it off
// through its events.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Volume.h"

class AssetHandle;

DECLARE_ENTITY_CHANNEL(EffectEntityChannel)

class EffectEntityDesc : public EntityDesc
{
public:
    EffectEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle* m_pEffectAsset;
    // Mode name as text, cut to fit the 64 characters; Initialize turns it into an EffectMode.
    char         m_EffectMode[64];
    Volume       m_Volume;
    // Number of spawns for an emitter, with 0 for no limit. The other modes do not use it.
    int          m_LoopCount;
    // Bounds in seconds of the random pause between two spawns; equal values give a fixed
    // interval.
    float        m_DelayMin;
    float        m_DelayMax;
};

class EffectEntity : public Entity
{
    DECLARE_ENTITY_TYPE(EffectEntity)

public:
    enum EffectMode
    {
        Point,
        VolumeEffect,
        EffectEmitter
    };

    EffectEntity();
    ~EffectEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    // Each call allocates a new descriptor that the entity does not keep.
    EntityDesc*        GetLoadingDesc() override { return new EffectEntityDesc; }
    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    void               Tick(float deltaSeconds) override;
    void               Enable(int enable) override;
    const Matrix*      GetWorldMatrix() override { return &m_WorldMatrix; }

    void Start();
    void Stop();
    void TurnOff(float delay);
    void Deactivate_TurnOff(float delay);

    // Stays 0 in EffectEmitter mode, where the spawned effects are not tracked.
    unsigned int GetEffectID() const { return m_EffectID; }
    EffectMode   GetMode() const { return m_Mode; }
    int          GetCurrentLoopCount() const { return m_CurrentLoopCount; }

    static void OnStart(EntityHandle* pMe);
    static void OnStop(EntityHandle* pMe);
    static void OnTurnOff(EntityHandle* pMe, float delay);
    static void OnDeactivate_TurnOff(EntityHandle* pMe, float delay);

private:
    AssetHandle* m_pEffectAsset;
    Matrix       m_WorldMatrix;
    Volume       m_Volume;
    EffectMode   m_Mode;
    // Link to the one effect of the Point and VolumeEffect modes; 0 after Stop or TurnOff. It can
    // outlive the effect, so ask the manager's IsPlaying before relying on it.
    unsigned int m_EffectID;
    int          m_LoopCount;
    // Counts intervals that ran out, including those whose spawn was skipped for distance.
    int          m_CurrentLoopCount;
    float        m_DelayMin;
    float        m_DelayMax;
    // Seconds until the next spawn; a value below 0 makes one due.
    float        m_CurrentDelayTime;
    float        m_LODRadius;
    // Kept beside the radius so that Tick can compare squared distances without a square root;
    // change both together.
    float        m_LODRadiusSquared;
};
