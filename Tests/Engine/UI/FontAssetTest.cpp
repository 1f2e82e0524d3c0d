// The bitmap font: loading its document, measuring text and looking up glyphs, with hostile documents.
#include "Tests/Engine/UI/FontTestSupport.h"

#include "Engine/UI/FontAsset.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace fonttest;

namespace
{
// A (10 wide, 1 after) kerns with V by -3; V is 9 wide with 2 before; the line feed has no width.
std::vector<Glyph> AVGlyphs()
{
    // After the code, the numbers are the advance width, before, after and height, then the left,
    // right, top and bottom of the texture rectangle, then the kerning pairs. The pairs of A are
    // listed in ascending order of the second character, which the pair search relies on, and V
    // sits in the middle so that finding it takes more than a look at the first pair. The line
    // feed is the tallest glyph at 15, so it decides the maximum height.
    return {
        {'A', 10, 0, 1, 12, 0.00f, 0.25f, 0.0f, 0.5f, {{'T', -1}, {'V', -3}, {'W', -2}}},
        {'V', 9, 2, 0, 14, 0.25f, 0.50f, 0.0f, 0.5f, {}},
        {'W', 11, 1, 1, 13, 0.50f, 0.75f, 0.0f, 0.5f, {}},
        {' ', 4, 0, 0, 12, 0.75f, 1.00f, 0.0f, 0.5f, {}},
        {'\n', 0, 0, 0, 15, 0.0f, 0.0f, 0.5f, 0.5f, {}},
    };
}

// Gives each test a freshly loaded font of the glyphs above with a spacing of 1, so expected
// widths can be worked out by hand from the table.
class FontAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Loading A's pairs raises an assert, which this capture takes. It ends with SetUp, so
        // that report is not counted by a capture a test opens later.
        AssertCapture kerningAssert;
        // A fatal failure here makes googletest skip the test body, so the tests can take the font
        // as loaded.
        ASSERT_EQ(1, LoadFont(m_Font, FontDocument::Write(AVGlyphs(), 1)));
    }

    FontAsset m_Font;
};

// Counts by condition text, so a test can check one kind of assert in a capture that already holds
// others. The comparison adds 0 or 1 per report.
int CountCondition(const AssertCapture& capture, const char* pCondition)
{
    int count = 0;
    for (const CapturedAssert& report : capture.GetReports())
        count += report.condition == pCondition;
    return count;
}
} // namespace

TEST_F(FontAssetTest, LoadsGlyphsMetricsAndKerning)
{
    EXPECT_EQ(1, m_Font.GetFontSpacing());
    EXPECT_EQ(0, m_Font.IsUnicodeFont());
    // The 15 comes from the line feed. The tallest visible glyph, V, has only 14.
    EXPECT_EQ(15.0f, m_Font.GetMaximumHeight());
    const CharacterCell* pA = m_Font.GetCell('A');
    ASSERT_NE(nullptr, pA);
    EXPECT_EQ('A', pA->m_AsciiCode);
    // This is the width of the texture rectangle, 0.25 - 0.00, not the advance width of 10 that is
    // checked below.
    EXPECT_EQ(0.25f, pA->GetWidth());
    EXPECT_EQ(0.5f, pA->m_Bottom);
    EXPECT_EQ(10, pA->m_KerningData.m_Width);
    // The kerning data's own code stays 0 even for A; the glyph's code is to be read from
    // m_AsciiCode.
    EXPECT_EQ(0u, pA->m_KerningData.m_Ascii);
    ASSERT_EQ(3, pA->m_KerningData.m_NumKernPairs);
    // Pairs keep the order of the document, so index 1 is V, between T and W.
    EXPECT_EQ('V', pA->m_KerningData.m_pKernPairs[1].m_Second);
    EXPECT_EQ(-3, pA->m_KerningData.m_pKernPairs[1].m_KernAdvance);
    EXPECT_EQ(nullptr, m_Font.GetCell('B'));
    // -1 and 256 lie just outside the 256 slots on either side, and must give null like an empty
    // slot instead of reading past the table.
    EXPECT_EQ(nullptr, m_Font.GetCell(-1));
    EXPECT_EQ(nullptr, m_Font.GetCell(256));
}

