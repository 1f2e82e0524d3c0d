/*
 * Draws user interface shapes by sending their vertices directly to GX under an orthographic
 * projection that ignores the scene camera. SetParameter stores colour, scale, offset and depth,
 * and these outlive the draw because nothing here resets them. SetMatrices reads scale, offset and
 * depth when it is called, so they must be set before it; the colour is read later, in Draw.
 */
#include "Engine/Render/WiiDefaultIconShader.h"

#include "Engine/Core/Debug.h"
#include "Engine/Render/GpuValidateScope.h"
#include "Engine/UI/IconSurface.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/WiiVertexManager.h"

#include <string.h>

namespace
{
uint8_t UnitToByte(float value)
{
    // Clamping first keeps the conversion in range, and the cast truncates: 0.5 gives 127.5 and so
    // 127, while 2.0 gives 255.
    float scaled = Math::Clamp(value, 0.0f, 1.0f) * 255.0f;
    return (uint8_t)scaled;
}

// Element i of an array of 16-byte elements; the texture coordinates start 8 bytes into a Vector,
// so they are read as floats, never as Vectors.
const float* Element(const void* pArray, uint16_t i)
{
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(pArray) + (size_t)i * sizeof(Vector));
}
} // namespace

WiiDefaultIconShader* WiiDefaultIconShader::Instance()
{
    static WiiDefaultIconShader s_Shader;
    return &s_Shader;
}

WiiDefaultIconShader::WiiDefaultIconShader()
    : m_IconScale(1.0f, 1.0f, 1.0f), m_IconOffset(0.0f, 0.0f, 0.0f), m_IconColor{255, 255, 255, 255}, m_IconDepth(0.0f)
{
}

// pData must point to four floats in red, green, blue, alpha order for the colour, one float for
// the depth, and a whole Vector for the scale or offset. An unknown name asserts and changes
// nothing.
void WiiDefaultIconShader::SetParameter(const char* pName, const void* pData, uint32_t size)
{
    if (strcmp(pName, "g_IconColor") == 0)
    {
        const float* pColor = static_cast<const float*>(pData);
        m_IconColor = GXColor{UnitToByte(pColor[0]), UnitToByte(pColor[1]), UnitToByte(pColor[2]), UnitToByte(pColor[3])};
    }
    else if (strcmp(pName, "g_IconDepth") == 0)
        memcpy(&m_IconDepth, pData, sizeof(float));
    else if (strcmp(pName, "g_IconScale") == 0)
        memcpy(&m_IconScale, pData, sizeof(Vector));
    else if (strcmp(pName, "g_IconOffset") == 0)
        memcpy(&m_IconOffset, pData, sizeof(Vector));
    else
        VX_ASSERT(0, "unrecognized default icon shader parameter: %s", pName);
}

void WiiDefaultIconShader::SetMatrices(const Matrix* pWorld)
{
    Matrix scale;
    Math::Scale(&scale, Vector(m_IconScale.vector.x, m_IconScale.vector.y, m_IconScale.vector.z));
    Vector p;
    pWorld->GetTranslation(&p);
    // With world x 10, offset x 2 and scale x 0.5, the icon's origin lands at (10 + 2) * 0.5 = 6.
    // The depth is subtracted because view space looks down negative z, so a larger depth lies
    // farther away.
    p = Vector(p.vector.x + m_IconOffset.vector.x, p.vector.y + m_IconOffset.vector.y,
               p.vector.z + m_IconOffset.vector.z - m_IconDepth);
    Matrix translation(p);
    // The icon's own rotation and scale turn its centred vertices before they are placed; dropping them
    // would draw every icon upright at scale 1. The translation applies before the scale, so the offset
    // is scaled too.
    Matrix turn = *pWorld;
    // The world translation is already part of p; leaving it in this copy would apply it twice.
    turn.SetTranslation(Vector(0.0f, 0.0f, 0.0f));
    Matrix placed;
    Math::Multiply(&placed, turn, translation);
    Matrix modelView;
    Math::Multiply(&modelView, placed, scale);

    // GX orthographic form: top 1, bottom -1, left -1, right 1, near 0, far 1000.
    const float nearZ = 0.0f, farZ = 1000.0f;
    Matrix4x4 projection;
    // The zeroed cells include the x and y offsets of the projection, which keeps the view centred
    // on the origin.
    memset(projection.matrix, 0, sizeof(projection.matrix));
    projection.matrix[0][0] = 1.0f;
    projection.matrix[1][1] = 1.0f;
    projection.matrix[2][2] = -1.0f / (farZ - nearZ);
    // Depth comes out as -z / 1000 - 1: z = 0 gives -1, the near end of GX's clip range, z = -5
    // gives -0.995, and z = -1000 gives 0, the far end.
    projection.matrix[2][3] = -farZ / (farZ - nearZ);
    projection.matrix[3][3] = 1.0f;
    WiiVertexManager::Instance()->SetMatrices(*pWorld, modelView, Math::IdentityMatrix, projection, GX_ORTHOGRAPHIC);
}

