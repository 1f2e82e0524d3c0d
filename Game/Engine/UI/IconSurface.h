// The vertex source of one icon: x, y, s, t per vertex in one array of Vectors, drawn by the icon shader.
#pragma once

#include "Engine/Render/ShaderSurface.h"

class Vector;

class IconSurface : public ShaderSurface
{
public:
    enum PrimitiveType
    {
        PrimitiveType_Quads = 0,
        PrimitiveType_Triangles = 1,
        PrimitiveType_LineStrip = 2
    };

    IconSurface();
    ~IconSurface() override;

    void GetPositions(const VertexDesc** ppDesc, const void** ppData) const override;
    // Texture coordinates share the position array, 8 bytes into each vertex.
    virtual void GetUVs(const VertexDesc** ppDesc, const void** ppData) const;

    unsigned short m_VertexCount;
    unsigned char  m_PrimitiveType;
    VertexDesc     m_PositionDesc;
    VertexDesc     m_UVDesc;
    Vector*        m_pVertices;   // owned
    unsigned short m_AllocatedVertexCount;

private:
    IconSurface(const IconSurface&) = delete;
    IconSurface& operator=(const IconSurface&) = delete;
};
