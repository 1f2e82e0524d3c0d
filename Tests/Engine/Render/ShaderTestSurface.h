// A surface for the shader and vertex-manager tests: sub-surfaces without display lists until a test
// gives them some, positions of float triples (and direct RGBA8 colours when asked) as its vertex.
#pragma once

#include "Engine/Render/ShaderSubSurface.h"
#include "Engine/Render/ShaderSurface.h"
#include "Host/WiiSDK/GX.h"

#include <vector>

class ShaderTestSurface : public ShaderSurface
{
public:
    ShaderTestSurface(uint32_t numSubSurfaces, GXAttrType positionType, int withColor0) : m_Subs(numSubSurfaces)
    {
        m_NumAttributes = withColor0 ? 2 : 1;
        m_Desc[0] = {GX_VA_POS, positionType};
        m_Desc[1] = {GX_VA_CLR0, GX_DIRECT};
        m_Desc[m_NumAttributes] = {GX_VA_NULL, GX_NONE};
        m_Format[0] = {GX_VA_POS, GX_POS_XYZ, GX_F32, 0};
        m_Format[1] = {GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0};
        m_Format[m_NumAttributes] = {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0};
    }

    uint32_t                GetNumSubSurfaces() const override { return (uint32_t)m_Subs.size(); }
    ShaderSubSurface*       GetWriteableSubSurface(uint32_t i) override { return &m_Subs[i]; }
    const ShaderSubSurface* GetSubSurface(uint32_t i) const override { return &m_Subs[i]; }
    const void*             GetVertexDesc() const override { return m_Desc; }
    const void*             GetVertexFormat() const override { return m_Format; }
    uint32_t GetVertexDescSize() const override { return (m_NumAttributes + 1) * (uint32_t)sizeof(m_Desc[0]); }
    uint32_t GetVertexFormatSize() const override { return (m_NumAttributes + 1) * (uint32_t)sizeof(m_Format[0]); }

protected:
    std::vector<ShaderSubSurface> m_Subs;

private:
    uint32_t         m_NumAttributes;
    GXVtxDescList    m_Desc[3];
    GXVtxAttrFmtList m_Format[3];
};
