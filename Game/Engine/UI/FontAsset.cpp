/*
 * Loads a bitmap font into glyph cells and answers questions about text width and glyph placement.
 * Load passes each cell to SetCell, which owns it from then on: codes below NUM_CELLS go into a
 * table indexed by code, others into a growing list searched in order. Eight-bit text is measured
 * from kerning data, two-byte text from the cells' rectangles. A missing glyph is reported and
 * adds no width.
 */
#include "Engine/UI/FontAsset.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Core/Core.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Core/Debug.h"
#include "Engine/IO/IInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLReader.h"

#include <limits.h>
#include <new>
#include <string.h>

const AssetTypeDefinition<FontAsset> FontAsset::Type(AssetTypeFromName("font"));

namespace
{
// The printable characters '!' to '~' as UCS-2 codes, full-width forms but for the quotes and the
// backslash, each with its two bytes swapped as the fonts store them.
struct Ucs2Map
{
    unsigned short m_Codes[94];

    constexpr Ucs2Map() : m_Codes()
    {
        for (int c = 0x21; c <= 0x7E; ++c)
        {
            // The full-width forms run parallel to ASCII: 'A' is 0x41, so 0xFF01 + 0x20 gives
            // 0xFF21, stored swapped as 0x21FF.
            unsigned int ucs = 0xFF01u + (unsigned int)(c - 0x21);
            if (c == '"')
                ucs = 0x201Du;
            else if (c == '\'')
                ucs = 0x2019u;
            else if (c == '\\')
                ucs = 0xFFE5u;
            else if (c == '`')
                ucs = 0x2018u;
            m_Codes[c - 0x21] = (unsigned short)(((ucs & 0xFFu) << 8) | (ucs >> 8));
        }
    }
};

constexpr Ucs2Map s_Ucs2Map;

// Counts the bytes before the first line break or the terminator; the stopping byte is not
// included.
int LineLength(const unsigned char* pText)
{
    int length = 0;
    while (pText[length] != 0 && pText[length] != '\n' && pText[length] != '\r')
        ++length;
    return length;
}
} // namespace

FontAsset::FontAsset()
    : m_FontSpacing(0), m_MaxHeight(0.0f), m_Ucs(0), m_ppWideCells(nullptr), m_NumWideCells(0), m_WideCapacity(0)
{
    memset(m_CharacterCell, 0, sizeof(m_CharacterCell));
}

FontAsset::~FontAsset()
{
    for (int i = 0; i < NUM_CELLS; ++i)
        delete m_CharacterCell[i];
    for (int i = 0; i < m_NumWideCells; ++i)
        delete m_ppWideCells[i];
    // The array comes from VXmalloc and the cells from new, so each goes back its own way, cells
    // first.
    if (m_ppWideCells != nullptr)
        VXfree(m_ppWideCells);
}

int FontAsset::Load(IInputStream* pInputStream)
{
    XMLReader reader;
    int       isRead;
    {
        // The scope covers only the reading of the document. It ends before the glyphs are
        // created, so they do not land in that heap.
        AllocationScope scope("Overflow");
        isRead = reader.LoadFromBXML(pInputStream);
    }
    const char* pName = GetName() != nullptr ? GetName() : "";
    if (!isRead)
    {
        StatusPrintf(SU_Engine, SI_Warning, "FontAsset::Load - %s is not a font document\n", pName);
        return 0;
    }
    reader.SetCurrentTag(reader.GetRootTag());
    m_FontSpacing = (short)ObjectUtil::GetInt(&reader, "FontSpacing", 0);
    m_Ucs = (short)ObjectUtil::GetInt(&reader, "Unicode", 0);

    int isWhole = 1;
    ObjectUtil::ForEachElement(&reader, "CharacterCells", [&](void*) {
        VXSetMemoryInfo(__FILE__, __LINE__);
        CharacterCell* pCell = new (std::nothrow) CharacterCell();
        if (pCell == nullptr || !pCell->Load(&reader))
        {
            StatusPrintf(SU_Engine, SI_Warning, "FontAsset::Load - %s: glyph %d cannot be kept\n", pName,
                         pCell != nullptr ? pCell->m_AsciiCode : -1);
            // The cell has not reached SetCell yet, so it is still ours to delete; after a failed
            // allocation this deletes null, which does nothing. Cells stored earlier stay, and
            // Load returns 0.
            delete pCell;
            isWhole = 0;
            return false;
        }
        // Ownership passes here, so pCell must not be used afterwards. A repeated code replaces
        // the earlier glyph.
        SetCell(pCell->m_AsciiCode, pCell);
        return true;
    });

    short maxHeight = 0;
    int   any = 0;
    for (int i = 0; i < NUM_CELLS + m_NumWideCells; ++i)
    {
        const CharacterCell* pCell = i < NUM_CELLS ? m_CharacterCell[i] : m_ppWideCells[i - NUM_CELLS];
        if (pCell == nullptr)
            continue;
        // The first cell always sets the maximum. Heights of -3 and -5 therefore give -3, not the
        // initial 0.
        if (!any || pCell->m_KerningData.m_Height > maxHeight)
            maxHeight = pCell->m_KerningData.m_Height;
        any = 1;
    }
    m_MaxHeight = (float)maxHeight;
    return isWhole;
}

