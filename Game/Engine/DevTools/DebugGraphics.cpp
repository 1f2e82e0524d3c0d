/*
 * Breaks shapes, arrows, text and splines into straight line segments and stores them, with the
 * current colour, in one of two vertex buffers. Each drawing method builds points, usually in
 * local space, moves them by a matrix or a centre, and ends in RenderVector, the one place that
 * writes vertices; RenderTexture fills a separate image list. m_CurrentColor and m_CurrentGraphics
 * are shared by these calls, so colour has to be set before a shape is drawn. SetupRenderEvent
 * switches buffers and empties the one that becomes current, leaving the finished one intact until
 * the next switch.
 */
#include "Engine/DevTools/DebugGraphics.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Volume.h"
#include "Engine/Memory/MemoryManager.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

namespace
{
// The stroke font: points of a 3-column by 5-row grid, point p in column p % 3 and row p / 3.
const float kDebugCharX[15] = {0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 0.5f, 1.0f};
// Row 0 is the top of the cell, so point 2 is the upper right corner (1, 1) and point 12 the lower
// left corner (0, 0).
const float kDebugCharY[15] = {1.0f,  1.0f,  1.0f,  0.75f, 0.75f, 0.75f, 0.5f, 0.5f,
                               0.5f,  0.25f, 0.25f, 0.25f, 0.0f,  0.0f,  0.0f};

struct StrokeText
{
    // Character code, used directly as an index into DebugCharTable::chars, so it must stay within
    // 0 to 255.
    int         code;
    // Each pair names two grid points from 0 to 14. For code 47 the text "2-12" runs from (1, 1)
    // to (0, 0), which is a slash. A pair with equal numbers is a dot.
    const char* pStrokes;   // "a-b a-b ..."
};

// Order does not matter, because each entry carries its own code. Codes left out here keep zero
// strokes unless the table's constructor fills them in another way, as it does for lower case
// letters.
const StrokeText kStrokeTexts[] = {
    {33, "1-10 13-13"}, {34, "1-3 2-4"}, {35, "1-12 2-13 3-5 9-11"}, {36, "5-1 1-3 3-11 11-13 13-9 1-13"},
    {38, "11-13 13-9 9-4 4-1 1-0 0-14"}, {39, "1-4"}, {40, "2-4 4-10 10-14"}, {41, "0-4 4-10 10-12"},
    {42, "0-14 2-12 6-8 1-13"}, {43, "1-13 6-8"}, {44, "10-12"}, {45, "6-8"}, {46, "13-13"}, {47, "2-12"},
    {48, "0-2 2-14 14-12 12-0 2-12"}, {49, "1-13"}, {50, "0-2 2-8 8-6 6-12 12-14"}, {51, "0-2 2-14 14-12 6-8"},
    {52, "0-6 6-8 2-14"}, {53, "2-0 0-6 6-8 8-14 14-12"}, {54, "0-12 12-14 14-8 8-6"}, {55, "0-2 2-13"},
    {56, "0-2 2-14 14-12 12-0 6-8"}, {57, "8-6 6-0 0-2 2-14"}, {58, "4-4 10-10"}, {59, "4-4 10-12"},
    {60, "2-6 6-14"}, {61, "6-8 9-11"}, {62, "0-8 8-12"}, {63, "3-1 1-5 5-7 7-10 13-13"},
    {64, "5-4 4-10 10-11 11-2 2-0 0-12 12-14"}, {65, "12-6 6-1 1-8 8-14 6-8"},
    {66, "0-1 1-5 5-7 7-6 7-11 11-13 13-12 12-0"}, {67, "2-0 0-12 12-14"}, {68, "0-1 1-5 5-11 11-13 13-12 12-0"},
    {69, "2-0 0-12 12-14 6-7"}, {70, "0-12 0-2 6-7"}, {71, "5-2 2-0 0-12 12-14 14-8 8-7"}, {72, "0-12 2-14 6-8"},
    {73, "0-2 12-14 1-13"}, {74, "2-14 14-12 12-9"}, {75, "0-12 6-2 6-14"}, {76, "0-12 12-14"},
    {77, "12-0 0-7 7-2 2-14"}, {78, "12-0 0-14 14-2"}, {79, "1-5 5-11 11-13 13-9 9-3 3-1"},
    {80, "12-0 0-2 2-8 8-6"}, {81, "1-5 5-11 11-13 13-9 9-3 3-1 10-14"}, {82, "12-0 0-2 2-8 8-6 6-14"},
    {83, "2-0 0-6 6-8 8-14 14-12"}, {84, "0-2 1-13"}, {85, "0-12 12-14 14-2"}, {86, "0-9 9-13 13-11 11-2"},
    {87, "0-12 12-10 10-14 14-2"}, {88, "0-14 2-12"}, {89, "0-7 7-2 7-13"}, {90, "0-2 2-12 12-14"},
    {91, "2-1 1-13 13-14"}, {92, "0-14"}, {93, "0-1 1-13 13-12"}, {94, "3-1 1-5"}, {95, "12-14"}, {96, "1-5"},
    {123, "2-1 1-13 13-14 7-6"}, {124, "1-13"}, {125, "0-1 1-13 13-12 7-8"}, {126, "3-1 1-4 4-2"}};

struct DebugChar
{
    // Number of strokes, not of indices; zero means the character draws nothing and only moves the
    // pen.
    int Count;
    // Stroke k runs from point LineIndices[2k] to point LineIndices[2k + 1], so the 32 entries
    // hold 16 strokes, the limit that Parse enforces.
    int LineIndices[32];
};

struct DebugCharTable
{
    DebugChar chars[256];

