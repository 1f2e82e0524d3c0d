// One surface of a model: GX vertex arrays, the display lists of its sub-surfaces and the GPU bones
// they skin with. Drawn with exactly one material, the one of the same index.
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Render/ShaderSurface.h"
#include "Engine/Render/SubSurface.h"
#include "Host/WiiSDK/GX.h"

#include <stdint.h>

class IInputStream;
class SearchHierarchy;
struct GpuSurfaceSkin;
class ModelFileReader;

class ModelSurface : public ShaderSurface
{
public:
    enum
    {
        SURFACE_DESC_SIZE = 108,
        SUB_SURFACE_DESC_SIZE = 40,
        GPU_BONE_SIZE = 8,
        VERTEX_DESC_ENTRY_SIZE = 8,
        VERTEX_FORMAT_ENTRY_SIZE = 16,
        // Matrix memory holds ten position/normal/texture matrix sets.
        MAX_GPU_BONES_PER_SUB_SURFACE = 10
    };

    // As the file lays it out, fields converted to this processor's order.
    struct SurfaceDesc
    {
        VertexDesc positionDesc;
        VertexDesc nbtDesc;
        VertexDesc color0Desc;
        VertexDesc color1Desc;
        VertexDesc uv0Desc;
        VertexDesc uv1Desc;
        float      boundingBoxCenter[3];
        float      boundingBoxExtents[3];
        uint16_t   numSubSurfaces;
        uint16_t   vertexFormatSize;
        uint16_t   vertexDescSize;
        uint16_t   numGpuBones;
        uint8_t    mySize;
    };

    // Indices into the model's global GPU bones; entries after the first -1 are ignored.
    struct GpuBone
    {
        int16_t index[4];
    };

    ModelSurface();
    ~ModelSurface() override;

    void GetPositions(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetNormals(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetUV0s(const VertexDesc** ppDesc, const void** ppData) const override;
    // The first coordinates stand in when the surface has no second ones.
    void GetUV1s(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetColor0(const VertexDesc** ppDesc, const void** ppData) const override;
    // Both colour channels read the one colour array.
    void GetColor1(const VertexDesc** ppDesc, const void** ppData) const override;

    uint32_t                GetNumSubSurfaces() const override { return m_NumSubSurfaces; }
    const ShaderSubSurface* GetSubSurface(uint32_t index) const override { return &m_pSubSurfaces[index]; }
    ShaderSubSurface*       GetWriteableSubSurface(uint32_t index) override { return &m_pSubSurfaces[index]; }
    SearchHierarchy*        GetSearchHierarchy() override { return m_pSearchHierarchy; }
    const void*             GetVertexDesc() const override { return m_pVertexDesc; }
    const void*             GetVertexFormat() const override { return m_pVertexFormat; }
    uint32_t                GetVertexDescSize() const override { return m_VertexDescSize; }
    uint32_t                GetVertexFormatSize() const override { return m_VertexFormatSize; }

    float    GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf) const;
    uint16_t GetNumGpuBones() const { return m_NumGpuBones; }
    const GpuBone* GetGpuBones() const { return m_pGpuBones; }

    // Sums the weighted global matrices of each GPU bone into its position and normal matrix.
    void ComputeGpuMatrices(GpuSurfaceSkin* pSkin, const Matrix* pGlobalMatrices) const;
    // The same; only the normal matrices are followed by the scale.
    void ComputeGpuMatrices(GpuSurfaceSkin* pSkin, const Matrix& normalScaleMatrix, const Matrix* pGlobalMatrices) const;

    // 0 when the payload is cut short or any count, size or index in it does not fit the surface:
    // display lists are checked command by command so the graphics processor never reads outside
    // an array or a matrix slot the sub-surface loads. numGlobalGpuBones bounds the GPU bone indices.
    int  Load(ModelFileReader* pReader, const SurfaceDesc* pDesc, uint32_t numGlobalGpuBones, const char* pModelName);
    void Unload();

private:
    int ValidateDisplayList(const SubSurface& sub, const char* pModelName) const;

    Vector            m_Center;
    Vector            m_Half;
    float             m_Radius;
    SubSurface*       m_pSubSurfaces;
    GpuBone*          m_pGpuBones;
    uint8_t*          m_pDisplayListBlock;
    uint16_t          m_NumSubSurfaces;
    uint16_t          m_NumGpuBones;
    SearchHierarchy*  m_pSearchHierarchy;
    VertexDesc        m_PositionDesc;
    VertexDesc        m_NBTDesc;
    VertexDesc        m_UV0Desc;
    VertexDesc        m_UV1Desc;
    VertexDesc        m_Color0Desc;
    VertexDesc        m_Color1Desc;
    GXVtxDescList*    m_pVertexDesc;
    GXVtxAttrFmtList* m_pVertexFormat;
    uint32_t          m_VertexDescSize;
    uint32_t          m_VertexFormatSize;
    uint8_t*          m_pNBTs;
    uint8_t*          m_pColors;
    uint8_t*          m_pPositions;
    uint8_t*          m_pUV0s;
    uint8_t*          m_pUV1s;
};
