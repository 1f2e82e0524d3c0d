// The console's tiled texel formats: decoding textures to RGBA8 for upload, and encoding frame
// buffer copies back into them so code that reads copied texels sees the console's layout.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct TextureTiling
{
    int blockWidth;
    int blockHeight;
    int blockBytes;
};

// Texture formats that copies write map to the format a texture reads them as.
uint32_t TextureCodecBaseFormat(uint32_t format);
// 0 for an unknown format.
int      TextureCodecTiling(uint32_t format, TextureTiling* pTiling);
// Bytes of one level, whole tiles; 0 for an unknown format.
uint32_t TextureCodecLevelSize(int width, int height, uint32_t format);

// Decodes one level into width × height RGBA8 texels, top row first. Colour-index formats read
// the palette (big-endian entries). Returns 0 when the format is unknown or srcSize is short.
int TextureCodecDecode(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                       const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba);
// The same, never served from the texels decoded ahead (TexturePredecode.h).
int TextureCodecDecodeUncached(const uint8_t* pSrc, size_t srcSize, int width, int height, uint32_t format,
                               const uint8_t* pPalette, size_t paletteEntries, uint32_t paletteFormat, uint8_t* pRgba);

// Encodes RGBA8 texels (and 24-bit depths for the depth formats) into a copy format.
// Returns 0 for a format copies cannot write.
int TextureCodecEncode(const uint8_t* pRgba, const uint32_t* pDepth, int width, int height, uint32_t copyFormat,
                       uint8_t* pDst);