void FontAsset::ReplaceCell(CharacterCell** ppSlot, CharacterCell* pCell)
{
    // Setting a slot to the cell it already holds must not delete that cell.
    if (*ppSlot != pCell)
        delete *ppSlot;
    *ppSlot = pCell;
}

// Takes ownership of pCell, or removes the glyph with this code when pCell is null. A code is kept
// at most once.
void FontAsset::SetCell(int code, CharacterCell* pCell)
{
    // As unsigned, a negative code becomes a large number, so this one test keeps it from indexing
    // before the table.
    if ((unsigned int)code < (unsigned int)NUM_CELLS)
    {
        ReplaceCell(&m_CharacterCell[code], pCell);
        return;
    }
    for (int i = 0; i < m_NumWideCells; ++i)
    {
        if (m_ppWideCells[i]->m_AsciiCode == code)
        {
            if (pCell != nullptr)
            {
                ReplaceCell(&m_ppWideCells[i], pCell);
                return;
            }
            delete m_ppWideCells[i];
            // Closes the gap so the list has no null entries, which the lookups rely on. With five
            // cells and i = 1, three pointers move down.
            memmove(&m_ppWideCells[i], &m_ppWideCells[i + 1], sizeof(CharacterCell*) * (m_NumWideCells - i - 1));
            --m_NumWideCells;
            return;
        }
    }
    if (pCell == nullptr)
        return;
    if (m_NumWideCells == m_WideCapacity)
    {
        // Capacity goes 16, 32, 64 and so on, so most additions need no new array.
        int capacity = m_WideCapacity > 0 ? m_WideCapacity * 2 : 16;
        CharacterCell** ppCells =
            static_cast<CharacterCell**>(VXmalloc(sizeof(CharacterCell*) * (unsigned long)capacity, __FILE__, __LINE__));
        if (ppCells == nullptr)
        {
            StatusPrintf(SU_Engine, SI_Warning, "FontAsset::SetCell - no memory for glyph %d\n", code);
            // The caller has given the cell away, so it is deleted here. The old array is still in
            // place and unchanged.
            delete pCell;
            return;
        }
        if (m_ppWideCells != nullptr)
        {
            memcpy(ppCells, m_ppWideCells, sizeof(CharacterCell*) * (unsigned long)m_NumWideCells);
            VXfree(m_ppWideCells);
        }
        m_ppWideCells = ppCells;
        m_WideCapacity = capacity;
    }
    m_ppWideCells[m_NumWideCells++] = pCell;
}

