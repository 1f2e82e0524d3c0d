/*
 * Draws a debug line buffer as GX_LINES, taking positions and colours by index from the surface's
 * own arrays. Draw needs a DebugGraphicsSurface, because it casts without checking, and ignores
 * cullSubSurfaces.
 */
#include "Engine/Render/WiiDebugGraphicsShader.h"

#include "Engine/DevTools/DebugGraphicsSurface.h"
#include "Engine/Render/GpuValidateScope.h"
#include "Engine/Render/WiiVertexManager.h"


WiiDebugGraphicsShader* WiiDebugGraphicsShader::Instance()
{
    static WiiDebugGraphicsShader s_Shader;
    return &s_Shader;
}

void WiiDebugGraphicsShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    const DebugGraphicsSurface* pLines = static_cast<const DebugGraphicsSurface*>(pSurface);
    const ShaderSurface::VertexDesc* pPositionDesc = nullptr;
    const ShaderSurface::VertexDesc* pColorDesc = nullptr;
    const void* pPositions = nullptr;
    const void* pColors = nullptr;
    pLines->GetPositions(&pPositionDesc, &pPositions);
    pLines->GetColor0(&pColorDesc, &pColors);
    if (pPositionDesc == nullptr || pColorDesc == nullptr || pPositions == nullptr || pColors == nullptr)
    {
        // Done is called on this path too, so a surface without data still ends its draw in the
        // manager.
        pManager->Done();
        return;
    }

    GXVtxFmt vtxFormat = SetTwoAttributes(*pPositionDesc, (GXAttrType)pPositionDesc->indexSize, GX_POS_XYZ,
                                          *pColorDesc, (GXAttrType)pColorDesc->indexSize, GX_CLR_RGBA);
    pManager->DoPPCSync();
    GXSetArray((GXAttr)pPositionDesc->attr, pPositions, pPositionDesc->stride);
    GXSetArray((GXAttr)pColorDesc->attr, pColors, pColorDesc->stride);
    SubmitWithChannels(0);

    {
        GpuValidateScope scope(pManager->GetMaterialName());
        GXBegin(GX_LINES, vtxFormat, pLines->m_VertexCount);
        // Sends exactly the vertex count promised to GXBegin, position before colour. One number
        // indexes both arrays, and two vertices make a segment: 10 vertices give 5 lines. The
        // indices are 16 bits wide, so both descriptors must carry a 16-bit indexSize.
        for (uint16_t i = 0; i < pLines->m_VertexCount; ++i)
        {
            GXPosition1x16(i);
            GXColor1x16(i);
        }
        GXEnd();
    }
    pManager->Done();
}
