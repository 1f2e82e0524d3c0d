// Plays one sound at a fixed point while the camera is near: the sound starts when the camera comes
// inside the outer radius and stops when it leaves again.
#pragma once

#include "Engine/Audio/SoundManager.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"

class AssetHandle;

class SoundEmitterEntityDesc : public EntityDesc
{
public:
    SoundEmitterEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle* pAssetHandle;
    char         designerEventName[64];
    float        volume;
    // Number of plays; 0, the default, loops without end.
    unsigned int loopCount;
    // A 3D sound has full volume up to this distance and fades in a line to silence at
    // outerRadius.
    float        radius;
    // Also the distance at which the entity starts and stops the sound.
    float        outerRadius;
    float        dopplerLevel;
};

class SoundEmitterEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SoundEmitterEntity)

public:
    SoundEmitterEntity();
    ~SoundEmitterEntity() override;

    static void Register() { Type.Register(); }

    void          Initialize(const EntityDesc* pEntityDesc) override;
    int           WantsPostInitialize() override { return 1; }
    void          UnInitialize() override;
    void          Enable(int enable) override;
    void          Pause(int pause) override;
    void          Tick(float deltaSeconds) override;
    const Matrix* GetWorldMatrix() override { return &m_worldMatrix; }
    const Matrix* GetProposedWorldMatrix() override { return &m_worldMatrix; }
    void          SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    EntityDesc*   GetLoadingDesc() override;

    static void SoundStoppedCallback(unsigned int soundHandle, unsigned long callbackParam);
    // Forgets the handle when the manager reports the end; m_InsideRadius stays, so the sound does
    // not restart at once.
    void        SoundStopped() { m_hSound = 0; }

    unsigned int       GetSoundHandle() const { return m_hSound; }
    int                IsInsideRadius() const { return m_InsideRadius; }
    const SoundParams& GetSoundParams() const { return m_soundParams; }

private:
    void Start();
    void Stop();

    AssetHandle* m_pAssetHandle;
    SoundParams  m_soundParams;
    // m_soundParams.designerEventName points here, so a plain copy of the entity would point into
    // the original.
    char         m_designerEventName[64];
    Matrix       m_worldMatrix;
    // Kept squared so that Tick needs no square root.
    float        m_OuterRadiusSquared;
    // 1 from Start until Stop, even when the sound has ended by itself or could not start.
    int          m_InsideRadius;
    int          m_Started;
    // 0 when no sound is held.
    unsigned int m_hSound;
};