// Codes below NUM_CELLS are first mapped to their swapped two-byte form: 0x41 becomes index 0x20
// and then 0x21FF. Higher codes are searched for as given. Returns null when no cell carries the
// code.
CharacterCell* FontAsset::GetCellUCS2(unsigned int code) const
{
    if (code < (unsigned int)NUM_CELLS)
    {
        // A code below 0x21 wraps to a huge index, so the test below catches both ends. Space,
        // 0x20, thus ends up at index 0, the entry for '!'.
        unsigned int index = code - 0x21u;
        if (index >= sizeof(s_Ucs2Map.m_Codes) / sizeof(s_Ucs2Map.m_Codes[0]))
        {
            VX_ASSERT(0, "Couldn't find as ASCII character set: code=%x\n", code);
            index = 0;
        }
        code = s_Ucs2Map.m_Codes[index];
    }
    for (int i = 0; i < NUM_CELLS; ++i)
    {
        if (m_CharacterCell[i] != nullptr && (unsigned int)m_CharacterCell[i]->m_AsciiCode == code)
            return m_CharacterCell[i];
    }
    for (int i = 0; i < m_NumWideCells; ++i)
    {
        if ((unsigned int)m_ppWideCells[i]->m_AsciiCode == code)
            return m_ppWideCells[i];
    }
    VX_ASSERT(0, "Couldn't find as UCS2 character set: code=%x\n", code);
    return nullptr;
}

float FontAsset::GetWidth(const char* pText) const
{
    return GetWidth8(reinterpret_cast<const unsigned char*>(pText), INT_MAX);
}

// Up to length characters or the terminator, in one pass. Each glyph is looked up once: as the
// successor of the one before it, and the first on its own.
float FontAsset::GetWidth8(const unsigned char* pText, int length) const
{
    if (length <= 0 || pText[0] == 0)
        return 0.0f;
    // The two bytes tested by isUNICODE are not measured: the text starts after them and the
    // length shrinks by two.
    if (m_Ucs == 1 && length >= 2 && isUNICODE(pText))
        return GetWidthUCS2(pText + 2, length - 2);

    const char*    pName = GetName() != nullptr ? GetName() : "";
    CharacterCell* pCellA = m_CharacterCell[pText[0]];
    VX_ASSERT(pCellA != NULL, "Font '%s' missing requested character %d.", pName, (int)pText[0]);
    int width = 0;
    for (int i = 0; i < length; ++i)
    {
        if (pCellA != nullptr)
            width += pCellA->m_KerningData.m_Width;
        // The next byte is read only within length, so the text needs no terminator when the
        // caller gives its exact length.
        int next = i + 1 < length ? pText[i + 1] : 0;
        if (next == 0)
            break;
        CharacterCell* pCellB = m_CharacterCell[next];
        VX_ASSERT(pCellB != NULL, "Font '%s' missing requested character %d.", pName, next);
        if (pCellA != nullptr && pCellB != nullptr)
        {
            const KerningData& kerning = pCellA->m_KerningData;
            // The gap belongs to the pair. With widths 8 and 7, m_After 1, spacing 1, m_Before -1
            // and no kern advance, the total is 8 + 1 + 7 = 16.
            width += kerning.m_After + m_FontSpacing + pCellB->m_KerningData.m_Before + kerning.GetKernAdvance(next);
        }
        pCellA = pCellB;
    }
    return (float)width;
}

// Codes high byte first, ending at the first zero byte of either half.
float FontAsset::GetWidthUCS2(const unsigned char* pCodes, int length) const
{
    float width = 0.0f;
    // Both halves have to lie within length, so an odd last byte is ignored: length 5 measures two
    // codes.
    for (int i = 0; i + 1 < length && pCodes[i] != 0 && pCodes[i + 1] != 0; i += 2)
    {
        const CharacterCell* pCell = GetCellUCS2(((unsigned int)pCodes[i] << 8) | pCodes[i + 1]);
        if (pCell != nullptr)
            width += pCell->GetWidth();
    }
    return width;
}

// Measures up to the line end and reports its index: for "ab\ncd" the break index is 2, the
// newline itself, so the caller has to step over it to reach the next line.
float FontAsset::CalculateNextLineWidth(const char* pText, int* pBreakIndex) const
{
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(pText);
    int                  length = LineLength(pBytes);
    if (pBreakIndex != nullptr)
        *pBreakIndex = length;
    return GetWidth8(pBytes, length);
}

