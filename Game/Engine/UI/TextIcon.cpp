/*
 * Turns a string into one textured quad per character and lays the quads out around the icon's
 * origin. Create allocates the text buffer and asks for the vertices, and has to come before
 * SetText, which stores the text and raises the update flags when the text or the vertex count
 * differs. UpdateGeometry then reads the stored text, asks the font for glyph sizes and texture
 * coordinates, and writes the vertices. The font is looked up through its handle on each use, so a
 * font that is not loaded leaves the icon without quads.
 */
#include "Engine/UI/TextIcon.h"

#include "Engine/Data/AssetHandle.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Core/Debug.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/PlatformIcon.h"
#include "Engine/Core/StringUtil.h"

#include <float.h>
#include <string.h>

TextIcon::TextIcon()
    : m_pFontHandle(nullptr), m_pText(nullptr), m_TextLength(0), m_MaxTextLength(0), m_Height(0.0f), m_Width(0.0f),
      m_LineSpacing(0.0f), m_NumberOfLines(1.0f), m_KerningSpacing(0.0f)
{
}

TextIcon::~TextIcon()
{
    if (m_pText != nullptr)
        VXfree(m_pText);
}

// The material's name is also the key for the font lookup, so pMaterial must not be null here.
void TextIcon::Create(AssetHandle* pMaterial, int maxTextLength, float kerning)
{
    AssetHandle* pFontAH = Core::GetDatabase()->GetAssetHandle(pMaterial->GetName(), FontAsset::Type.Id, 1);
    VX_ASSERT(pFontAH, "Cell asset '%s' is not loaded.", pMaterial->GetName());
    Create(pMaterial, pFontAH, maxTextLength, kerning);
}

// Can be called again: the old buffer is freed and the text starts empty. With a non-null pFont,
// SetFont uses m_pPlatformIcon before Icon::Create runs, so that object must exist by then.
void TextIcon::Create(AssetHandle* pMaterial, AssetHandle* pFont, int maxTextLength, float kerning)
{
    SetFont(pFont);
    m_KerningSpacing = kerning;
    VX_ASSERT(maxTextLength > 0, "maxTextLength must be > 0");
    // Room for the terminator even when the assert was continued past.
    if (maxTextLength < 1)
        maxTextLength = 1;
    m_MaxTextLength = maxTextLength;
    if (m_pText != nullptr)
        VXfree(m_pText);
    m_pText = static_cast<char*>(VXmalloc((unsigned long)maxTextLength + 1, __FILE__, __LINE__));
    m_pText[0] = '\0';
    m_TextLength = 0;
    // Four vertices per character: a maxTextLength of 32 asks for 128.
    Icon::Create(pMaterial, 4 * maxTextLength);
    UpdateGeometry();
}

FontAsset* TextIcon::GetFontAsset() const
{
    if (m_pFontHandle == nullptr || !m_pFontHandle->IsAssetLoaded())
        return nullptr;
    ProtectedAssetPtr<FontAsset> pFont = m_pFontHandle->GetAsset();
    return pFont;
}

void TextIcon::SetFont(AssetHandle* pFont)
{
    m_pFontHandle = pFont;
    // Without a font there is no material name to look for: the icon keeps its material.
    if (pFont != nullptr)
        m_pPlatformIcon->SetMaterialAssetHandle(
            Core::GetDatabase()->GetAssetHandle(pFont->GetName(), MaterialAsset::Type.Id, 1));
    m_UpdateFlags |= UpdateFlag_Geometry | UpdateFlag_Transform;
}

// Null keeps the current material but still raises the update flags.
void TextIcon::SetMaterialAssetHandle(AssetHandle* pMaterial)
{
    if (pMaterial != nullptr)
        m_pPlatformIcon->SetMaterialAssetHandle(pMaterial);
    m_UpdateFlags |= UpdateFlag_Geometry | UpdateFlag_Transform;
}

AssetHandle* TextIcon::GetMaterialAssetHandle()
{
    return m_pPlatformIcon->GetMaterialAssetHandle();
}

