// The over-the-shoulder aiming view on the player's character: the remote's pointer turns the view
// through "AimingCamera_Look" (only once it has left an entry circle around where it was at the
// switch, so that aiming starts without a jump), plus and minus zoom; the camera sits at an offset
// from the character in the turned frame, pulled in front of level geometry.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraTuningEntity.h"
#include "Engine/Math/Vector.h"

class Filter;
class VectorFilter;

class AimingCameraTuningEntityDesc : public CameraTuningEntityDesc
{
public:
    AimingCameraTuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector m_ModelOffset;
    float  m_MinFOV, m_MaxFOV, m_FOVRate;   // degrees, degrees a second
    float  m_MinRotationFOV, m_MinRotationRate, m_MaxRotationFOV, m_MaxRotationRate;
    float  m_LookRamp;
    float  m_FOVFilter, m_PanSpeedFilterXZ, m_PanSpeedFilterY, m_RotationFilter;
    float  m_YawLimit, m_PitchLimitUp, m_PitchLimitDown;   // half turns
    float  m_DeadZone;
    float  m_MinEntryRadius, m_MaxEntryRadius;
    int    m_InvertLook;
    int    m_LimitsMatchFloorCeiling;
    float  m_PitchCeiling, m_PitchFloor;   // half turns
};

class AimingCameraTuningEntity : public CameraTuningEntityOf<AimingCameraTuningEntityDesc, CameraType_Aiming, 1>
{
    DECLARE_ENTITY_TYPE(AimingCameraTuningEntity)

public:
    static void Register() { Type.Register(); }
};

class AimingCamera : public CameraBehavior
{
public:
    AimingCamera();
    ~AimingCamera() override;

    int           Initialize(Camera* pCamera) override;
    void          UnInitialize() override;
    void          Reset() override;
    void          Tick(float deltaSeconds) override;
    int           SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle* GetFocalEntity() override { return m_pEntityHandle; }
    virtual void  GetInputs(int invertLook, float lookRamp);

    void SetModelEntity(EntityHandle* pHandle) { m_pEntityHandle = pHandle; }
    void LoadCameraParameters();
    void CheckForFilterUpdates();
    // 1 when geometry stood between the character and the camera's place, which then moves in front.
    int  CalculateTargetPosition(const Vector& newLookVector, const Vector& newUpVector);
    int  HasCollision(Vector* pHitAt, const Vector& startPoint, const Vector& endPoint);

    const AimingCameraTuningEntityDesc& GetTunings() const;
    float GetHeading() const { return m_Heading; }
    float GetPitch() const { return m_Pitch; }
    float GetEntryCircleRadius() const { return m_EntryCircleRadius; }
    int   HasClearedDeadZone() const { return m_ClearedDeadZone; }
    float GetTargetFOV() const { return m_NewFOV; }
    const Vector& GetCurrentTargetPosition() const { return m_CurrentTargetPosition; }
    // The look input of the next tick, kept while no remote is attached.
    void  SetLookValues(float heading, float pitch) { m_HeadingValue = heading, m_PitchValue = pitch; }

protected:
    // The turned frame's look and up from the base frame.
    void TurnedAxes(float pitch, float heading, Vector* pLook, Vector* pUp) const;

    Matrix        m_BaseMatrix;
    Vector        m_CurrentPosition;
    Vector        m_CurrentTargetPosition;
    float         m_Pitch, m_Heading;
    int           m_KeepAboveGround;
    int           m_ClearedDeadZone;
    float         m_EntryCircleCenterX, m_EntryCircleCenterY;
    float         m_EntryCircleRadius;
    Filter*       m_pPitchFilter;
    Filter*       m_pHeadingFilter;
    Filter*       m_pFOVFilter;
    VectorFilter* m_pPositionFilter;
    VectorFilter* m_pTargetLookAheadFilter;
    EntityHandle* m_pEntityHandle;
    float         m_NewFOV;
    float         m_HeadingValue, m_PitchValue;
    int           m_ZoomIn, m_ZoomOut;
    float         m_FOVFilterConstant, m_PanSpeedFilterConstantXZ, m_PanSpeedFilterConstantY, m_RotationFilterConstant;
    float         m_YawLimit, m_PitchLimitUp, m_PitchLimitDown, m_PitchCeiling, m_PitchFloor;
    float         m_LastValidLookX, m_LastValidLookY;
};
