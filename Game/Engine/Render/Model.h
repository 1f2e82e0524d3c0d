// A placed instance of a model asset: its own world matrix, one material per surface, the skeleton
// animation writes, a colour fade and an optional camera-facing mode. Each surface is drawn as its
// own render event.
#pragma once

#include "Engine/Core/Lock.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Render/LightContainer.h"
#include "Engine/Render/Renderable.h"

#include <stdint.h>

class AssetHandle;
class Database;
class EntityHandle;
class FogComponent;
class Model;
class ModelAsset;
class Skeleton;

// The renderable of one surface: the model's render events carry these.
class SurfaceRenderable : public Renderable
{
public:
    SurfaceRenderable() : m_pModel(nullptr), m_SurfaceIndex(0) {}
    ~SurfaceRenderable() override {}

    void PerformRenderEvent(AssetHandle* pMaterial) override;
    const Matrix* GetWorldMatrix() override;
    float         GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) override;

    Model*   m_pModel;
    uint16_t m_SurfaceIndex;
};

class Model : public Renderable
{
public:
    enum
    {
        MAX_MATERIALS = 24
    };

    enum CameraFace
    {
        CameraFace_None = 0,
        CameraFace_RotateOnXYZ = 1,
        CameraFace_RotateOnYOnly = 2,
        CameraFace_RotateOnXOnly = 3
    };
    static CameraFace CameraFaceFromString(const char* pText);

    struct ModulatedColor
    {
        Vector        start;
        Vector        end;
        EntityHandle* pParentHandle;   // notified once when the fade ends
        float         interpolateTime; // seconds; 0: complete
        float         startTime;
        int           enable;
    };

    // Called (from the render thread) when a fade with a parent handle ends.
    typedef void (*FadeFinishedCallback)(EntityHandle* pParent);
    static void SetFadeFinishedCallback(FadeFinishedCallback pCallback) { s_pFadeFinished = pCallback; }

    Model();
    ~Model() override;

    const Matrix* GetWorldMatrix() override { return &m_WorldMatrix; }
    float         GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) override;
    void          SetupRenderEvent() override;
    // The model's own: the frame's light search fills it, the material reads it when the model draws.
    LightContainer* GetLightContainer() override { return &m_LightContainer; }
    void          SetupShadowMapRenderEvent() override;
    void          SetupShadowReceiverRenderEvent() override;

    virtual void SetModelAssetHandle(AssetHandle* pHandle);
    virtual void SetBoundingBox(Vector& center, Vector& half);
    // The model itself is its owner's renderable; a plain model adds nothing of its own.
    virtual void GetRenderables(ContainerList<Renderable*>*) {}
    virtual void SetStates(AssetHandle* pMaterial, int surfaceIndex) {}
    virtual void OnPostAssetReloaded(AssetHandle* pHandle);

    void         SetWorldMatrix(const Matrix& world) { m_WorldMatrix = world; }
    AssetHandle* GetModelAssetHandle() const { return m_pModelAssetHandle; }
    ModelAsset*  GetModelAsset() const;
    uint32_t     GetNumMaterials() const { return m_NumMaterials; }
    AssetHandle* GetMaterialAssetHandle(int i) const;
    void         SetMaterialAssetHandle(int i, AssetHandle* pHandle);
    void         SetCameraFace(CameraFace face) { m_CameraFace = face; }
    CameraFace   GetCameraFace() const { return m_CameraFace; }
    // Keeps its own copy of the fog, made on the model's heap on first use.
    void                SetOverrideFog(const FogComponent* pFog);
    const FogComponent* GetOverrideFog() const { return m_pOverrideFog; }

    // The clock of fades, in seconds: the engine's frame timer, or the system clock without an engine.
    static float GetTimeStamp();

    // Main thread. A new fade always survives the render thread ending the previous one.
    void           SetModulatedColor(const ModulatedColor& color);
    ModulatedColor GetModulatedColor() const;
    // Render thread: the tint at a time stamp (seconds); 0 when the model is not tinted. Ends a fade
    // that has run its time, notifying its parent once.
    int            EvaluateModulatedColor(float timeStamp, Vector* pColour);

    // Null past the surface count.
    SurfaceRenderable* GetSurfaceRenderable(uint32_t i) { return i < m_NumMaterials ? &m_pSurfaceRenderables[i] : nullptr; }

    Skeleton*       WriteSkeleton() { return m_pSkeleton; }
    const Skeleton* GetSkeleton() const { return m_pSkeleton; }
    const Skeleton* GetRenderSkeleton() const { return m_pRenderSkeleton; }

    void DoCameraFacing(Matrix* pDestination, const Matrix& source);
    // Until the scene's lights arrive, every model is lit through this container (may be null).

protected:
    void ReleaseInstanceData();
    void CopyRenderSkeleton();

    LightContainer     m_LightContainer;
    Database*          m_pReloadDatabase = nullptr; // whose "PostAssetReloaded" the model follows
    Matrix             m_WorldMatrix;
    Vector             m_BoundingBoxCenter;
    Vector             m_BoundingBoxHalf;
    CameraFace         m_CameraFace;
    Skeleton*          m_pSkeleton;
    Skeleton*          m_pRenderSkeleton;
    SurfaceRenderable* m_pSurfaceRenderables;
    FogComponent*      m_pOverrideFog;
    AssetHandle*       m_pModelAssetHandle;
    AssetHandle*       m_pMaterialAssetHandle[MAX_MATERIALS];
    uint32_t           m_NumMaterials;
    ModulatedColor     m_ModulatedColor;
    float              m_BoundingRadius;

private:
    // The fade record is written by the main thread and ended by the render thread: the lock and
    // the generation keep a fade set meanwhile from being overwritten by the end of the old one.
    mutable Lock m_ModulatedColorLock;
    uint32_t     m_ModulatedColorGeneration;

    static FadeFinishedCallback s_pFadeFinished;
};