TEST(FontAssetLoadTest, KerningPairsAreReportedAsUntestedAndStillLoaded)
{
    AssertCapture capture;
    FontAsset     font;
    ASSERT_EQ(1, LoadFont(font, FontDocument::Write(AVGlyphs())));
    // The report comes once for a glyph with pairs, not once per pair: A has three pairs and there
    // is still a single report.
    ASSERT_EQ(1u, capture.GetCount()) << "only A has pairs";
    EXPECT_EQ("FALSE", capture.GetReports()[0].condition);
    EXPECT_EQ("this is untested, if this assert has been hit it means you can test the loading and remove the assert",
              capture.GetReports()[0].message);
}

TEST(FontAssetLoadTest, AbsentKeysTakeTheirDefaults)
{
    XMLBuilder doc;
    void*      hRoot = doc.AddTag(nullptr, "Font");
    void*      hCell = AddMember(doc, AddList(doc, hRoot, "CharacterCells"), "Element", "VX.UI.CharacterCell");
    // Right is the only value written, so whatever else is read below has to come from a default.
    AddFloat(doc, hCell, "Right", 0.5f);
    StringOutputStream out;
    ASSERT_EQ(1, doc.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));

    FontAsset font;
    ASSERT_EQ(1, LoadFont(font, out.m_Bytes));
    EXPECT_EQ(0, font.GetFontSpacing());
    EXPECT_EQ(0, font.IsUnicodeFont());
    const CharacterCell* pCell = font.GetCell(0);
    ASSERT_NE(nullptr, pCell) << "the code defaults to 0";
    // The left edge defaults to 0, so the width is 0.5 - 0.
    EXPECT_EQ(0.5f, pCell->GetWidth());
    EXPECT_EQ(0, pCell->m_KerningData.m_Width);
    // Without a KerningData member there is no pair array at all, so the pointer has to be null
    // and not left unset.
    EXPECT_EQ(nullptr, pCell->m_KerningData.m_pKernPairs);
    EXPECT_EQ(0.0f, font.GetMaximumHeight());
}

TEST(FontAssetLoadTest, OnlyElementsOfThePairListArePairs)
{
    XMLBuilder doc;
    void*      hCell = AddMember(doc, AddList(doc, doc.AddTag(nullptr, "Font"), "CharacterCells"), "Element", "VX.UI.CharacterCell");
    AddUInt(doc, hCell, "AsciiCode", 'A');
    void* hPairs = AddList(doc, AddMember(doc, hCell, "KerningData", "VX.UI.KerningData"), "KerningPairs");
    // The pair list gets three children: a member called Comment, a typed Element with values, and
    // a bare Element tag added without AddMember. The one in the middle is the only pair, so the
    // others must neither raise the count nor take a slot in the array.
    AddMember(doc, hPairs, "Comment", "System.String");
    void* hPair = AddMember(doc, hPairs, "Element", "VX.UI.KernPair");
    AddInt(doc, hPair, "Second", 'V');
    AddInt(doc, hPair, "KernAdvance", -3);
    doc.AddTag(hPairs, "Element");

    AssertCapture capture;
    FontAsset     font;
    ASSERT_EQ(1, LoadFont(font, Write(doc)));
    const KerningData& kerning = font.GetCell('A')->m_KerningData;
    // Had the comment been given a slot, V would sit at index 1 and the checks on index 0 would
    // fail.
    ASSERT_EQ(1, kerning.m_NumKernPairs);
    EXPECT_EQ('V', kerning.m_pKernPairs[0].m_Second);
    EXPECT_EQ(-3, kerning.GetKernAdvance('V'));
}

TEST(FontAssetLoadTest, ALaterGlyphOfTheSameCodeReplacesTheEarlier)
{
    // The first x is the taller one, 20 against 8. A maximum that also took in the replaced glyph
    // would come out as 20.
    std::vector<Glyph> glyphs = {{'x', 5, 0, 0, 20, 0, 0, 0, 0, {}}, {'x', 7, 0, 0, 8, 0, 0, 0, 0, {}}};
    FontAsset          font;
    ASSERT_EQ(1, LoadFont(font, FontDocument::Write(glyphs)));
    ASSERT_NE(nullptr, font.GetCell('x'));
    EXPECT_EQ(7, font.GetCell('x')->m_KerningData.m_Width);
    EXPECT_EQ(8.0f, font.GetMaximumHeight()) << "only stored glyphs count";
}