    // Reads pairs until the text ends or 16 strokes are stored. In "1-10 13-13" the first strtol
    // stops at the dash, the second starts one character later and stops at the space, which is
    // skipped, giving strokes 1 to 10 and 13 to 13.
    static void Parse(DebugChar* pChar, const char* pText)
    {
        pChar->Count = 0;
        while (*pText != '\0' && pChar->Count < 16)
        {
            char* pEnd = nullptr;
            int   a = (int)strtol(pText, &pEnd, 10);
            int   b = (int)strtol(pEnd + 1, &pEnd, 10);
            pChar->LineIndices[pChar->Count * 2] = a;
            pChar->LineIndices[pChar->Count * 2 + 1] = b;
            ++pChar->Count;
            pText = *pEnd == ' ' ? pEnd + 1 : pEnd;
        }
    }

    DebugCharTable()
    {
        // Clears all counts first, so characters that get no strokes below have a defined, empty
        // glyph.
        memset(chars, 0, sizeof(chars));
        // Control and high characters show a bottom bar; space and "%" only advance.
        for (int c = 0; c < 256; ++c)
            if (c < 32 || c >= 127)
                Parse(&chars[c], "12-14");
        for (const StrokeText& text : kStrokeTexts)
            Parse(&chars[text.code], text.pStrokes);
        // Lower case letters share the capital shapes. This has to follow the loop over
        // kStrokeTexts, since it copies glyphs that loop has just parsed.
        for (int c = 'a'; c <= 'z'; ++c)
            chars[c] = chars[c - 'a' + 'A'];
    }
};

// The table is parsed once, on the first call, and later calls return the same object, so no label
// pays for parsing again.
const DebugCharTable& DebugChars()
{
    static const DebugCharTable s_Table;
    return s_Table;
}

void ToArray(float* pOut, const Vector& v)
{
    pOut[0] = v.GetX();
    pOut[1] = v.GetY();
    pOut[2] = v.GetZ();
    pOut[3] = 0.0f;
}

Vector Lerp(const Vector& a, const Vector& b, float t)
{
    return a + (b - a) * t;
}

Vector TransformPoint(const Vector& v, const Matrix& m)
{
    Vector result;
    Math::Transform(&result, v, m);
    return result;
}

Vector Cross(const Vector& a, const Vector& b)
{
    Vector result;
    Math::CrossProduct(&result, a, b);
    return result;
}

// Points about an origin: with a matrix, rotated by it and moved to the transformed origin.
void PlacePoints(Vector* pPoints, int count, const Vector& origin, const Matrix* pMatrix)
{
    // Only the origin gets the full transform; the points are rotated and then shifted by it.
    // Adding the matrix's translation to the points as well would count it twice.
    Vector offset = pMatrix != nullptr ? TransformPoint(origin, *pMatrix) : origin;
    for (int i = 0; i < count; ++i)
    {
        if (pMatrix != nullptr)
        {
            Vector rotated;
            Math::Rotate(&rotated, pPoints[i], *pMatrix);
            pPoints[i] = rotated;
        }
        pPoints[i] = pPoints[i] + offset;
    }
}
}  // namespace

