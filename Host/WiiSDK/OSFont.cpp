/*
 * Draws the Latin-1 characters of a TrueType file into one I4 sheet and hands out copies of it as
 * console fonts. The first load renders widths, metrics and texels into shared statics under a
 * lock; each load then writes a header and the sheet into the caller's buffer and makes that
 * buffer current. Lookups work from the buffer alone, so they take no lock, and a buffer must be
 * released here before its memory goes away.
 */
#include "Host/WiiSDK/OSFont.h"
#include "Host/HostScratch.h"

#include "Host/WiiSDK/GXEnums.h"

#include <stb/stb_truetype.h>

#include <atomic>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
const int kFirstChar = 0x20;
const int kLastChar = 0xFF;
const int kCharCount = kLastChar - kFirstChar + 1;
const int kCell = 24;
const int kColumns = 16;
const int kRows = (kCharCount + kColumns - 1) / kColumns;
const int kSheetWidth = kColumns * kCell;
const int kSheetHeight = kRows * kCell;
const uint32_t kSheetBytes = kSheetWidth * kSheetHeight / 2;
// Rounds the header up to 32 bytes: 264 becomes 288, and with the 64512-byte sheet a font takes
// 64800 bytes.
const uint32_t kSheetOffset = (sizeof(OSFontHeader) + 31) & ~31u;
static_assert(kSheetOffset + kSheetBytes <= OS_FONT_SIZE_ANSI, "the font must fit the console's buffer");

const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Guards the path, the made flag and the glyph data; s_pCurrent is atomic because lookups read it
// without the lock.
std::mutex   s_Lock;
std::string  s_FontPath = kDefaultFontPath;
int          s_Made = 0;
// The stand-in's own work: never in the program's heaps, whichever is current at the first load.
HostScratchVector<uint8_t> s_Sheet;   // I4, tiled as the texture unit reads it
uint8_t      s_Widths[kCharCount];
int          s_Ascent = kCell;
int          s_Descent = 0;
std::atomic<OSFontHeader*> s_pCurrent{nullptr};

int ReadFile(const char* pPath, HostScratchVector<uint8_t>* pBytes)
{
    FILE* pFile = fopen(pPath, "rb");
    if (pFile == nullptr)
        return 0;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pFile)) > 0)
        pBytes->insert(pBytes->end(), chunk, chunk + n);
    fclose(pFile);
    return !pBytes->empty();
}

// I4 tiles are 8x8 texels in 32 bytes, with the even texel in the high nibble. Texel (25, 9) lies
// in tile 1 * 48 + 3 = 51 at i = 9, so it is the low nibble of byte 51 * 32 + 4 = 1636.
void PutTexel(int x, int y, uint8_t value)
{
    int tile = (y / 8) * (kSheetWidth / 8) + x / 8;
    int i = (y & 7) * 8 + (x & 7);
    uint8_t& byte = s_Sheet[(size_t)tile * 32 + i / 2];
    uint8_t nibble = value >> 4;
    byte = (i & 1) ? (uint8_t)((byte & 0xF0) | nibble) : (uint8_t)((byte & 0x0F) | (nibble << 4));
}

// The glyphs are drawn once per font file, on the first load.
void MakeGlyphs()
{
    s_Sheet.assign(kSheetBytes, 0);
    // Blank cells 8 texels wide stand until a glyph replaces them, so a failed load still leaves a
    // usable font.
    memset(s_Widths, kCell / 3, sizeof(s_Widths));
    s_Ascent = kCell;
    s_Descent = 0;
    // Must outlive font, which keeps pointing into these bytes.
    HostScratchVector<uint8_t> file;
    stbtt_fontinfo font;
    if (!ReadFile(s_FontPath.c_str(), &file) || !stbtt_InitFont(&font, file.data(), stbtt_GetFontOffsetForIndex(file.data(), 0)))
    {
        fprintf(stderr, "OSFont: cannot load %s; characters are blank\n", s_FontPath.c_str());
        return;
    }
    float scale = stbtt_ScaleForPixelHeight(&font, (float)kCell);
    int ascent, descent, lineGap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &lineGap);
    int baseline = (int)(ascent * scale + 0.5f);
    s_Ascent = baseline;
    // The scale makes ascent plus descent fill the cell, so the descent is what the baseline
    // leaves over.
    s_Descent = kCell - baseline;
    for (int index = 0; index < kCharCount; ++index)
    {
        int code = kFirstChar + index;
        if (code >= 0x7F && code < 0xA0)
            continue;   // control characters have no glyph
        int advance, bearing;
        stbtt_GetCodepointHMetrics(&font, code, &advance, &bearing);
        int width = (int)(advance * scale + 0.5f);
        s_Widths[index] = (uint8_t)(width > kCell ? kCell : width);
        int w, h, xoff, yoff;
        unsigned char* pBitmap = stbtt_GetCodepointBitmap(&font, scale, scale, code, &w, &h, &xoff, &yoff);
        // Characters without an outline, such as the space, have no bitmap but keep the advance
        // stored above.
        if (pBitmap == nullptr)
            continue;
        int cellX = (index % kColumns) * kCell, cellY = (index / kColumns) * kCell;
        for (int y = 0; y < h; ++y)
        {
            // yoff runs from the baseline to the bitmap's top row, negative above it. Texels
            // outside the cell are dropped, or they would land in a neighbouring glyph.
            int cy = baseline + yoff + y;
            if (cy < 0 || cy >= kCell)
                continue;
            for (int x = 0; x < w; ++x)
            {
                int cx = xoff + x;
                if (cx >= 0 && cx < kCell)
                    PutTexel(cellX + cx, cellY + cy, pBitmap[y * w + x]);
            }
        }
        stbtt_FreeBitmap(pBitmap, nullptr);
    }
}
} // namespace

