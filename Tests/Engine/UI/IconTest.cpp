/*
 * Checks the geometry and transform of icons on the CPU, without drawing anything. Setters on an
 * ImageIcon record a value and raise flags, and Update turns these into vertices and a matrix on
 * its PlatformIcon and clears the flags, so most tests follow the order create, set, update,
 * inspect. Place and Bounds apply the matrix to the vertices to get back-buffer pixels, which are
 * compared with rectangles worked out by hand. The last tests use PlatformIcon directly for the
 * array's layout, its limits and a second Create.
 */
#include "Engine/UI/ImageIcon.h"
#include "Engine/UI/PlatformIcon.h"
#include "Engine/Math/Vector.h"

#include "Host/WiiSDK/GXEnums.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>

namespace
{
// Where the icon's transform puts a local vertex, in back-buffer pixels.
void Place(const PlatformIcon* pIcon, int vertex, float* pX, float* pY)
{
    // Only X and Y of the vertex are a position. Z and W carry the texture coordinates and must
    // stay out of the transform.
    const Vector& v = pIcon->GetSurface().m_pVertices[vertex];
    const Mtx&    m = pIcon->GetTransform().matrix;
    *pX = m[0][0] * v.GetX() + m[0][1] * v.GetY() + m[0][3];
    *pY = m[1][0] * v.GetX() + m[1][1] * v.GetY() + m[1][3];
}

// Starts from an inverted box, so the first vertex sets all four sides. With no vertices the box
// stays inverted.
void Bounds(const PlatformIcon* pIcon, float* pMinX, float* pMinY, float* pMaxX, float* pMaxY)
{
    *pMinX = *pMinY = 1e9f;
    *pMaxX = *pMaxY = -1e9f;
    for (int i = 0; i < pIcon->GetSurface().m_VertexCount; ++i)
    {
        float x, y;
        Place(pIcon, i, &x, &y);
        *pMinX = fminf(*pMinX, x);
        *pMinY = fminf(*pMinY, y);
        *pMaxX = fmaxf(*pMaxX, x);
        *pMaxY = fmaxf(*pMaxY, y);
    }
}
} // namespace

TEST(IconTest, SettersRecordTheirValueAndFlagOnlyTheirOwnWork)
{
    struct Case
    {
        const char*   name;
        void (*apply)(ImageIcon*);
        unsigned char flags;
    };
    // A new size flags the transform as well as the geometry: the position names the top-left
    // corner while the vertices lie around the centre, so the centre moves when the size changes.
    const Case cases[] = {
        {"position", [](ImageIcon* p) { p->SetPosition(10.7f, -3.2f); }, Icon::UpdateFlag_Transform},
        {"scale", [](ImageIcon* p) { p->SetScale(2.0f); }, Icon::UpdateFlag_Transform},
        {"angle", [](ImageIcon* p) { p->SetAngle(1.0f); }, Icon::UpdateFlag_Transform},
        {"depth", [](ImageIcon* p) { p->SetDepth(0.5f); }, Icon::UpdateFlag_Depth},
        {"colour", [](ImageIcon* p) { p->SetColor(0x80FF0000u); }, Icon::UpdateFlag_Color},
        {"order", [](ImageIcon* p) { p->SetRenderOrder(7); }, Icon::UpdateFlag_RenderOrder},
        {"size", [](ImageIcon* p) { p->SetDimensions(3.0f, 4.0f); }, Icon::UpdateFlag_Geometry | Icon::UpdateFlag_Transform},
        {"texture rectangle", [](ImageIcon* p) { p->SetST(0, 1, 0, 1); }, Icon::UpdateFlag_Geometry},
    };
    for (const Case& c : cases)
    {
        ImageIcon icon;
        icon.Create(nullptr);
        // Clears whatever flags creation left behind, so that those seen after the setter are its
        // own.
        icon.Update();
        ASSERT_EQ(0, icon.GetUpdateFlags());
        c.apply(&icon);
        // An exact comparison: a setter that flags extra work fails just like one that flags too
        // little.
        EXPECT_EQ(c.flags, icon.GetUpdateFlags()) << c.name;
        icon.Update();
        EXPECT_EQ(0, icon.GetUpdateFlags()) << c.name;
    }

    ImageIcon icon;
    EXPECT_EQ(0xFFFFFFFFu, icon.GetColor()) << "opaque white until set";
    EXPECT_EQ(Renderable::RenderType_AlwaysVisible, icon.GetRenderType());
    icon.SetPosition(10.7f, -3.2f);
    float x, y;
    icon.GetPosition(&x, &y);
    EXPECT_EQ(10.0f, x);
    // Rounding down would give -4 here. The value reads back truncated at once, without an Update.
    EXPECT_EQ(-3.0f, y) << "truncated toward zero";
}

