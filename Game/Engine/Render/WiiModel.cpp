/*
 * Skins a model for the console's vertex hardware, keeping the matrices that take bones into view
 * space. SetModelAssetHandle sizes the arrays from the skeleton and asset, and SetStates then runs
 * the chain for a surface about to draw: bones times model-view, weighted global GPU bones, the
 * surface's own matrix set, and last the handover of that set to the material. The first two steps
 * are shared by the model's surfaces and are skipped while frame and camera stay the same.
 * FreeSkin drops the arrays, after which SetStates returns early until they are built again.
 */
#include "Engine/Render/WiiModel.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/Skeleton.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/OS.h"

#include <string.h>

WiiModel::WiiModel()
    : m_LastFrame(0), m_pGpuModelSkin(nullptr), m_pGlobalGpuBones(nullptr), m_pPostTransformMatrices(nullptr),
      m_NumGlobalGpuBones(0), m_NumPostTransformMatrices(0), m_PostTransformCount(0)
{
    // The identity is not mistaken for a finished computation: the early return in
    // CalculatePostTransformMatrices also wants a non-zero m_PostTransformCount, so frame 0 with
    // an identity camera is still computed.
    m_LastCameraMatrix.SetIdentity();
}

WiiModel::~WiiModel()
{
    FreeSkin();
}

// Walks m_NumMaterials surfaces, so it has to run while that count is still the one the surface
// array was allocated with. Pointers and counts are cleared afterwards, which makes a second call
// do nothing and makes the users of the arrays return early.
void WiiModel::FreeSkin()
{
    if (m_pGpuModelSkin != nullptr)
    {
        for (uint32_t i = 0; i < m_NumMaterials; ++i)
        {
            GpuSurfaceSkin& skin = m_pGpuModelSkin->pGpuSurfaceSkins[i];
            delete[] skin.pGpuSubSurfaces;
            delete[] skin.pGpuPosMatrices;
            delete[] skin.pGpuTexMatrices;
            delete[] skin.pGpuNrmMatrices;
        }
        delete[] m_pGpuModelSkin->pGpuSurfaceSkins;
        delete m_pGpuModelSkin;
    }
    m_pGpuModelSkin = nullptr;
    delete[] m_pGlobalGpuBones;
    delete[] m_pPostTransformMatrices;
    m_pGlobalGpuBones = nullptr;
    m_pPostTransformMatrices = nullptr;
    m_NumGlobalGpuBones = 0;
    m_NumPostTransformMatrices = 0;
}

void WiiModel::SetModelAssetHandle(AssetHandle* pHandle)
{
    Model::SetModelAssetHandle(pHandle);
    ModelAsset* pAsset = GetModelAsset();
    if (m_pSkeleton == nullptr || pAsset == nullptr)
        return;
    uint16_t numBones = m_pSkeleton->GetNumBones();
    m_pPostTransformMatrices = new Matrix[numBones];
    m_NumPostTransformMatrices = numBones;
    for (uint16_t b = 0; b < numBones; ++b)
        m_pPostTransformMatrices[b].SetIdentity();
    m_pGpuModelSkin = new GpuModelSkin;
    m_pGpuModelSkin->pGpuSurfaceSkins = new GpuSurfaceSkin[m_NumMaterials];
    for (uint32_t i = 0; i < m_NumMaterials; ++i)
    {
        ModelSurface* pSurface = pAsset->GetSurface((int)i);
        GpuSurfaceSkin& skin = m_pGpuModelSkin->pGpuSurfaceSkins[i];
        uint32_t numSub = pSurface->GetNumSubSurfaces();
        uint8_t* pCounts = new uint8_t[numSub];
        for (uint32_t s = 0; s < numSub; ++s)
            pCounts[s] = static_cast<const SubSurface*>(pSurface->GetSubSurface(s))->m_NumGpuBones;
        skin.pGpuSubSurfaces = pCounts;
        skin.numGpuBones = pSurface->GetNumGpuBones();
        skin.pGpuPosMatrices = new Matrix[skin.numGpuBones + 1];
        skin.pGpuTexMatrices = new Matrix[skin.numGpuBones + 1];
        skin.pGpuNrmMatrices = new float[skin.numGpuBones + 1][3][3];
        for (uint16_t b = 0; b < skin.numGpuBones; ++b)
            skin.pGpuTexMatrices[b].SetIdentity();
        // The graphics hardware reads main memory, not the CPU cache, so the identities must be
        // written back before a draw can use them.
        DCStoreRange(skin.pGpuTexMatrices, skin.numGpuBones * (uint32_t)sizeof(Matrix));
    }
    m_NumGlobalGpuBones = pAsset->GetNumGlobalGpuBones();
    m_pGlobalGpuBones = new Matrix[m_NumGlobalGpuBones + 1];
    for (uint32_t g = 0; g < m_NumGlobalGpuBones; ++g)
        m_pGlobalGpuBones[g] = pAsset->GetGlobalGpuBones()[g].matrix;
    for (uint32_t i = 0; i < m_NumMaterials; ++i)
        pAsset->GetSurface((int)i)->ComputeGpuMatrices(&m_pGpuModelSkin->pGpuSurfaceSkins[i], m_pGlobalGpuBones);
}

