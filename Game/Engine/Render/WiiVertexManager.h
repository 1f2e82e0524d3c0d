// The one layer between the shaders and the graphics processor for everything drawn from display
// lists: caches of the vertex descriptor and eight vertex formats so redundant hardware changes are
// skipped, the matrices and material of the draw in progress, material records turned into GX
// state, and the draw of a surface's sub-surfaces with culling and skinning matrices.
#pragma once

#include "Engine/Render/MaterialAsset.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Matrix4x4.h"
#include "Host/WiiSDK/GX.h"

#include <stdint.h>

class AssetHandle;
class ShaderSubSurface;
class ShaderSurface;
class WiiBaseShader;
struct GpuSurfaceSkin;

class WiiVertexManager
{
public:
    enum
    {
        MAX_LIST_ENTRIES = 27,
        NUM_VERTEX_FORMATS = 8,
        INITIAL_VISIBLE = 1024,
        MAX_SKIN_MATRICES = 10   // position slots 0, 3, ... 27 per sub-surface
    };

    struct VertexFormat
    {
        GXVtxAttrFmtList list[MAX_LIST_ENTRIES];
        uint32_t         listSize;     // bytes of the copied list
        uint32_t         usageCount;   // never reset
    };

    struct Visible
    {
        ShaderSubSurface* pSubSurface;
        GXClipMode        clipMode;
    };

    static WiiVertexManager* Instance();

    WiiVertexManager();
    ~WiiVertexManager();

    void SetMaterial(AssetHandle* pModel, AssetHandle* pMaterial);
    void SetSkinning(GpuSurfaceSkin* pSkin) { m_pGpuSurfaceSkin = pSkin; }
    void SetMatrices(const Matrix& worldMatrix, const Matrix& positionViewMatrix, const Matrix& normalViewMatrix,
                     const Matrix4x4& projectionMatrix, GXProjectionType projectionType);
    void SubmitMaterial(WiiBaseShader* pShader);
    void Draw(ShaderSurface* pSurface, GXAttr skinnedTextureMatrix, int cullSubsurfaces);
    void Done();

    // listSize is in bytes and counts the terminating entry.
    void SetVertexFormat(const GXVtxAttrFmtList* pList, unsigned int listSize, GXVtxFmt* pOutVtxFormat);
    void SetVertexDesc(const GXVtxDescList* pList, unsigned int listSize);

    void SetRenderStates(const MaterialAsset::RenderStates* pStates);
    void SetSamplerStates(const MaterialAsset::SamplerStates* pSamplers, unsigned int numSamplers);
    void AddBlend(const MaterialAsset::Blend* pBlend);

    // Material state is never cached, so there is nothing to forget.
    void InvalidateMaterial() {}
    // For code that changed the hardware behind the caches.
    void InvalidateVertexFormats();
    void NeedsPPCSync() { m_NeedsSync = 1; }
    void DoPPCSync();

    AssetHandle*    GetMaterialHandle() const { return m_pMaterialHandle; }
    AssetHandle*    GetModelHandle() const { return m_pModelHandle; }
    GpuSurfaceSkin* GetSkinning() const { return m_pGpuSurfaceSkin; }
    // The material of the draw in progress, or null when none is set or it is not loaded.
    MaterialAsset*  GetMaterial() const;
    // The name of the recorded material's handle; empty when none is recorded.
    const char*     GetMaterialName() const;

    // The frame camera the renderer draws with: its camera-to-world matrix and its projection in the
    // form GX loads. Set once per drawn frame (and per shadow view) before any shader draws.
    void SetFrameCamera(const Matrix& cameraWorld, const Matrix4x4& gxProjection, GXProjectionType projectionType);
    const Matrix&    GetFrameCameraWorld() const { return m_FrameCameraWorld; }
    // World to camera with z negated: GX looks down -z.
    const Matrix&    GetFrameViewMatrix() const { return m_FrameView; }
    const Matrix4x4& GetFrameProjection() const { return m_FrameProjection; }
    GXProjectionType GetFrameProjectionType() const { return m_FrameProjectionType; }

    // Test and benchmark aids.
    const VertexFormat& GetVertexFormatSlot(unsigned int slot) const { return m_VertexFormat[slot]; }
    uint32_t            GetMaxVisible() const { return m_MaxVisible; }
    uint32_t            GetFormatChangesThisFrame() const { return m_FormatChanges; }

private:
    WiiVertexManager(const WiiVertexManager&) = delete;
    WiiVertexManager& operator=(const WiiVertexManager&) = delete;

    void DrawSkinned(ShaderSurface* pSurface, GXVtxFmt format, GXAttr skinnedTextureMatrix);
    void DrawRigid(ShaderSurface* pSurface, GXVtxFmt format, int cullSubsurfaces);
    void CollectVisible(ShaderSurface* pSurface, uint32_t numSubSurfaces, uint32_t* pNumVisible);
    int  GrowVisible(uint32_t count);

    VertexFormat      m_VertexFormat[NUM_VERTEX_FORMATS];
    GXVtxDescList     m_CurrentVertexDesc[MAX_LIST_ENTRIES];
    uint32_t          m_CurrentVertexDescSize;
    Matrix            m_NormalViewMatrix;
    Matrix            m_WorldMatrix;
    Matrix            m_PositionViewMatrix;
    Matrix4x4         m_ProjectionMatrix;
    GXProjectionType  m_ProjectionType;
    AssetHandle*      m_pMaterialHandle;   // not owned
    AssetHandle*      m_pModelHandle;      // not owned
    GpuSurfaceSkin*   m_pGpuSurfaceSkin;   // not owned; null for rigid draws
    int               m_NeedsSync;
    uint32_t          m_MaxVisible;
    Visible*          m_pVisible;          // owned; only grows

    uint32_t          m_FormatChangeFrame; // the engine frame the change count belongs to
    uint32_t          m_FormatChanges;

    Matrix            m_FrameCameraWorld;
    Matrix            m_FrameView;
    Matrix4x4         m_FrameProjection;
    GXProjectionType  m_FrameProjectionType;
};
