/*
 * Draws the debug vertices and images queued in the shared Graphics object, then resets both
 * counters so that the next frame starts empty. The constructor allocates one position and one
 * color array, which each render event refills from the queue and draws as a single surface.
 * Images follow through the core renderer, so they are submitted after the vertices.
 */
#include "Engine/DevTools/WiiDebugGraphics.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"

#include <string.h>

namespace
{
// The graphics processor reads its arrays in its own byte order.
float BigEndianFloat(float value)
{
    // The swapped value stays in an integer until it is copied back, as swapped bytes need not
    // form a meaningful float: 1.0f is 0x3F800000 and becomes 0x0000803F.
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    bits = __builtin_bswap32(bits);
    memcpy(&value, &bits, sizeof(value));
    return value;
}
}  // namespace

WiiDebugGraphics::WiiDebugGraphics() : m_phMaterialAsset(nullptr)
{
    AllocationScope scope("Debug");
    // Without a database the handle stays null, and PerformRenderEvent then skips the vertices.
    if (Core::GetDatabase() != nullptr)
        m_phMaterialAsset = Core::GetDatabase()->GetAssetHandle("DebugGraphics", MaterialAsset::Type.Id, 1);
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_Surface.m_pPositions = static_cast<Vector*>(VXmalloc(MAX_VERTICES * sizeof(Vector), __FILE__, __LINE__));
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_Surface.m_pColors = static_cast<GXColor*>(VXmalloc(MAX_VERTICES * sizeof(GXColor), __FILE__, __LINE__));
    m_Surface.m_PositionDesc = {0, GX_VA_POS, GX_INDEX16, 0, GX_F32, sizeof(Vector)};
    m_Surface.m_ColorDesc = {0, GX_VA_CLR0, GX_INDEX16, 0, GX_RGBA8, sizeof(GXColor)};
}

WiiDebugGraphics::~WiiDebugGraphics()
{
    VXfree(m_Surface.m_pPositions);
    VXfree(m_Surface.m_pColors);
}

void WiiDebugGraphics::PerformRenderEvent()
{
    Graphics& graphics = RenderGraphics();
    // Fetched at each event, because the handle may have no asset to give.
    Asset*    pAsset = m_phMaterialAsset != nullptr ? m_phMaterialAsset->GetAssetPointer() : nullptr;
    if (graphics.m_CurrentVertexIndex > 0 && pAsset != nullptr)
    {
        MaterialAsset* pMaterial = static_cast<MaterialAsset*>(pAsset);
        Matrix         identity;
        // Queued positions are passed on as they are, with no object transform of their own.
        identity.SetIdentity();
        pMaterial->SetMatrices(&identity);
        pMaterial->SetStates(nullptr, m_phMaterialAsset);
        int count = graphics.m_CurrentVertexIndex;
        for (int i = 0; i < count; ++i)
        {
            const DebugGraphicsVertex& vertex = graphics.m_pVertices[i];
            m_Surface.m_pPositions[i] =
                Vector(BigEndianFloat(vertex.position[0]), BigEndianFloat(vertex.position[1]),
                       BigEndianFloat(vertex.position[2]), 0.0f);
            // The color is packed as ARGB and stored byte by byte as RGBA, so it needs no swap:
            // 0x80FF4020 gives red 0xFF, green 0x40, blue 0x20 and alpha 0x80.
            uint32_t argb = vertex.color;
            m_Surface.m_pColors[i] = GXColor{(uint8_t)(argb >> 16), (uint8_t)(argb >> 8), (uint8_t)argb,
                                             (uint8_t)(argb >> 24)};
        }
        m_Surface.m_VertexCount = (uint16_t)count;
        // The sizes cover just the vertices in use, not the whole allocation: 300 vertices give
        // 1200 bytes of colors.
        m_Surface.m_PositionDesc.bufferSize = (uint32_t)(count * sizeof(Vector));
        m_Surface.m_ColorDesc.bufferSize = (uint32_t)(count * sizeof(GXColor));
        WiiVertexManager::Instance()->NeedsPPCSync();
        pMaterial->Draw(&m_Surface, 1);
    }
    // Reset even when nothing was drawn, so vertices queued while the material is unavailable are
    // dropped instead of piling up.
    graphics.m_CurrentVertexIndex = 0;

    Renderer* pRenderer = Renderer::GetCoreRenderer();
    for (int i = 0; i < graphics.m_CurrentImageIndex; ++i)
    {
        const DebugGraphicsImage& image = graphics.m_pImages[i];
        if (pRenderer != nullptr)
            pRenderer->RenderTexture(image.x, image.y, image.width, image.height, image.pAssetHandle);
    }
    // Images are likewise discarded when there is no renderer.
    graphics.m_CurrentImageIndex = 0;
}
