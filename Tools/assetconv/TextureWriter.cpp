/*
 * Turns an RGBA image into a complete texture asset held in memory. Write checks the image, hands
 * it to one of two encoders and puts a header in front of the texels they return. Both encoders
 * pad the size up to whole tiles and read pixels through Texel, so the padding repeats the image's
 * edge. The indexed path builds a sorted palette first and then looks up each texel in it, while
 * the compressed path works on 4x4 blocks on their own. No state is kept between calls.
 */
#include "TextureWriter.h"

#include "BigEndian.h"

#include <stdio.h>

#include <algorithm>
#include <map>

namespace TextureWriter
{
namespace
{
const int kHeaderSize = 16;
const int kPaletteEntries = 256;
const int kMaxSide = 1024; // the texture unit's limit

// Integer division drops the remainder, so 13 with step 8 gives 20 / 8 * 8 = 16 and 16 stays 16.
// Expects a value that is not negative.
int RoundUp(int value, int step)
{
    return (value + step - 1) / step * step;
}

// The texel at (x, y), the edge texel repeated where a tile reaches past the image.
const uint8_t* Texel(const Image& image, int x, int y)
{
    // Only the upper side is clamped; the encoders count up from 0, so coordinates are not
    // negative here.
    x = std::min(x, image.width - 1);
    y = std::min(y, image.height - 1);
    return &image.rgba[((size_t)y * image.width + x) * 4];
}

// Inverse of ToRGB5A3, used to compare palette colours in 8 bits a channel. The top bit tells the
// opaque form from the one with alpha.
void ExpandRGB5A3(uint16_t value, int rgba[4])
{
    if (value & 0x8000)
    {
        // The high bits are repeated below so that the full range is reached: 31 becomes 248 | 7 =
        // 255 and 16 becomes 128 | 4 = 132.
        int r = (value >> 10) & 31, g = (value >> 5) & 31, b = value & 31;
        rgba[0] = (r << 3) | (r >> 2), rgba[1] = (g << 3) | (g >> 2), rgba[2] = (b << 3) | (b >> 2), rgba[3] = 255;
        return;
    }
    // Four bits widen by 17 (15 gives 255); three bits of alpha are repeated, so 5 gives 160 | 20
    // | 2 = 182.
    int a = (value >> 12) & 7, r = (value >> 8) & 15, g = (value >> 4) & 15, b = value & 15;
    rgba[0] = r * 17, rgba[1] = g * 17, rgba[2] = b * 17, rgba[3] = (a << 5) | (a << 2) | (a >> 1);
}

// Up to 256 entries: every colour when there are few enough, else the most used ones.
std::vector<uint16_t> MakePalette(const Image& image)
{
    // Colours are counted after conversion, so texels that differ only in the dropped bits share
    // an entry.
    std::map<uint16_t, size_t> uses;
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        ++uses[ToRGB5A3(&image.rgba[i])];
    std::vector<std::pair<size_t, uint16_t>> byUse;
    for (const auto& entry : uses)
        byUse.push_back({entry.second, entry.first});
    // The map delivers colours in ascending order and the sort is stable, so among equally used
    // colours the lower value wins and the result is repeatable.
    std::stable_sort(byUse.begin(), byUse.end(),
                     [](const std::pair<size_t, uint16_t>& a, const std::pair<size_t, uint16_t>& b) { return a.first > b.first; });
    std::vector<uint16_t> palette;
    for (size_t i = 0; i < byUse.size() && i < (size_t)kPaletteEntries; ++i)
        palette.push_back(byUse[i].second);
    // NearestEntry does a binary search, so the order by use must give way to ascending values.
    std::sort(palette.begin(), palette.end());
    return palette;
}

// Needs a palette that is sorted, not empty and at most 256 long, so that the index fits a byte.
// An exact hit skips the slow search over squared channel distances, in which alpha counts as much
// as a colour.
uint8_t NearestEntry(const std::vector<uint16_t>& palette, uint16_t value)
{
    auto exact = std::lower_bound(palette.begin(), palette.end(), value);
    if (exact != palette.end() && *exact == value)
        return (uint8_t)(exact - palette.begin());
    int want[4];
    ExpandRGB5A3(value, want);
    long   best = -1;
    size_t bestIndex = 0;
    for (size_t i = 0; i < palette.size(); ++i)
    {
        int have[4];
        ExpandRGB5A3(palette[i], have);
        long distance = 0;
        for (int c = 0; c < 4; ++c)
            distance += (long)(want[c] - have[c]) * (want[c] - have[c]);
        // A negative best means nothing has been compared yet; the strict comparison keeps the
        // lowest index on a tie.
        if (best < 0 || distance < best)
            best = distance, bestIndex = i;
    }
    return (uint8_t)bestIndex;
}

std::string Palette8(const Image& image)
{
    std::vector<uint16_t> palette = MakePalette(image);
    if (palette.size() == (size_t)kPaletteEntries)
    {
        // A full palette may hold exactly 256 colours or be the remainder of more, so they are
        // counted again before reporting a loss.
        std::map<uint16_t, int> all;
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            all[ToRGB5A3(&image.rgba[i])] = 1;
        if (all.size() > palette.size())
            fprintf(stderr, "assetconv: %zu colours reduced to %d\n", all.size(), kPaletteEntries);
    }
    int         width = RoundUp(image.width, 8), height = RoundUp(image.height, 4);
    // The palette takes 512 bytes even when it has fewer entries; the rest stay zero and the
    // indices begin at a fixed place.
    std::string data(2 * kPaletteEntries + (size_t)width * height, '\0');
    for (size_t i = 0; i < palette.size(); ++i)
        BigEndian::Put16(data, 2 * i, palette[i]);
    // Tiles are 8 wide and 4 high, one byte a texel. A 10x5 image is padded to 16x8: four tiles,
    // 128 index bytes after the palette.
    size_t at = 2 * kPaletteEntries;
    for (int by = 0; by < height; by += 4)
        for (int bx = 0; bx < width; bx += 8)
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 8; ++x)
                    data[at++] = (char)NearestEntry(palette, ToRGB5A3(Texel(image, x, y)));
    return data;
}

uint16_t To565(const int rgb[3])
{
    return (uint16_t)(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
}

void Expand565(uint16_t value, int rgb[3])
{
    int r = value >> 11, g = (value >> 5) & 63, b = value & 31;
    rgb[0] = (r << 3) | (r >> 2), rgb[1] = (g << 2) | (g >> 4), rgb[2] = (b << 3) | (b >> 2);
}

// One 4x4 block: two end colours spanning the opaque texels' box; with any texel under half alpha
// the three-colour form, whose fourth entry is transparent.
void CompressBlock(const Image& image, int x0, int y0, std::string& data, size_t at)
{
    // The box starts inside out, so the first opaque texel sets both corners.
    int  lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    bool anyOpaque = false, anyClear = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            const uint8_t* p = Texel(image, x0 + x, y0 + y);
            if (p[3] < 128)
            {
                anyClear = true;
                continue;
            }
            anyOpaque = true;
            for (int c = 0; c < 3; ++c)
                lo[c] = std::min(lo[c], (int)p[c]), hi[c] = std::max(hi[c], (int)p[c]);
        }
    // With no opaque texel the box would stay inside out; equal black ends give the three-colour
    // form instead.
    if (!anyOpaque)
        lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0;
    // The order of the two ends selects the form: c0 above c1 means four colours, otherwise three
    // and a transparent entry. Equal ends also give three colours, which does no harm to an opaque
    // block because its texels choose among the first three.
    uint16_t a = To565(hi), b = To565(lo);
    uint16_t c0 = anyClear ? std::min(a, b) : std::max(a, b);
    uint16_t c1 = anyClear ? std::max(a, b) : std::min(a, b);
    int colors[4][3];
    Expand565(c0, colors[0]);
    Expand565(c1, colors[1]);
    int numColors = c0 > c1 ? 4 : 3;
    for (int c = 0; c < 3; ++c)
    {
        if (numColors == 4)
        {
            colors[2][c] = (2 * colors[0][c] + colors[1][c]) / 3;
            colors[3][c] = (colors[0][c] + 2 * colors[1][c]) / 3;
        }
        else
            colors[2][c] = (colors[0][c] + colors[1][c]) / 2;
    }
    BigEndian::Put16(data, at, c0);
    BigEndian::Put16(data, at + 2, c1);
    for (int y = 0; y < 4; ++y)
    {
        unsigned row = 0;
        for (int x = 0; x < 4; ++x)
        {
            const uint8_t* p = Texel(image, x0 + x, y0 + y);
            int            index = 3;
            if (p[3] >= 128)
            {
                long best = -1;
                for (int i = 0; i < numColors; ++i)
                {
                    long distance = 0;
                    for (int c = 0; c < 3; ++c)
                        distance += (long)(p[c] - colors[i][c]) * (p[c] - colors[i][c]);
                    if (best < 0 || distance < best)
                        best = distance, index = i;
                }
            }
            // The leftmost texel takes the top two bits: x = 0 shifts by 6, x = 3 by 0.
            row |= (unsigned)index << (6 - 2 * x);
        }
        data[at + 4 + y] = (char)row;
    }
}

std::string Compressed(const Image& image)
{
    int         width = RoundUp(image.width, 8), height = RoundUp(image.height, 8);
    std::string data((size_t)width * height / 2, '\0');
    size_t      at = 0;
    // A tile is 8x8 texels in four 8-byte blocks, left to right and then down: block 2 starts at
    // (0, 4) of its tile. A 12x8 image pads to 16x8 and takes 64 bytes.
    for (int ty = 0; ty < height; ty += 8)
        for (int tx = 0; tx < width; tx += 8)
            for (int block = 0; block < 4; ++block, at += 8)
                CompressBlock(image, tx + (block & 1) * 4, ty + (block >> 1) * 4, data, at);
    return data;
}
} // namespace

