/*
 * Presents one interleaved vertex array as two streams, positions and texture coordinates, and
 * frees the array at the end.
 */
#include "Engine/UI/IconSurface.h"

#include "Engine/Memory/MemoryManager.h"
#include "Engine/Math/Vector.h"

#include <string.h>

IconSurface::IconSurface()
    : m_VertexCount(0), m_PrimitiveType(PrimitiveType_Quads), m_pVertices(nullptr), m_AllocatedVertexCount(0)
{
    // Zeroed descriptors describe nothing yet; whoever fills the vertices must fill these too.
    memset(&m_PositionDesc, 0, sizeof(m_PositionDesc));
    memset(&m_UVDesc, 0, sizeof(m_UVDesc));
}

IconSurface::~IconSurface()
{
    // The array must therefore come from the engine's allocator.
    if (m_pVertices != nullptr)
        VXfree(m_pVertices);
}

void IconSurface::GetPositions(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_PositionDesc;
    *ppData = m_pVertices;
}

void IconSurface::GetUVs(const VertexDesc** ppDesc, const void** ppData) const
{
    *ppDesc = &m_UVDesc;
    *ppData = m_pVertices != nullptr ? reinterpret_cast<const unsigned char*>(m_pVertices) + 8 : nullptr;
}