// Both buffers get their full capacity here, so drawing never allocates; calls that find a buffer
// full drop their data instead. Drawing starts in buffer 0 with opaque-looking all-ones colour
// bits until a colour is set.
DebugGraphics::DebugGraphics() : m_CurrentColor(0xFFFFFFFFu), m_CurrentGraphics(0)
{
    for (Graphics& graphics : m_Graphics)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        graphics.m_pVertices = new DebugGraphicsVertex[MAX_VERTICES];
        VXSetMemoryInfo(__FILE__, __LINE__);
        graphics.m_pImages = new DebugGraphicsImage[MAX_IMAGES];
        graphics.m_CurrentVertexIndex = 0;
        graphics.m_CurrentImageIndex = 0;
    }
}

DebugGraphics::~DebugGraphics()
{
    for (Graphics& graphics : m_Graphics)
    {
        delete[] graphics.m_pVertices;
        delete[] graphics.m_pImages;
    }
}

// Appends one segment as two consecutive vertices. All other line drawing in the class comes down
// to this call, so the capacity check here covers every shape; a shape that meets the limit
// halfway is left partly drawn.
void DebugGraphics::RenderVector(const Vector* pStartPoint, const Vector* pEndPoint)
{
    Graphics& graphics = m_Graphics[m_CurrentGraphics];
    // Tests for room for both vertices, so a segment is stored whole or not at all and the index
    // stays even.
    if (graphics.m_CurrentVertexIndex + 2 > MAX_VERTICES)
        return;
    DebugGraphicsVertex* pVertex = &graphics.m_pVertices[graphics.m_CurrentVertexIndex];
    ToArray(pVertex[0].position, *pStartPoint);
    pVertex[0].color = m_CurrentColor;
    ToArray(pVertex[1].position, *pEndPoint);
    pVertex[1].color = m_CurrentColor;
    graphics.m_CurrentVertexIndex += 2;
}

// Joins neighbouring points, so n points give n - 1 segments, and zero or one point gives none.
void DebugGraphics::RenderStrip(const Vector* pVertices, int numberOfVerts)
{
    for (int i = 0; i + 1 < numberOfVerts; ++i)
        RenderVector(&pVertices[i], &pVertices[i + 1]);
}

void DebugGraphics::RenderLoop(const Vector* pVertices, int numberOfVerts)
{
    RenderStrip(pVertices, numberOfVerts);
    // Joins the last point back to the first. With exactly two points this repeats the segment
    // RenderStrip has already drawn.
    if (numberOfVerts > 1)
        RenderVector(&pVertices[0], &pVertices[numberOfVerts - 1]);
}

// Draws a ring around pCenter in the plane across pUpVector, or across the Y axis when that
// pointer is null. Point counts above MAX_CIRCLE_POINTS are cut down to fit the local array, and
// counts below two draw nothing.
void DebugGraphics::RenderCircle(const Vector* pCenter, float radius, const Vector* pUpVector, int numberOfPoints)
{
    if (numberOfPoints > MAX_CIRCLE_POINTS)
        numberOfPoints = MAX_CIRCLE_POINTS;
    if (numberOfPoints < 2)
        return;
    Vector up = pUpVector != nullptr ? *pUpVector : Vector(0.0f, 1.0f, 0.0f);
    Vector side = Math::DotProduct(up, Vector(1.0f, 0.0f, 0.0f)) > 0.75f ? Vector(0.0f, 0.0f, 1.0f)
                                                                          : Vector(1.0f, 0.0f, 0.0f);
    Vector look;
    Math::Normalize(&look, Cross(side, up));
    Matrix frame;
    frame.SetIdentity();
    frame.SetOrientation(look, up);
    frame.SetTranslation(*pCenter);
    Vector points[MAX_CIRCLE_POINTS];
    for (int i = 0; i < numberOfPoints; ++i)
    {
        // The angles start at -PI and stop one step short of PI, because RenderLoop adds the
        // closing segment. Four points give -PI, -PI/2, 0 and PI/2.
        float a = (float)i * Math::TwoPI / (float)numberOfPoints - Math::PI;
        points[i] = TransformPoint(Vector(radius * sinf(a), 0.0f, radius * cosf(a)), frame);
    }
    RenderLoop(points, numberOfPoints);
}

