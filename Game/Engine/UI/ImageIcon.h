// One textured quad: the material's texture, or a rectangle of it, stretched over width × height pixels.
#pragma once

#include "Engine/UI/Icon.h"

class ImageIcon : public Icon
{
public:
    ImageIcon();
    ~ImageIcon() override;

    void  SetWidth(float width) override;
    float GetWidth() override { return m_Width; }
    void  SetHeight(float height) override;
    float GetHeight() override { return m_Height; }
    int   GetIconPrimitiveType() override { return 0; }
    void  UpdateGeometry() override;

    void Create(AssetHandle* pMaterial);
    // Argument order as the callers have it: both s first, then both t.
    void SetST(float topLeftS, float bottomRightS, float topLeftT, float bottomRightT);

private:
    float m_Height;
    float m_Width;
    float m_TopLeftS;
    float m_TopLeftT;
    float m_BottomRightS;
    float m_BottomRightT;
};
