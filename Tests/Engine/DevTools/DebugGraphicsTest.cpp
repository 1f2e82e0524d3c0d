/*
 * Checks the line buffer that debug drawing fills, without putting a picture on screen. A test
 * makes its own DebugGraphics, calls its Render methods and reads the vertices back from
 * GetCurrentGraphics(), where two neighbouring vertices form one line. Several shapes are compared
 * vertex by vertex, so the order in which a shape emits its lines is part of what the tests fix.
 * RenderSpline is called without an object, so its test lends its own DebugGraphics to Core and
 * then puts the former one back.
 */
#include "Engine/DevTools/DebugGraphics.h"

#include "Engine/Core/Core.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <math.h>

namespace
{
// The index counts vertices and a line takes two, so 16384 vertices are 8192 lines. The division
// drops an odd vertex, so a half-written line would not show in this count.
int Lines(const DebugGraphics& graphics)
{
    return graphics.GetCurrentGraphics().m_CurrentVertexIndex / 2;
}
}  // namespace

TEST(DebugGraphicsTest, LinesBeyondTheBufferAreDroppedWhole)
{
    DebugGraphics graphics;
    Vector        a(0.0f, 0.0f, 0.0f), b(1.0f, 2.0f, 3.0f);
    graphics.SetColor(0xFF112233u);
    // Asks for five lines more than the buffer has room for. The expected 8192 lines also pin
    // MAX_VERTICES at 16384.
    for (int i = 0; i < DebugGraphics::MAX_VERTICES / 2 + 5; ++i)
        graphics.RenderVector(&a, &b);
    EXPECT_EQ(8192, Lines(graphics));
    // The very last slot must hold the end point b, whose z is 3, in the set colour. That shows
    // that the buffer is filled to its end and that the surplus lines did not overwrite it.
    const DebugGraphicsVertex& last = graphics.GetCurrentGraphics().m_pVertices[DebugGraphics::MAX_VERTICES - 1];
    EXPECT_EQ(0xFF112233u, last.color);
    EXPECT_EQ(3.0f, last.position[2]);
}

TEST(DebugGraphicsTest, SwapHandsTheFrameToTheRenderPassAndEmptiesTheNext)
{
    DebugGraphics graphics;
    Vector        a(0.0f, 0.0f, 0.0f), b(1.0f, 0.0f, 0.0f);
    graphics.RenderVector(&a, &b);
    graphics.RenderTexture(1, 2, 3, 4, nullptr);
    // Swaps the two sides: what was drawn so far, one line of two vertices and one image, moves to
    // GetRenderGraphics(), and drawing goes on in an empty buffer.
    graphics.SetupRenderEvent();
    EXPECT_EQ(2, graphics.GetRenderGraphics().m_CurrentVertexIndex);
    EXPECT_EQ(1, graphics.GetRenderGraphics().m_CurrentImageIndex);
    EXPECT_EQ(0, Lines(graphics));
    // Images have a limit of their own. After twenty requests the count stands at MAX_IMAGES, so
    // the surplus is dropped as it is with lines.
    for (int i = 0; i < 20; ++i)
        graphics.RenderTexture(i, 0, 1, 1, nullptr);
    EXPECT_EQ(DebugGraphics::MAX_IMAGES, graphics.GetCurrentGraphics().m_CurrentImageIndex);
}