void OSHostSetFontPath(const char* pPath)
{
    std::lock_guard<std::mutex> guard(s_Lock);
    s_FontPath = pPath != nullptr ? pPath : kDefaultFontPath;
    // The next OSInitFont draws again; buffers already filled keep their old glyphs.
    s_Made = 0;
}

int OSInitFont(void* pBuffer)
{
    if (pBuffer == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(s_Lock);
    if (!s_Made)
    {
        MakeGlyphs();
        // Set even when the file could not be loaded, so it is not tried again until the path is
        // set anew.
        s_Made = 1;
    }
    OSFontHeader header;
    memset(&header, 0, sizeof(header));
    header.fontType = 0;
    header.firstChar = kFirstChar;
    header.lastChar = kLastChar;
    header.invalChar = '?';
    header.ascent = (uint16_t)s_Ascent;
    header.descent = (uint16_t)s_Descent;
    header.leading = kCell;
    header.cellWidth = kCell;
    header.cellHeight = kCell;
    header.sheetSize = kSheetBytes;
    header.sheetFormat = GX_TF_I4;
    header.sheetColumn = kColumns;
    header.sheetRow = kRows;
    header.sheetWidth = kSheetWidth;
    header.sheetHeight = kSheetHeight;
    header.sheetCount = 1;
    header.sheetImage = kSheetOffset;
    memcpy(header.widthTable, s_Widths, sizeof(s_Widths));
    for (int i = 0; i < kCharCount; ++i)
        header.width = s_Widths[i] > header.width ? s_Widths[i] : header.width;
    uint8_t* pBytes = static_cast<uint8_t*>(pBuffer);
    memset(pBytes, 0, kSheetOffset);
    memcpy(pBytes, &header, sizeof(header));
    memcpy(pBytes + kSheetOffset, s_Sheet.data(), kSheetBytes);
    // Published last, so a lookup that sees this buffer finds it filled.
    s_pCurrent = static_cast<OSFontHeader*>(pBuffer);
    return 1;
}

const char* OSGetFontTexture(const char* pChar, void** ppImage, int* pX, int* pY, int* pWidth)
{
    return OSHostGetFontTextureOf(s_pCurrent.load(), pChar, ppImage, pX, pY, pWidth);
}

void OSHostReleaseFont(const void* pBuffer)
{
    OSFontHeader* pCurrent = s_pCurrent.load();
    // A failed exchange reloads pCurrent: a spurious failure tries again, while a font made
    // current meanwhile ends the loop and stays.
    while (pCurrent == pBuffer && !s_pCurrent.compare_exchange_weak(pCurrent, nullptr))
    {
    }
}

const char* OSHostGetFontTextureOf(const OSFontHeader* pFont, const char* pChar, void** ppImage, int* pX, int* pY,
                                   int* pWidth)
{
    // Unsigned, so that Latin-1 bytes from 0x80 up do not turn negative and fall outside the
    // range.
    int code = (unsigned char)*pChar;
    if (pFont == nullptr)
    {
        *ppImage = nullptr;
        *pX = *pY = *pWidth = 0;
        return pChar + 1;
    }
    if (code < pFont->firstChar || code > pFont->lastChar)
        code = pFont->invalChar;
    // 'A' (0x41) gives index 33, so column 1 and row 2: texel (24, 48).
    int index = code - pFont->firstChar;
    *ppImage = (uint8_t*)pFont + pFont->sheetImage;
    *pX = (index % pFont->sheetColumn) * pFont->cellWidth;
    *pY = (index / pFont->sheetColumn) * pFont->cellHeight;
    *pWidth = pFont->widthTable[index];
    return pChar + 1;
}
