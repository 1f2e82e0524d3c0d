/*
 * Converts the console's tiled, big-endian texels to linear RGBA8 and back. Both directions reduce
 * the format to a base one, take the tile shape from the same table and walk the tiles row by row,
 * a pointer moving on by one whole tile each time. Texels of edge tiles that lie outside the image
 * are skipped. Decoding first tries the texels decoded ahead and otherwise runs the direct
 * decoder, which the predecode thread also calls. No state is kept here between calls, so what a
 * call needs comes in through its arguments.
 */
#include "Host/WiiSDK/GX/TextureCodec.h"

#include "Host/WiiSDK/GX/TexturePredecode.h"

#include "Host/WiiSDK/GXEnums.h"

#include <string.h>

namespace
{
inline uint16_t ReadU16(const uint8_t* p) { return (uint16_t)((p[0] << 8) | p[1]); }
// The top bits are repeated in the low ones so that the full range is reached: 31 gives 248 | 7 =
// 255, where a plain shift would leave white at 248. The argument must already be masked to its
// width.
inline uint8_t Expand5(int v) { return (uint8_t)((v << 3) | (v >> 2)); }
inline uint8_t Expand6(int v) { return (uint8_t)((v << 2) | (v >> 4)); }
inline uint8_t Expand4(int v) { return (uint8_t)((v << 4) | v); }
// Three bits have to repeat more than twice to fill a byte: 5 gives 160 | 20 | 2 = 182, and 7
// gives 255.
inline uint8_t Expand3(int v) { return (uint8_t)((v << 5) | (v << 2) | (v >> 1)); }

// Lets the decoders run over whole tiles without clipping: a 5 texel wide image in 4 texel wide
// tiles has a second tile whose last three columns are dropped here. Negative positions are not
// tested, as the tile loops start at 0.
void PutTexel(uint8_t* pRgba, int width, int height, int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (x >= width || y >= height)
        return;
    uint8_t* p = pRgba + ((size_t)y * width + x) * 4;
    p[0] = r; p[1] = g; p[2] = b; p[3] = a;
}

// Serves direct texels, palette entries and CMPR end colours alike, so it takes the GX_TL_ palette
// names. A format it does not know is read as RGB5A3.
void DecodeColor16(uint16_t v, uint32_t format, uint8_t* pOut)
{
    switch (format)
    {
    case GX_TL_IA8:
        pOut[0] = pOut[1] = pOut[2] = (uint8_t)(v & 0xFF);
        pOut[3] = (uint8_t)(v >> 8);
        break;
    case GX_TL_RGB565:
        pOut[0] = Expand5((v >> 11) & 31); pOut[1] = Expand6((v >> 5) & 63); pOut[2] = Expand5(v & 31); pOut[3] = 255;
        break;
    default: // RGB5A3
        // The top bit picks the layout of each texel: set means opaque with 5 bits a channel,
        // clear means 3 bits of alpha and 4 a channel. 0x3F00 has alpha 3, widened to 109, and
        // full red.
        if (v & 0x8000)
        {
            pOut[0] = Expand5((v >> 10) & 31); pOut[1] = Expand5((v >> 5) & 31); pOut[2] = Expand5(v & 31); pOut[3] = 255;
        }
        else
        {
            pOut[3] = Expand3((v >> 12) & 7);
            pOut[0] = Expand4((v >> 8) & 15); pOut[1] = Expand4((v >> 4) & 15); pOut[2] = Expand4(v & 15);
        }
        break;
    }
}

// Works out the four colours a block can use from its first four bytes. The caller reads the
// indices from the four bytes after them.
void DecodeCmprBlock(const uint8_t* pBlock, uint8_t colors[4][4])
{
    uint16_t c0 = ReadU16(pBlock), c1 = ReadU16(pBlock + 2);
    DecodeColor16(c0, GX_TL_RGB565, colors[0]);
    DecodeColor16(c1, GX_TL_RGB565, colors[1]);
    // The order of the raw 16-bit values is itself the mode flag, so they are compared before
    // widening. Equal values take the second branch.
    if (c0 > c1)
    {
        for (int i = 0; i < 3; ++i)
        {
            // Two steps between the end colours: 255 and 0 give 170 and 85.
            colors[2][i] = (uint8_t)((2 * colors[0][i] + colors[1][i]) / 3);
            colors[3][i] = (uint8_t)((colors[0][i] + 2 * colors[1][i]) / 3);
        }
        colors[2][3] = colors[3][3] = 255;
    }
    else
    {
        for (int i = 0; i < 3; ++i)
        {
            // This mode has one colour halfway, 255 and 0 giving 127, and uses the last index for
            // a transparent texel.
            colors[2][i] = (uint8_t)((colors[0][i] + colors[1][i]) / 2);
            colors[3][i] = 0;
        }
        colors[2][3] = 255;
        colors[3][3] = 0;
    }
}

// The weights add up to 220 of 256, so black gives 16 and white 219 + 16 = 235, and the sum never
// leaves a byte.
uint8_t Luma(const uint8_t* p)
{
    // Copies to intensity formats go through the console's RGB to Y conversion (studio range).
    int y = (66 * p[0] + 129 * p[1] + 25 * p[2] + 128) >> 8;
    return (uint8_t)(y + 16);
}
} // namespace

