// What a shader draws: GX vertex arrays with their descriptors, the vertex descriptor and format
// lists, and sub-surfaces that carry pre-built display lists. Models, particles, icons and debug
// lines each provide one.
#pragma once

#include <stdint.h>

class SearchHierarchy;
class ShaderSubSurface;

class ShaderSurface
{
public:
    // One vertex array; bound with GXSetArray(attr, data, stride).
    struct VertexDesc
    {
        uint32_t bufferSize;   // bytes; 0 = absent
        uint32_t attr;         // GXAttr
        uint8_t  indexSize;    // GXAttrType: 1 direct, 2 8-bit index, 3 16-bit index
        uint8_t  fractionBits;
        uint8_t  vertexType;   // GXCompType
        uint8_t  stride;
    };

    virtual ~ShaderSurface() {}

    // The base versions report no array; every surface a shader draws provides all six.
    virtual void GetNormals(const VertexDesc** ppDesc, const void** ppData) const;
    virtual void GetPositions(const VertexDesc** ppDesc, const void** ppData) const;
    virtual void GetUV0s(const VertexDesc** ppDesc, const void** ppData) const;
    virtual void GetUV1s(const VertexDesc** ppDesc, const void** ppData) const;
    virtual void GetColor0(const VertexDesc** ppDesc, const void** ppData) const;
    virtual void GetColor1(const VertexDesc** ppDesc, const void** ppData) const;

    virtual uint32_t                GetNumSubSurfaces() const { return 0; }
    virtual ShaderSubSurface*       GetWriteableSubSurface(uint32_t index) { return nullptr; }
    virtual const ShaderSubSurface* GetSubSurface(uint32_t index) const { return nullptr; }
    // A spatial hierarchy over the sub-surfaces; culling uses it when present.
    virtual SearchHierarchy* GetSearchHierarchy() { return nullptr; }

    // GXVtxDescList and GXVtxAttrFmtList arrays; sizes in bytes, terminating entry included.
    virtual const void* GetVertexDesc() const { return nullptr; }
    virtual const void* GetVertexFormat() const { return nullptr; }
    virtual uint32_t    GetVertexDescSize() const { return 0; }
    virtual uint32_t    GetVertexFormatSize() const { return 0; }
};
