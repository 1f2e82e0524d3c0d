// The console side of the movie player: frame buffers laid out as GX textures in one allocation,
// offset textures that let the GPU read the linearly stored planes as tiled ones, and the TEV program
// that turns Y, cR, cB (and A) into RGB for a full-screen quad.
#pragma once

#include "Host/Bink/Bink.h"
#include "Host/WiiSDK/GX.h"

struct ShortRect;

struct BINKTEXTURESET
{
    BINKFRAMEBUFFERS bink_buffers;
    GXTexObj         textures[BINKMAXFRAMEBUFFERS][4]; // Y, cR, cB, A
    void*            base_ptr;
    unsigned int     framesize;
    unsigned int     YAdeswizzle_width;
    unsigned int     YAdeswizzle_height;
    unsigned int     cRcBdeswizzle_width;
    unsigned int     cRcBdeswizzle_height;
    GXTexObj         YAdeswizzle;
    GXTexObj         cRcBdeswizzle;
};

class WiiBinkUtil
{
public:
    enum
    {
        Texture_Y = 0,
        Texture_cR = 1,
        Texture_cB = 2,
        Texture_A = 3,
        MaxPitch = 1024
    };

    // The frame-buffer layout of one open movie.
    struct Layout
    {
        unsigned int cRoffset;
        unsigned int cBoffset;
        unsigned int Aoffset;
        unsigned int framesize;
        unsigned int swizzlesize;
        unsigned int YApitch;
        unsigned int cRcBpitch;
        unsigned int dataSize; // swizzlesize + framesize x frame buffers + 127 for the alignment
    };

    static unsigned int divisible128(unsigned int x) { return (x + 127u) & ~127u; }
    static unsigned int nextpow2(unsigned int x);
    static unsigned int swizz_div(unsigned int width);
    static void         calc_layout(const BINKFRAMEBUFFERS& buffers, Layout* pLayout);

    // Fills set's planes, textures and offset textures inside one allocation of dataSize bytes; 0
    // without allocating when the pitch is beyond the GPU's.
    static int  Create_Bink_textures(BINKTEXTURESET* pSet, const Layout& layout);
    static void Free_Bink_textures(BINKTEXTURESET* pSet);
    // The offset texture of a plane width, pairs (s, t) in GX's 4 x 4 tiles of 16-bit texels.
    static void fill_offset_buffer(unsigned char* pBuffer, unsigned int width);
    static void make_swizzler(GXTexObj* pTexture, unsigned char* pBuffer, unsigned int width, unsigned int* pSwizzleWidth,
                              unsigned int* pSwizzleHeight);

    // 0 .. 255 from the player's opacity: near-opaque and near-transparent snap to the ends.
    static int  AlphaLevel(float alpha);
    // Draws the frame buffer Bink decoded last over the back-buffer rectangle's pixel space.
    static void Draw_Bink_textures(BINKTEXTURESET* pSet, unsigned int width, unsigned int height, int x, int y,
                                   float xscale, float yscale, float alpha, int premultiplied, const ShortRect& backBuffer);
};
