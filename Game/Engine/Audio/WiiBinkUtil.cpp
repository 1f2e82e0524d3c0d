/*
 * Gives Bink movie frames memory that GX can sample, and draws them as one quad with the colour
 * conversion done in the texture stages. calc_layout sizes a single block for the planes and two
 * small offset textures, Create_Bink_textures divides it up, Draw_Bink_textures shows the current
 * frame, and Free_Bink_textures drops the block. The planes are stored line by line while GX reads
 * I8 textures in tiles, so the offset textures steer each run of 8 pixels to where its bytes lie.
 * Create needs a layout computed from the same buffer description.
 */
#include "Engine/Audio/WiiBinkUtil.h"

#include "Engine/Core/ShortRect.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/WiiVertexManager.h"

#include <math.h>
#include <string.h>

namespace
{
// Position XYZ as s16, colour 0 as RGBA8, texture coordinates 0 and 1 as two f32 each.
const GXVtxAttrFmtList vtxFormat[] = {
    {GX_VA_POS, GX_POS_XYZ, GX_S16, 0},
    {GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0},
    {GX_VA_TEX0, GX_TEX_ST, GX_F32, 0},
    {GX_VA_TEX1, GX_TEX_ST, GX_F32, 0},
    {GX_VA_NULL, GX_POS_XYZ, GX_F32, 0},
};
// GX_DIRECT means the values themselves go into the command stream, so Draw_Bink_textures must
// write each vertex in this order.
const GXVtxDescList vtxDesc[] = {
    {GX_VA_POS, GX_DIRECT},
    {GX_VA_CLR0, GX_DIRECT},
    {GX_VA_TEX0, GX_DIRECT},
    {GX_VA_TEX1, GX_DIRECT},
    {GX_VA_NULL, GX_NONE},
};

// BT.601 video levels, red and blue in the colour channels and green in alpha, at half scale.
const GXColorS10 reg0color = {-111, 0, -137, 68};
// Weights for cB: 255/255 is added to blue and 50/255 taken from green. Stage 2 doubles the sums,
// making them 2.0 and about 0.39.
const GXColor    color0 = {0, 0, 255, 50};
// Weights for cR: 204/255 is added to red and 104/255 taken from green, 1.6 and about 0.82 after
// doubling.
const GXColor    color1 = {204, 0, 0, 104};
// A channel mask for stage 3: 255 keeps red and blue from the colour result, 0 takes green from
// the alpha result.
const GXColor    color2 = {255, 0, 255, 128};
// The Y weight, 149/255, doubled to about 1.17. Video white, Y 235 with both chromas at 128, gives
// green 68 - 25 - 52 + 137 = 128, which doubles to 256 and clamps to 255; Y 16 gives about 0.
const GXColor    color3 = {149, 0, 149, 149};
// Draw loads this with an exponent of 4, a factor of 16: 0.5 becomes 8 and 0.0625 becomes 1. One
// step of the first offset thus moves a whole tile of 8 texels, one step of the second a single
// line.
const float      indMtx[2][3] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0625f, 0.0f}};

