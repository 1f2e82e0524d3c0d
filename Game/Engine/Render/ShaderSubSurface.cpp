/*
 * Describes one batch of geometry and can move its draw commands to another vertex format slot.
 * The slot is stored in the commands themselves, so changing it means patching the display list in
 * place, group by group, once the graphics processor is idle.
 */
#include "Engine/Render/ShaderSubSurface.h"

#include "Engine/Core/Profiler.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/OS.h"

ShaderSubSurface::ShaderSubSurface()
    : m_pDisplayList(nullptr), m_DisplayListSize(0), m_Center(0.0f, 0.0f, 0.0f), m_Extents(0.0f, 0.0f, 0.0f),
      m_pGroups(nullptr), m_NumGroups(0)
{
}

const Matrix* ShaderSubSurface::GetWorldMatrix()
{
    return &Math::IdentityMatrix;
}

float ShaderSubSurface::GetBoundingBox(const Vector** ppCenter, const Vector** ppHalf)
{
    *ppCenter = &m_Center;
    *ppHalf = &m_Extents;
    return 0.0f;
}

GXVtxFmt ShaderSubSurface::GetGXVertexFormat() const
{
    if (m_pDisplayList == nullptr || m_DisplayListSize == 0)
        return GX_VTXFMT0;
    return (GXVtxFmt)(static_cast<const uint8_t*>(m_pDisplayList)[0] & 7);
}

void ShaderSubSurface::SetDisplayListFormat(GXVtxFmt format)
{
    // The first command stands for all of them, so the commands of a list must share one slot.
    if (m_pDisplayList == nullptr || m_DisplayListSize == 0 || GetGXVertexFormat() == (GXVtxFmt)(format & 7))
        return;

    ProfilerTimer_Scope scope("PatchDisplayList");
    // The graphics processor may still be reading the old bytes.
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (pRenderer != nullptr)
        pRenderer->WaitForGX();
    else
        GXDrawDone();
    uint8_t* pList = static_cast<uint8_t*>(m_pDisplayList);
    uint32_t offset = 0;
    for (uint16_t i = 0; i < m_NumGroups && offset < m_DisplayListSize; ++i)
    {
        // Keeps the opcode in the upper five bits: 0x98 with format 3 becomes 0x9B.
        pList[offset] = (uint8_t)((pList[offset] & 0xF8) | (format & 7));
        // Flushes the 32-byte cache line holding the patched byte; offset 70 gives the line at 64.
        DCStoreRange(pList + (offset & ~31u), 32);
        uint32_t size = m_pGroups[i].m_DisplayListSize;
        // Subtracting avoids the overflow that offset + size could have.
        if (size == 0 || size > m_DisplayListSize - offset)
            break;
        offset += size;
    }
    WiiVertexManager::Instance()->NeedsPPCSync();
}