TEST(DebugGraphicsTest, ShapeLineCounts)
{
    // One shape and the number of lines it must add. The lambdas capture nothing, which is what
    // lets them convert to the plain function pointer.
    struct Case
    {
        const char* pWhat;
        int         lines;
        void (*draw)(DebugGraphics&);
    };
    // How some counts come about: an A takes five strokes and a full stop one, so "A." gives 6 and
    // "aA" gives 10. The hatched square is 4 + 42 = 46. A circle closes on itself and so has as
    // many lines as points, which makes the sphere 8 x 4 = 32. Circle and oval are capped at 64
    // points, whatever number is asked for.
    const Case kCases[] = {
        {"circle of 100 points draws 64", 64,
         [](DebugGraphics& g) { Vector c(0, 0, 0); g.RenderCircle(&c, 1.0f, nullptr, 100); }},
        {"arc over half a turn with 8 points: 4 points, 3 lines", 3,
         [](DebugGraphics& g) {
             // The 8 points are meant for a whole turn, so half a turn gets 8 x PI / TwoPI = 4 of
             // them. An open arc has one line fewer than points, hence 3.
             Vector c(0, 0, 0), up(0, 1, 0), look(0, 0, 1);
             g.RenderArc(&c, &up, &look, 1.0f, 0.0f, Math::PI, 8);
         }},
        {"arc over a whole turn is a closed circle", 8,
         [](DebugGraphics& g) {
             // Over a whole turn all 8 points are used, and a further line joins the last to the
             // first.
             Vector c(0, 0, 0), up(0, 1, 0), look(0, 0, 1);
             g.RenderArc(&c, &up, &look, 1.0f, 0.0f, Math::TwoPI, 8);
         }},
        {"box", 12, [](DebugGraphics& g) { Vector c(0, 0, 0), h(1, 2, 3); g.RenderBox(&c, &h); }},
        {"marker", 3, [](DebugGraphics& g) { Vector c(0, 0, 0); g.RenderMarker(&c, 0.5f); }},
        {"sphere of 4 points: 8 circles of 4", 32, [](DebugGraphics& g) { Vector c(0, 0, 0); g.RenderSphere(&c, 1.0f, 4); }},
        {"label A and a full stop", 6, [](DebugGraphics& g) { Vector p(0, 0, 0); g.RenderLabel(&p, "A."); }},
        {"percent and spaces only advance", 0, [](DebugGraphics& g) { Vector p(0, 0, 0); g.RenderLabel(&p, "% %"); }},
        {"lower case draws as upper case", 10, [](DebugGraphics& g) { Vector p(0, 0, 0); g.RenderLabel(&p, "aA"); }},
        {"control characters show a bar", 1, [](DebugGraphics& g) { Vector p(0, 0, 0); g.RenderLabel(&p, "\x01"); }},
        {"square with hatch: outline and 42 lines", 46,
         [](DebugGraphics& g) { Matrix m; m.SetIdentity(); g.RenderSquare(1.0f, 1.0f, true, m); }},
        {"oval of 100 edges draws 64", 64,
         [](DebugGraphics& g) { Matrix m; m.SetIdentity(); g.RenderOval(1.0f, 2.0f, 100, m); }},
    };
    for (const Case& c : kCases)
    {
        // A new object for each case starts the count at zero, so the lines of one shape cannot
        // leak into the next.
        DebugGraphics graphics;
        c.draw(graphics);
        EXPECT_EQ(c.lines, Lines(graphics)) << c.pWhat;
    }
}

TEST(DebugGraphicsTest, LabelStrokesFollowTheGridAndTheDotIsVisible)
{
    DebugGraphics graphics;
    Vector        pen(10.0f, 0.0f, 0.0f);
    graphics.RenderLabel(&pen, ".", 2.0f);
    ASSERT_EQ(1, Lines(graphics));
    const DebugGraphicsVertex* v = graphics.GetCurrentGraphics().m_pVertices;
    // Point 13: column 1, bottom row; x along the world Z axis at half the scale.
    EXPECT_FLOAT_EQ(10.0f, v[0].position[0]);
    EXPECT_FLOAT_EQ(0.0f, v[0].position[1]);
    EXPECT_FLOAT_EQ(0.5f, v[0].position[2]);
    // The second end lies 0.2 higher and 0.1 further along Z than the first. The stroke therefore
    // has a length, where a full stop drawn as a single point would have none.
    EXPECT_FLOAT_EQ(0.2f, v[1].position[1]);
    EXPECT_FLOAT_EQ(0.6f, v[1].position[2]);
}

TEST(DebugGraphicsTest, CirclePointsLieOnTheRadius)
{
    DebugGraphics graphics;
    // With up along X the circle lies in the plane x = 1. Every vertex must then have no offset in
    // x and lie 2 away from the centre in y and z.
    Vector        center(1.0f, 2.0f, 3.0f), up(1.0f, 0.0f, 0.0f);
    graphics.RenderCircle(&center, 2.0f, &up, 16);
    const DebugGraphicsVertex* v = graphics.GetCurrentGraphics().m_pVertices;
    for (int i = 0; i < graphics.GetCurrentGraphics().m_CurrentVertexIndex; ++i)
    {
        float dx = v[i].position[0] - 1.0f, dy = v[i].position[1] - 2.0f, dz = v[i].position[2] - 3.0f;
        EXPECT_NEAR(0.0f, dx, 1e-5f);
        EXPECT_NEAR(2.0f, sqrtf(dy * dy + dz * dz), 1e-5f);
    }
}

