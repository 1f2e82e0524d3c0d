// A free camera for looking around a level: the stick moves it in the horizontal plane, two actions
// raise and lower it, the pointer turns it while the look action is held, two actions zoom.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraTuningEntity.h"
#include "Engine/Math/Vector.h"

class VectorFilter;

class FlyCameraTuningEntityDesc : public CameraTuningEntityDesc
{
public:
    FlyCameraTuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector m_InitialPosition, m_InitialLook;
    float  m_PanRamp, m_LookRamp;
    float  m_MinFOV, m_MaxFOV, m_FOVRate;   // degrees
    float  m_MaxPanSpeedXZ, m_MaxPanSpeedY;
    float  m_MinRotationFOV, m_MinRotationRate, m_MaxRotationFOV, m_MaxRotationRate;
    float  m_FOVFilter, m_PanSpeedFilterXZ, m_PanSpeedFilterY, m_RotationFilter;
    int    m_HandleTranslation, m_InvertLook;
};

class FlyCameraTuningEntity : public CameraTuningEntity
{
    DECLARE_ENTITY_TYPE(FlyCameraTuningEntity)

public:
    static void Register() { Type.Register(); }
    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        PostInitialize(const EntityDesc* pEntityDesc) override { PostInitializeTuning(pEntityDesc, CameraType_Fly); }
    void        Enable(int enable) override { EnableTuning(enable, CameraType_Fly, 0); }
    EntityDesc* GetLoadingDesc() override;
    const void* GetCurrentTunings() override { return &m_CurrentTuningDesc; }

private:
    FlyCameraTuningEntityDesc m_CurrentTuningDesc;
};

class FlyCamera : public CameraBehavior
{
public:
    FlyCamera();
    ~FlyCamera() override;

    int  Initialize(Camera* pCamera) override;
    void UnInitialize() override;
    void Tick(float deltaSeconds) override;
    int  SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;

    float GetPitch() const { return m_Pitch; }
    float GetHeading() const { return m_Heading; }
    EntityHandle* GetReticleLabel() const { return m_pReticleLabel; }
    int           IsReticleShown() const { return m_ShowInfo; }
    // The stick and look input of this tick, as the key maps would give it.
    void SetInputs(float x, float z, float heading, float pitch);
    // The raise, lower and zoom actions held, as the key maps would give them.
    void SetActions(int moveUp, int moveDown, int zoomIn, int zoomOut);

private:
    void LoadCameraParameters();
    void GetInputs(int invertLook, float lookRamp, float panRamp);
    void CheckForFilterUpdates(const FlyCameraTuningEntityDesc& tunings);
    void UpdateReticle();

    Vector        m_CurrentPosition;
    Vector        m_CurrentTargetPosition;
    float         m_Pitch, m_Heading;
    Filter*       m_pPitchFilter;
    Filter*       m_pHeadingFilter;
    Filter*       m_pFOVFilter;
    VectorFilter* m_pPositionFilter;
    float         m_NewFOV;
    float         m_ZTranslation, m_XTranslation;
    float         m_HeadingValue, m_PitchValue;
    int           m_MoveUp, m_MoveDown, m_ZoomIn, m_ZoomOut;
    float         m_FOVFilterConstant, m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_RotationFilterConstant;
    Vector        m_LastValidLook;
    int           m_ShowInfo;
    EntityHandle* m_pReticleLabel;
};
