/*
 * Checks the font that is built into a caller's buffer: its layout, its glyphs, and which buffer
 * counts as the current font. OSInitFont fills a buffer and makes it current, OSGetFontTexture
 * looks characters up in the current one, and releasing that buffer leaves no current font. The
 * tests judge glyphs by decoding the cell in the sheet and counting its inked pixels. A change of
 * font path takes effect at the next OSInitFont, so the two calls must come in that order.
 */
#include "Host/WiiSDK/OSFont.h"
#include "Host/WiiSDK/GXEnums.h"

#include <gtest/gtest.h>
#include <string.h>
#include <vector>

namespace
{
// Bytes of the cell of one character in the I4 sheet that are not blank.
int InkOfCell(const OSFontHeader* pFont, const void* pImage, int x0, int y0)
{
    const uint8_t* pSheet = static_cast<const uint8_t*>(pImage);
    int ink = 0;
    for (int y = y0; y < y0 + pFont->cellHeight; ++y)
        for (int x = x0; x < x0 + pFont->cellWidth; ++x)
        {
            // An I4 sheet is stored as tiles of 8x8 pixels, 32 bytes each, row by row. With a
            // sheet 64 wide, pixel (10, 9) is in tile 1 * 8 + 1 = 9 at index 1 * 8 + 2 = 10, which
            // is byte 9 * 32 + 5 = 293.
            int tile = (y / 8) * (pFont->sheetWidth / 8) + x / 8;
            int i = (y & 7) * 8 + (x & 7);
            uint8_t byte = pSheet[(size_t)tile * 32 + i / 2];
            // Two pixels share a byte: the even one is in the high four bits, the odd one in the
            // low four.
            ink += ((i & 1) ? byte & 15 : byte >> 4) != 0;
        }
    return ink;
}

class OSFontTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Guard bytes past the console's buffer size catch a font that does not fit.
        m_Buffer.assign(OS_FONT_SIZE_ANSI + 64, 0xA5);
    }
    void TearDown() override
    {
        // The library may still hold this buffer as the current font, so it is released before the
        // vector frees the memory. The path is reset too, because it would carry over into the
        // next test.
        OSHostReleaseFont(m_Buffer.data());
        OSHostSetFontPath(nullptr);
    }

    OSFontHeader* Font() { return reinterpret_cast<OSFontHeader*>(m_Buffer.data()); }

    std::vector<uint8_t> m_Buffer;
};
} // namespace

TEST_F(OSFontTest, TheFontFitsTheConsoleBuffer)
{
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    const OSFontHeader* pFont = Font();
    EXPECT_EQ(pFont->sheetFormat, GX_TF_I4);
    // The graphics hardware needs texture data aligned to 32 bytes, so the offset in the buffer
    // must be a multiple of 32.
    EXPECT_EQ(pFont->sheetImage % 32, 0u);
    EXPECT_LE(pFont->sheetImage + pFont->sheetSize * pFont->sheetCount, (uint32_t)OS_FONT_SIZE_ANSI);
    EXPECT_EQ(pFont->sheetSize, (uint32_t)pFont->sheetWidth * pFont->sheetHeight / 2);
    // Both ends of the character range are included, hence the + 1; the sheet needs a cell for
    // each.
    EXPECT_GE(pFont->sheetColumn * pFont->sheetRow, pFont->lastChar - pFont->firstChar + 1);
    for (size_t i = OS_FONT_SIZE_ANSI; i < m_Buffer.size(); ++i)
        ASSERT_EQ(m_Buffer[i], 0xA5) << "written past the buffer at " << i;
}