// Draws the part of a ring between two angles, where angle 0 points along pLookVector. The angles
// may come in either order, and a span of a full turn or more becomes a complete circle, for which
// pLookVector is not used.
void DebugGraphics::RenderArc(Vector* pCenter, Vector* pUpVector, Vector* pLookVector, float radius, float minAngle,
                              float maxAngle, int numberOfPoints)
{
    float arcLength = fabsf(maxAngle - minAngle);
    if (arcLength >= Math::TwoPI)
    {
        RenderCircle(pCenter, radius, pUpVector, numberOfPoints);
        return;
    }
    // numberOfPoints is the density for a full turn, and the arc takes its share. A quarter turn
    // with 30 points gives 7.5, cut to 7 points and so 6 segments.
    int count = (int)(arcLength * (float)numberOfPoints / Math::TwoPI);
    // At least two points are needed for a segment, and also to keep count - 1 from being zero in
    // the division below.
    count = count < 2 ? 2 : (count > MAX_CIRCLE_POINTS ? MAX_CIRCLE_POINTS : count);
    Matrix frame;
    frame.SetIdentity();
    frame.SetOrientation(*pLookVector, *pUpVector);
    frame.SetTranslation(*pCenter);
    float  start = minAngle < maxAngle ? minAngle : maxAngle;
    Vector points[MAX_CIRCLE_POINTS];
    for (int i = 0; i < count; ++i)
    {
        // Dividing by count - 1 puts the last point exactly one arcLength after the start, so both
        // ends of the arc are drawn.
        float a = start + (float)i * arcLength / (float)(count - 1);
        points[i] = TransformPoint(Vector(radius * sinf(a), 0.0f, radius * cosf(a)), frame);
    }
    RenderStrip(points, count);
}

void DebugGraphics::RenderTexture(int x, int y, int width, int height, AssetHandle* pTexture)
{
    Graphics& graphics = m_Graphics[m_CurrentGraphics];
    // Images have their own limit, apart from the vertices; once the list is full, further ones
    // are dropped.
    if (graphics.m_CurrentImageIndex >= MAX_IMAGES)
        return;
    graphics.m_pImages[graphics.m_CurrentImageIndex++] = {x, y, width, height, pTexture};
}

// Draws into the instance held by Core, with that instance's colour, and does nothing if there is
// none. RenderHatchInto is the variant that draws into the object it is called on.
void DebugGraphics::RenderHatch(const Vector* pTopLeft, const Vector* pTopRight, const Vector* pBottomLeft,
                                const Vector* pBottomRight)
{
    if (Core::GetDebugGraphics() != nullptr)
        Core::GetDebugGraphics()->RenderHatchInto(pTopLeft, pTopRight, pBottomLeft, pBottomRight);
}

// Draws the outline and then parallel diagonals across the quad, 46 segments in all. The corners
// need to match their names, because the outline and the diagonals are both built from them.
void DebugGraphics::RenderHatchInto(const Vector* pTopLeft, const Vector* pTopRight, const Vector* pBottomLeft,
                                    const Vector* pBottomRight)
{
    RenderVector(pTopLeft, pTopRight);
    RenderVector(pTopRight, pBottomRight);
    RenderVector(pBottomRight, pBottomLeft);
    RenderVector(pBottomLeft, pTopLeft);
    // Covers the half next to the top left corner. At i = 10 the line joins the middle of the top
    // edge to the middle of the left edge; at i = 0 it has no length, and at i = 20 it is the full
    // diagonal.
    for (int i = 0; i <= 20; ++i)
    {
        float  t = (float)i * 0.05f;
        Vector a = Lerp(*pTopLeft, *pTopRight, t), b = Lerp(*pTopLeft, *pBottomLeft, t);
        RenderVector(&a, &b);
    }
    // Covers the other half, starting from that same diagonal and shrinking to a point at the
    // bottom right corner.
    for (int i = 0; i <= 20; ++i)
    {
        float  t = (float)i * 0.05f;
        Vector a = Lerp(*pBottomLeft, *pBottomRight, t), b = Lerp(*pTopRight, *pBottomRight, t);
        RenderVector(&a, &b);
    }
}