// Unlisted formats pass through unchanged, unknown ones too, and it is TextureCodecTiling that
// refuses them. Applying it twice changes nothing, which the callers rely on.
uint32_t TextureCodecBaseFormat(uint32_t format)
{
    switch (format)
    {
    case GX_TF_Z8: case GX_CTF_R8: case GX_CTF_G8: case GX_CTF_B8: case GX_CTF_A8: case GX_CTF_Z8M: case GX_CTF_Z8L:
        return GX_TF_I8;
    case GX_CTF_R4: case GX_CTF_Z4: return GX_TF_I4;
    case GX_CTF_RA4: return GX_TF_IA4;
    case GX_CTF_RA8: case GX_CTF_RG8: case GX_CTF_GB8: case GX_TF_Z16: case GX_CTF_Z16L: return GX_TF_IA8;
    case GX_TF_Z24X8: case GX_CTF_YUVA8: return GX_TF_RGBA8;
    default: return format;
    }
}

// The tiling is left unwritten when 0 is returned, so the result must be tested before it is used.
// 4-bit formats fit 64 texels in 32 bytes, and RGBA8 needs 64 bytes for 16.
int TextureCodecTiling(uint32_t format, TextureTiling* pTiling)
{
    switch (TextureCodecBaseFormat(format))
    {
    case GX_TF_I4: case GX_TF_C4: case GX_TF_CMPR: *pTiling = {8, 8, 32}; return 1;
    case GX_TF_I8: case GX_TF_IA4: case GX_TF_C8: *pTiling = {8, 4, 32}; return 1;
    case GX_TF_IA8: case GX_TF_RGB565: case GX_TF_RGB5A3: case GX_TF_C14X2: *pTiling = {4, 4, 32}; return 1;
    case GX_TF_RGBA8: *pTiling = {4, 4, 64}; return 1;
    default: return 0;
    }
}

uint32_t TextureCodecLevelSize(int width, int height, uint32_t format)
{
    TextureTiling tiling;
    if (width <= 0 || height <= 0 || !TextureCodecTiling(format, &tiling))
        return 0;
    // Rounded up to whole tiles: a 10 × 10 I8 level takes 2 × 3 tiles of 8 × 4 texels, 192 bytes
    // rather than 100.
    uint32_t tilesX = (uint32_t)(width + tiling.blockWidth - 1) / tiling.blockWidth;
    uint32_t tilesY = (uint32_t)(height + tiling.blockHeight - 1) / tiling.blockHeight;
    return tilesX * tilesY * (uint32_t)tiling.blockBytes;
}

