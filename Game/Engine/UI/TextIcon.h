// A line-broken string of glyph quads from a bitmap font; each line is centred on the icon's middle.
#pragma once

#include "Engine/UI/Icon.h"

class FontAsset;

class TextIcon : public Icon
{
public:
    TextIcon();
    ~TextIcon() override;

    void  SetupRenderEvent() override;
    float GetWidth() override { return m_Width; }
    float GetHeight() override { return m_Height; }
    int   GetIconPrimitiveType() override { return 0; }
    void  UpdateGeometry() override;

    virtual void         SetMaterialAssetHandle(AssetHandle* pMaterial);
    virtual AssetHandle* GetMaterialAssetHandle();

    // The font is the font asset named like the material.
    void Create(AssetHandle* pMaterial, int maxTextLength, float kerning);
    void Create(AssetHandle* pMaterial, AssetHandle* pFont, int maxTextLength, float kerning);

    void         SetFont(AssetHandle* pFont);
    AssetHandle* GetFont() const { return m_pFontHandle; }
    void         SetText(const char* pText);
    const char*  GetText() const { return m_pText; }
    int          GetTextLength() const { return m_TextLength; }
    int          GetMaxTextLength() const { return m_MaxTextLength; }
    float        GetNumberOfLines() const { return m_NumberOfLines; }

private:
    FontAsset* GetFontAsset() const;
    float      GetNextLineX(FontAsset* pFont, const char* pText) const;

    AssetHandle* m_pFontHandle;   // not owned
    char*        m_pText;         // owned, m_MaxTextLength + 1 bytes
    int          m_TextLength;
    int          m_MaxTextLength;
    float        m_Height;
    float        m_Width;
    float        m_LineSpacing;
    float        m_NumberOfLines;
    float        m_KerningSpacing;
};