// Draws two stacks of rings, one along Y and one along Z, both aligned to the world axes.
// numberOfPoints sets the number of rings per stack as well as the points in each ring, so the
// cost grows with its square.
void DebugGraphics::RenderSphere(const Vector* pCenter, float radius, int numberOfPoints)
{
    if (numberOfPoints <= 0)
        return;
    float  d = 2.0f * radius / (float)numberOfPoints;
    Vector yAxis(0.0f, 1.0f, 0.0f), zAxis(0.0f, 0.0f, 1.0f);
    for (int i = 0; i < numberOfPoints; ++i)
    {
        float  offset = radius - (float)i * d;
        // Pythagoras gives the ring's radius at this distance from the centre. With radius 1 and 4
        // slices the offsets 1, 0.5, 0 and -0.5 give radii of 0, 0.866, 1 and 0.866. The fmaxf
        // keeps rounding from passing a negative number to sqrtf.
        float  sliceRadius = sqrtf(fmaxf(radius * radius - offset * offset, 0.0f));
        Vector center(pCenter->GetX(), pCenter->GetY() - radius + (float)i * d, pCenter->GetZ());
        RenderCircle(&center, sliceRadius, &yAxis, numberOfPoints);
    }
    for (int i = 0; i < numberOfPoints; ++i)
    {
        float  offset = radius - (float)i * d;
        float  sliceRadius = sqrtf(fmaxf(radius * radius - offset * offset, 0.0f));
        Vector center(pCenter->GetX(), pCenter->GetY(), pCenter->GetZ() - radius + (float)i * d);
        RenderCircle(&center, sliceRadius, &zAxis, numberOfPoints);
    }
}

// pHalf holds half extents, so the box is twice that size along each axis. pMatrix may be null,
// which leaves the box axis-aligned around pCenter.
void DebugGraphics::RenderBox(const Vector* pCenter, const Vector* pHalf, const Matrix* pMatrix)
{
    float  x = pHalf->GetX(), y = pHalf->GetY(), z = pHalf->GetZ();
    Vector corners[8] = {Vector(-x, y, z),  Vector(x, y, z),  Vector(x, y, -z),  Vector(-x, y, -z),
                         Vector(-x, -y, z), Vector(x, -y, z), Vector(x, -y, -z), Vector(-x, -y, -z)};
    PlacePoints(corners, 8, *pCenter, pMatrix);
    // Corners 0 to 3 circle the top face and 4 to 7 lie straight below them, so the last four
    // edges join i to i + 4.
    const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges)
        RenderVector(&corners[edge[0]], &corners[edge[1]]);
}

// Draws a shaft and four head strokes. Without the direction and up pair the arrow follows the
// matrix's Z axis; with both, the pair is taken as local to the matrix. A null pStart means the
// local origin.
void DebugGraphics::RenderArrow(const Vector* pStart, const Vector* pDirection, const Vector* pUp, float length,
                                const Matrix* pMatrix)
{
    const bool hasAxes = pDirection != nullptr && pUp != nullptr;
    VX_ASSERT(pMatrix != nullptr || hasAxes,
              "DebugGraphics::RenderArrow() must be called with either a matrix or direction/up pair or both!");
    Vector look(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f), right(1.0f, 0.0f, 0.0f);
    if (hasAxes)
    {
        look.Set(pDirection->GetX(), pDirection->GetY(), pDirection->GetZ(), 0.0f);
        up.Set(pUp->GetX(), pUp->GetY(), pUp->GetZ(), 0.0f);
        right = Cross(up, look);
    }
    // The head is 0.15 of the length long with a half-angle of 30 degrees.
    static const float kTan30 = tanf(Math::PI / 6.0f);
    const float        r = 0.15f * kTan30 * length;
    // pDirection is not normalised, so the arrow has the requested length only if it is a unit
    // vector. For length 10 the head starts at 8.5 and its strokes spread about 0.87 to each side.
    Vector             tip = look * length;
    Vector             head = tip * 0.85f;
    Vector             points[6] = {Vector(0.0f, 0.0f, 0.0f), tip, head + right * r, head - right * r, head + up * r,
                                    head - up * r};
    PlacePoints(points, 6, pStart != nullptr ? *pStart : Vector(0.0f, 0.0f, 0.0f), pMatrix);
    RenderVector(&points[0], &points[1]);
    for (int i = 2; i < 6; ++i)
        RenderVector(&points[1], &points[i]);
}