int TextureCodecDecode(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                       const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba)
{
    // The format goes in unreduced because stored textures are matched by the exact format they
    // were queued with. A stored level is given up once it is matched, so it serves one call at
    // most.
    if (TexturePredecodeTake(pSrc, srcSize, width, height, format, pPalette, paletteEntries, paletteFormat, pRgba))
        return 1;
    return TextureCodecDecodeUncached(pSrc, srcSize, width, height, format, pPalette, paletteEntries, paletteFormat, pRgba);
}

int TextureCodecDecodeUncached(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                               const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba)
{
    format = TextureCodecBaseFormat(format);
    TextureTiling tiling;
    // This check covers every read of pSrc below, which has no bounds test of its own. An empty
    // image needs 0 bytes and passes; the loops then write nothing and the result is 1.
    if (pSrc == nullptr || !TextureCodecTiling(format, &tiling) || srcSize < TextureCodecLevelSize(width, height, format))
        return 0;
    int tilesX = (width + tiling.blockWidth - 1) / tiling.blockWidth;
    int tilesY = (height + tiling.blockHeight - 1) / tiling.blockHeight;
    const uint8_t* p = pSrc;
    for (int ty = 0; ty < tilesY; ++ty)
    {
        // The loop alone moves p, so each case must index from the tile's start and leave p where
        // it is.
        for (int tx = 0; tx < tilesX; ++tx, p += tiling.blockBytes)
        {
            int x0 = tx * tiling.blockWidth, y0 = ty * tiling.blockHeight;
            switch (format)
            {
            case GX_TF_I4:
                for (int i = 0; i < 64; ++i)
                {
                    // The first texel of each pair sits in the high four bits. Intensity also
                    // becomes alpha, as it does for I8.
                    uint8_t v = Expand4((p[i / 2] >> ((i & 1) ? 0 : 4)) & 15);
                    PutTexel(pRgba, width, height, x0 + (i & 7), y0 + i / 8, v, v, v, v);
                }
                break;
            case GX_TF_I8:
                for (int i = 0; i < 32; ++i)
                    PutTexel(pRgba, width, height, x0 + (i & 7), y0 + i / 8, p[i], p[i], p[i], p[i]);
                break;
            case GX_TF_IA4:
                for (int i = 0; i < 32; ++i)
                {
                    uint8_t v = Expand4(p[i] & 15), a = Expand4(p[i] >> 4);
                    PutTexel(pRgba, width, height, x0 + (i & 7), y0 + i / 8, v, v, v, a);
                }
                break;
            case GX_TF_IA8:
                // Alpha comes first in memory, the same order DecodeColor16 sees as the high byte
                // of a palette entry.
                for (int i = 0; i < 16; ++i)
                    PutTexel(pRgba, width, height, x0 + (i & 3), y0 + i / 4, p[2 * i + 1], p[2 * i + 1], p[2 * i + 1], p[2 * i]);
                break;
            case GX_TF_RGB565:
            case GX_TF_RGB5A3:
                for (int i = 0; i < 16; ++i)
                {
                    uint8_t c[4];
                    DecodeColor16(ReadU16(p + 2 * i), format == GX_TF_RGB565 ? GX_TL_RGB565 : GX_TL_RGB5A3, c);
                    PutTexel(pRgba, width, height, x0 + (i & 3), y0 + i / 4, c[0], c[1], c[2], c[3]);
                }
                break;
            case GX_TF_RGBA8:
                // Alpha and red pairs for the tile's 16 texels, then green and blue pairs.
                for (int i = 0; i < 16; ++i)
                    PutTexel(pRgba, width, height, x0 + (i & 3), y0 + i / 4, p[2 * i + 1], p[32 + 2 * i], p[32 + 2 * i + 1], p[2 * i]);
                break;
            case GX_TF_C4:
            case GX_TF_C8:
            case GX_TF_C14X2:
            {
                int count = (format == GX_TF_C4) ? 64 : (format == GX_TF_C8 ? 32 : 16);
                int rowWidth = tiling.blockWidth;
                for (int i = 0; i < count; ++i)
                {
                    uint32_t index;
                    if (format == GX_TF_C4)
                        index = (p[i / 2] >> ((i & 1) ? 0 : 4)) & 15;
                    else if (format == GX_TF_C8)
                        index = p[i];
                    else
                        index = ReadU16(p + 2 * i) & 0x3FFF;
                    // An index beyond the palette, or a missing palette, leaves the texel
                    // transparent black instead of reading past the entries, and the decode still
                    // succeeds.
                    uint8_t c[4] = {0, 0, 0, 0};
                    if (pPalette != nullptr && index < paletteEntries)
                        DecodeColor16(ReadU16(pPalette + 2 * index), paletteFormat, c);
                    PutTexel(pRgba, width, height, x0 + i % rowWidth, y0 + i / rowWidth, c[0], c[1], c[2], c[3]);
                }
                break;
            }
            case GX_TF_CMPR:
                // Four 4×4 blocks in reading order; each texel index is two bits, first texel highest.
                for (int b = 0; b < 4; ++b)
                {
                    const uint8_t* pBlock = p + 8 * b;
                    uint8_t colors[4][4];
                    DecodeCmprBlock(pBlock, colors);
                    int bx = x0 + (b & 1) * 4, by = y0 + (b >> 1) * 4;
                    for (int row = 0; row < 4; ++row)
                        for (int col = 0; col < 4; ++col)
                        {
                            // The byte 0x1B, 00 01 10 11 in bits, gives the row the indices 0, 1,
                            // 2 and 3.
                            int index = (pBlock[4 + row] >> (6 - 2 * col)) & 3;
                            const uint8_t* c = colors[index];
                            PutTexel(pRgba, width, height, bx + col, by + row, c[0], c[1], c[2], c[3]);
                        }
                }
                break;
            default:
                return 0;
            }
        }
    }
    return 1;
}