void WiiDefaultIconShader::Draw(ShaderSurface* pSurface, int cullSubSurfaces)
{
    WiiVertexManager* pManager = WiiVertexManager::Instance();
    const IconSurface* pIcon = static_cast<const IconSurface*>(pSurface);
    const ShaderSurface::VertexDesc* pPositionDesc = nullptr;
    const ShaderSurface::VertexDesc* pUVDesc = nullptr;
    const void* pPositions = nullptr;
    const void* pUVs = nullptr;
    pIcon->GetPositions(&pPositionDesc, &pPositions);
    pIcon->GetUVs(&pUVDesc, &pUVs);
    if (pPositionDesc == nullptr || pUVDesc == nullptr || pPositions == nullptr || pUVs == nullptr)
    {
        pManager->Done();
        return;
    }
    VX_ASSERT(pPositionDesc->vertexType == GX_F32, "Only float32 verts are allowed for default icon shader");
    VX_ASSERT(pUVDesc->vertexType == GX_F32, "Only float32 uvs are allowed for default icon shader");
    VX_ASSERT(pPositionDesc->stride == sizeof(Vector), "Only vector verts are allowed for default icon shader");
    VX_ASSERT(pUVDesc->stride == sizeof(Vector), "Only vector uvs are allowed for default icon shader");
    // The vertices are read as Vectors below, whatever the descriptors claim.
    if (pPositionDesc->vertexType != GX_F32 || pUVDesc->vertexType != GX_F32 ||
        pPositionDesc->stride != sizeof(Vector) || pUVDesc->stride != sizeof(Vector))
    {
        pManager->Done();
        return;
    }

    // GX_DIRECT means the values themselves follow GXBegin, so no arrays are bound. GX_POS_XY
    // sends two coordinates and leaves z at 0.
    GXVtxFmt vtxFormat = SetTwoAttributes(*pPositionDesc, GX_DIRECT, GX_POS_XY, *pUVDesc, GX_DIRECT, GX_TEX_ST);

    // Quads remain the choice when the surface's type is not recognised and the assert lets
    // execution go on.
    GXPrimitive primitive = GX_QUADS;
    switch (pIcon->m_PrimitiveType)
    {
    case IconSurface::PrimitiveType_Quads: primitive = GX_QUADS; break;
    case IconSurface::PrimitiveType_Triangles: primitive = GX_TRIANGLES; break;
    case IconSurface::PrimitiveType_LineStrip: primitive = GX_LINESTRIP; break;
    default: VX_ASSERT(0, "unrecognized icon primitive type: %d", (int)pIcon->m_PrimitiveType); break;
    }

    pManager->SubmitMaterial(this);
    // Set after the material so that the icon colour wins. With lighting disabled and the register
    // as source, each channel outputs the material colour unchanged, alpha included; the ambient
    // colour then has no effect.
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetChanMatColor(GX_COLOR0A0, m_IconColor);
    GXSetChanCtrl(GX_COLOR0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_ALPHA0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);

    // The vertices carry no matrix index, so the current matrix has to be selected here for all of
    // them.
    GXSetCurrentMtx(GX_PNMTX0);
    {
        GpuValidateScope scope(pManager->GetMaterialName());
        GXBegin(primitive, vtxFormat, pIcon->m_VertexCount);
        // Each pass must supply one position and one texture coordinate, in that order, to match
        // the format and the count given to GXBegin.
        for (uint16_t i = 0; i < pIcon->m_VertexCount; ++i)
        {
            const float* pPosition = Element(pPositions, i);
            const float* pUV = Element(pUVs, i);
            GXPosition2f32(pPosition[0], pPosition[1]);
            GXTexCoord2f32(pUV[0], pUV[1]);
        }
        GXEnd();
    }
    pManager->Done();
}