// Draws an ellipse in the matrix's local XY plane, starting at the top of the Y axis.
void DebugGraphics::RenderOval(float xRadius, float yRadius, int numEdges, const Matrix& worldMatrix)
{
    if (numEdges > MAX_CIRCLE_POINTS)
        numEdges = MAX_CIRCLE_POINTS;
    if (numEdges <= 0)
        return;
    float  step = Math::TwoPI / (float)numEdges;
    // Starting one step before angle 0 makes the first segment the closing one, so the ring needs
    // no extra line after the loop.
    Vector previous = TransformPoint(Vector(xRadius * sinf(-step), yRadius * cosf(-step), 0.0f), worldMatrix);
    for (int i = 0; i < numEdges; ++i)
    {
        float  a = (float)i * step;
        Vector point = TransformPoint(Vector(xRadius * sinf(a), yRadius * cosf(a), 0.0f), worldMatrix);
        RenderVector(&previous, &point);
        previous = point;
    }
}

// This overload lies in the local XY plane of the matrix, whereas the one taking a centre and an
// up vector lies across that vector.
void DebugGraphics::RenderCircle(float radius, int numEdges, const Matrix& worldMatrix)
{
    RenderOval(radius, radius, numEdges, worldMatrix);
}

void DebugGraphics::RenderSquare(float width, float height, bool renderHatch, const Matrix& worldMatrix)
{
    Vector topLeft = TransformPoint(Vector(-width / 2, height / 2, 0.0f), worldMatrix);
    Vector topRight = TransformPoint(Vector(width / 2, height / 2, 0.0f), worldMatrix);
    Vector bottomLeft = TransformPoint(Vector(-width / 2, -height / 2, 0.0f), worldMatrix);
    Vector bottomRight = TransformPoint(Vector(width / 2, -height / 2, 0.0f), worldMatrix);
    if (renderHatch)
    {
        // The hatch already includes the four outline segments, so returning here avoids drawing
        // them twice.
        RenderHatchInto(&topLeft, &topRight, &bottomLeft, &bottomRight);
        return;
    }
    RenderVector(&topLeft, &topRight);
    RenderVector(&bottomLeft, &bottomRight);
    RenderVector(&topLeft, &bottomLeft);
    RenderVector(&topRight, &bottomRight);
}

// Draws a wireframe centred on the matrix's origin, with Y as the long axis of round shapes. Depth
// only matters for the box, which is also the fallback for shapes without a case of their own.
void DebugGraphics::RenderVolume(const Volume& volume, const Matrix& worldMatrix)
{
    float w = volume.GetWidth(), h = volume.GetHeight(), d = volume.GetDepth();
    switch (volume.GetShape())
    {
    case ShapeType_Sphere:
    {
        // Each oval is a complete ring through both poles, so eight turns of 22.5 degrees, half a
        // revolution, are enough to go all the way round.
        for (int i = 0; i < 8; ++i)
        {
            Matrix rotation, frame;
            Math::RotationY(&rotation, (float)i * Math::PI / 8.0f);
            Math::Multiply(&frame, rotation, worldMatrix);
            RenderOval(w / 2, h / 2, 30, frame);
        }
        // Adds the rings of latitude at 20 to 160 degrees from the pole, leaving out the poles,
        // where the radius would be zero. With width and height 2, j = 1 gives a ring of radius
        // 0.342 at 0.940 from the centre.
        for (int j = 1; j <= 8; ++j)
        {
            float  a = (float)j * Math::PI / 9.0f;
            float  s = (w / 2) * sinf(a);
            Matrix lift, rotation, lifted, frame;
            lift.SetIdentity();
            lift.SetTranslation(Vector(0.0f, 0.0f, (h / 2) * cosf(a)));
            Math::RotationX(&rotation, Math::PI / 2);
            // The lift along Z is applied before the quarter turn about X, which carries it over
            // to the Y axis and lays the ring flat. The world matrix comes last.
            Math::Multiply(&lifted, lift, rotation);
            Math::Multiply(&frame, lifted, worldMatrix);
            RenderOval(s, s, 30, frame);
        }
        break;
    }
    case ShapeType_Capsule:
    case ShapeType_Cylinder:
    {
        // For a capsule, e is the distance to the centre of each end sphere, so the whole shape is
        // height plus width long: height 2 and width 1 span 3 units.
        float r = w / 2, e = h / 2;
        int   sides = volume.GetShape() == ShapeType_Capsule ? 12 : 20;
        if (volume.GetShape() == ShapeType_Capsule)
        {
            // The end spheres follow the world axes, not the matrix's rotation.
            Vector top = TransformPoint(Vector(0.0f, e, 0.0f), worldMatrix);
            Vector bottom = TransformPoint(Vector(0.0f, -e, 0.0f), worldMatrix);
            RenderSphere(&top, r, 6);
            RenderSphere(&bottom, r, 6);
        }
        else
        {
            for (float y : {e, -e})
            {
                Matrix rotation, frame;
                Math::RotationX(&rotation, Math::PI / 2);
                rotation.SetTranslation(Vector(0.0f, y, 0.0f));
                Math::Multiply(&frame, rotation, worldMatrix);
                RenderCircle(r, 30, frame);
            }
        }
        // Joins the two ends with straight lines along the side, 30 degrees apart for a capsule
        // and 18 for a cylinder.
        for (int k = 0; k < sides; ++k)
        {
            float  a = (float)k * Math::TwoPI / (float)sides - Math::PI;
            Vector from = TransformPoint(Vector(r * sinf(a), e, r * cosf(a)), worldMatrix);
            Vector to = TransformPoint(Vector(r * sinf(a), -e, r * cosf(a)), worldMatrix);
            RenderVector(&from, &to);
        }
        break;
    }
    default:
    {
        Vector center(0.0f, 0.0f, 0.0f), half(w / 2, h / 2, d / 2);
        RenderBox(&center, &half, &worldMatrix);
        break;
    }
    }
}

