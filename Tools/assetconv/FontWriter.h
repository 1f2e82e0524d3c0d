// Bitmap fonts drawn from a TrueType file: a sheet with one cell per Latin-1 character (and the two
// line breaks, which have no ink but carry the line height) and the font document that places them.
#pragma once

#include "TextureWriter.h"

#include <string>
#include <vector>

namespace FontWriter
{
struct Options
{
    std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; // the ROM font's face
    int         pixelHeight = 14;
    int         sheetWidth = 256;
    int         kerning = 0; // the loader reports kerning pairs as untested, so they are left out by default
};

struct KernPair
{
    int second;
    int advance;
};

struct Glyph
{
    unsigned int          code;
    int                   x, y;          // the cell in the sheet, in texels
    int                   width, height; // texels of the cell, and the pixels the quad spans
    int                   before, after; // bearings around the ink
    std::vector<KernPair> pairs;
};

// White texels whose alpha is the glyph coverage; 0 with a message.
int Rasterise(const Options& options, TextureWriter::Image* pSheet, std::vector<Glyph>* pGlyphs, std::string* pError);

// The binary XML font document for the glyphs on a sheet of that size.
int WriteDocument(const std::vector<Glyph>& glyphs, int sheetWidth, int sheetHeight, std::string* pFile,
                  std::string* pError);
} // namespace FontWriter
