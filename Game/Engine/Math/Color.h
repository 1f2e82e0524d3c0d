// Packed 32-bit colours: alpha in bits 24-31, red 16-23, green 8-15, blue 0-7.
#pragma once

// Packs four 8-bit channels into one word and takes them out again by shift and truncation: (255,
// 128, 64, 32) becomes 0xFF804020, and GetRed returns 128.
class Color
{
public:
    static unsigned int MakeARGB(unsigned char a, unsigned char r, unsigned char g, unsigned char b)
    {
        // Cast before shifting: a promoted int would overflow at alpha 128.
        return ((unsigned int)a << 24) | ((unsigned int)r << 16) | ((unsigned int)g << 8) | (unsigned int)b;
    }
    static unsigned char GetAlpha(unsigned int argb) { return (unsigned char)(argb >> 24); }
    static unsigned char GetRed(unsigned int argb) { return (unsigned char)(argb >> 16); }
    static unsigned char GetGreen(unsigned int argb) { return (unsigned char)(argb >> 8); }
    static unsigned char GetBlue(unsigned int argb) { return (unsigned char)argb; }
};