// Draws a cross of three world-aligned lines centred on the point, each markerScale long in total.
void DebugGraphics::RenderMarker(const Vector* pMarkedPoint, float markerScale)
{
    float        h = markerScale / 2;
    const Vector kAxes[3] = {Vector(h, 0.0f, 0.0f), Vector(0.0f, h, 0.0f), Vector(0.0f, 0.0f, h)};
    for (const Vector& axis : kAxes)
    {
        Vector a = *pMarkedPoint - axis, b = *pMarkedPoint + axis;
        RenderVector(&a, &b);
    }
}

// Writes text as line strokes, with pPos at the lower left of the first character. A camera matrix
// takes priority over pUp and pDir, which otherwise fall back to Y and Z when null. The label must
// be a terminated string; a newline does not break the line but shows the bottom bar.
void DebugGraphics::RenderLabel(const Vector* pPos, const char* pLabel, float scale, const Matrix* pCameraToFace,
                                const Vector* pUp, const Vector* pDir)
{
    Vector up, dir;
    if (pCameraToFace != nullptr)
    {
        Vector look;
        pCameraToFace->GetUp(&up);
        pCameraToFace->GetLook(&look);
        dir = Cross(up, look);
    }
    else
    {
        dir = pDir != nullptr ? *pDir : Vector(0.0f, 0.0f, 1.0f);
        up = pUp != nullptr ? *pUp : Vector(0.0f, 1.0f, 0.0f);
    }
    float                 xScale = 0.5f * scale, yScale = scale;
    Vector                pen = *pPos;
    const DebugCharTable& table = DebugChars();
    // Reading bytes as unsigned keeps the table index within 0 to 255; a signed char could turn
    // high characters into negative indices.
    for (const unsigned char* p = (const unsigned char*)pLabel; *p != 0; ++p)
    {
        const DebugChar& glyph = table.chars[*p];
        for (int k = 0; k < glyph.Count; ++k)
        {
            int    a = glyph.LineIndices[2 * k], b = glyph.LineIndices[2 * k + 1];
            Vector start = pen + dir * (kDebugCharX[a] * xScale) + up * (kDebugCharY[a] * yScale);
            Vector end = pen + dir * (kDebugCharX[b] * xScale) + up * (kDebugCharY[b] * yScale);
            // A dot has no length and would not show, so it is stretched by a tenth of the cell in
            // both directions.
            if (a == b)
                end = end + up * (yScale * 0.1f) + dir * (xScale * 0.1f);
            RenderVector(&start, &end);
        }
        // A cell is half as wide as it is tall and the step adds half a cell as a gap: at scale 2
        // a character is 1 wide and 2 high, and the pen moves 1.5.
        pen = pen + dir * (xScale * 1.5f);
    }
}

void DebugGraphics::RenderMatrix(const Matrix* pMatrix, float length, unsigned int xColor, unsigned int yColor,
                                 unsigned int zColor)
{
    RenderMatrix(pMatrix, length, length, length, xColor, yColor, zColor);
}

