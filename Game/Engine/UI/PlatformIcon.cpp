#include "Engine/UI/PlatformIcon.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/UI/Icon.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Core/ShortRect.h"
#include "Engine/Math/Vector.h"
#include "Host/WiiSDK/GXEnums.h"

#include <stdint.h>
#include <string.h>

namespace
{
void FillVertexDesc(ShaderSurface::VertexDesc* pDesc, unsigned int attr, int maxVertexCount)
{
    pDesc->bufferSize = (uint32_t)(sizeof(Vector) * (unsigned int)maxVertexCount);
    pDesc->attr = attr;
    pDesc->indexSize = GX_INDEX16;
    pDesc->fractionBits = 0;
    pDesc->vertexType = GX_F32;
    pDesc->stride = sizeof(Vector);
}
} // namespace

PlatformIcon::PlatformIcon() : m_pIcon(nullptr), m_pMaterialAssetHandle(nullptr), m_MaxVertexCount(0)
{
    m_Transform.SetIdentity();
}

PlatformIcon::~PlatformIcon()
{
}

void PlatformIcon::Create(int length, Icon* pIcon)
{
    m_MaxVertexCount = (unsigned short)length;
    m_IconSurface.m_VertexCount = (unsigned short)length;
    m_pIcon = pIcon;
    // A second Create may ask for more vertices than the first made room for.
    if (m_IconSurface.m_pVertices == nullptr || m_IconSurface.m_AllocatedVertexCount < m_MaxVertexCount)
    {
        if (m_IconSurface.m_pVertices != nullptr)
            VXfree(m_IconSurface.m_pVertices);
        m_IconSurface.m_pVertices =
            static_cast<Vector*>(VXmalloc(sizeof(Vector) * (unsigned long)m_MaxVertexCount, __FILE__, __LINE__));
        m_IconSurface.m_AllocatedVertexCount = m_IconSurface.m_pVertices != nullptr ? m_MaxVertexCount : 0;
        VX_ASSERT((((uintptr_t)m_IconSurface.m_pVertices) % 32) == 0, "vertices must be allocated on a 32 byte boundary");
    }
    FillVertexDesc(&m_IconSurface.m_PositionDesc, GX_VA_POS, m_MaxVertexCount);
    FillVertexDesc(&m_IconSurface.m_UVDesc, GX_VA_TEX0, m_MaxVertexCount);
}

void PlatformIcon::SetVertexCount(int vertexCount)
{
    VX_ASSERT(vertexCount >= 0, "Vertex Count must be greater or equal to 0");
    VX_ASSERT(vertexCount < m_MaxVertexCount, "Vertex Count must less than %d", (int)m_MaxVertexCount);
    // Past the asserts a count beyond the array would make the draw read past it.
    if (vertexCount < 0 || vertexCount > m_IconSurface.m_AllocatedVertexCount)
        return;
    m_IconSurface.m_VertexCount = (unsigned short)vertexCount;
}

void PlatformIcon::SetTransform(const Matrix* pTransform)
{
    m_Transform = *pTransform;
}

void GetIconShaderConstants(float backBufferWidth, float backBufferHeight, Vector* pScale, Vector* pOffset)
{
    pScale->Set(1.0f / (0.5f * backBufferWidth), -(1.0f / (0.5f * backBufferHeight)), 1.0f, 1.0f);
    pOffset->Set(-backBufferWidth * 0.5f, -backBufferHeight * 0.5f, 0.0f, 0.0f);
}

void PlatformIcon::Render()
{
    // An icon whose font or material never loaded has nothing to draw with.
    if (m_pMaterialAssetHandle == nullptr || !m_pMaterialAssetHandle->IsAssetLoaded() || m_pIcon == nullptr)
        return;
    ProtectedAssetPtr<MaterialAsset> pMaterial = m_pMaterialAssetHandle->GetAsset();
    if (pMaterial == nullptr)
        return;

    ShortRect rect;
    Core::GetRenderer()->GetBackBufferRect(&rect);
    float width = (float)(rect.m_Right - rect.m_Left);
    float height = (float)(rect.m_Bottom - rect.m_Top);

    Vector scale, offset, color;
    GetIconShaderConstants(width, height, &scale, &offset);
    color.FromARGB(m_pIcon->GetColor());
    float depth = m_pIcon->GetDepth();

    // The shader builds its matrices from the scale, offset and depth it holds when SetMatrices
    // runs, so they are given first: the first icon drawn is then placed like every later one.
    pMaterial->SetParameter("g_IconColor", &color, sizeof(Vector));
    pMaterial->SetParameter("g_IconDepth", &depth, sizeof(float));
    pMaterial->SetParameter("g_IconScale", &scale, sizeof(Vector));
    pMaterial->SetParameter("g_IconOffset", &offset, sizeof(Vector));
    pMaterial->SetMatrices(&m_Transform);
    pMaterial->SetStates(nullptr, m_pMaterialAssetHandle);
    m_IconSurface.m_PrimitiveType = (unsigned char)m_pIcon->GetIconPrimitiveType();
    pMaterial->Draw(&m_IconSurface, 1);
}
