// The second fight view, built in the focal character's own frame: a pivot between the character
// and its enemy, a pan about the vertical and a dolly about the side axis whose angles and distance
// follow the enemy's distance, smoothed each tick and pulled in when level geometry is in the way.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraTuningEntity.h"
#include "Engine/Math/Vector.h"

class Filter;
class MatrixFilter;

class CombatCamera2TuningEntityDesc : public CameraTuningEntityDesc
{
public:
    CombatCamera2TuningEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Vector m_ObjectOffset;
    float  m_FOV;   // degrees
    float  m_MinDot;
    float  m_LookFilter, m_PositionFilter;
    float  m_MinPanAngle, m_MaxPanAngle, m_MinDollyAngle, m_MaxDollyAngle;   // degrees
    float  m_MinEnemyDistance, m_MaxEnemyDistance;
    float  m_MinFollowDistance, m_MaxFollowDistance;
    float  m_VerticalLookPercentage, m_EnemyVerticalPercentage, m_VerticalTranslatePercentage;
    float  m_CharacterMatrixPosFilter, m_CharacterMatrixRotFilter;
    float  m_CollisionSurfaceBuffer;
    int    m_UseWorldUp;
};

class CombatCamera2TuningEntity : public CameraTuningEntityOf<CombatCamera2TuningEntityDesc, CameraType_Combat2, 0>
{
    DECLARE_ENTITY_TYPE(CombatCamera2TuningEntity)

public:
    static void Register() { Type.Register(); }
};

class CombatCamera2 : public CameraBehavior
{
public:
    CombatCamera2();
    ~CombatCamera2() override;

    int           Initialize(Camera* pCamera) override;
    void          Reset() override;
    void          Tick(float deltaSeconds) override;
    int           SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle* GetFocalEntity() override { return m_pCharacterEntityHandle; }

    // A new character forgets the explicit enemy.
    void SetCharacterEntity(EntityHandle* pHandle) { m_pCharacterEntityHandle = pHandle, m_pEnemyEntityHandle = nullptr; }
    void SetEnemyEntity(EntityHandle* pHandle) { m_pEnemyEntityHandle = pHandle; }
    EntityHandle* GetEnemyEntity() const { return m_pEnemyEntityHandle; }

    const CombatCamera2TuningEntityDesc& GetTunings() const;
    // The pivot's share of the way from the fighters' midpoint to the character at range fraction t.
    static float PivotShare(float t);
    const Vector& GetLastObjectPosition() const { return m_LastObjectPosition; }
    float         GetCollisionOffset() const { return m_CollisionOffset; }

private:
    CombatCamera2(const CombatCamera2&) = delete;
    CombatCamera2& operator=(const CombatCamera2&) = delete;

    Vector        m_LastObjectPosition;
    Vector        m_LastObjectLook;
    float         m_CollisionOffset;
    Filter*       m_pCollisionOffsetFilter;
    Matrix        m_TranslationPlaneMatrix;
    MatrixFilter* m_pCharacterMatrixFilter;
    EntityHandle* m_pCharacterEntityHandle;
    EntityHandle* m_pEnemyEntityHandle;
};