// The pitch serves as texture width so that GX's tiles cover the buffer without gaps. Filtering
// must stay GX_NEAR: texels that are neighbours to GX are not neighbours in the picture, and
// blending them would mix distant pixels.
void InitPlaneTexture(GXTexObj* pTexture, void* pBuffer, unsigned int pitch, unsigned int height)
{
    GXInitTexObj(pTexture, pBuffer, (uint16_t)pitch, (uint16_t)height, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(pTexture, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
}

void SetPlane(BINKPLANE* pPlane, GXTexObj* pTexture, unsigned char* pFrame, unsigned int offset, unsigned int pitch,
              unsigned int height)
{
    // A plane that is not allocated keeps its Buffer untouched, and Draw_Bink_textures reads a
    // null A buffer as a movie without alpha.
    if (!pPlane->Allocate)
        return;
    pPlane->Buffer = pFrame + offset;
    pPlane->BufferPitch = pitch;
    InitPlaneTexture(pTexture, pPlane->Buffer, pitch, height);
}

void Load2x4(float m[2][4], float s, float t)
{
    memset(m, 0, sizeof(float) * 8);
    m[0][0] = s;
    m[1][1] = t;
}
} // namespace

// Gives 128 for 80, and 1 for 0. The stop at 0x80000000 keeps the shift from wrapping to 0 and
// looping forever.
unsigned int WiiBinkUtil::nextpow2(unsigned int x)
{
    unsigned int p = 1;
    while (p < x && p != 0x80000000u)
        p <<= 1;
    return p;
}

// Width of the offset texture, one texel per 8 pixels. It is a multiple of 4 to fill whole IA8
// tiles and a power of two because GX_REPEAT needs one. A width of 640 gives 80 columns and so
// 128; widths below 8 give 4.
unsigned int WiiBinkUtil::swizz_div(unsigned int width)
{
    unsigned int w = ((width / 8) + 3) & ~3u;
    if (w == 0)
        w = 4;
    if ((w & (w - 1)) != 0)
        w = nextpow2(w);
    return w;
}

// Frame 0 speaks for all frames, so they must allocate the same planes. For 640 x 480 with 320 x
// 240 chroma and no alpha, Y takes 307200 bytes and each chroma 76800: cR starts at 307200, cB at
// 384000, and a frame is 460800 bytes.
void WiiBinkUtil::calc_layout(const BINKFRAMEBUFFERS& buffers, Layout* pLayout)
{
    const BINKFRAMEPLANESET& frame = buffers.Frames[0];
    unsigned int ywidth = frame.YPlane.Allocate ? buffers.YABufferWidth : 0;
    unsigned int awidth = frame.APlane.Allocate ? buffers.YABufferWidth : 0;
    unsigned int crcbwidth = frame.cRPlane.Allocate ? buffers.cRcBBufferWidth : 0;
    unsigned int ysize = divisible128(ywidth * buffers.YABufferHeight);
    unsigned int asize = divisible128(awidth * buffers.YABufferHeight);
    unsigned int crcbsize = divisible128(crcbwidth * buffers.cRcBBufferHeight);
    pLayout->Aoffset = ysize;
    pLayout->cRoffset = ysize + asize;
    pLayout->cBoffset = ysize + asize + crcbsize;
    pLayout->framesize = ysize + asize + 2 * crcbsize;
    // Each operand is either 0 or the same width, so the OR yields that width if one of the two
    // planes exists.
    pLayout->YApitch = ywidth | awidth;
    pLayout->cRcBpitch = crcbwidth;
    pLayout->swizzlesize = divisible128(8 * swizz_div(buffers.cRcBBufferWidth)) + divisible128(8 * swizz_div(buffers.YABufferWidth));
    int count = buffers.TotalFrames > 0 ? buffers.TotalFrames : 0;
    // The extra 127 bytes let Create_Bink_textures move the start up to a multiple of 128 without
    // running past the end.
    pLayout->dataSize = pLayout->swizzlesize + pLayout->framesize * (unsigned int)count + 127;
}

// Each pair says how far a run of 8 pixels is from its bytes. An I8 tile is 8 x 4 texels in 32
// bytes, so run n of a four-line band lies in tile n / 4, row n % 4. Four lines fill exactly one
// row of tiles, which is why a pattern four lines high can repeat down the whole picture.
void WiiBinkUtil::fill_offset_buffer(unsigned char* pBuffer, unsigned int width)
{
    unsigned int sw = swizz_div(width);
    unsigned int columns = width / 8;
    // Linear first, sw x 4 pairs; then into tiles of 4 x 4 texels.
    unsigned char linear[4][1024][2];
    unsigned int  usable = sw < 1024 ? sw : 1024;
    // Columns past width / 8 stay zero. They only pad the texture to its power-of-two width, and
    // the matrices in Draw_Bink_textures do not reach them.
    memset(linear, 0, sizeof(linear));
    unsigned int n = 0;
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < columns && x < usable; ++x, ++n)
        {
            linear[y][x][0] = (unsigned char)(128 + (int)(n / 4) - (int)x);
            linear[y][x][1] = (unsigned char)(128 + (int)(n % 4) - (int)y);
        }
    // An IA8 tile holds 4 x 4 texels of 2 bytes, 32 bytes in all. Eight columns make two tiles, 64
    // bytes, matching the 8 * swizz_div that calc_layout reserves.
    unsigned char* p = pBuffer;
    for (unsigned int tile = 0; tile < usable / 4; ++tile)
        for (unsigned int y = 0; y < 4; ++y)
            for (unsigned int x = tile * 4; x < tile * 4 + 4; ++x)
            {
                *p++ = linear[y][x][0];
                *p++ = linear[y][x][1];
            }
}

