/*
 * Checks vertex lighting in two ways: single pixels against hand-computed channel colours, and a
 * lit sphere against a reference picture. The base fixture leaves a flat 2D set-up, so each test
 * switches to a perspective view, clears the frame buffer and loads lights and channel settings
 * before it draws. The sphere's vertices sit in big-endian arrays that a display list points into
 * by index, so mesh layout, vertex formats and array strides have to agree.
 */
#include "GXPictureTest.h"

#include <math.h>
#include <string.h>

namespace
{
// Writes the bit pattern high byte first whatever the host's byte order: 1.0f is 0x3F800000 and
// becomes 3F 80 00 00.
void StoreF32(uint8_t* p, float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    p[0] = (uint8_t)(v >> 24); p[1] = (uint8_t)(v >> 16); p[2] = (uint8_t)(v >> 8); p[3] = (uint8_t)v;
}

// A UV sphere as big-endian position and normal arrays and a display list of strips, one strip a ring.
struct SphereMesh
{
    std::vector<uint8_t> positions;
    std::vector<uint8_t> normals;
    std::vector<uint8_t> list;
};

// Each ring has segments + 1 points, the last lying on the first to close the seam. For 24 rings
// and 32 segments that is 25 * 33 = 825 points; indices are 16 bits wide, so a mesh may not exceed
// 65536. Positions and normals are appended together, so one index serves both.
SphereMesh MakeSphere(int rings, int segments, float radius)
{
    SphereMesh mesh;
    for (int r = 0; r <= rings; ++r)
    {
        float phi = 3.14159265f * (float)r / (float)rings;
        for (int s = 0; s <= segments; ++s)
        {
            float theta = 2.0f * 3.14159265f * (float)s / (float)segments;
            float n[3] = {sinf(phi) * cosf(theta), cosf(phi), sinf(phi) * sinf(theta)};
            for (int c = 0; c < 3; ++c)
            {
                uint8_t bytes[4];
                StoreF32(bytes, n[c] * radius);
                mesh.positions.insert(mesh.positions.end(), bytes, bytes + 4);
                // Normals as s16 with 14 fraction bits.
                int16_t v = (int16_t)lrintf(n[c] * 16384.0f * 0.999f);
                mesh.normals.push_back((uint8_t)((uint16_t)v >> 8));
                mesh.normals.push_back((uint8_t)v);
            }
        }
    }
    for (int r = 0; r < rings; ++r)
    {
        // For 32 segments a strip has 66 vertices, count bytes 00 42; with 4 index bytes a vertex
        // it takes 3 + 264 = 267 bytes.
        int count = (segments + 1) * 2;
        mesh.list.push_back(GX_TRIANGLESTRIP | GX_VTXFMT1);
        mesh.list.push_back((uint8_t)(count >> 8));
        mesh.list.push_back((uint8_t)count);
        for (int s = 0; s <= segments; ++s)
        {
            // Clockwise seen from outside, the console's front.
            uint16_t upper = (uint16_t)(r * (segments + 1) + s), lower = (uint16_t)((r + 1) * (segments + 1) + s);
            const uint16_t kPair[2] = {upper, lower};
            for (uint16_t index : kPair)
            {
                // The same index is written twice, for the position and then the normal, as the
                // test's descriptor declares both as GX_INDEX16.
                for (int attr = 0; attr < 2; ++attr)
                {
                    mesh.list.push_back((uint8_t)(index >> 8));
                    mesh.list.push_back((uint8_t)index);
                }
            }
        }
    }
    // 24 strips of 267 bytes make 6408, padded here to 6432.
    while (mesh.list.size() % 32 != 0)
        mesh.list.push_back(0);
    return mesh;
}
} // namespace

class GXLightingTest : public GXPictureTest
{
protected:
    // The clear happens as part of the copy, so the colour and the farthest depth must be set
    // before it.
    void ClearTo(GXColor color)
    {
        static uint8_t s_Xfb[16];
        GXSetCopyClear(color, 0xFFFFFF);
        GXCopyDisp(s_Xfb, GX_TRUE);
    }

    // A quad facing the eye at z -10, normal towards it, lit by channel 0.
    void DrawFacingQuad()
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
        GXBegin(GX_QUADS, GX_VTXFMT4, 4);
        GXPosition3f32(-2, 2, -10); GXNormal3f32(0, 0, 1);
        GXPosition3f32(2, 2, -10); GXNormal3f32(0, 0, 1);
        GXPosition3f32(2, -2, -10); GXNormal3f32(0, 0, 1);
        GXPosition3f32(-2, -2, -10); GXNormal3f32(0, 0, 1);
        GXEnd();
    }
};

