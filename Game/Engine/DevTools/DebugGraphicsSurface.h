// The surface of the debug line buffer: positions and colours addressed by 16-bit indices.
#pragma once

#include "Engine/Render/ShaderSurface.h"
#include "Host/WiiSDK/GXColor.h"

class Vector;

class DebugGraphicsSurface : public ShaderSurface
{
public:
    DebugGraphicsSurface();

    void GetPositions(const VertexDesc** ppDesc, const void** ppData) const override;
    void GetColor0(const VertexDesc** ppDesc, const void** ppData) const override;

    uint16_t   m_VertexCount;
    VertexDesc m_PositionDesc;
    VertexDesc m_ColorDesc;
    Vector*    m_pPositions;   // not owned
    GXColor*   m_pColors;      // not owned
};
