/*
 * Builds a textured quad from a size and a texture rectangle. The setters only store and flag;
 * Icon::Update later calls UpdateGeometry, which rewrites the four corners.
 */
#include "Engine/UI/ImageIcon.h"

#include "Engine/UI/PlatformIcon.h"

ImageIcon::ImageIcon()
    : m_Height(0.0f), m_Width(0.0f), m_TopLeftS(0.0f), m_TopLeftT(0.0f), m_BottomRightS(1.0f), m_BottomRightT(1.0f)
{
}

ImageIcon::~ImageIcon()
{
}

void ImageIcon::Create(AssetHandle* pMaterial)
{
    Icon::Create(pMaterial, 4);
}

void ImageIcon::SetWidth(float width)
{
    m_Width = width;
    // The transform depends on the size as well, through the half-size offset.
    m_UpdateFlags |= UpdateFlag_Geometry | UpdateFlag_Transform;
}

void ImageIcon::SetHeight(float height)
{
    m_Height = height;
    m_UpdateFlags |= UpdateFlag_Geometry | UpdateFlag_Transform;
}

void ImageIcon::SetST(float topLeftS, float bottomRightS, float topLeftT, float bottomRightT)
{
    m_TopLeftS = topLeftS;
    m_BottomRightS = bottomRightS;
    m_TopLeftT = topLeftT;
    m_BottomRightT = bottomRightT;
    m_UpdateFlags |= UpdateFlag_Geometry;
}

// Corners lie around the origin, as Icon::UpdateTransform expects: a width of 64 gives x from -32
// to 32. With y downwards, -h is the top edge and takes the top t.
void ImageIcon::UpdateGeometry()
{
    float w = m_Width * 0.5f;
    float h = m_Height * 0.5f;
    const IconVertex vertices[4] = {
        {-w, h, m_TopLeftS, m_BottomRightT, 1},
        {-w, -h, m_TopLeftS, m_TopLeftT, 1},
        {w, -h, m_BottomRightS, m_TopLeftT, 1},
        {w, h, m_BottomRightS, m_BottomRightT, 1},
    };
    for (int i = 0; i < 4; ++i)
        m_pPlatformIcon->UpdateVertex(i, &vertices[i]);
}