void TextIcon::SetText(const char* pText)
{
    VX_ASSERT(m_pText != nullptr, "SetText before Create");
    if (m_pText == nullptr)
        return;
    int length = (int)strlen(pText);
    // Longer text is cut without notice. With m_MaxTextLength 8 at most 7 characters are kept, so
    // a caller that needs n characters passes n + 1 to Create.
    length = length < m_MaxTextLength - 1 ? length : m_MaxTextLength - 1;

    // Callers set their text every frame; the quads are laid out again only when what is shown changes,
    // or when they are missing (the last layout found no font).
    FontAsset* pFont = GetFontAsset();
    int        changed = length != m_TextLength || m_pPlatformIcon->GetSurface().m_VertexCount != 4 * length;
    float      lines = 1.0f;
    for (int i = 0; i < length; ++i)
    {
        char c = pText[i];
        if (c == '\n')
            lines += 1.0f;
        // The substitution comes before the comparison, so m_pText holds the characters as drawn,
        // and setting the same text again does not count as a change.
        if (pFont != nullptr && pFont->GetCell((unsigned char)c) == nullptr)
            c = ' ';
        if (m_pText[i] != c)
        {
            m_pText[i] = c;
            changed = 1;
        }
    }
    m_pText[length] = '\0';
    m_TextLength = length;
    m_NumberOfLines = lines;
    if (changed)
        m_UpdateFlags |= UpdateFlag_Geometry | UpdateFlag_Transform;
}

float TextIcon::GetNextLineX(FontAsset* pFont, const char* pText) const
{
    return -0.5f * pFont->CalculateWidthOfNewlinedString(pText);
}

void TextIcon::UpdateGeometry()
{
    FontAsset* pFont = GetFontAsset();
    // No font: nothing can be measured or drawn.
    if (pFont == nullptr || m_pText == nullptr)
    {
        m_Height = 0.0f;
        m_Width = 0.0f;
        m_pPlatformIcon->SetVertexCount(0);
        return;
    }

    float lines = m_NumberOfLines > 1.0f ? m_NumberOfLines : 1.0f;
    m_Height = (pFont->GetMaximumHeight() + m_LineSpacing) * lines;
    if (m_TextLength == 0)
    {
        m_pPlatformIcon->SetVertexCount(0);
        m_Width = 0.0f;
        return;
    }

    m_pPlatformIcon->SetVertexCount(4 * m_TextLength);
    float minX = FLT_MAX;
    float maxX = 0.0f;
    // The loop adds the kerning before each character; taking it off here starts the first one
    // exactly at the line's left edge.
    float x = GetNextLineX(pFont, m_pText) - m_KerningSpacing;
    float y = -0.5f * m_Height;

    const char* pText = m_pText;
    for (int i = 0; i < m_TextLength; ++i)
    {
        x += m_KerningSpacing;
        float width, height, separation, leftS, rightS, topT, bottomT;
        // For the last character pText[i + 1] is the terminator, so the pair lookup stays inside
        // the buffer.
        pFont->GetKerningDataEx(pText[i], pText[i + 1], &width, &height, &separation, &leftS, &rightS, &topT,
                                &bottomT);
        float left = x;
        float right = x + width;
        float top = y;
        float bottom = y + height;
        minX = left < minX ? left : minX;
        maxX = right > maxX ? right : maxX;
        x += width + separation;
        if (pText[i] == '\n' || pText[i] == '\r')
        {
            x = GetNextLineX(pFont, &pText[i + 1]);
            y += m_LineSpacing != 0.0f ? m_LineSpacing : height;
        }

        // Character i owns vertices 4i to 4i + 3, so character 2 writes 8 to 11. Line breaks get a
        // quad too, because the vertex count was set from the full text length.
        const IconVertex quad[4] = {
            {left, bottom, leftS, bottomT, 1},
            {left, top, leftS, topT, 1},
            {right, top, rightS, topT, 1},
            {right, bottom, rightS, bottomT, 1},
        };
        for (int v = 0; v < 4; ++v)
            m_pPlatformIcon->UpdateVertex(4 * i + v, &quad[v]);
    }
    m_Width = maxX - minX;
}

void TextIcon::SetupRenderEvent()
{
    if (m_TextLength > 0)
        Icon::SetupRenderEvent();
}
