/*
 * Draws debug lines straight through GX, without the manager's Draw. It describes the position and
 * colour arrays to the vertex manager, binds them, submits the material and sends one index pair
 * per vertex. Each way out of Draw calls Done on the manager.
 */
#include "Engine/WiiDebugGraphicsShader.h"

#include "Engine/DebugGraphicsSurface.h"
#include "Engine/WiiVertexManager.h"

#include <string.h>

WiiDebugGraphicsShader* WiiDebugGraphicsShader::Instance()
{
    static WiiDebugGraphicsShader s_Shader;
    return &s_Shader;
}

void WiiDebugGraphicsShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    // The cast is unchecked: the surface must be a DebugGraphicsSurface.
    const DebugGraphicsSurface* pLines = static_cast<const DebugGraphicsSurface*>(pSurface);
    const ShaderSurface::VertexDesc* pPositionDesc = nullptr;
    const ShaderSurface::VertexDesc* pColorDesc = nullptr;
    const void* pPositions = nullptr;
    const void* pColors = nullptr;
    pLines->GetPositions(&pPositionDesc, &pPositions);
    pLines->GetColor0(&pColorDesc, &pColors);
    // Both arrays are needed, since each vertex sends an index into each of them.
    if (pPositionDesc == nullptr || pColorDesc == nullptr || pPositions == nullptr || pColors == nullptr)
    {
        pManager->Done();
        return;
    }

    // GX reads these lists up to the GX_VA_NULL entry, so it must stay last.
    GXVtxDescList desc[3] = {{(GXAttr)pPositionDesc->attr, (GXAttrType)pPositionDesc->indexSize},
                             {(GXAttr)pColorDesc->attr, (GXAttrType)pColorDesc->indexSize},
                             {GX_VA_NULL, GX_NONE}};
    GXVtxAttrFmtList format[3];
    memset(format, 0, sizeof(format));
    format[0] = {(GXAttr)pPositionDesc->attr, GX_POS_XYZ, (GXCompType)pPositionDesc->vertexType,
                 pPositionDesc->fractionBits};
    format[1] = {(GXAttr)pColorDesc->attr, GX_CLR_RGBA, (GXCompType)pColorDesc->vertexType, pColorDesc->fractionBits};
    format[2] = {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0};
    GXVtxFmt vtxFormat = GX_VTXFMT0;
    pManager->SetVertexFormat(format, sizeof(format), &vtxFormat);
    pManager->SetVertexDesc(desc, sizeof(desc));
    pManager->DoPPCSync();
    GXSetArray((GXAttr)pPositionDesc->attr, pPositions, pPositionDesc->stride);
    GXSetArray((GXAttr)pColorDesc->attr, pColors, pColorDesc->stride);

    pManager->SubmitMaterial(this);
    MaterialAsset* pMaterial = pManager->GetMaterial();
    if (pMaterial != nullptr && pMaterial->GetMaterialBlend() != nullptr)
        SetChannels(*pMaterial->GetMaterialBlend(), 0, 0, GX_AF_NONE, 0, GX_AF_NONE);

    // GX expects exactly the announced number of vertices. Two make a line, so 6 vertices draw 3
    // lines.
    GXBegin(GX_LINES, vtxFormat, pLines->m_VertexCount);
    for (uint16_t i = 0; i < pLines->m_VertexCount; ++i)
    {
        // One 16-bit index serves both arrays, so position i and colour i belong together.
        GXPosition1x16(i);
        GXColor1x16(i);
    }
    GXEnd();
    pManager->Done();
}