// Only the first line counts: "ab\ncd" gives the width of "ab".
float FontAsset::CalculateWidthOfNewlinedString(const char* pText) const
{
    if (pText[0] == '\0' || pText[0] == '\n' || pText[0] == '\r')
        return 0.0f;
    return CalculateNextLineWidth(pText, nullptr);
}

void FontAsset::GetKerningData(char c, float* pWidth, float* pHeight, float* pLeftS, float* pRightS, float* pTopT,
                               float* pBottomT) const
{
    // Char may be signed, so without the cast 0xE9 could index the table at -23 instead of 233.
    int            code = (unsigned char)c;
    CharacterCell* pCellA = m_CharacterCell[code];
    VX_ASSERT(pCellA != NULL, "FontAsset::GetKerningData() - Font %s missing requested character '%c', ASCII Value = %d'\n",
              GetName() != nullptr ? GetName() : "", c, code);
    if (pCellA == nullptr)
    {
        *pWidth = *pHeight = *pLeftS = *pRightS = *pTopT = *pBottomT = 0.0f;
        return;
    }
    *pWidth = pCellA->m_KerningData.m_Width;
    *pHeight = pCellA->m_KerningData.m_Height;
    *pLeftS = pCellA->m_Left;
    *pRightS = pCellA->m_Right;
    *pTopT = pCellA->m_Top;
    *pBottomT = pCellA->m_Bottom;
}

void FontAsset::GetKerningDataEx(char c, char next, float* pWidth, float* pHeight, float* pSeparation, float* pLeftS,
                                 float* pRightS, float* pTopT, float* pBottomT) const
{
    // With no successor there is no pair to space, so the separation is zero.
    if (next == 0)
    {
        *pSeparation = 0.0f;
        GetKerningData(c, pWidth, pHeight, pLeftS, pRightS, pTopT, pBottomT);
        return;
    }
    const char*    pName = GetName() != nullptr ? GetName() : "";
    int            codeA = (unsigned char)c;
    int            codeB = (unsigned char)next;
    CharacterCell* pCellA = m_CharacterCell[codeA];
    CharacterCell* pCellB = m_CharacterCell[codeB];
    VX_ASSERT(pCellA != NULL, "FontAsset::GetKerningDataEx() - Font %s missing requested character '%c', ASCII Value = %d'\n",
              pName, c, codeA);
    VX_ASSERT(pCellB != NULL, "FontAsset::GetKerningDataEx() - Font %s missing requested character '%c', ASCII Value = %d'\n",
              pName, next, codeB);
    if (pCellA == nullptr)
    {
        *pWidth = *pHeight = *pSeparation = *pLeftS = *pRightS = *pTopT = *pBottomT = 0.0f;
        return;
    }
    const KerningData& kerning = pCellA->m_KerningData;
    *pWidth = kerning.m_Width;
    *pHeight = kerning.m_Height;
    // When both glyphs exist, width plus separation is the advance GetWidth8 uses. A missing
    // successor drops only its own two terms.
    int separation = kerning.m_After + m_FontSpacing;
    if (pCellB != nullptr)
        separation += pCellB->m_KerningData.m_Before + kerning.GetKernAdvance(codeB);
    *pSeparation = (float)separation;
    *pLeftS = pCellA->m_Left;
    *pRightS = pCellA->m_Right;
    *pTopT = pCellA->m_Top;
    *pBottomT = pCellA->m_Bottom;
}

AssetHandle* FindConsoleFontMaterial()
{
    RegistryHandle* pFontSetting = Registry::Instance()->GetHandle("Debug\\Console", "Font", 1);
    const char*     pFontName = nullptr;
    // GetValue writes a text pointer here, so the setting has to be a string; any other type
    // counts as no font name, and the result is null.
    if (pFontSetting != nullptr && pFontSetting->GetDataType() == RegistryHandle::DataType_String)
        pFontSetting->GetValue(&pFontName);
    Database* pDatabase = Core::GetDatabase();
    if (pFontName == nullptr || pDatabase == nullptr)
        return nullptr;
    return pDatabase->GetAssetHandle(pFontName, MaterialAsset::Type.Id, 1);
}