TEST(DebugGraphicsTest, MatrixAxesAreThreeColouredArrowsAndTheColourComesBack)
{
    DebugGraphics graphics;
    graphics.SetColor(0xFF123456u);
    Matrix m;
    m.SetIdentity();
    m.SetTranslation(Vector(1.0f, 2.0f, 3.0f));
    graphics.RenderMatrix(&m, 2.0f);
    // Three arrows of five lines are 15 lines or 30 vertices. The test must stop here on a
    // mismatch, because the loops below index up to vertex 29.
    ASSERT_EQ(15, Lines(graphics));
    // Each axis is drawn in its own colour, so the caller's colour has to be put back afterwards.
    EXPECT_EQ(0xFF123456u, graphics.GetColor());
    const DebugGraphicsVertex* v = graphics.GetCurrentGraphics().m_pVertices;
    const unsigned int kColours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int axis = 0; axis < 3; ++axis)
    {
        // An arrow takes ten vertices: 0 and 1 are the shaft, 2 to 9 the four head lines. The Y
        // arrow thus starts at vertex 10 and the Z arrow at 20.
        const DebugGraphicsVertex* shaft = v + axis * 10;
        EXPECT_EQ(kColours[axis], shaft[0].color);
        // The shaft runs from the matrix's origin to the tip along its axis.
        EXPECT_FLOAT_EQ(1.0f, shaft[0].position[0]);
        EXPECT_FLOAT_EQ(2.0f, shaft[0].position[1]);
        EXPECT_FLOAT_EQ(3.0f, shaft[0].position[2]);
        const float kOrigin[3] = {1.0f, 2.0f, 3.0f};
        // Only the coordinate along the arrow's own axis moves, by the length 2; the X arrow's tip
        // is (3, 2, 3).
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(kOrigin[k] + (k == axis ? 2.0f : 0.0f), shaft[1].position[k]) << axis << " " << k;
        // Head lines start at the tip and end 0.3 back, tan 30 deg x 0.3 to the side.
        for (int head = 1; head < 5; ++head)
        {
            const DebugGraphicsVertex* line = shaft + head * 2;
            EXPECT_FLOAT_EQ(shaft[1].position[axis], line[0].position[axis]);
            EXPECT_NEAR(kOrigin[axis] + 1.7f, line[1].position[axis], 1e-5f);
            // A head line leans towards just one of the two other axes, so adding both absolute
            // offsets gives its sideways reach: 0.3 x 0.577 = 0.173.
            float side = 0.0f;
            for (int k = 0; k < 3; ++k)
                if (k != axis)
                    side += fabsf(line[1].position[k] - kOrigin[k]);
            EXPECT_NEAR(0.3f * tanf(Math::PI / 6.0f), side, 1e-5f);
        }
    }
}

TEST(DebugGraphicsTest, ConeLinesAndRings)
{
    DebugGraphics graphics;
    Matrix        m;
    m.SetIdentity();
    const int n = 8;
    graphics.RenderCone(1.0f, 3.0f, Math::PI / 4, n, m);
    // Per edge: one side line and two arcs over a quarter turn less the half angle; then five rings.
    int arcPoints = (int)((Math::PI / 4) * (float)n / Math::TwoPI);
    // An arc needs two points to make a line. Here PI/4 x 8 / TwoPI comes to about 1 and is raised
    // to 2, so the expected total is 8 x (1 + 2 x 1) + 5 x 8 = 64.
    arcPoints = arcPoints < 2 ? 2 : arcPoints;
    EXPECT_EQ(n * (1 + 2 * (arcPoints - 1)) + 5 * n, Lines(graphics));
    // The side lines lie on the cone: 45 degrees from the up axis, from distance 1 to 3.
    const DebugGraphicsVertex* v = graphics.GetCurrentGraphics().m_pVertices;
    // The first two vertices are the near and far end of the first side line. At 45 degrees the
    // height y equals the distance from the Y axis, which the last check uses.
    for (int k = 0; k < 2; ++k)
    {
        float x = v[k].position[0], y = v[k].position[1], z = v[k].position[2];
        float distance = sqrtf(x * x + y * y + z * z);
        EXPECT_NEAR(k == 0 ? 1.0f : 3.0f, distance, 1e-5f);
        EXPECT_NEAR(y, sqrtf(x * x + z * z), 1e-5f);
    }
}

TEST(DebugGraphicsTest, SplineSegmentsAreTwentyLinesEachThroughItsPoints)
{
    // RenderSpline draws into whatever Core holds. The old pointer goes back before the first
    // ASSERT, since a failing ASSERT leaves the function and Core would keep the address of a
    // local object.
    DebugGraphics* pSaved = Core::GetDebugGraphics();
    DebugGraphics  graphics;
    Core::SetDebugGraphics(&graphics);
    Spline spline;
    spline.Initialize(9);   // three points, each with its two handles
    for (int i = 0; i < spline.GetVertexDataSize(); ++i)
        spline.GetVertexData()[i] = Vector((float)i, 0.0f, 0.0f);
    Matrix m;
    m.SetIdentity();
    m.SetTranslation(Vector(0.0f, 5.0f, 0.0f));
    DebugGraphics::RenderSpline(spline, m);
    Core::SetDebugGraphics(pSaved);
    ASSERT_EQ(3, spline.GetNumVertices());
    // Three points make two segments of twenty lines each.
    ASSERT_EQ(40, Lines(graphics));
    const DebugGraphicsVertex* v = graphics.GetCurrentGraphics().m_pVertices;
    // Vertex i ends a line and i + 1 starts the next, so the pairs are 1-2, 3-4 and so on up to
    // 77-78. The points lie at y = 0, so a y of 5 can only come from the matrix.
    for (int i = 1; i + 1 < graphics.GetCurrentGraphics().m_CurrentVertexIndex; i += 2)
    {
        EXPECT_EQ(v[i].position[0], v[i + 1].position[0]) << "lines join at " << i;
        EXPECT_FLOAT_EQ(5.0f, v[i].position[1]);
    }
}