// Draws the three axes as arrows from the matrix's origin, each with its own length and colour,
// and puts the caller's colour back afterwards.
void DebugGraphics::RenderMatrix(const Matrix* pMatrix, float xLength, float yLength, float zLength,
                                 unsigned int xColor, unsigned int yColor, unsigned int zColor)
{
    unsigned int saved = m_CurrentColor;
    Vector       x(1.0f, 0.0f, 0.0f), y(0.0f, 1.0f, 0.0f), z(0.0f, 0.0f, 1.0f);
    SetColor(xColor);
    RenderArrow(nullptr, &x, &y, xLength, pMatrix);
    SetColor(yColor);
    // X serves as up here, because an up vector parallel to the direction would make the cross
    // product zero and flatten the head.
    RenderArrow(nullptr, &y, &x, yLength, pMatrix);
    SetColor(zColor);
    RenderArrow(nullptr, &z, &y, zLength, pMatrix);
    m_CurrentColor = saved;
}

// Draws a cone section with its apex at the matrix's origin, opening along local Y. The radii are
// distances from the apex along the slanted side, and angle is measured from the axis to that
// side, half the full opening.
void DebugGraphics::RenderCone(float minRadius, float maxRadius, float angle, int numEdges, const Matrix& worldMatrix)
{
    if (numEdges <= 0)
        return;
    // Angles are turned into elevation above the local XZ plane. For an angle of 30 degrees theta
    // is 60 and phi, halfway to the axis, is 75; a side point at radius 10 then lies 5 out and
    // 8.66 up.
    float theta = Math::PI / 2 - angle;
    float phi = Math::PI / 2 - angle / 2;
    for (int i = 0; i < numEdges; ++i)
    {
        Matrix rotation, frame;
        Math::RotationY(&rotation, (float)i * Math::TwoPI / (float)numEdges);
        Math::Multiply(&frame, rotation, worldMatrix);
        Vector from = TransformPoint(Vector(minRadius * cosf(theta), minRadius * sinf(theta), 0.0f), frame);
        Vector to = TransformPoint(Vector(maxRadius * cosf(theta), maxRadius * sinf(theta), 0.0f), frame);
        RenderVector(&from, &to);
        Vector center, up, look;
        frame.GetTranslation(&center);
        frame.GetLook(&up);
        frame.GetRight(&look);
        // Using the frame's look as up and its right as look puts the arc in the local XY plane,
        // running from the side to the axis. numEdges is the density of a full turn, so narrow
        // cones get few segments here.
        RenderArc(&center, &up, &look, minRadius, theta, Math::PI / 2, numEdges);
        RenderArc(&center, &up, &look, maxRadius, theta, Math::PI / 2, numEdges);
    }
    Vector axis, apex;
    worldMatrix.GetUp(&axis);
    worldMatrix.GetTranslation(&apex);
    const float kRings[5][2] = {{minRadius, theta},
                                {minRadius, phi},
                                {maxRadius, theta},
                                {maxRadius, phi},
                                {(minRadius + maxRadius) / 2, theta}};
    for (const auto& ring : kRings)
    {
        // The sine gives the ring's height on the axis and the cosine its radius, so radius 10 at
        // 60 degrees sits 8.66 up and is 5 wide from centre to edge.
        Vector center = apex + axis * (ring[0] * sinf(ring[1]));
        RenderCircle(&center, ring[0] * cosf(ring[1]), &axis, numEdges);
    }
}

// Draws through Core's instance, in that instance's colour, and does nothing without one. Each
// pair of neighbouring vertices is drawn as 20 segments, so 4 vertices give 60, and fewer than two
// give none.
void DebugGraphics::RenderSpline(const Spline& spline, const Matrix& worldMatrix)
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr)
        return;
    for (int segment = 0; segment + 1 < spline.GetNumVertices(); ++segment)
    {
        Vector previous = TransformPoint(spline.GetVertex(segment), worldMatrix);
        for (int j = 1; j <= 20; ++j)
        {
            Vector point;
            spline.InterpolatePoint(segment, (float)j / 20.0f, &point);
            point = TransformPoint(point, worldMatrix);
            pGraphics->RenderVector(&previous, &point);
            previous = point;
        }
    }
}

// Switches between buffers 0 and 1 and resets only the counts of the new one; its old vertices
// stay in memory until overwritten. Anything drawn before the call remains in the other buffer,
// and a second call returns to that buffer and empties it.
void DebugGraphics::SetupRenderEvent()
{
    m_CurrentGraphics ^= 1;
    m_Graphics[m_CurrentGraphics].m_CurrentVertexIndex = 0;
    m_Graphics[m_CurrentGraphics].m_CurrentImageIndex = 0;
}