TEST(IconTest, AnUnrotatedImageCoversItsRectangleFromTheTopLeftPosition)
{
    ImageIcon icon;
    icon.Create(nullptr);
    icon.SetDimensions(100.0f, 50.0f);
    icon.SetPosition(20.0f, 30.0f);
    icon.Update();
    const PlatformIcon* pIcon = icon.GetPlatformIcon();
    ASSERT_EQ(4, pIcon->GetSurface().m_VertexCount);
    float minX, minY, maxX, maxY;
    Bounds(pIcon, &minX, &minY, &maxX, &maxY);
    EXPECT_FLOAT_EQ(20.0f, minX);
    EXPECT_FLOAT_EQ(30.0f, minY);
    // The position is the left edge, so the right one is at 20 + 100 and the bottom at 30 + 50.
    EXPECT_FLOAT_EQ(120.0f, maxX);
    EXPECT_FLOAT_EQ(80.0f, maxY);

    // Vertex 1 is the top-left corner (y grows downwards) and carries the top-left texture corner.
    float x, y;
    Place(pIcon, 1, &x, &y);
    EXPECT_FLOAT_EQ(20.0f, x);
    EXPECT_FLOAT_EQ(30.0f, y);
}

TEST(IconTest, RotationAndScaleActAboutTheCentreAndTheHalfSizeIsNotScaled)
{
    ImageIcon icon;
    icon.Create(nullptr);
    icon.SetDimensions(100.0f, 50.0f);
    icon.SetPosition(20.0f, 30.0f);
    icon.SetScale(2.0f);
    // A quarter turn in radians. The float is not exactly half of pi, so the bounds below are
    // compared with a tolerance.
    icon.SetAngle(1.5707964f);
    icon.Update();
    float minX, minY, maxX, maxY;
    Bounds(icon.GetPlatformIcon(), &minX, &minY, &maxX, &maxY);
    // Centre (70, 55); a quarter turn swaps the half sizes, the scale doubles them.
    EXPECT_NEAR(70.0f - 50.0f, minX, 1e-3f);
    EXPECT_NEAR(70.0f + 50.0f, maxX, 1e-3f);
    // The centre is the position plus the unscaled half size: 30 + 25 = 55, not 30 + 50. Around it
    // the height's half becomes 50 * 2 = 100, so y runs from -45 to 155, and x from 20 to 120.
    EXPECT_NEAR(55.0f - 100.0f, minY, 1e-3f);
    EXPECT_NEAR(55.0f + 100.0f, maxY, 1e-3f);
}

TEST(IconTest, TextureRectangleTakesBothSFirstThenBothT)
{
    ImageIcon icon;
    icon.Create(nullptr);
    icon.SetDimensions(8.0f, 8.0f);
    // The order is left, right, top, bottom. Four different values are used so that any swap
    // shows.
    icon.SetST(0.1f, 0.9f, 0.2f, 0.8f);
    icon.Update();
    const Vector* pV = icon.GetPlatformIcon()->GetSurface().m_pVertices;
    // Each vertex packs x, y, s and t into one vector. The corners run bottom left, top left, top
    // right, bottom right, and an 8 x 8 icon reaches 4 to each side of its centre.
    const float expected[4][4] = {
        {-4, 4, 0.1f, 0.8f}, {-4, -4, 0.1f, 0.2f}, {4, -4, 0.9f, 0.2f}, {4, 4, 0.9f, 0.8f}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(expected[i][0], pV[i].GetX()) << i;
        EXPECT_FLOAT_EQ(expected[i][1], pV[i].GetY()) << i;
        EXPECT_FLOAT_EQ(expected[i][2], pV[i].GetZ()) << i;
        EXPECT_FLOAT_EQ(expected[i][3], pV[i].GetW()) << i;
    }
}

TEST(IconTest, GeometryIsRebuiltOnlyWhenUpdated)
{
    ImageIcon icon;
    icon.Create(nullptr);
    icon.SetDimensions(10.0f, 10.0f);
    icon.Update();
    // The pointer is kept across the second Update, so the last check also shows that the array is
    // rewritten in place.
    const Vector* pV = icon.GetPlatformIcon()->GetSurface().m_pVertices;
    icon.SetDimensions(40.0f, 10.0f);
    EXPECT_FLOAT_EQ(5.0f, pV[3].GetX()) << "setters only record";
    icon.Update();
    // Vertex 3 is on the right side, so its x is half the width: 5 for 10, and 20 for 40.
    EXPECT_FLOAT_EQ(20.0f, pV[3].GetX());
}

