// savebanner BANNER.tpl ICON.tpl: draws the save banner's picture (192x64) and its eight icon frames
// (48x48, a moth circling a lamp) and writes them as texture palettes in the console banner's pixel
// format, RGB5A3 in 4x4 tiles.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <functional>
#include <vector>

namespace
{
void PutU32At(std::vector<uint8_t>* pOut, size_t at, uint32_t v)
{
    (*pOut)[at] = (uint8_t)(v >> 24);
    (*pOut)[at + 1] = (uint8_t)(v >> 16);
    (*pOut)[at + 2] = (uint8_t)(v >> 8);
    (*pOut)[at + 3] = (uint8_t)v;
}

// An opaque texel: the top bit set, then five bits of each of red, green and blue.
uint16_t Opaque(float r, float g, float b)
{
    auto five = [](float c) { return (uint16_t)(c <= 0.0f ? 0 : c >= 1.0f ? 31 : (int)(c * 31.0f + 0.5f)); };
    return (uint16_t)(0x8000 | (five(r) << 10) | (five(g) << 5) | five(b));
}

// One palette of count images of the same size, each drawn by paint(image, x, y).
std::vector<uint8_t> MakePalette(int width, int height, int count, const std::function<uint16_t(int, int, int)>& paint)
{
    const size_t headerEnd = 12 + 8 * (size_t)count;
    const size_t texHeaders = (headerEnd + 31) & ~(size_t)31;
    const size_t dataStart = (texHeaders + 36 * (size_t)count + 31) & ~(size_t)31;
    const size_t imageBytes = (size_t)width * height * 2;
    std::vector<uint8_t> out(dataStart + imageBytes * count, 0);
    PutU32At(&out, 0, 0x0020AF30);
    PutU32At(&out, 4, (uint32_t)count);
    PutU32At(&out, 8, 12);
    for (int i = 0; i < count; ++i)
    {
        size_t header = texHeaders + 36 * (size_t)i;
        size_t data = dataStart + imageBytes * i;
        PutU32At(&out, 12 + 8 * (size_t)i, (uint32_t)header);
        PutU32At(&out, 16 + 8 * (size_t)i, 0);
        out[header] = (uint8_t)(height >> 8);
        out[header + 1] = (uint8_t)height;
        out[header + 2] = (uint8_t)(width >> 8);
        out[header + 3] = (uint8_t)width;
        PutU32At(&out, header + 4, 5);   // RGB5A3
        PutU32At(&out, header + 8, (uint32_t)data);
        PutU32At(&out, header + 20, 1);  // linear filters
        PutU32At(&out, header + 24, 1);
        size_t at = data;
        for (int ty = 0; ty < height; ty += 4)
            for (int tx = 0; tx < width; tx += 4)
                for (int t = 0; t < 16; ++t)
                {
                    uint16_t texel = paint(i, tx + (t & 3), ty + t / 4);
                    out[at++] = (uint8_t)(texel >> 8);
                    out[at++] = (uint8_t)texel;
                }
    }
    return out;
}

int WriteWhole(const char* pPath, const std::vector<uint8_t>& bytes)
{
    FILE* pFile = fopen(pPath, "wb");
    if (pFile == nullptr)
        return 0;
    int ok = fwrite(bytes.data(), 1, bytes.size(), pFile) == bytes.size();
    return (fclose(pFile) == 0) && ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: savebanner BANNER.tpl ICON.tpl\n");
        return 2;
    }
    // Dusk over a meadow: a sky fading to violet above a dark green band.
    std::vector<uint8_t> banner = MakePalette(192, 64, 1, [](int, int x, int y) {
        float t = y / 63.0f;
        if (y > 46)
            return Opaque(0.05f, 0.25f + 0.1f * sinf(x * 0.3f), 0.08f);
        return Opaque(0.2f + 0.5f * t, 0.15f + 0.2f * t, 0.45f - 0.1f * t);
    });
    std::vector<uint8_t> icons = MakePalette(48, 48, 8, [](int frame, int x, int y) {
        float dx = x - 23.5f, dy = y - 23.5f;
        float angle = frame * 0.785398f;
        float mx = 14.0f * cosf(angle) - dx, my = 14.0f * sinf(angle) - dy;
        if (mx * mx + my * my < 16.0f)
            return Opaque(0.9f, 0.85f, 0.7f);
        if (dx * dx + dy * dy < 36.0f)
            return Opaque(1.0f, 0.8f, 0.2f);
        return Opaque(0.1f, 0.08f, 0.2f);
    });
    if (!WriteWhole(argv[1], banner) || !WriteWhole(argv[2], icons))
    {
        fprintf(stderr, "savebanner: cannot write the palettes\n");
        return 1;
    }
    return 0;
}
