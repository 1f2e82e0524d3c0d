// The console's ROM font: one sheet of glyph cells in an I4 texture, Latin-1 characters 0x20 to 0xFF.
#pragma once

#include <stdint.h>

// Size of the buffer OSInitFont fills: the header followed by the sheet image.
#define OS_FONT_SIZE_ANSI 131360

struct OSFontHeader
{
    uint16_t fontType;      // 0: Latin-1
    uint16_t firstChar;
    uint16_t lastChar;
    uint16_t invalChar;     // drawn for characters outside the font
    uint16_t ascent;
    uint16_t descent;
    uint16_t width;         // widest glyph
    uint16_t leading;
    uint16_t cellWidth;
    uint16_t cellHeight;
    uint32_t sheetSize;     // bytes of one sheet image
    uint16_t sheetFormat;   // a GXTexFmt
    uint16_t sheetColumn;   // cells across a sheet
    uint16_t sheetRow;      // cells down a sheet
    uint16_t sheetWidth;
    uint16_t sheetHeight;
    uint16_t sheetCount;
    uint32_t sheetImage;    // offset of the first sheet from the header, 32-byte aligned
    uint8_t  widthTable[256 - 32];
};

// Loads the font into pBuffer (OS_FONT_SIZE_ANSI bytes) and makes it the current font; 1 on success.
int OSInitFont(void* pBuffer);

// The sheet, the cell's top-left texel and the glyph's advance for the character at pChar, from the
// current font; returns the next character. Characters outside the font give the invalid character.
const char* OSGetFontTexture(const char* pChar, void** ppImage, int* pX, int* pY, int* pWidth);

// Host only: the same from a font the caller loaded and keeps, whatever font is current, so that a
// library holding its own font cannot read another's buffer after that one was freed.
const char* OSHostGetFontTextureOf(const OSFontHeader* pFont, const char* pChar, void** ppImage, int* pX, int* pY,
                                   int* pWidth);

// Host only: pBuffer is about to be freed; if it is the current font, no font is current any more.
void OSHostReleaseFont(const void* pBuffer);

// Host only: the TrueType file the glyphs are drawn from (null: the default). Drops the glyphs made
// from the previous file.
void OSHostSetFontPath(const char* pPath);
