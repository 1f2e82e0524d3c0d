// Draws every particle of one 2D system as one batch: four world-space vertices a particle with one
// colour each, and one display list of quads, handed to the material's shader as a surface.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/ShaderSubSurface.h"
#include "Engine/Render/ShaderSurface.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXColor.h"

#include <stdint.h>

class AssetHandle;
class LightContainer;

namespace Effects
{
struct Particle;

class ParticleSystem2DSurface : public ShaderSurface
{
public:
    ParticleSystem2DSurface();
    ~ParticleSystem2DSurface() override;

    void GetNormals(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetPositions(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetUV0s(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetUV1s(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetColor0(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetColor1(const VertexDesc** ppDesc, const void** ppData) const override;
    uint32_t                GetNumSubSurfaces() const override { return 1; }
    ShaderSubSurface*       GetWriteableSubSurface(uint32_t index) override { return index == 0 ? &m_SubSurface : nullptr; }
    const ShaderSubSurface* GetSubSurface(uint32_t index) const override { return index == 0 ? &m_SubSurface : nullptr; }
    const void* GetVertexDesc() const override { return m_VertexDesc; }
    const void* GetVertexFormat() const override { return m_VertexFormat; }
    uint32_t    GetVertexDescSize() const override { return sizeof(m_VertexDesc); }
    uint32_t    GetVertexFormatSize() const override { return sizeof(m_VertexFormat); }

    void InitializeSubSurface(Vector& center, Vector& extents);

    uint16_t       m_VertexCount;
    uint8_t        m_PrimitiveType;
    VertexDesc     m_PositionDesc;
    VertexDesc     m_UVDesc;
    VertexDesc     m_NormalDesc;
    VertexDesc     m_Color1Desc;
    VertexDesc     m_Color2Desc;
    VertexDesc     m_UV2Desc;
    Vector*        m_pPosVertices;
    float*         m_pUVs;
    GXColor*       m_pColors;
    GXVtxDescList  m_VertexDesc[4];
    GXVtxAttrFmtList m_VertexFormat[4];
    ShaderSubSurface m_SubSurface;
    ShaderSubSurface::Group m_Group;
    uint32_t       m_DisplayListCapacity;   // bytes allocated for the display list
    // The list's index entries depend only on the vertex number, so each update writes only what
    // changed: entries below m_ListIndexed hold their indices, bytes from m_ListDirtyEnd on are zero.
    uint32_t       m_ListIndexed;
    uint32_t       m_ListDirtyEnd;
};

class ParticleSystem2DRenderer
{
public:
    ParticleSystem2DRenderer();
    virtual ~ParticleSystem2DRenderer();

    int  Create(int particleCount, LightContainer* pLightContainer);
    void SetMaterialAssetHandle(AssetHandle* pHandle) { m_pMaterialAssetHandle = pHandle; }
    AssetHandle* GetMaterialAssetHandle() const { return m_pMaterialAssetHandle; }
    void UpdateParticles(int particleCount, Particle** pParticles, Matrix* pCameraMatrix, Vector& bbCenter,
                         Vector& bbExtents);
    void SetParticleCount(int particleCount);
    void Render();

    const ParticleSystem2DSurface& GetSurface() const { return m_ParticleSystem2DSurface; }
    uint16_t GetMaxVertexCount() const { return m_MaxVertexCount; }

private:
    Matrix                  m_Transform;
    Vector                  m_BoundingCenter;
    ParticleSystem2DSurface m_ParticleSystem2DSurface;
    AssetHandle*            m_pMaterialAssetHandle;
    uint16_t                m_MaxVertexCount;
    LightContainer*         m_pLightContainer;
};
} // namespace Effects
