// For a while the view is a level camera entity's: its animated path or its own placement, turned to
// a focal entity when it looks at one. When the cut is over it asks the camera behaviour entity to
// hand the view back with the blend the cut was given.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Math/Vector.h"

class CameraEntity;
class VectorFilter;

class CutCamera : public CameraBehavior
{
public:
    CutCamera();
    ~CutCamera() override;

    void          Reset() override;
    void          Tick(float deltaSeconds) override;
    void          PauseTick(float deltaSeconds) override;
    int           SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle* GetFocalEntity() override { return m_pEntityHandle; }

    virtual void  ComputePathCameraData(Vector rawObjectPos, Vector objectLookPos, Vector* pNewPos, Vector* pNewLook,
                                        Vector* pNewUp, float* pNewFOV);
    virtual float ComputeFOV(Vector cameraPosition, Vector objectPos);

    // A duration of -1: the cut never ends by itself. A cut needs a camera entity or a duration.
    void SetCutParams(const char* pCameraEntityName, float cutDuration, int resetToDefault, CameraBlendType blendOutType,
                      float blendOutRate);
    void SetCutParams(EntityHandle* pCameraHandle, float cutDuration, int resetToDefault, CameraBlendType blendOutType,
                      float blendOutRate);
    void SetModelEntity(EntityHandle* pEntityHandle) { m_pEntityHandle = pEntityHandle; }
    void CheckDone();
    void Exit();
    void OnEndCut(const char* pCameraEntityName);

    EntityHandle*   GetCameraHandle() const { return m_pCameraHandle; }
    float           GetTimeOn() const { return m_TimeOn; }
    float           GetCutDuration() const { return m_CutDuration; }
    CameraBlendType GetBlendOutType() const { return m_BlendOutType; }
    float           GetBlendOutRate() const { return m_BlendOutRate; }
    int             GetResetToDefault() const { return m_ResetToDefault; }

private:
    // The cut's camera entity while it is loaded, else null.
    CameraEntity* GetCameraEntity() const;
    void          SendDone();

    EntityHandle*   m_pEntityHandle;
    VectorFilter*   m_pObjectPosFilter;
    EntityHandle*   m_pCameraHandle;
    float           m_TimeOn;
    float           m_CutDuration;
    CameraBlendType m_BlendOutType;
    float           m_BlendOutRate;
    int             m_ResetToDefault;
    int             m_IsPaused;
};