uint16_t ToRGB5A3(const uint8_t* p)
{
    // From 0xE0 up the three alpha bits would all be set, so the texel counts as opaque and gains
    // colour bits instead. 0xDF still gives alpha 6, which leaves the top bit clear.
    if (p[3] >= 0xE0)
        return (uint16_t)(0x8000 | ((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3));
    return (uint16_t)(((p[3] >> 5) << 12) | ((p[0] >> 4) << 8) | ((p[1] >> 4) << 4) | (p[2] >> 4));
}

// The output string is assigned only on success. The size test also covers a pixel buffer that
// does not match width and height.
int Write(const Image& image, Format format, std::string* pFile, std::string* pError)
{
    if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide ||
        image.rgba.size() != (size_t)image.width * image.height * 4)
    {
        *pError = "a texture is 1 to " + std::to_string(kMaxSide) + " texels wide and high";
        return 0;
    }
    std::string data;
    if (format == Format_Palette8)
        data = Palette8(image);
    else if (format == Format_Compressed)
        data = Compressed(image);
    else
    {
        *pError = "format " + std::to_string((int)format) + " is not written; 2 and 14 are";
        return 0;
    }
    std::string header(kHeaderSize, '\0');
    // The byte count covers palette and padding, but the width and height are those of the image
    // before padding. Bytes 13 to 15 stay zero.
    BigEndian::Put32(header, 0, (uint32_t)data.size());
    BigEndian::Put16(header, 4, (uint32_t)image.width);
    BigEndian::Put16(header, 6, (uint32_t)image.height);
    BigEndian::Put8(header, 8, 0xCD);
    BigEndian::Put8(header, 9, 2);
    BigEndian::Put8(header, 10, kHeaderSize);
    BigEndian::Put8(header, 11, (uint32_t)format);
    BigEndian::Put8(header, 12, 1);
    *pFile = header + data;
    return 1;
}
} // namespace TextureWriter
