/*
 * Hands out position and colour descriptors with their data pointers; a new surface has no
 * vertices, null data and zeroed descriptors until its public fields are filled.
 */
#include "Engine/DevTools/DebugGraphicsSurface.h"

#include <string.h>

DebugGraphicsSurface::DebugGraphicsSurface() : m_VertexCount(0), m_pPositions(nullptr), m_pColors(nullptr)
{
    memset(&m_PositionDesc, 0, sizeof(m_PositionDesc));
    memset(&m_ColorDesc, 0, sizeof(m_ColorDesc));
}

void DebugGraphicsSurface::GetPositions(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_PositionDesc;
    *ppData = m_pPositions;
}

void DebugGraphicsSurface::GetColor0(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_ColorDesc;
    *ppData = m_pColors;
}