TEST_F(GXLightingTest, ChannelArithmetic)
{
    struct Case { const char* pName; GXAttnFn attn; float k1; GXDiffuseFn diff; int r, g, b; };
    // The first row gives red 20 + 200 * 0.962 = 212, the second 20 + 200 * 0.962 * 0.490 = 114,
    // where 20 is the ambient part. The four corners are equally far from the light, so
    // interpolation keeps the value at the centre. A red of -1 marks the row with lighting off.
    const Case kCases[] = {
        // Lighting is per vertex: at the corners the light is 10 away in depth, sqrt(108) in all,
        // so the diffuse term is 10 / sqrt(108) = 0.962, and 1 / (1 + 0.1 sqrt(108)) = 0.490 with distance.
        {"no attenuation", GX_AF_NONE, 0.0f, GX_DF_CLAMP, 212, 116, 68},
        {"distance attenuation", GX_AF_SPOT, 0.1f, GX_DF_CLAMP, 114, 67, 44},
        {"lighting off", GX_AF_NONE, 0.0f, GX_DF_NONE, -1, -1, -1},
    };
    SetPerspective(1.0f, 100.0f);
    GXSetNumChans(1);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{20, 20, 20, 255});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.pName);
        ClearTo(GXColor{0, 0, 0, 255});
        GXLightObj light;
        GXInitLightPos(&light, 0, 0, 0);
        GXInitLightDir(&light, 0, 0, -1);
        GXInitLightColor(&light, GXColor{200, 100, 50, 255});
        GXInitLightAttn(&light, 1, 0, 0, 1, c.k1, 0);
        GXLoadLightObjImm(&light, GX_LIGHT3);
        bool off = c.r < 0;
        GXSetChanCtrl(GX_COLOR0A0, off ? GX_FALSE : GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT3, c.diff, c.attn);
        DrawFacingQuad();
        ReadEfb();
        if (off)
            ExpectPixel(320, 228, 255, 255, 255, 0);   // the material colour alone
        else
            ExpectPixel(320, 228, c.r, c.g, c.b, 1);
    }
}

// A display-list sphere with a point light, a spot light and a specular second channel.
TEST_F(GXLightingTest, LitSphereFromDisplayList)
{
    SphereMesh mesh = MakeSphere(24, 32, 3.0f);
    SetPerspective(1.0f, 100.0f);
    Mtx view = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -10}};
    GXLoadPosMtxImm(view, GX_PNMTX0);
    GXLoadNrmMtxImm(view, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCullMode(GX_CULL_BACK);
    ClearTo(GXColor{16, 16, 32, 255});

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_NRM, GX_INDEX16);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_S16, 14);
    // Strides are three 4-byte floats and, below, three 2-byte integers. The arrays are passed by
    // pointer, so the mesh has to live until the list is drawn.
    GXSetArray(GX_VA_POS, mesh.positions.data(), 12);
    GXSetArray(GX_VA_NRM, mesh.normals.data(), 6);

    // A light with no direction set still takes part in the angle term: its object starts zeroed.
    GXLightObj point = {}, spot = {}, specular = {};
    GXInitLightPos(&point, -6, 4, -4);
    GXInitLightColor(&point, GXColor{255, 180, 120, 255});
    GXInitLightAttn(&point, 1, 0, 0, 1, 0.02f, 0);
    GXLoadLightObjImm(&point, GX_LIGHT0);
    GXInitLightPos(&spot, 6, 0, -4);
    GXInitLightDir(&spot, -1, 0, -0.5f);
    GXInitLightColor(&spot, GXColor{60, 120, 255, 255});
    GXInitLightSpot(&spot, 30.0f, GX_SP_COS2);
    GXInitLightDistAttn(&spot, 5.0f, 0.5f, GX_DA_GENTLE);
    GXLoadLightObjImm(&spot, GX_LIGHT1);
    float shininess = 16.0f;
    GXInitSpecularDir(&specular, 0.5f, -0.5f, -0.7071f);
    GXInitLightColor(&specular, GXColor{255, 255, 255, 255});
    // With x the cosine, the highlight is x² / (8 - 7x²): 1 at x = 1 but 0.5 / 4.5 = 0.11 at x² =
    // 0.5. A higher shininess narrows it.
    GXInitLightAttn(&specular, 0, 0, 1, shininess / 2, 0, 1 - shininess / 2);
    GXLoadLightObjImm(&specular, GX_LIGHT7);

    GXSetNumChans(2);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{30, 30, 30, 255});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{230, 230, 230, 255});
    GXSetChanCtrl(GX_COLOR0A0, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0 | GX_LIGHT1, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanAmbColor(GX_COLOR1A1, GXColor{0, 0, 0, 0});
    GXSetChanMatColor(GX_COLOR1A1, GXColor{255, 255, 255, 255});
    GXSetChanCtrl(GX_COLOR1A1, GX_TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT7, GX_DF_NONE, GX_AF_SPEC);

    GXSetNumTevStages(2);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR1A1);
    // Diffuse plus specular.
    GXSetTevColorIn(GX_TEVSTAGE1, GX_CC_ZERO, GX_CC_RASC, GX_CC_ONE, GX_CC_CPREV);
    // The stage computes d + (1 - c) * a + c * b, here the previous colour plus channel 1, clamped
    // so that bright sums stop at 255.
    GXSetTevColorOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaIn(GX_TEVSTAGE1, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_APREV);
    GXSetTevAlphaOp(GX_TEVSTAGE1, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);

    GXCallDisplayList(mesh.list.data(), (uint32_t)mesh.list.size());
    ReadEfb();
    // The background stays, the lit side is brighter than the side the lights miss.
    ExpectPixel(5, 5, 16, 16, 32, 0);
    // Rows count downwards, so this point is up and left, towards the point light at (-6, 4); the
    // dark one is low and just right of the centre. Both lie within the sphere's outline, about 72
    // pixels in radius.
    const uint8_t* pLit = Pixel(320 - 40, 228 - 30);
    const uint8_t* pDark = Pixel(320 + 10, 228 + 60);
    EXPECT_GT(pLit[0], pDark[0]);
    ExpectPicture("LitSphere", 2);
}
