#include "GXPictureTest.h"

class GXIndirectTest : public GXPictureTest
{
};

// A plane stored in plain rows is read as if it were tiled, through an offset texture that
// tells each 8-texel column of each line where its bytes really lie (the movie player's way).
TEST_F(GXIndirectTest, OffsetTextureReadsALinearPlane)
{
    const int kWidth = 64, kHeight = 8, kSwizzleWidth = 8;
    static uint8_t s_Plane[kWidth * kHeight] __attribute__((aligned(32)));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            s_Plane[y * kWidth + x] = (uint8_t)(x * 3 + y * 20);
    // Entry (x, y), counted n along rows: s = 128 + n / 4 - x, t = 128 + n % 4 - y, stored in 4 × 4 tiles.
    uint8_t linear[4][kSwizzleWidth][2] = {};
    int n = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < kWidth / 8; ++x, ++n)
        {
            linear[y][x][0] = (uint8_t)(128 + n / 4 - x);
            linear[y][x][1] = (uint8_t)(128 + n % 4 - y);
        }
    static uint8_t s_Offsets[kSwizzleWidth * 4 * 2] __attribute__((aligned(32)));
    int at = 0;
    for (int tile = 0; tile < kSwizzleWidth / 4; ++tile)
        for (int y = 0; y < 4; ++y)
            for (int x = tile * 4; x < tile * 4 + 4; ++x)
            {
                s_Offsets[at++] = linear[y][x][0];
                s_Offsets[at++] = linear[y][x][1];
            }

    SetUpTextured();
    GXTexObj plane, offsets;
    GXInitTexObj(&plane, s_Plane, kWidth, kHeight, GX_TF_I8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&plane, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXInitTexObj(&offsets, s_Offsets, kSwizzleWidth, 4, GX_TF_IA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
    GXInitTexObjLOD(&offsets, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&plane, GX_TEXMAP0);
    GXLoadTexObj(&offsets, GX_TEXMAP1);
    GXSetNumTexGens(2);
    Mtx swizzle = {{(float)(kWidth / 8) / kSwizzleWidth, 0, 0, 0}, {0, (float)kHeight / 4.0f, 0, 0}, {0, 0, 1, 0}};
    GXLoadTexMtxImm(swizzle, GX_TEXMTX1, GX_MTX2x4);
    GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX1);
    GXSetNumIndStages(1);
    GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD1, GX_TEXMAP1);
    const float kIndMtx[2][3] = {{0.5f, 0, 0}, {0, 0.0625f, 0}};
    GXSetIndTexMtx(GX_ITM_0, kIndMtx, 4);
    GXSetTevIndirect(GX_TEVSTAGE0, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_STU, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, GX_FALSE, GX_FALSE, GX_ITBA_OFF);
    TexturedQuad(0, 0, kWidth, kHeight);
    ReadEfb();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; x += 5)
            EXPECT_EQ(Pixel(x, y)[0], s_Plane[y * kWidth + x]) << x << "," << y;

    // Back to direct: the same bytes read as tiles again.
    GXSetTevDirect(GX_TEVSTAGE0);
    GXSetNumIndStages(0);
    TexturedQuad(0, 0, kWidth, kHeight);
    ReadEfb();
    EXPECT_EQ(Pixel(0, 1)[0], s_Plane[8]);   // the tile's second line is the next 8 bytes
}
