// A camera placed in a level: a fixed view, or a view along an animated path or a level spline,
// with its field of view. The cut commands are handled by the cut camera; the cut and region cameras
// read the view, the entity never drives the render camera.
#pragma once

#include "Engine/Data/AssetHandleList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Spline.h"

class CameraPath;

enum SplineType
{
    SplineType_None = 0,
    SplineType_LESpline = 1,
    SplineType_Anim = 2,
    SplineType_NumTypes = 3
};

enum SplineTraversalType
{
    SplineTraversalType_Frame = 0,
    SplineTraversalType_Distance = 1,
    SplineTraversalType_NumTypes = 2
};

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
    float           m_TrackingDistance;
    AssetHandleList m_AnimHandleList;
    Spline          m_Spline;   // world space for a level spline
    int             m_SplineType;
    int             m_SplineTraversalType;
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

    void Tick(float deltaSeconds) override;

    // Back to the first path clip.
    void Reset();
    // Queue "Started" / "Stopped" on the entity's own channel.
    void Start();
    void Stop();
    int  HasNextPathAnim() const;
    void IncrementPathAnim();

    float       GetMaxFOV() const { return m_MaxFOV; }
    float       GetMinFOV() const { return m_MinFOV; }
    float       GetMaxFOVDistance() const { return m_MaxFOVDistance; }
    float       GetMinFOVDistance() const { return m_MinFOVDistance; }
    int         GetLookAtTarget() const { return m_LookAtTarget; }
    const Vector& GetTargetLookOffset() const { return m_TargetLookOffset; }
    float       GetTrackingDistance() const { return m_TrackingDistance; }
    CameraPath* GetCameraPath() const { return m_pCameraPath; }
    int         GetCurrentAnimIndex() const { return m_CurrentAnimIndex; }
    const AssetHandleList& GetAnimHandleList() const { return m_AnimHandleList; }
    const Spline& GetSpline() const { return m_Spline; }
    int         GetSplineType() const { return m_SplineType; }
    int         GetSplineTraversalType() const { return m_SplineTraversalType; }
    // The cut commands, bound once on the type channel: each hands this camera entity to the cut camera.
    static void OnStart(EntityHandle* pCamera, int resetToDefault);
    static void OnStartBlended(EntityHandle* pCamera, int resetToDefault, int blendType, float blendRate);
    static void OnStartBlendedWithDuration(EntityHandle* pCamera, float duration, int resetToDefault, int blendType,
                                           float blendRate);
    static void OnBlendOut(EntityHandle* pCamera, int blendType, float blendRate);
    static void OnStop(EntityHandle* pCamera);

    // The camera entity that shows its view while the scene has no camera behaviours; null if none.
    static CameraEntity* GetViewEntity() { return s_pViewEntity; }

private:
    // Leaves the render camera alone: the behaviours own it.
    void ShowView();

    CameraPath*     m_pCameraPath;
    int             m_CurrentAnimIndex;
    AssetHandleList m_AnimHandleList;
    Spline          m_Spline;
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
