// A bitmap font ("font"): the glyph of each character code as a rectangle in the font texture, with
// its metrics and kerning. The texture belongs to the material asset of the font's name.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/UI/CharacterCell.h"

class AssetHandle;

class FontAsset : public Asset
{
public:
    enum
    {
        NUM_CELLS = 256
    };

    FontAsset();
    ~FontAsset() override;

    long long GetType() override { return Type.Id; }
    // 0 when the document cannot be read; glyphs read before a broken one are kept.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override {}

    // Codes 0..255 only.
    CharacterCell* GetCell(int code) const
    {
        return code >= 0 && code < NUM_CELLS ? m_CharacterCell[code] : nullptr;
    }
    // Takes the cell; a cell it replaces is deleted. Codes of 256 and above are kept apart, where only
    // GetCellUCS2 finds them.
    void           SetCell(int code, CharacterCell* pCell);
    CharacterCell* GetCellUCS2(unsigned int code) const;

    float GetMaximumHeight() const { return m_MaxHeight; }
    short GetFontSpacing() const { return m_FontSpacing; }
    int   IsUnicodeFont() const { return m_Ucs; }

    // A glyph missing from the font is reported and measures nothing.
    float GetWidth(const char* pText) const;
    float CalculateNextLineWidth(const char* pText, int* pBreakIndex) const;
    float CalculateWidthOfNewlinedString(const char* pText) const;
    // A missing glyph is reported and gives zeros.
    void  GetKerningData(char c, float* pWidth, float* pHeight, float* pLeftS, float* pRightS, float* pTopT,
                         float* pBottomT) const;
    void  GetKerningDataEx(char c, char next, float* pWidth, float* pHeight, float* pSeparation, float* pLeftS,
                           float* pRightS, float* pTopT, float* pBottomT) const;

    static bool isUNICODE(const unsigned char* pText) { return pText[0] == 0xFF && pText[1] == 0xFE; }

    static const AssetTypeDefinition<FontAsset> Type;

private:
    float GetWidth8(const unsigned char* pText, int length) const;
    float GetWidthUCS2(const unsigned char* pCodes, int length) const;
    void  ReplaceCell(CharacterCell** ppSlot, CharacterCell* pCell);

    short          m_FontSpacing;
    float          m_MaxHeight;
    int            m_Ucs;
    CharacterCell* m_CharacterCell[NUM_CELLS];
    // Cells whose codes the table cannot index, in the order they came.
    CharacterCell** m_ppWideCells;
    int             m_NumWideCells;
    int             m_WideCapacity;
};

// The material of the font that the setting "Debug\Console" "Font" names, from the engine's database;
// null when the setting, the database or the material is missing.
AssetHandle* FindConsoleFontMaterial();
