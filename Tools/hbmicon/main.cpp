// hbmicon OUT.tpl: draws the icon that says the HOME menu is not available (a house under a barred
// ring, white on a dark disc) and writes it as a one-image texture palette, 64x64 intensity-alpha.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <vector>

namespace
{
const int kSize = 64;

void PutU32(std::vector<uint8_t>* pOut, size_t at, uint32_t v)
{
    (*pOut)[at] = (uint8_t)(v >> 24);
    (*pOut)[at + 1] = (uint8_t)(v >> 16);
    (*pOut)[at + 2] = (uint8_t)(v >> 8);
    (*pOut)[at + 3] = (uint8_t)v;
}

// Coverage of the shape at the texel's centre, sampled 4x4 for soft edges.
struct Texel
{
    float intensity, alpha;
};

int InHouse(float x, float y)
{
    // Roof: a triangle; body: a box with a door.
    if (y >= -14.0f && y <= -2.0f && fabsf(x) <= (y + 14.0f) * 1.25f)
        return 1;
    if (y > -2.0f && y <= 13.0f && fabsf(x) <= 10.0f)
        return !(y > 3.0f && fabsf(x) <= 3.5f);
    return 0;
}

Texel Shade(float x, float y)
{
    float r = sqrtf(x * x + y * y);
    if (r > 31.0f)
        return {0.0f, 0.0f};
    // The bar runs from upper left to lower right.
    float barDistance = fabsf(x - y) * 0.70710678f;
    if (r >= 25.0f || (barDistance <= 3.5f && r < 25.0f))
        return {1.0f, 1.0f};
    if (InHouse(x, y))
        return {0.8f, 1.0f};
    return {0.1f, 0.7f};
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: hbmicon OUT.tpl\n");
        return 2;
    }
    std::vector<uint8_t> rgbaI(kSize * kSize), rgbaA(kSize * kSize);
    for (int py = 0; py < kSize; ++py)
        for (int px = 0; px < kSize; ++px)
        {
            float intensity = 0.0f, alpha = 0.0f;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                {
                    Texel t = Shade(px + (sx + 0.5f) / 4.0f - 32.0f, py + (sy + 0.5f) / 4.0f - 32.0f);
                    intensity += t.intensity * t.alpha;
                    alpha += t.alpha;
                }
            rgbaA[py * kSize + px] = (uint8_t)(alpha / 16.0f * 255.0f + 0.5f);
            rgbaI[py * kSize + px] = alpha > 0.0f ? (uint8_t)(intensity / alpha * 255.0f + 0.5f) : 0;
        }

    const size_t dataOffset = 64;
    std::vector<uint8_t> out(dataOffset + kSize * kSize * 2, 0);
    PutU32(&out, 0, 0x0020AF30);
    PutU32(&out, 4, 1);
    PutU32(&out, 8, 12);
    PutU32(&out, 12, 20);   // texture header
    PutU32(&out, 16, 0);    // no palette
    out[20] = 0;
    out[21] = kSize;        // height
    out[22] = 0;
    out[23] = kSize;        // width
    PutU32(&out, 24, 3);    // intensity-alpha, 8 bits each
    PutU32(&out, 28, (uint32_t)dataOffset);
    PutU32(&out, 32, 0);    // clamp
    PutU32(&out, 36, 0);
    PutU32(&out, 40, 1);    // linear
    PutU32(&out, 44, 1);
    // LOD bias 0.0, edge LOD off, LOD 0..0, packed.

    // 4x4 tiles, two bytes a texel: alpha, then intensity.
    size_t at = dataOffset;
    for (int ty = 0; ty < kSize; ty += 4)
        for (int tx = 0; tx < kSize; tx += 4)
            for (int i = 0; i < 16; ++i)
            {
                int index = (ty + i / 4) * kSize + tx + (i & 3);
                out[at++] = rgbaA[index];
                out[at++] = rgbaI[index];
            }

    FILE* pFile = fopen(argv[1], "wb");
    if (pFile == nullptr)
    {
        fprintf(stderr, "hbmicon: cannot write %s\n", argv[1]);
        return 1;
    }
    int ok = fwrite(out.data(), 1, out.size(), pFile) == out.size();
    ok = (fclose(pFile) == 0) && ok;
    if (!ok)
    {
        fprintf(stderr, "hbmicon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