// The base format sets the tile shape, while copyFormat itself chooses what each texel stores,
// since several copy formats share one base. pDst must hold TextureCodecLevelSize bytes, as edge
// tiles are written whole.
int TextureCodecEncode(const uint8_t* pRgba, const uint32_t* pDepth, int width, int height, uint32_t copyFormat,
                       uint8_t* pDst)
{
    uint32_t base = TextureCodecBaseFormat(copyFormat);
    TextureTiling tiling;
    // Compressed and colour-index formats have a tile shape but no encoder here, so they are
    // refused by name.
    if (!TextureCodecTiling(base, &tiling) || base == GX_TF_CMPR || base == GX_TF_C4 || base == GX_TF_C8 || base == GX_TF_C14X2)
        return 0;
    int isDepth = copyFormat == GX_TF_Z8 || copyFormat == GX_TF_Z16 || copyFormat == GX_TF_Z24X8 ||
                  copyFormat == GX_CTF_Z4 || copyFormat == GX_CTF_Z8M || copyFormat == GX_CTF_Z8L || copyFormat == GX_CTF_Z16L;
    if (isDepth && pDepth == nullptr)
        return 0;
    int tilesX = (width + tiling.blockWidth - 1) / tiling.blockWidth;
    int tilesY = (height + tiling.blockHeight - 1) / tiling.blockHeight;
    uint8_t* p = pDst;
    for (int ty = 0; ty < tilesY; ++ty)
    {
        for (int tx = 0; tx < tilesX; ++tx, p += tiling.blockBytes)
        {
            // Needed because the 4-bit formats OR two texels into each byte, and because texels
            // outside the image are skipped and would otherwise keep old memory.
            memset(p, 0, (size_t)tiling.blockBytes);
            int texels = tiling.blockWidth * tiling.blockHeight;
            for (int i = 0; i < texels; ++i)
            {
                int x = tx * tiling.blockWidth + i % tiling.blockWidth;
                int y = ty * tiling.blockHeight + i / tiling.blockWidth;
                if (x >= width || y >= height)
                    continue;
                size_t index = (size_t)y * width + x;
                const uint8_t* c = pRgba + index * 4;
                uint32_t z = isDepth ? pDepth[index] : 0;
                // A depth of 0x123456 splits into 0x12, 0x34 and 0x56.
                uint8_t zh = (uint8_t)(z >> 16), zm = (uint8_t)(z >> 8), zl = (uint8_t)z;
                switch (copyFormat)
                {
                case GX_TF_I4: case GX_CTF_R4: case GX_CTF_Z4:
                {
                    uint8_t v = copyFormat == GX_TF_I4 ? Luma(c) : (copyFormat == GX_CTF_R4 ? c[0] : zh);
                    p[i / 2] |= (uint8_t)((v >> 4) << ((i & 1) ? 0 : 4));
                    break;
                }
                case GX_TF_I8: p[i] = Luma(c); break;
                case GX_CTF_R8: p[i] = c[0]; break;
                case GX_CTF_G8: p[i] = c[1]; break;
                case GX_CTF_B8: p[i] = c[2]; break;
                case GX_CTF_A8: p[i] = c[3]; break;
                case GX_TF_Z8: p[i] = zh; break;
                case GX_CTF_Z8M: p[i] = zm; break;
                case GX_CTF_Z8L: p[i] = zl; break;
                case GX_TF_IA4: p[i] = (uint8_t)((c[3] & 0xF0) | (Luma(c) >> 4)); break;
                case GX_CTF_RA4: p[i] = (uint8_t)((c[3] & 0xF0) | (c[0] >> 4)); break;
                case GX_TF_IA8: p[2 * i] = c[3]; p[2 * i + 1] = Luma(c); break;
                case GX_CTF_RA8: p[2 * i] = c[3]; p[2 * i + 1] = c[0]; break;
                // The first byte is read back as alpha and the second as intensity, so red returns
                // as intensity and green as alpha.
                case GX_CTF_RG8: p[2 * i] = c[1]; p[2 * i + 1] = c[0]; break;
                case GX_CTF_GB8: p[2 * i] = c[2]; p[2 * i + 1] = c[1]; break;
                // The high byte goes second so that it returns as intensity when read as IA8:
                // 0x123456 is stored as 0x34, 0x12.
                case GX_TF_Z16: p[2 * i] = zm; p[2 * i + 1] = zh; break;
                case GX_CTF_Z16L: p[2 * i] = zl; p[2 * i + 1] = zm; break;
                case GX_TF_RGB565:
                {
                    uint16_t v = (uint16_t)(((c[0] >> 3) << 11) | ((c[1] >> 2) << 5) | (c[2] >> 3));
                    // Written byte by byte, high one first, to match ReadU16 whatever the host's
                    // byte order.
                    p[2 * i] = (uint8_t)(v >> 8); p[2 * i + 1] = (uint8_t)v;
                    break;
                }
                case GX_TF_RGB5A3:
                {
                    uint16_t v;
                    // From 0xE0 up the three alpha bits would be 7, which decodes to 255 anyway,
                    // so the opaque layout loses no alpha and keeps 5 bits a channel. 0xDF falls
                    // to 6 and decodes to 219.
                    if (c[3] >= 0xE0)
                        v = (uint16_t)(0x8000 | ((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3));
                    else
                        v = (uint16_t)(((c[3] >> 5) << 12) | ((c[0] >> 4) << 8) | ((c[1] >> 4) << 4) | (c[2] >> 4));
                    p[2 * i] = (uint8_t)(v >> 8); p[2 * i + 1] = (uint8_t)v;
                    break;
                }
                case GX_TF_RGBA8: case GX_CTF_YUVA8:
                    p[2 * i] = c[3]; p[2 * i + 1] = c[0]; p[32 + 2 * i] = c[1]; p[32 + 2 * i + 1] = c[2];
                    break;
                case GX_TF_Z24X8:
                    // Red holds the high depth byte, green the middle, blue the low one.
                    p[2 * i] = 0xFF; p[2 * i + 1] = zh; p[32 + 2 * i] = zm; p[32 + 2 * i + 1] = zl;
                    break;
                default:
                    return 0;
                }
            }
        }
    }
    return 1;
}