void WiiBinkUtil::make_swizzler(GXTexObj* pTexture, unsigned char* pBuffer, unsigned int width,
                                unsigned int* pSwizzleWidth, unsigned int* pSwizzleHeight)
{
    unsigned int sw = swizz_div(width);
    fill_offset_buffer(pBuffer, width);
    GXInitTexObj(pTexture, pBuffer, (uint16_t)sw, 4, GX_TF_IA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(pTexture, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    *pSwizzleWidth = sw;
    *pSwizzleHeight = 4;
}

// Returns 0 with nothing allocated if the pitch, the frame count or the allocation fails. On
// success the set owns the block until Free_Bink_textures.
int WiiBinkUtil::Create_Bink_textures(BINKTEXTURESET* pSet, const Layout& layout)
{
    if (layout.YApitch > MaxPitch)
        return 0;
    BINKFRAMEBUFFERS& buffers = pSet->bink_buffers;
    if (buffers.TotalFrames <= 0 || buffers.TotalFrames > BINKMAXFRAMEBUFFERS)
        return 0;
    pSet->base_ptr = VXmalloc(layout.dataSize, __FILE__, __LINE__);
    if (pSet->base_ptr == nullptr)
        return 0;
    // Rounds up to a multiple of 128, so an address ending in 0x10 moves to 0x80. base_ptr keeps
    // the unrounded address, the one VXfree needs.
    unsigned char* pFrame = reinterpret_cast<unsigned char*>(((uintptr_t)pSet->base_ptr + 127) & ~(uintptr_t)127);
    for (int i = 0; i < buffers.TotalFrames; ++i, pFrame += layout.framesize)
    {
        BINKFRAMEPLANESET& planes = buffers.Frames[i];
        SetPlane(&planes.YPlane, &pSet->textures[i][Texture_Y], pFrame, 0, layout.YApitch, buffers.YABufferHeight);
        SetPlane(&planes.cRPlane, &pSet->textures[i][Texture_cR], pFrame, layout.cRoffset, layout.cRcBpitch, buffers.cRcBBufferHeight);
        SetPlane(&planes.cBPlane, &pSet->textures[i][Texture_cB], pFrame, layout.cBoffset, layout.cRcBpitch, buffers.cRcBBufferHeight);
        SetPlane(&planes.APlane, &pSet->textures[i][Texture_A], pFrame, layout.Aoffset, layout.YApitch, buffers.YABufferHeight);
    }
    // The offset textures follow the frames: Y/A first, then chroma.
    make_swizzler(&pSet->YAdeswizzle, pFrame, buffers.YABufferWidth, &pSet->YAdeswizzle_width, &pSet->YAdeswizzle_height);
    pFrame += divisible128(8 * swizz_div(buffers.YABufferWidth));
    make_swizzler(&pSet->cRcBdeswizzle, pFrame, buffers.cRcBBufferWidth, &pSet->cRcBdeswizzle_width, &pSet->cRcBdeswizzle_height);
    pSet->framesize = layout.framesize;
    return 1;
}

// Clears the whole set, the buffer description included, so that must be filled in again before
// another Create. The null base_ptr makes later draws return at once.
void WiiBinkUtil::Free_Bink_textures(BINKTEXTURESET* pSet)
{
    if (pSet->base_ptr != nullptr)
        VXfree(pSet->base_ptr);
    memset(pSet, 0, sizeof(*pSet));
}

// The ends snap so that a nearly full alpha gives exactly 255, the value Draw_Bink_textures tests
// for opaque blending. An alpha of 0.5 gives 128.
int WiiBinkUtil::AlphaLevel(float alpha)
{
    if (alpha >= 0.99f)
        return 255;
    if (alpha <= 0.01f)
        return 0;
    return (int)(alpha * 255.0f + 0.5f);
}

void WiiBinkUtil::Draw_Bink_textures(BINKTEXTURESET* pSet, unsigned int width, unsigned int height, int x, int y,
                                     float xscale, float yscale, float alpha, int premultiplied, const ShortRect& backBuffer)
{
    BINKFRAMEBUFFERS& buffers = pSet->bink_buffers;
    if (pSet->base_ptr == nullptr || buffers.TotalFrames <= 0)
        return;
    int alv = AlphaLevel(alpha);
    int alvc = premultiplied ? alv : 255;
    // A frame number outside the allocated frames falls back to frame 0 rather than indexing past
    // the textures.
    unsigned int current = buffers.FrameNum < (unsigned int)buffers.TotalFrames ? buffers.FrameNum : 0;
    int doalpha = buffers.Frames[0].APlane.Buffer != nullptr;

    // Viewport and projection over the back buffer's pixels.
    Renderer* pRenderer = Renderer::GetCoreRenderer();
    if (pRenderer != nullptr)
        pRenderer->RestoreViewport();
    // Maps pixels to clip space with y pointing down. For a 640 x 480 buffer at the origin, x 0
    // and 640 become -1 and 1, y 0 and 480 become 1 and -1, and the quad's z of 0 becomes -1, the
    // near plane.
    float top = backBuffer.m_Top, bottom = backBuffer.m_Bottom, left = backBuffer.m_Left, right = backBuffer.m_Right;
    float nearZ = 0.0f, farZ = 10000.0f;
    Mtx44 projection = {};
    projection[0][0] = 2.0f / (right - left);
    projection[0][3] = -(right + left) / (right - left);
    projection[1][1] = 2.0f / (top - bottom);
    projection[1][3] = -(top + bottom) / (top - bottom);
    projection[2][2] = -1.0f / (farZ - nearZ);
    projection[2][3] = -farZ / (farZ - nearZ);
    projection[3][3] = 1.0f;
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXClearVtxDesc();
    WiiVertexManager::Instance()->SetVertexDesc(vtxDesc, sizeof(vtxDesc));
    GXVtxFmt format = GX_VTXFMT0;
    WiiVertexManager::Instance()->SetVertexFormat(vtxFormat, sizeof(vtxFormat), &format);

    GXLoadTexObj(&pSet->textures[current][Texture_Y], GX_TEXMAP0);
    GXLoadTexObj(&pSet->YAdeswizzle, GX_TEXMAP1);
    GXLoadTexObj(&pSet->cRcBdeswizzle, GX_TEXMAP2);
    GXLoadTexObj(&pSet->textures[current][Texture_cR], GX_TEXMAP3);
    GXLoadTexObj(&pSet->textures[current][Texture_cB], GX_TEXMAP4);
    if (doalpha)
        GXLoadTexObj(&pSet->textures[current][Texture_A], GX_TEXMAP5);

    GXSetNumChans(1);
    GXSetNumTexGens(4);
    GXSetNumTevStages(4);
    GXSetNumIndStages(3);
    // Indirect stage 0 serves Y and A, stage 1 both chroma planes, since planes of one size share
    // one pattern.
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    GXSetIndTexOrder(GX_INDTEXSTAGE1, GX_TEXCOORD2, GX_TEXMAP2);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
    GXSetIndTexCoordScale(GX_INDTEXSTAGE1, GX_ITS_1, GX_ITS_1);
    GXSetIndTexMtx(GX_ITM_0, indMtx, 4);

    // Blending is needed if either the movie has an A plane or the caller fades it; otherwise the
    // quad simply replaces what is there.
    if (doalpha || alv != 255)
        GXSetBlendMode(GX_BM_BLEND, premultiplied ? GX_BL_ONE : GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    else
        GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);

    GXSetTevColorS10(GX_TEVREG0, reg0color);
    GXSetTevKColor(GX_KCOLOR0, color0);
    GXSetTevKColor(GX_KCOLOR1, color1);
    GXSetTevKColor(GX_KCOLOR2, color2);
    GXSetTevKColor(GX_KCOLOR3, color3);
    GXSetTevSwapModeTable(GX_TEV_SWAP0, GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_ALPHA);
    for (int stage = 0; stage < 4; ++stage)
        GXSetTevSwapMode((GXTevStageID)stage, GX_TEV_SWAP0, GX_TEV_SWAP0);

    // Stage 0: C0 + K0 x cB, A0 - K0.a x cB.
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP4, GX_COLOR_NULL);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE1, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    GXSetTevKColorSel(GX_TEVSTAGE0, GX_TEV_KCSEL_K0);
    GXSetTevKAlphaSel(GX_TEVSTAGE0, GX_TEV_KASEL_K0_A);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, GX_CC_C0);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_A0);
    // Clamping is off here and in stage 1 because partial sums can be negative: with cB at 0, blue
    // stands at -137 until later stages raise it.
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);

    // Stage 1: + K1 x cR, - K1.a x cR.
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD0, GX_TEXMAP3, GX_COLOR_NULL);
    GXSetTevIndirect(GX_TEVSTAGE1, GX_INDTEXSTAGE1, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    GXSetTevKColorSel(GX_TEVSTAGE1, GX_TEV_KCSEL_K1);
    GXSetTevKAlphaSel(GX_TEVSTAGE1, GX_TEV_KASEL_K1_A);
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, GX_CC_CPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_APREV);
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_SUB, GX_TB_ZERO, GX_CS_SCALE_1, GX_FALSE, GX_TEVPREV);

    // Stage 2: + K3 x Y on both, doubled.
    GXSetTevOrder(GX_TEVSTAGE2, GX_TEXCOORD3, GX_TEXMAP0, GX_COLOR_NULL);
    GXSetTevIndirect(GX_TEVSTAGE2, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    GXSetTevKColorSel(GX_TEVSTAGE2, GX_TEV_KCSEL_K3);
    GXSetTevKAlphaSel(GX_TEVSTAGE2, GX_TEV_KASEL_K3_A);
    GXSetTevColorIn(GX_TEVSTAGE2, GX_CC_ZERO, GX_CC_KONST, GX_CC_TEXC, GX_CC_CPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE2, GX_CA_ZERO, GX_CA_KONST, GX_CA_TEXA, GX_CA_APREV);
    // Doubling undoes the half scale. The clamp has to happen here, as stage 3 takes both results
    // through blend inputs that are only 8 bits wide.
    GXSetTevColorOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE2, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_2, GX_TRUE, GX_TEVPREV);

    // Stage 3: green moves from alpha into the green channel; alpha from the A plane or 1.
    GXSetTevKColorSel(GX_TEVSTAGE3, GX_TEV_KCSEL_K2);
    GXSetTevColorIn(GX_TEVSTAGE3, GX_CC_APREV, GX_CC_CPREV, GX_CC_KONST, GX_CC_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    if (doalpha)
    {
        GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD3, GX_TEXMAP5, GX_COLOR0A0);
        GXSetTevIndirect(GX_TEVSTAGE3, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
        // Output alpha is the A texel times the vertex alpha, so a fade also scales the movie's
        // own transparency.
        GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    }
    else
    {
        GXSetTevOrder(GX_TEVSTAGE3, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        // This stage samples no texture, so an indirect lookup left from an earlier alpha movie
        // must be switched off.
        GXSetTevDirect(GX_TEVSTAGE3);
        GXSetTevKAlphaSel(GX_TEVSTAGE3, GX_TEV_KASEL_1);
        GXSetTevAlphaIn(GX_TEVSTAGE3, GX_CA_ZERO, GX_CA_KONST, GX_CA_RASA, GX_CA_ZERO);
    }
    GXSetTevAlphaOp(GX_TEVSTAGE3, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);

    // Coordinates: 0 and 3 as they come, 1 and 2 onto the offset textures' columns and lines.
    float id_texmtx[2][4], yswiz_texmtx[2][4], crcbswiz_texmtx[2][4];
    Load2x4(id_texmtx, 1.0f, 1.0f);
    // Scales 0..1 to the columns in use and to one repeat per four lines. For 640 x 480 this is 80
    // / 128 = 0.625 across and 480 / 4 = 120 down.
    Load2x4(yswiz_texmtx, (float)(buffers.YABufferWidth / 8) / (float)pSet->YAdeswizzle_width,
            (float)buffers.YABufferHeight / (float)pSet->YAdeswizzle_height);
    Load2x4(crcbswiz_texmtx, (float)(buffers.cRcBBufferWidth / 8) / (float)pSet->cRcBdeswizzle_width,
            (float)buffers.cRcBBufferHeight / (float)pSet->cRcBdeswizzle_height);
    GXLoadTexMtxImm(id_texmtx, GX_TEXMTX0, GX_MTX2x4);
    GXLoadTexMtxImm(yswiz_texmtx, GX_TEXMTX1, GX_MTX2x4);
    GXLoadTexMtxImm(crcbswiz_texmtx, GX_TEXMTX2, GX_MTX2x4);
    GXLoadTexMtxImm(id_texmtx, GX_TEXMTX3, GX_MTX2x4);
    // Chroma uses coordinate 0, and Y and A use coordinate 3. GX scales a coordinate to the size
    // of one texture, so planes of different sizes cannot share one even though the values are
    // equal.
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX1);
    GXSetTexCoordGen(GX_TEXCOORD2, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX2);
    GXSetTexCoordGen(GX_TEXCOORD3, GX_TG_MTX2x4, GX_TG_TEX1, GX_TEXMTX3);

    // Lighting is off and the vertex colour passes straight through, which is how the fade level
    // reaches stage 3 as raster alpha.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    // Depth is neither tested nor written, so the movie covers what was drawn before it and later
    // draws can cover the movie.
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetZCompLoc(GX_TRUE);
    GXSetAlphaUpdate(GX_FALSE);
    GXSetColorUpdate(GX_TRUE);

    int16_t nw = (int16_t)((float)width * xscale);
    int16_t nh = (int16_t)((float)height * yscale);
    // A size that truncates to 0 would divide by zero below. Only the quad is skipped; the state
    // reset still runs.
    if (nw != 0 && nh != 0)
    {
        int16_t x1 = (int16_t)x, y1 = (int16_t)y;
        int16_t x2 = (int16_t)(x1 + nw), y2 = (int16_t)(y1 + nh);
        // Texels per screen pixel in units of 1/32; the factors round this down to a whole number
        // by pulling in the far edge. A 640 buffer drawn 600 wide gives 34.13, hence 34 and a
        // factor of about 0.996; drawn 640 wide it gives 32 and a factor of 1.
        float wf = 32.0f * (float)buffers.YABufferWidth / (float)nw;
        float hf = 32.0f * (float)buffers.YABufferHeight / (float)nh;
        float factorU = floorf(wf) / wf;
        float factorV = floorf(hf) / hf;
        const int16_t corners[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        const float   uvs[4][2] = {{0.0f, 0.0f}, {factorU, 0.0f}, {factorU, factorV}, {0.0f, factorV}};
        // GX expects exactly four vertices now, each with position, colour and two coordinate
        // pairs as vtxDesc lists them.
        GXBegin(GX_QUADS, format, 4);
        for (int i = 0; i < 4; ++i)
        {
            GXPosition3s16(corners[i][0], corners[i][1], 0);
            GXColor4u8((uint8_t)alvc, (uint8_t)alvc, (uint8_t)alvc, (uint8_t)alv);
            GXTexCoord2f32(uvs[i][0], uvs[i][1]);
            GXTexCoord2f32(uvs[i][0], uvs[i][1]);
        }
        GXEnd();
    }

    // Returns the texture stages to plain use; indirect lookups left on would shift the textures
    // of later draws. Blending, depth, projection and matrices are not put back here, so the next
    // user has to set its own.
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetNumIndStages(0);
    for (int stage = 0; stage < 16; ++stage)
    {
        GXSetTevKColorSel((GXTevStageID)stage, GX_TEV_KCSEL_1_4);
        GXSetTevKAlphaSel((GXTevStageID)stage, GX_TEV_KASEL_1);
        GXSetTevSwapMode((GXTevStageID)stage, GX_TEV_SWAP0, GX_TEV_SWAP0);
        GXSetTevDirect((GXTevStageID)stage);
    }
    // The wait keeps the frame's planes from being overwritten or freed while GX still reads them.
    if (pRenderer != nullptr)
        pRenderer->WaitForGX();
    else
        GXDrawDone();
}
