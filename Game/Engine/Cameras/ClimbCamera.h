// The view while the character climbs around a climb object (a post, a trunk, a wall's model): the
// camera stays outside the object on the character's side, a little below it and never lower than a
// set height above the object's bottom, and looks at the character.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraTuningEntity.h"
#include "Engine/Math/Vector.h"

class Filter;
class MatrixFilter;

class ClimbCameraTuningEntityDesc : public CameraTuningEntityDesc
{
public:
    ClimbCameraTuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector m_ObjectOffset;
    float  m_FOV;   // degrees
    float  m_PositionFilter;
    float  m_StillToMovingFilter;
    float  m_StillFollowDistance;
    float  m_MovingFollowDistance;
    float  m_ColRayLength;
    float  m_ColSurfaceBuffer;
    float  m_DesiredVerticalOffset;
    float  m_MinHeightFromBottom;
    float  m_BottomStillFollowDistanceMultiplier;
    float  m_BottomMovingFollowDistanceMultiplier;
    float  m_FallInterpolation;
};

class ClimbCameraTuningEntity : public CameraTuningEntityOf<ClimbCameraTuningEntityDesc, CameraType_Climb, 1>
{
    DECLARE_ENTITY_TYPE(ClimbCameraTuningEntity)

public:
    static void Register() { Type.Register(); }
};

class ClimbCamera : public CameraBehavior
{
public:
    ClimbCamera();
    ~ClimbCamera() override;

    int           Initialize(Camera* pCamera) override;
    void          Reset() override;
    void          Tick(float deltaSeconds) override;
    int           SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle* GetFocalEntity() override { return m_pCharacterEntityHandle; }

    void SetCharacterEntity(EntityHandle* pHandle) { m_pCharacterEntityHandle = pHandle; }
    void SetClimbObject(EntityHandle* pHandle) { m_pClimbObjectHandle = pHandle; }
    EntityHandle* GetClimbObject() const { return m_pClimbObjectHandle; }

    // Where the camera goes for a character at myPosition whose up is myUp.
    Vector CalculatePosition(const Vector& myPosition, const Vector& myUp, float deltaSeconds);
    // The values in use: the current tuning's, else the built-in ones.
    const ClimbCameraTuningEntityDesc& GetTunings() const;

private:
    ClimbCamera(const ClimbCamera&) = delete;
    ClimbCamera& operator=(const ClimbCamera&) = delete;

    Vector        m_LastPosition;
    Vector        m_LastLook;
    Vector        m_LastOutward;
    float         m_CollisionOffset;
    Filter*       m_pCollisionOffsetFilter;
    float         m_GroundCollisionOffset;
    Filter*       m_pGroundCollisionOffsetFilter;
    MatrixFilter* m_pObjectMatrixFilter;
    Filter*       m_pStillToMovingFilter;
    EntityHandle* m_pCharacterEntityHandle;
    EntityHandle* m_pClimbObjectHandle;
};
