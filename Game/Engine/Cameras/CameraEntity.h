// A camera placed in a level: a fixed view with its field of view. Paths and the cut commands come
// with the cut camera; until a scene has camera behaviours, the first camera entity shows its view
// through the main viewport.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"

DECLARE_ENTITY_CHANNEL(CameraEntityChannel)

class CameraEntityDesc : public EntityDesc
{
public:
    CameraEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    float  m_MaxFOV;   // radians
    int    m_LookAtTarget;
    Vector m_TargetLookOffset;
    float  m_MinFOV;
    float  m_MaxFOVDistance;
    float  m_MinFOVDistance;
    float  m_TrackingDistance;
    int    m_SplineType;
    int    m_SplineTraversalType;
};

class CameraEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CameraEntity)

public:
    CameraEntity();
    ~CameraEntity() override;

    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    const Matrix*      GetWorldMatrix() override { return &m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_ProposedMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override { return new CameraEntityDesc; }

    float GetMaxFOV() const { return m_MaxFOV; }
    float GetMinFOV() const { return m_MinFOV; }
    // The camera entity that shows its view while the scene has no camera behaviours; null if none.
    static CameraEntity* GetViewEntity() { return s_pViewEntity; }

private:
    // Writes this view into the main viewport's camera.
    void ShowView();

    float  m_TrackingDistance;
    Vector m_TargetLookOffset;
    int    m_LookAtTarget;
    float  m_MaxFOV, m_MinFOV;
    float  m_MaxFOVDistance, m_MinFOVDistance;
    Matrix m_WorldMatrix;
    Matrix m_ProposedMatrix;
    int    m_SplineType;
    int    m_SplineTraversalType;

    static CameraEntity* s_pViewEntity;
};