TEST_F(FontAssetTest, MeasuresTextWithSpacingBeforeAfterAndKerning)
{
    struct Case
    {
        const char* text;
        float       width;
    };
    // The gap between two glyphs is the font spacing, the left one's after, the right one's before
    // and the kerning of the pair. For AV that is 1 + 1 + 2 - 3 = 1, giving 10 + 1 + 9 = 20. The
    // before of the first glyph does not count either: VA is 9 + 1 + 10 = 20, without V's leading
    // 2. A space is a glyph like the others, so "A A" is 10 + 2 + 4 + 1 + 10 = 27.
    const Case cases[] = {
        {"", 0.0f},
        {"A", 10.0f},                                 // no After for the last glyph
        {"AV", 10 + (1 + 1 + 2 - 3) + 9.0f},          // 20
        {"VA", 9 + (0 + 1 + 0) + 10.0f},              // no pair V->A
        {"AW", 10 + (1 + 1 + 1 - 2) + 11.0f},         // pair behind a smaller one
        {"A A", 10 + (1 + 1 + 0) + 4 + (0 + 1 + 0) + 10.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.width, m_Font.GetWidth(c.text));
    }
}

TEST_F(FontAssetTest, PairSearchStopsAtTheFirstLargerSecond)
{
    FontAsset          font;
    // W comes before V here, against the ascending order the search expects. Spacing, before and
    // after are 0, so kerning alone could move the width away from 10 + 9.
    std::vector<Glyph> glyphs = {{'A', 10, 0, 0, 1, 0, 0, 0, 0, {{'W', -2}, {'V', -3}}}, {'V', 9, 0, 0, 1, 0, 0, 0, 0, {}}};
    AssertCapture      capture;
    ASSERT_EQ(1, LoadFont(font, FontDocument::Write(glyphs)));
    // The search for V meets W first, takes it as proof that V is absent and returns 0. With the
    // pair applied the width would be 16.
    EXPECT_EQ(19.0f, font.GetWidth("AV")) << "V sorts before W, so an unsorted list hides it";
    // B is smaller than W, so the search ends at the first pair with an advance of 0.
    EXPECT_EQ(0, font.GetCell('A')->m_KerningData.GetKernAdvance('B'));
}