GpuSurfaceSkin* WiiModel::GetSurfaceSkin(int surfaceIndex) const
{
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // rejects both ends.
    if (m_pGpuModelSkin == nullptr || (uint32_t)surfaceIndex >= m_NumMaterials)
        return nullptr;
    return &m_pGpuModelSkin->pGpuSurfaceSkins[surfaceIndex];
}

void WiiModel::SetStates(AssetHandle* pMaterialHandle, int surfaceIndex)
{
    GpuSurfaceSkin* pSkin = GetSurfaceSkin(surfaceIndex);
    if (pSkin == nullptr || pMaterialHandle == nullptr || pMaterialHandle->GetType() != MaterialAsset::Type.Id)
        return;
    MaterialAsset* pMaterial = static_cast<MaterialAsset*>(pMaterialHandle->GetAssetPointer());
    if (pMaterial == nullptr)
        return;
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    Renderer* pRenderer = Core::GetRenderer();
    // Must precede CalculateGpuSkin, which reads the global bones written here. Without a renderer
    // the frame is 0 each time, so a camera change is what triggers a new computation.
    CalculatePostTransformMatrices(pManager->GetFrameCameraWorld(), pManager->GetFrameViewMatrix(),
                                   pRenderer != nullptr ? pRenderer->GetCurrentFrameNumber() : 0);
    const MaterialAsset::MaterialBlend* pBlend = pMaterial->GetMaterialBlend();
    CalculateGpuSkin(surfaceIndex, pBlend != nullptr ? pBlend->normalScale : 1.0f);
    pMaterial->SetSkinning(pSkin);
}

void WiiModel::CalculatePostTransformMatrices(const Matrix& cameraWorld, const Matrix& view, int frame)
{
    ModelAsset* pAsset = GetModelAsset();
    if (m_pRenderSkeleton == nullptr || pAsset == nullptr || m_pPostTransformMatrices == nullptr)
        return;
    if (m_LastFrame == frame && memcmp(&m_LastCameraMatrix, &cameraWorld, sizeof(Matrix)) == 0 &&
        m_PostTransformCount != 0)
        return;
    m_LastCameraMatrix = cameraWorld;
    m_LastFrame = frame;
    ++m_PostTransformCount;
    // The view matrix the vertex manager holds already looks down -z, as GX does.
    Matrix modelView;
    Math::Multiply(&modelView, m_RenderMatrix, view);
    // The arrays were sized for the skeleton and asset of the last SetModelAssetHandle: a skeleton
    // or a reloaded asset with more bones never writes past them.
    const Matrix* pBones = m_pRenderSkeleton->GetBones();
    uint32_t      numBones = m_pRenderSkeleton->GetNumBones();
    if (numBones > m_NumPostTransformMatrices)
        numBones = m_NumPostTransformMatrices;
    for (uint32_t b = 0; b < numBones; ++b)
        Math::Multiply(&m_pPostTransformMatrices[b], pBones[b], modelView);
    const ModelAsset::GlobalGpuBone* pGlobals = pAsset->GetGlobalGpuBones();
    // The smaller count limits both the read from the asset and the write to the array: 40 in the
    // asset and 32 allocated gives 32.
    uint32_t numGlobals = pAsset->GetNumGlobalGpuBones() < m_NumGlobalGpuBones ? pAsset->GetNumGlobalGpuBones() : m_NumGlobalGpuBones;
    // An entry whose bone index is negative or beyond the array keeps the matrix it had, at first
    // the copy from the asset.
    for (uint32_t g = 0; g < numGlobals; ++g)
        if (pGlobals[g].boneIndex >= 0 && (uint32_t)pGlobals[g].boneIndex < m_NumPostTransformMatrices)
            Math::Multiply(&m_pGlobalGpuBones[g], m_pPostTransformMatrices[pGlobals[g].boneIndex], pGlobals[g].boneWeight);
}

void WiiModel::CalculateGpuSkin(int surfaceIndex, float normalScale)
{
    GpuSurfaceSkin* pSkin = GetSurfaceSkin(surfaceIndex);
    ModelAsset* pAsset = GetModelAsset();
    if (pSkin == nullptr || pAsset == nullptr)
        return;
    ModelSurface* pSurface = pAsset->GetSurface(surfaceIndex);
    // A scale of exactly 1 takes the overload without a matrix; any other goes on the diagonal, so
    // 0.5 gives diag(0.5, 0.5, 0.5).
    if (normalScale == 1.0f)
        pSurface->ComputeGpuMatrices(pSkin, m_pGlobalGpuBones);
    else
    {
        Matrix scale;
        scale.SetIdentity();
        scale.matrix[0][0] = scale.matrix[1][1] = scale.matrix[2][2] = normalScale;
        pSurface->ComputeGpuMatrices(pSkin, scale, m_pGlobalGpuBones);
    }
}

void WiiModel::OnPostAssetReloaded(AssetHandle* pHandle)
{
    // Comes before the base handler, so the surfaces are freed while m_NumMaterials still matches
    // them. A reload of some other asset leaves the skin alone.
    if (pHandle == m_pModelAssetHandle)
        FreeSkin();
    Model::OnPostAssetReloaded(pHandle);
}
