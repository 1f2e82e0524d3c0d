// Texture asset files: a 16-byte big-endian header and the texels in the graphics processor's tiled
// layout, colour-indexed with an RGB5A3 palette (format 2) or block-compressed (format 14).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace TextureWriter
{
enum Format
{
    Format_Palette8 = 2,
    Format_Compressed = 14
};

// RGBA8 texels, top row first.
struct Image
{
    int                  width = 0;
    int                  height = 0;
    std::vector<uint8_t> rgba;
};

// The whole file; 0 with a message for an image the format cannot hold.
int Write(const Image& image, Format format, std::string* pFile, std::string* pError);

// The palette entry of a texel: opaque colours keep 5 bits a channel, others 3 bits of alpha and 4 of colour.
uint16_t ToRGB5A3(const uint8_t* pRgba);
} // namespace TextureWriter
