// The fight view: frames the focal character with the enemy it targets around a level focal frame
// between the two, swung by a pan angle that keeps the character on the camera's side of the fight,
// pulled in and out with the enemy's distance, moved between a ground and a wall position as the
// character climbs, and kept clear of level geometry by rays.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraTuningEntity.h"
#include "Engine/Math/Vector.h"

class Filter;
class MatrixFilter;
class VectorFilter;

class CombatCameraTuningEntityDesc : public CameraTuningEntityDesc
{
public:
    CombatCameraTuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector m_FocalPointOffset;
    float  m_FOV;   // degrees
    float  m_MaxPanAngle;   // degrees
    float  m_MinEnemyDistance, m_MaxEnemyDistance;
    float  m_MinGroundFollowDistance, m_MaxGroundFollowDistance;
    float  m_MinWallFollowDistance, m_MaxWallFollowDistance;
    float  m_VerticalLookPercentage, m_EnemyVerticalPercentage, m_VerticalTranslatePercentage;
    float  m_StartingAngle;   // degrees
    float  m_FocalMatrixPosFilter, m_FocalMatrixRotFilter, m_RotationAngleFilter, m_CharacterPosFilter;
    float  m_FollowHeight;
    float  m_GroundToWallFilter, m_GroundPosFilter, m_WallPosFilter;
    float  m_ColRayLength, m_ColSurfaceBuffer, m_ColCorrectionRate;
};

class CombatCameraTuningEntity : public CameraTuningEntityOf<CombatCameraTuningEntityDesc, CameraType_Combat, 0>
{
    DECLARE_ENTITY_TYPE(CombatCameraTuningEntity)

public:
    static void Register() { Type.Register(); }
};

class CombatCamera : public CameraBehavior
{
public:
    CombatCamera();
    ~CombatCamera() override;

    int           Initialize(Camera* pCamera) override;
    void          Reset() override;
    void          Tick(float deltaSeconds) override;
    int           SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle* GetFocalEntity() override { return m_pCharacterEntityHandle; }

    void SetCharacterEntity(EntityHandle* pHandle) { m_pCharacterEntityHandle = pHandle; }
    void CalculateFocalMatrix(Matrix* pFocalMatrix);
    // Signed radians by which the camera swings around the focal frame.
    float CalculatePanAngle(const Matrix& focalMatrix);
    float CalculateCollisionOffset(const Vector& cameraPosition, const Vector& cameraLook, const Vector& myPosition);
    float CalculateGroundCollisionOffset(const Vector& cameraPosition, const Vector& cameraUp);

    const CombatCameraTuningEntityDesc& GetTunings() const;
    float GetActiveTime() const { return m_ActiveTime; }
    float GetCurrentStartAngle() const { return m_CurrentStartAngle; }
    float GetLongRangeTime() const { return m_LongRangeTime; }
    float GetCollisionOffset() const { return m_CollisionOffset; }
    float GetLastPanAngle() const { return m_LastPan; }

private:
    CombatCamera(const CombatCamera&) = delete;
    CombatCamera& operator=(const CombatCamera&) = delete;
    Entity* GetEnemy() const;

    EntityHandle* m_pCharacterEntityHandle;
    MatrixFilter* m_pFocalMatrixFilter;
    VectorFilter* m_pCharacterPosFilter;
    Filter*       m_pGroundToWallFilter;
    VectorFilter* m_pGroundPosFilter;
    VectorFilter* m_pWallPosFilter;
    Matrix        m_RotationPlaneMatrix;
    Filter*       m_pRotationAngleFilter;
    float         m_ActiveTime;
    float         m_LongRangeTime;
    float         m_CurrentStartAngle;
    float         m_CollisionOffset;
    Filter*       m_pCollisionOffsetFilter;
    float         m_GroundCollisionOffset;
    Filter*       m_pGroundCollisionOffsetFilter;
    float         m_LastPan;
};
