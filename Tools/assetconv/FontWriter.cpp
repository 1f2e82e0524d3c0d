/*
 * Turns a TrueType font into a glyph sheet and the document that locates each glyph on it.
 * Rasterise reads the font, gives each character code a cell in rows across the sheet, picks the
 * sheet height from where the last row ended, and only then copies the coverage bitmaps in and
 * gathers kerning pairs. WriteDocument converts those texel cells to texture coordinates, so it
 * needs the same width and height that Rasterise put in the image.
 */
#include "FontWriter.h"

#include "FontDocument.h"
#include "../bxml/ToolStreams.h"

#include <stb/stb_truetype.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace FontWriter
{
namespace
{
const int kPadding = 1; // clear texels between cells, so filtering never reads a neighbour

// Codes in ascending order: the line breaks, 0x20 to 0x7E and 0xA0 to 0xFF, 193 in all. The order
// decides the order of the cells and keeps each glyph's kerning pairs sorted by their second code.
std::vector<unsigned int> Codes()
{
    std::vector<unsigned int> codes = {'\n', '\r'};
    for (unsigned int code = 0x20; code <= 0xFF; ++code)
        if (code < 0x7F || code >= 0xA0)
            codes.push_back(code);
    return codes;
}

} // namespace

int Rasterise(const Options& options, TextureWriter::Image* pSheet, std::vector<Glyph>* pGlyphs, std::string* pError)
{
    // The stb font info points into these bytes, so the string has to live until the last glyph
    // call.
    std::string    file;
    stbtt_fontinfo font;
    if (!ToolStreams::ReadWholeFile(options.fontPath.c_str(), &file) || file.empty())
        return *pError = "cannot read the TrueType font " + options.fontPath, 0;
    const unsigned char* pData = reinterpret_cast<const unsigned char*>(file.data());
    if (!stbtt_InitFont(&font, pData, stbtt_GetFontOffsetForIndex(pData, 0)))
        return *pError = "cannot read the TrueType font " + options.fontPath, 0;
    if (options.pixelHeight < 4 || options.pixelHeight > 128)
        return *pError = "the pixel height is 4 to 128", 0;

    float scale = stbtt_ScaleForPixelHeight(&font, (float)options.pixelHeight);
    int   ascent, descent, lineGap;
    stbtt_GetFontVMetrics(&font, &ascent, &descent, &lineGap);
    int baseline = (int)lroundf(ascent * scale);
    // Descent is negative below the baseline, so subtracting it adds its depth to the line.
    int lineHeight = (int)lroundf((ascent - descent) * scale);

    // Cells left to right in rows of the sheet's width.
    std::vector<unsigned int> codes = Codes();
    pGlyphs->clear();
    int x = kPadding, y = kPadding;
    for (unsigned int code : codes)
    {
        Glyph glyph = {code, 0, 0, 0, lineHeight, 0, 0, {}};
        if (code >= 0x20)
        {
            int advance, bearing, x0, y0, x1, y1;
            stbtt_GetCodepointHMetrics(&font, (int)code, &advance, &bearing);
            stbtt_GetCodepointBitmapBox(&font, (int)code, scale, scale, &x0, &y0, &x1, &y1);
            int advancePixels = (int)lroundf(advance * scale);
            // Before, width and after add up to the rounded advance: ink from 1 to 8 with an
            // advance of 9 gives 1, 7 and 1. An inkless glyph such as the space carries the whole
            // advance as its width.
            if (x1 > x0 && y1 > y0)
                glyph.width = x1 - x0, glyph.before = x0, glyph.after = advancePixels - x1;
            else
                glyph.width = advancePixels;
        }
        // On a 256-texel sheet a 10-texel glyph at x 246 needs 246 + 10 + 1 = 257 and so starts a
        // new row.
        if (x + glyph.width + kPadding > options.sheetWidth)
            x = kPadding, y += lineHeight + kPadding;
        if (glyph.width + 2 * kPadding > options.sheetWidth)
            return *pError = "a glyph is wider than the sheet", 0;
        glyph.x = x, glyph.y = y;
        x += glyph.width + kPadding;
        pGlyphs->push_back(glyph);
    }
    int height = 8;
    // Doubling from 8 keeps the height a power of two: a last row ending at 217 gives 256.
    while (height < y + lineHeight + kPadding)
        height *= 2;
    if (height > 1024)
        return *pError = "the glyphs do not fit a 1024-texel sheet", 0;

    pSheet->width = options.sheetWidth;
    pSheet->height = height;
    pSheet->rgba.assign((size_t)pSheet->width * height * 4, 0);
    // Clear texels are white as well, so filtering at a glyph's edge blends only alpha and does
    // not darken it.
    for (size_t i = 0; i < pSheet->rgba.size(); i += 4)
        pSheet->rgba[i] = pSheet->rgba[i + 1] = pSheet->rgba[i + 2] = 255;
    for (Glyph& glyph : *pGlyphs)
    {
        if (glyph.code < 0x20)
            continue;
        int w, h, xoff, yoff;
        unsigned char* pBitmap = stbtt_GetCodepointBitmap(&font, scale, scale, (int)glyph.code, &w, &h, &xoff, &yoff);
        if (pBitmap == nullptr)
            continue;
        for (int row = 0; row < h; ++row)
        {
            // yoff is negative above the baseline: baseline 13 and yoff -10 put the bitmap's first
            // row at cell row 3.
            int cy = baseline + yoff + row;
            if (cy < 0 || cy >= lineHeight)
                continue; // ink outside the line is cut
            for (int col = 0; col < w && col < glyph.width; ++col)
                pSheet->rgba[(((size_t)(glyph.y + cy) * pSheet->width) + glyph.x + col) * 4 + 3] = pBitmap[row * w + col];
        }
        stbtt_FreeBitmap(pBitmap, nullptr);
    }

    if (options.kerning)
        for (Glyph& glyph : *pGlyphs)
            for (unsigned int second : codes)
            {
                if (glyph.code < 0x20 || second < 0x20)
                    continue;
                // Kerning comes in font units; pairs that round to zero pixels are dropped.
                int advance = (int)lroundf(stbtt_GetCodepointKernAdvance(&font, (int)glyph.code, (int)second) * scale);
                if (advance != 0)
                    glyph.pairs.push_back({(int)second, advance});
            }
    return 1;
}

int WriteDocument(const std::vector<Glyph>& glyphs, int sheetWidth, int sheetHeight, std::string* pFile,
                  std::string* pError)
{
    std::vector<FontDocument::Cell> cells;
    for (const Glyph& glyph : glyphs)
    {
        // Line breaks keep a place on the sheet but show nothing.
        int                width = glyph.code < 0x20 ? 0 : glyph.width;
        FontDocument::Cell cell = {glyph.code, glyph.width, glyph.before, glyph.after, glyph.height,
                                   (float)glyph.x / sheetWidth, (float)(glyph.x + width) / sheetWidth,
                                   (float)glyph.y / sheetHeight, (float)(glyph.y + glyph.height) / sheetHeight, {}};
        for (const KernPair& pair : glyph.pairs)
            cell.pairs.push_back({pair.second, pair.advance});
        cells.push_back(cell);
    }
    *pFile = FontDocument::Write(cells);
    if (pFile->empty())
        return *pError = "cannot write the font document", 0;
    return 1;
}
} // namespace FontWriter