TEST(DebugGraphicsTest, ArrowsRunFromTheStartAlongTheirDirection)
{
    // The head's half width: 0.15 of the length times tan 30 degrees.
    const float kR = 0.15f * tanf(Math::PI / 6.0f) * 10.0f;
    struct Case
    {
        const char* pWhat;
        bool        axes, matrix;
        Vector      tip, right, up;   // tip, and the head's right and up offsets, in world space
    };
    Matrix turned;   // a quarter turn about Y, then moved by (100, 0, 0)
    Math::RotationY(&turned, Math::PI / 2.0f);
    turned.SetTranslation(Vector(100.0f, 0.0f, 0.0f));
    // The expected start and axes are computed with the same matrix through Math, so the table
    // need not assume which way a positive turn goes.
    Vector turnedStart, turnedX, turnedY, turnedZ;
    Math::Transform(&turnedStart, Vector(1.0f, 2.0f, 3.0f), turned);
    Math::Rotate(&turnedX, Vector(1.0f, 0.0f, 0.0f), turned);
    Math::Rotate(&turnedY, Vector(0.0f, 1.0f, 0.0f), turned);
    Math::Rotate(&turnedZ, Vector(0.0f, 0.0f, 1.0f), turned);
    const Case kCases[] = {
        // Along +X with up Y: right = up x direction = -Z.
        {"direction and up", true, false, Vector(11.0f, 2.0f, 3.0f), Vector(0.0f, 0.0f, -1.0f), Vector(0.0f, 1.0f, 0.0f)},
        {"matrix alone points along its Z axis", false, true, turnedStart + turnedZ * 10.0f, turnedX, turnedY},
        {"matrix with axes turns them", true, true, turnedStart + turnedX * 10.0f, turnedZ * -1.0f, turnedY},
    };
    for (const Case& c : kCases)
    {
        DebugGraphics graphics;
        Vector        start(1.0f, 2.0f, 3.0f), direction(1.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
        graphics.RenderArrow(&start, c.axes ? &direction : nullptr, c.axes ? &up : nullptr, 10.0f,
                             c.matrix ? &turned : nullptr);
        ASSERT_EQ(5, Lines(graphics)) << c.pWhat;
        const DebugGraphicsVertex* v = graphics.GetCurrentGraphics().m_pVertices;
        Vector origin = c.matrix ? turnedStart : start;
        // The head's base lies 85 percent of the way to the tip, 8.5 of the 10 units here. The
        // four head lines then run from the tip to the right, left, up and down of that point, in
        // this order.
        Vector head = origin + (c.tip - origin) * 0.85f;
        const Vector kExpected[10] = {origin, c.tip, c.tip, head + c.right * kR, c.tip, head - c.right * kR,
                                      c.tip,  head + c.up * kR, c.tip, head - c.up * kR};
        for (int i = 0; i < 10; ++i)
        {
            EXPECT_NEAR(kExpected[i].GetX(), v[i].position[0], 1e-4f) << c.pWhat << " vertex " << i;
            EXPECT_NEAR(kExpected[i].GetY(), v[i].position[1], 1e-4f) << c.pWhat << " vertex " << i;
            EXPECT_NEAR(kExpected[i].GetZ(), v[i].position[2], 1e-4f) << c.pWhat << " vertex " << i;
        }
    }
}

TEST(DebugGraphicsTest, AnArrowWithoutMatrixOrAxesIsReportedAndDrawnAlongZ)
{
    DebugTesting::AssertCapture capture;
    DebugGraphics               graphics;
    Vector                      start(0.0f, 0.0f, 0.0f), direction(1.0f, 0.0f, 0.0f);
    // A direction without an up is not a pair, and there is no matrix either. The call is reported
    // once, the direction is ignored and the arrow runs 2 units along Z instead of X.
    graphics.RenderArrow(&start, &direction, nullptr, 2.0f, nullptr);
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("DebugGraphics::RenderArrow() must be called with either a matrix or direction/up pair or both!",
              capture.GetReports()[0].message);
    ASSERT_EQ(5, Lines(graphics));
    EXPECT_FLOAT_EQ(2.0f, graphics.GetCurrentGraphics().m_pVertices[1].position[2]);
}