TEST(IconTest, ShaderConstantsMapBackBufferPixelsToClipSpace)
{
    Vector scale, offset;
    // The offset is added first and moves the centre of the buffer to zero; the scale then takes
    // half the buffer to 1. That gives 2 / 640 = 0.003125 for x and -2 / 480 for y, negative
    // because pixel rows grow downwards and clip space grows upwards.
    GetIconShaderConstants(640.0f, 480.0f, &scale, &offset);
    EXPECT_FLOAT_EQ(0.003125f, scale.GetX());
    EXPECT_NEAR(-0.0041666f, scale.GetY(), 1e-7f);
    EXPECT_EQ(1.0f, scale.GetZ());
    EXPECT_EQ(1.0f, scale.GetW());
    EXPECT_EQ(-320.0f, offset.GetX());
    EXPECT_EQ(-240.0f, offset.GetY());
    EXPECT_EQ(0.0f, offset.GetZ());
    EXPECT_EQ(0.0f, offset.GetW());
    // The top-left pixel lands on (-1, 1), the bottom-right on (1, -1).
    EXPECT_FLOAT_EQ(-1.0f, (0.0f + offset.GetX()) * scale.GetX());
    EXPECT_FLOAT_EQ(1.0f, (0.0f + offset.GetY()) * scale.GetY());
    EXPECT_FLOAT_EQ(1.0f, (640.0f + offset.GetX()) * scale.GetX());
    EXPECT_FLOAT_EQ(-1.0f, (480.0f + offset.GetY()) * scale.GetY());
}

TEST(IconTest, TheVertexArrayIsAlignedAndDescribedForTheIconShader)
{
    PlatformIcon icon;
    icon.Create(12, nullptr);
    const IconSurface& surface = icon.GetSurface();
    EXPECT_EQ(0u, ((uintptr_t)surface.m_pVertices) % 32);
    const ShaderSurface::VertexDesc* pDesc;
    const void*                      pData;
    surface.GetPositions(&pDesc, &pData);
    EXPECT_EQ(surface.m_pVertices, pData);
    // A vertex is four floats, 16 bytes, so 12 of them take 192.
    EXPECT_EQ(16u * 12u, pDesc->bufferSize);
    EXPECT_EQ((unsigned)GX_VA_POS, pDesc->attr);
    EXPECT_EQ(16, pDesc->stride);
    EXPECT_EQ(GX_F32, pDesc->vertexType);
    surface.GetUVs(&pDesc, &pData);
    // Texture coordinates share the array with the positions: they start 8 bytes in, behind x and
    // y, and step by the same 16 bytes.
    EXPECT_EQ(reinterpret_cast<const unsigned char*>(surface.m_pVertices) + 8, pData);
    EXPECT_EQ((unsigned)GX_VA_TEX0, pDesc->attr);
    EXPECT_EQ(16, pDesc->stride);
}

// Past the asserts, an out-of-range count or index would make the draw or the write leave the array.
TEST(IconTest, OutOfRangeVertexCountsAndIndicesAreReportedAndRefused)
{
    DebugTesting::AssertCapture capture;
    PlatformIcon icon;
    icon.Create(4, nullptr);
    // A legal count that differs from the capacity of 4, so a refused call can be seen to leave it
    // alone and not to clamp it.
    icon.SetVertexCount(2);
    const int badCounts[] = {-1, 5, 400};
    for (int count : badCounts)
    {
        // Counted anew for each value, so that each bad call must add exactly one report.
        size_t before = capture.GetCount();
        icon.SetVertexCount(count);
        EXPECT_EQ(before + 1, capture.GetCount()) << count;
        EXPECT_EQ(2, icon.GetSurface().m_VertexCount) << count;
    }
    EXPECT_EQ("Vertex Count must less than 4", capture.GetReports().back().message);

    // The last field is the update mark: with 1 the vertex is written, with 0 it is skipped.
    IconVertex vertex = {1, 2, 3, 4, 1};
    const int badIndices[] = {-1, 4, 1000};
    for (int index : badIndices)
    {
        size_t before = capture.GetCount();
        icon.UpdateVertex(index, &vertex);
        EXPECT_EQ(before + 1, capture.GetCount()) << index;
    }
    // 3 is the last valid index of a 4-vertex array and must still be written.
    icon.UpdateVertex(3, &vertex);
    EXPECT_EQ(1.0f, icon.GetSurface().m_pVertices[3].GetX());
    vertex.update = 0;
    vertex.x = 9.0f;
    icon.UpdateVertex(3, &vertex);
    EXPECT_EQ(1.0f, icon.GetSurface().m_pVertices[3].GetX()) << "a vertex without update is not written";
}

TEST(IconTest, ASecondCreateWithMoreVerticesGetsARoomyEnoughArray)
{
    PlatformIcon icon;
    icon.Create(4, nullptr);
    icon.Create(64, nullptr);
    IconVertex vertex = {1, 2, 3, 4, 1};
    // 63 is the last index of the larger array, so this write fits only if the second Create
    // replaced the array of 4.
    icon.UpdateVertex(63, &vertex);   // AddressSanitizer catches a write past a 4-vertex array
    EXPECT_EQ(4.0f, icon.GetSurface().m_pVertices[63].GetW());
    EXPECT_EQ(64, icon.GetSurface().m_VertexCount);
}
