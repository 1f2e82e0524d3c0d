// The console's model: hardware skinning. Each frame the render skeleton becomes weighted view-space
// matrices, and from them one matrix set per GPU bone and surface for the vertex manager to load.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Render/GpuSurfaceSkin.h"
#include "Engine/Render/Model.h"

#include <stdint.h>

class WiiModel : public Model
{
public:
    struct GpuModelSkin
    {
        GpuSurfaceSkin* pGpuSurfaceSkins;
    };

    WiiModel();
    ~WiiModel() override;

    void SetModelAssetHandle(AssetHandle* pHandle) override;
    void SetStates(AssetHandle* pMaterial, int surfaceIndex) override;
    void OnPostAssetReloaded(AssetHandle* pHandle) override;

    // Once per frame and camera, however many surfaces draw.
    void CalculatePostTransformMatrices(const Matrix& cameraWorld, const Matrix& view, int frame);
    void CalculateGpuSkin(int surfaceIndex, float normalScale);
    GpuSurfaceSkin* GetSurfaceSkin(int surfaceIndex) const;
    uint32_t        GetPostTransformCount() const { return m_PostTransformCount; }

private:
    void FreeSkin();

    Matrix        m_LastCameraMatrix;
    int           m_LastFrame;
    GpuModelSkin* m_pGpuModelSkin;
    Matrix*       m_pGlobalGpuBones;
    Matrix*       m_pPostTransformMatrices;
    uint32_t      m_NumGlobalGpuBones;
    uint32_t      m_NumPostTransformMatrices;
    uint32_t      m_PostTransformCount;   // computations done, for tests
};