TEST_F(FontAssetTest, LineWidthsStopAtTheFirstBreak)
{
    struct Case
    {
        const char* text;
        float       nextLine;
        int         breakIndex;
        float       newlined;
    };
    // Both line feed and carriage return end a line. The index is that of the break itself, or the
    // text's length if there is none, as with "AV" giving 2. A break at the start gives width 0
    // and index 0.
    const Case cases[] = {
        {"AV\nAAAA", 20.0f, 2, 20.0f},
        {"AV\rW", 20.0f, 2, 20.0f},
        {"AV", 20.0f, 2, 20.0f},
        {"\nAV", 0.0f, 0, 0.0f},
        {"", 0.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts at -1, which no case expects, so an index that was never written shows up.
        int breakIndex = -1;
        EXPECT_EQ(c.nextLine, m_Font.CalculateNextLineWidth(c.text, &breakIndex));
        EXPECT_EQ(c.breakIndex, breakIndex);
        // The index is optional: passing null must give the same width.
        EXPECT_EQ(c.nextLine, m_Font.CalculateNextLineWidth(c.text, nullptr));
        // The result is the width of the first line, not of the widest. In "AV\nAAAA" the second
        // line would measure 4 * 10 + 3 * 2 = 46, yet 20 is expected.
        EXPECT_EQ(c.newlined, m_Font.CalculateWidthOfNewlinedString(c.text));
    }
}

TEST_F(FontAssetTest, KerningDataGivesMetricsSeparationAndRectangle)
{
    float width, height, separation = -1, left, right, top, bottom;
    m_Font.GetKerningDataEx('A', 'V', &width, &height, &separation, &left, &right, &top, &bottom);
    EXPECT_EQ(10.0f, width);
    EXPECT_EQ(12.0f, height);
    // The separation is the same gap that GetWidth puts between A and V, here 1, and is not part
    // of the width of 10.
    EXPECT_EQ(1 + 1 + 2 - 3.0f, separation);
    EXPECT_EQ(0.0f, left);
    EXPECT_EQ(0.25f, right);
    EXPECT_EQ(0.0f, top);
    EXPECT_EQ(0.5f, bottom);

    // A second character of 0 means that nothing follows, so neither V's after nor the font
    // spacing is added.
    m_Font.GetKerningDataEx('V', 0, &width, &height, &separation, &left, &right, &top, &bottom);
    EXPECT_EQ(9.0f, width);
    EXPECT_EQ(0.0f, separation) << "no successor, no separation";
    EXPECT_EQ(0.25f, left);

    // The line feed is looked up like any other glyph: it has no width but does have a height,
    // which is the font's largest.
    m_Font.GetKerningData('\n', &width, &height, &left, &right, &top, &bottom);
    EXPECT_EQ(0.0f, width);
    EXPECT_EQ(15.0f, height);
}

TEST_F(FontAssetTest, MissingGlyphsAreReportedAndMeasureNothing)
{
    // The name is part of the messages compared below.
    m_Font.SetName("Console");
    AssertCapture capture;
    // B drops out together with the gaps on both sides, so only the two widths of A remain. B is
    // met as the right neighbour of the first A, hence the condition on pCellB, and it is not
    // reported again when it becomes the left one.
    EXPECT_EQ(10.0f + 10.0f, m_Font.GetWidth("ABA")) << "no spacing next to the missing glyph";
    ASSERT_EQ(1u, capture.GetCount()) << "each missing glyph is reported once";
    EXPECT_EQ("pCellB != NULL", capture.GetReports()[0].condition);
    EXPECT_EQ("Font 'Console' missing requested character 66.", capture.GetReports()[0].message);

    // The literal is split because a hex escape takes in as many hex digits as follow, and would
    // swallow the A. The byte must be read as unsigned: as a signed char it would be -23 instead
    // of 233. As the first character it is caught by the check on pCellA.
    EXPECT_EQ(10.0f, m_Font.GetWidth("\xE9" "A"));
    EXPECT_EQ(1, CountCondition(capture, "pCellA != NULL"));
    EXPECT_NE(std::string::npos, capture.GetReports().back().message.find("character 233."));

    // Filled with -1 so that an output the call leaves untouched does not pass for zero.
    float width = -1, height = -1, separation = -1, left = -1, right = -1, top = -1, bottom = -1;
    m_Font.GetKerningDataEx('B', 'A', &width, &height, &separation, &left, &right, &top, &bottom);
    EXPECT_EQ("FontAsset::GetKerningDataEx() - Font Console missing requested character 'B', ASCII Value = 66'\n",
              capture.GetReports().back().message);
    EXPECT_EQ(0.0f, width + height + separation + left + right + top + bottom);

    // With only the second glyph missing, A's own metrics are still given. The separation leaves
    // out what B would add, its before and the kerning, which leaves 1 + 1 = 2.
    m_Font.GetKerningDataEx('A', 'B', &width, &height, &separation, &left, &right, &top, &bottom);
    EXPECT_EQ("pCellB != NULL", capture.GetReports().back().condition);
    EXPECT_EQ(10.0f, width);
    EXPECT_EQ(1 + 1.0f, separation) << "After and spacing only";

    m_Font.GetKerningData('B', &width, &height, &left, &right, &top, &bottom);
    EXPECT_EQ("FontAsset::GetKerningData() - Font Console missing requested character 'B', ASCII Value = 66'\n",
              capture.GetReports().back().message);
    EXPECT_EQ(0.0f, width + height + left + right + top + bottom);
}

TEST(FontAssetUcs2Test, GlyphsBeyondTheTableAreKeptAndFound)
{
    // UCS-2 codes with their bytes swapped, as the 8-bit lookups map them: U+FF21 is stored 0x21FF.
    std::vector<Glyph> glyphs = {
        {0x21FF, 10, 0, 0, 16, 0.00f, 0.25f, 0, 0.5f, {}},   // full-width A
        {0x22FF, 12, 0, 0, 18, 0.25f, 0.75f, 0, 0.5f, {}},   // full-width B
        {0x3042, 14, 0, 0, 20, 0.50f, 0.625f, 0, 0.5f, {}},  // a code taken as it is
        {'x', 6, 0, 0, 10, 0.0f, 0.125f, 0, 0.5f, {}},
    };
    FontAsset font;
    // The last two arguments are the font spacing, 0, and the Unicode flag, 1.
    ASSERT_EQ(1, LoadFont(font, FontDocument::Write(glyphs, 0, 1)));
    EXPECT_EQ(1, font.IsUnicodeFont());
    EXPECT_EQ(20.0f, font.GetMaximumHeight()) << "glyphs beyond the table count too";
    // The low byte of 0x21FF is 0xFF, so a code cut to eight bits would have filled slot 255.
    EXPECT_EQ(nullptr, font.GetCell(0x21FF & 0xFF)) << "a wide code never lands in the 256 slots";

    // An ASCII code is moved to its full-width form and its bytes are swapped: 0x41 + 0xFEE0 =
    // 0xFF21, stored as 0x21FF. A code such as 0x3042 is looked up unchanged.
    ASSERT_NE(nullptr, font.GetCellUCS2('A'));
    EXPECT_EQ(0x21FF, font.GetCellUCS2('A')->m_AsciiCode);
    ASSERT_NE(nullptr, font.GetCellUCS2(0x3042));
    EXPECT_EQ(14, font.GetCellUCS2(0x3042)->m_KerningData.m_Width);

    // Rectangle widths, high byte first, ending at the first zero byte.
    const char text[] = "\xFF\xFE" "\x21\xFF" "\x30\x42" "\x22\xFF" "\x00\x41";
    // After the two mark bytes come 0x21FF, 0x3042 and 0x22FF, with rectangle widths 0.25, 0.125
    // and 0.5, so 0.875 in all. The zero high byte then ends the text, and the 0x41 behind it is
    // not measured. The advance widths 10, 14 and 12 play no part.
    EXPECT_EQ(0.25f + 0.125f + 0.5f, font.GetWidth(text));
    const char odd[] = "\xFF\xFE" "\x21\xFF" "\x30";
    // The low byte that would complete 0x30 is the literal's own terminator, so measuring stops
    // after the first glyph.
    EXPECT_EQ(0.25f, font.GetWidth(odd)) << "a lone last byte is no code";
    // Here the advance width of 6 is used, not the rectangle's 0.125, although the font is a
    // Unicode one.
    EXPECT_EQ(6.0f, font.GetWidth("x")) << "a text without the mark is measured the 8-bit way";
}

TEST(FontAssetUcs2Test, UnmappedCodesAreReported)
{
    std::vector<Glyph> glyphs = {{0x01FF, 10, 0, 0, 16, 0.0f, 0.25f, 0, 0.5f, {}}};   // full-width '!'
    FontAsset          font;
    ASSERT_EQ(1, LoadFont(font, FontDocument::Write(glyphs, 0, 1)));
    AssertCapture capture;
    EXPECT_EQ(font.GetCell(0), nullptr);
    // The space has no glyph in this font, so the lookup reports it and hands back the font's only
    // entry instead of null. Callers therefore can't tell a missing space from the result alone.
    // The message gives the code in hex, 20 for 32.
    EXPECT_EQ(0x01FF, font.GetCellUCS2(' ')->m_AsciiCode) << "the first entry stands in";
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("0", capture.GetReports()[0].condition);
    EXPECT_EQ("Couldn't find as ASCII character set: code=20\n", capture.GetReports()[0].message);

    EXPECT_EQ(nullptr, font.GetCellUCS2(0x3042));
    EXPECT_EQ("Couldn't find as UCS2 character set: code=3042\n", capture.GetReports().back().message);
    // The tilde does have a full-width form, but the font holds no glyph for it, and in that case
    // the result is null, not the first entry.
    EXPECT_EQ(nullptr, font.GetCellUCS2('~')) << "'~' maps to U+FF5E, stored 0x5EFF";
}

TEST(FontAssetUcs2Test, OnlyTheByteOrderMarkMakesAUnicodeText)
{
    // The mark counts only in the order FF FE. The empty text consists of its terminator alone, so
    // there is no second byte to look at.
    const unsigned char marked[] = {0xFF, 0xFE, 0};
    const unsigned char reversed[] = {0xFE, 0xFF, 0};
    const unsigned char empty[] = {0};
    EXPECT_TRUE(FontAsset::isUNICODE(marked));
    EXPECT_FALSE(FontAsset::isUNICODE(reversed));
    EXPECT_FALSE(FontAsset::isUNICODE(empty));
}

TEST(FontAssetHostileTest, BrokenDocumentsFailTheLoad)
{
    // A valid one-glyph document, from which two of the cases are cut short: one at half its
    // length, one after 12 bytes.
    std::string whole = FontDocument::Write({{'A', 10, 0, 0, 12, 0, 0, 0, 0, {}}});
    const std::string cases[] = {
        std::string(),
        std::string("not a binary document at all"),
        whole.substr(0, whole.size() / 2),
        whole.substr(0, 12),
    };
    // For the empty case FillStream returns early, so Load gets a stream that was never
    // initialised.
    for (const std::string& bytes : cases)
    {
        SCOPED_TRACE(bytes.size());
        AssertCapture capture;
        FontAsset     font;
        font.SetName("Broken");
        EXPECT_EQ(0, LoadFont(font, bytes));
        // After a failed load the font must still answer lookups and measurements as an empty one
        // does.
        EXPECT_EQ(nullptr, font.GetCell('A'));
        EXPECT_EQ(0.0f, font.GetMaximumHeight());
    }
}

TEST(FontAssetHostileTest, MorePairsThanTheCountHoldsAreRefused)
{
    // The pair count is a 16-bit field: one pair more would wrap it and leave pairs outside the array.
    // The megabyte the test writes its document into is the test's, not the engine's.
    std::unique_ptr<AllocationScope> pHost(new AllocationScope(MemoryManager::Instance()->GetHostHeap()));
    XMLBuilder doc;
    void*      hRoot = doc.AddTag(nullptr, "Font");
    void*      hCells = AddList(doc, hRoot, "CharacterCells");
    // B is written before A on purpose: it is complete by the time A's oversized list is met,
    // which lets the end of the test tell kept glyphs from the refused one.
    const unsigned int codes[] = {'B', 'A'};
    void*      hB = AddMember(doc, hCells, "Element", "VX.UI.CharacterCell");
    doc.SetTagValue(AddMember(doc, hB, "AsciiCode", "System.UInt32"), &codes[0], 1);
    void* hA = AddMember(doc, hCells, "Element", "VX.UI.CharacterCell");
    doc.SetTagValue(AddMember(doc, hA, "AsciiCode", "System.UInt32"), &codes[1], 1);
    void* hPairs = AddList(doc, AddMember(doc, hA, "KerningData", "VX.UI.KerningData"), "KerningPairs");
    // The <= adds one tag more than MAX_KERN_PAIRS, the smallest list that has to be refused.
    for (int i = 0; i <= KerningData::MAX_KERN_PAIRS; ++i)
        doc.AddTag(hPairs, "_Object");
    StringOutputStream out;
    ASSERT_EQ(1, doc.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
    // The builder lets go of its document while the host heap scope is still open. Only then does
    // the scope end, so the load below runs outside it.
    doc.Unload();
    pHost.reset();

    AssertCapture capture;
    FontAsset     font;
    // One bad glyph fails the whole load, but it does not undo the glyphs already stored.
    EXPECT_EQ(0, LoadFont(font, out.m_Bytes));
    EXPECT_EQ(nullptr, font.GetCell('A')) << "the broken glyph is not kept";
    EXPECT_NE(nullptr, font.GetCell('B')) << "glyphs before it are";
}
