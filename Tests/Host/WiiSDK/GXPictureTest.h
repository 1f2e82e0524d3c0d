// Offscreen rendering tests: a headless context, a 2D set-up, and pictures compared with the
// reference PNGs in Tests/Fixtures/GX (QM_UPDATE_GX_REFERENCES=1 rewrites them).
#pragma once

#include "Host/HostOptions.h"
#include "Host/Video/PngFile.h"
#include "Host/WiiSDK/GX.h"
#include "Host/WiiSDK/GXHost.h"
#include "Host/WiiSDK/VIHost.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

class GXPictureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        HostGetOptions()->headless = 1;
        VIHostSetManualRetrace(1);
        GXInit(m_Fifo, sizeof(m_Fifo));
        ASSERT_TRUE(GXHostIsReady());
        SetUp2D();
    }

    // Pixel-space orthographic view of the 640 × 456 frame buffer, untextured, colour from vertices.
    void SetUp2D()
    {
        Mtx44 ortho = {};
        // x 0..640 left to right, y 0..456 top to bottom, z 0..-1 near to far.
        ortho[0][0] = 2.0f / 640.0f; ortho[0][3] = -1.0f;
        ortho[1][1] = -2.0f / 456.0f; ortho[1][3] = 1.0f;
        ortho[2][2] = -1.0f; ortho[2][3] = -1.0f;
        ortho[3][3] = 1.0f;
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
        Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(identity, GX_PNMTX0);
        GXSetCurrentMtx(GX_PNMTX0);
        GXSetViewport(0, 0, 640, 456, 0, 1);
        GXSetScissor(0, 0, 640, 456);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetNumTexGens(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetCullMode(GX_CULL_NONE);
        GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
        GXSetFog(GX_FOG_NONE, 0, 1, 0, 1, GXColor{0, 0, 0, 0});
    }

    // A 90-degree vertical field of view over the frame buffer's aspect; depth -n..-f onto -1..0
    // as the console's projections give it.
    static void SetPerspective(float n, float f)
    {
        Mtx44 proj = {};
        proj[0][0] = 456.0f / 640.0f;
        proj[1][1] = 1.0f;
        proj[2][2] = -n / (f - n);
        proj[2][3] = -(f * n) / (f - n);
        proj[3][2] = -1.0f;
        GXSetProjection(proj, GX_PERSPECTIVE);
    }

    void Quad(float x0, float y0, float x1, float y1, GXColor color, float z = 0.0f)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, y0, z); GXColor4u8(color.r, color.g, color.b, color.a);
        GXPosition3f32(x1, y0, z); GXColor4u8(color.r, color.g, color.b, color.a);
        GXPosition3f32(x1, y1, z); GXColor4u8(color.r, color.g, color.b, color.a);
        GXPosition3f32(x0, y1, z); GXColor4u8(color.r, color.g, color.b, color.a);
        GXEnd();
    }

    // Direct vertices of a position, the vertex colour when asked for, and one texture coordinate
    // that reaches TEXCOORD0 as it is.
    static void SetUpTexCoordVertices(bool withColor)
    {
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        if (withColor)
            GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    }

    // One texture coordinate from TEX0, the stage showing map 0 as it is.
    void SetUpTextured()
    {
        SetUp2D();
        SetUpTexCoordVertices(false);
        GXSetNumChans(0);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
    }

    void TexturedQuad(float x0, float y0, float x1, float y1, float s1 = 1.0f, float t1 = 1.0f)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, y0, 0); GXTexCoord2f32(0, 0);
        GXPosition3f32(x1, y0, 0); GXTexCoord2f32(s1, 0);
        GXPosition3f32(x1, y1, 0); GXTexCoord2f32(s1, t1);
        GXPosition3f32(x0, y1, 0); GXTexCoord2f32(0, t1);
        GXEnd();
    }

    // A quad of one vertex colour for SetUpTexCoordVertices(true), texture (s0, t0) to (s1, t1).
    static void ColoredTexturedQuad(float x0, float y0, float x1, float y1, GXColor c, float s0, float t0, float s1, float t1)
    {
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition3f32(x0, y0, 0); GXColor4u8(c.r, c.g, c.b, c.a); GXTexCoord2f32(s0, t0);
        GXPosition3f32(x1, y0, 0); GXColor4u8(c.r, c.g, c.b, c.a); GXTexCoord2f32(s1, t0);
        GXPosition3f32(x1, y1, 0); GXColor4u8(c.r, c.g, c.b, c.a); GXTexCoord2f32(s1, t1);
        GXPosition3f32(x0, y1, 0); GXColor4u8(c.r, c.g, c.b, c.a); GXTexCoord2f32(s0, t1);
        GXEnd();
    }

    // Display lists as the console reads them: big-endian, padded to 32 bytes with no-ops.
    static void PutU16(std::vector<uint8_t>* p, uint16_t v) { p->push_back((uint8_t)(v >> 8)); p->push_back((uint8_t)v); }
    static void PutF32(std::vector<uint8_t>* p, float f)
    {
        uint32_t v;
        memcpy(&v, &f, 4);
        PutU16(p, (uint16_t)(v >> 16));
        PutU16(p, (uint16_t)v);
    }
    static void Pad32(std::vector<uint8_t>* p)
    {
        while (p->size() % 32 != 0)
            p->push_back(0);
    }

    void ReadEfb()
    {
        GXDrawDone();
        ASSERT_TRUE(GXHostReadEfb(&m_Pixels, &m_Width, &m_Height));
    }

    const uint8_t* Pixel(int x, int y) const { return &m_Pixels[((size_t)y * m_Width + x) * 4]; }

    void ExpectPixel(int x, int y, int r, int g, int b, int tolerance = 1) const
    {
        const uint8_t* p = Pixel(x, y);
        EXPECT_NEAR(p[0], r, tolerance) << "red at " << x << "," << y;
        EXPECT_NEAR(p[1], g, tolerance) << "green at " << x << "," << y;
        EXPECT_NEAR(p[2], b, tolerance) << "blue at " << x << "," << y;
    }

    // Reads the frame buffer and compares it with the reference picture.
    void ExpectPicture(const char* pName, int tolerance = 2)
    {
        ReadEfb();
        ExpectPictureOf(pName, m_Pixels, m_Width, m_Height, tolerance);
    }

    static void ExpectPictureOf(const char* pName, const std::vector<uint8_t>& rgba, int width, int height, int tolerance)
    {
        std::string path = std::string(QM_SOURCE_DIR) + "/Tests/Fixtures/GX/" + pName + ".png";
        const char* pUpdate = getenv("QM_UPDATE_GX_REFERENCES");
        if (pUpdate != nullptr && pUpdate[0] == '1')
        {
            ASSERT_TRUE(PngWrite(path.c_str(), rgba.data(), width, height));
            return;
        }
        std::vector<uint8_t> reference;
        int refWidth = 0, refHeight = 0;
        ASSERT_TRUE(PngRead(path.c_str(), &reference, &refWidth, &refHeight)) << "no reference picture " << path;
        ASSERT_EQ(refWidth, width);
        ASSERT_EQ(refHeight, height);
        size_t differing = 0;
        int worst = 0;
        for (size_t i = 0; i < reference.size(); ++i)
        {
            int diff = abs((int)reference[i] - (int)rgba[i]);
            if (diff > tolerance)
                ++differing;
            worst = diff > worst ? diff : worst;
        }
        if (differing != 0)
        {
            // Beside the test run (the build folder under ctest), where it outlives the process.
            std::string actual = std::string(pName) + ".actual.png";
            PngWrite(actual.c_str(), rgba.data(), width, height);
            ADD_FAILURE() << pName << ": " << differing << " channel values differ by more than " << tolerance
                          << " (worst " << worst << "); picture written to " << actual;
        }
    }

    uint8_t              m_Fifo[256];
    std::vector<uint8_t> m_Pixels;
    int                  m_Width = 0;
    int                  m_Height = 0;
};