TEST_F(OSFontTest, EveryCharacterOfTheErrorTextsHasAGlyph)
{
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    const char* kCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.,'-?"
                              "\xE9\xE1\xF3\xE8\xE0\xF9\xE7\xF1\xED\xFA\xE4\xF6\xFC\xDF\xC9";
    for (const char* p = kCharacters; *p != '\0';)
    {
        void* pImage = nullptr;
        int x = -1, y = -1, width = 0;
        const char* pNext = OSGetFontTexture(p, &pImage, &x, &y, &width);
        // Each character is one byte, the accented ones above 0x7F included, so the returned
        // pointer moves on by exactly one.
        EXPECT_EQ(pNext, p + 1);
        ASSERT_NE(pImage, nullptr);
        EXPECT_EQ(pImage, (void*)(m_Buffer.data() + Font()->sheetImage));
        EXPECT_GT(width, 0) << "character 0x" << std::hex << (int)(unsigned char)*p;
        EXPECT_LE(width, Font()->cellWidth);
        EXPECT_GT(InkOfCell(Font(), pImage, x, y), 0) << "character 0x" << std::hex << (int)(unsigned char)*p;
        p = pNext;
    }
    // Distinct characters sit in distinct cells.
    void* pImage;
    int xE, yE, xA, yA, w;
    // An accented letter must have a glyph of its own and not borrow the cell of the plain e.
    OSGetFontTexture("\xE9", &pImage, &xE, &yE, &w);
    OSGetFontTexture("e", &pImage, &xA, &yA, &w);
    EXPECT_TRUE(xE != xA || yE != yA);
}

TEST_F(OSFontTest, ASpaceAdvancesWithoutInk)
{
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    void* pImage;
    int x, y, width;
    OSGetFontTexture(" ", &pImage, &x, &y, &width);
    EXPECT_GT(width, 0);
    EXPECT_EQ(InkOfCell(Font(), pImage, x, y), 0);
}

TEST_F(OSFontTest, AMissingFontFileGivesBlankCells)
{
    OSHostSetFontPath("/nonexistent/NoSuchFont.ttf");
    // A font file that cannot be read does not make the call fail: the layout is still built, and
    // lookups give a valid image with empty cells.
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    // The counter is an int because an 8-bit one would wrap after 0xFF and never end the loop.
    for (int c = 0x20; c <= 0xFF; ++c)
    {
        char text[2] = {(char)c, '\0'};
        void* pImage = nullptr;
        int x, y, width;
        OSGetFontTexture(text, &pImage, &x, &y, &width);
        ASSERT_NE(pImage, nullptr);
        EXPECT_EQ(InkOfCell(Font(), pImage, x, y), 0) << "character " << c;
    }
    // The default file comes back once the path is reset.
    OSHostSetFontPath(nullptr);
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    void* pImage;
    int x, y, width;
    OSGetFontTexture("Q", &pImage, &x, &y, &width);
    EXPECT_GT(InkOfCell(Font(), pImage, x, y), 0);
}

// The disc-error screen loads the font into a buffer of its own and frees it; a library that loaded
// the font earlier keeps reading its own buffer, and the freed one is no longer current.
TEST_F(OSFontTest, AReleasedFontIsNoLongerCurrentAndAnOwnedFontStaysReadable)
{
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    {
        // Loading this second font makes it current in place of the fixture's. It is released
        // inside the block, before the vector goes away.
        std::vector<uint8_t> screenFont(OS_FONT_SIZE_ANSI, 0);
        ASSERT_EQ(OSInitFont(screenFont.data()), 1);
        OSHostReleaseFont(screenFont.data());
    }
    // The outputs start with values that a failed lookup must replace, so the null image and zero
    // width below can only come from the call.
    void* pImage = &pImage;
    int x = -1, y = -1, width = -1;
    OSGetFontTexture("A", &pImage, &x, &y, &width);
    EXPECT_EQ(nullptr, pImage);
    EXPECT_EQ(0, width);

    // This lookup names its font, so it works even though no font is current.
    OSHostGetFontTextureOf(Font(), "A", &pImage, &x, &y, &width);
    EXPECT_EQ(m_Buffer.data() + Font()->sheetImage, pImage);
    EXPECT_GT(width, 0);
    EXPECT_GT(InkOfCell(Font(), pImage, x, y), 0);

    // Releasing a buffer that is not current changes nothing.
    ASSERT_EQ(OSInitFont(m_Buffer.data()), 1);
    uint8_t other = 0;
    OSHostReleaseFont(&other);
    OSGetFontTexture("A", &pImage, &x, &y, &width);
    EXPECT_EQ(m_Buffer.data() + Font()->sheetImage, pImage);
}
