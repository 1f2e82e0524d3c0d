// Designed views for parts of a level: while the focal entity is inside a camera region, that
// region's camera entity gives the view; a camera entity with a path slides along it as the focal
// entity moves through the box along the region's primary axis.
#pragma once

#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Math/Vector.h"

class CameraEntity;
class CameraRegionEntity;
class VectorFilter;

class RegionCamera : public CameraBehavior
{
public:
    RegionCamera();
    ~RegionCamera() override;

    // 0 while the scene holds no camera region.
    int           Initialize(Camera* pCamera) override;
    void          UnInitialize() override;
    void          Reset() override;
    void          Tick(float deltaSeconds) override;
    int           SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate) override;
    EntityHandle* GetFocalEntity() override { return m_pModelEntityHandle; }

    virtual void  ComputePathCameraData(int regionIndex, Vector rawObjectPos, Vector objectLookPos, Vector* pNewPos,
                                        Vector* pNewLook, Vector* pNewUp, float* pNewFOV);
    virtual float ComputeFOV(Vector cameraPosition, Vector objectPos);
    virtual int   GetTheBestCamera(Vector* pObjectPos);
    virtual int   GetClosestRegion(Vector* pObjectPos);

    void RebuildRegionList();
    void GetRegionPlacementInfo(int regionIndex, int alignment, const Vector& objectPos, int* pDoSplineInterpolation,
                                float* pPercent, int* pCurrentFrame);
    void GetInputs();
    void SetModelEntity(EntityHandle* pEntityHandle);
    void OnPackageUnloaded(unsigned int package);
    EntityHandle* GetCurrentRegion() const;
    int           GetOnAir() const { return m_OnAir; }
    int           GetNumRegions() const { return m_RegionList.GetSize(); }
    void          RequestNextCamera() { m_DebugNextCamera = 1; }

private:
    CameraRegionEntity* GetRegion(int index) const;
    CameraEntity*       GetRegionCamera(int index) const;
    void                GetObjectPositions(Vector* pRaw, Vector* pLook);

    Vector                       m_LastCameraPosition;
    EntityHandle*                m_pModelEntityHandle;
    int                          m_OnAir;
    int                          m_LastCamera;
    VectorFilter*                m_pObjectPosFilter;
    ContainerList<EntityHandle*> m_RegionList;
    int                          m_DebugNextCamera;
    int                          m_Listening;
};
