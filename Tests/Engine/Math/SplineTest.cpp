/*
 * Checks a spline kept as one flat array of Vectors, three for each point: the handle before it,
 * the point itself and the handle after it. Curve evaluation reads the handles, whereas the
 * closest-segment search measures against straight chords between points. The cases also fix what
 * happens to outputs on bad indices, on too few points and on ties, and how assignment treats the
 * buffer.
 */
#include "Engine/Math/Spline.h"
#include "Tests/Engine/Math/MathTestUtil.h"

namespace
{
// Points along x with handles one unit before and after each point.
void MakeStraightSpline(Spline* pSpline, const float* pXs, int numPoints)
{
    // Initialize() counts Vectors, not points, hence the factor of three.
    pSpline->Initialize(numPoints * 3);
    Vector* pData = pSpline->GetVertexData();
    for (int i = 0; i < numPoints; ++i)
    {
        pData[3 * i] = Vector(pXs[i] - 1, 0, 0);
        pData[3 * i + 1] = Vector(pXs[i], 0, 0);
        pData[3 * i + 2] = Vector(pXs[i] + 1, 0, 0);
    }
}
} // namespace

TEST(SplineTest, CountsPointsInThrees)
{
    Spline spline;
    EXPECT_EQ(0, spline.GetNumVertices());
    EXPECT_EQ(nullptr, spline.GetVertexData());
    spline.Initialize(7);
    // 7 / 3 leaves two whole points; the seventh Vector still counts in the data size.
    EXPECT_EQ(2, spline.GetNumVertices());
    EXPECT_EQ(7, spline.GetVertexDataSize());
}

TEST(SplineTest, InterpolatePointIsTheBezierOfTheSegment)
{
    Spline spline;
    spline.Initialize(6);
    Vector* pData = spline.GetVertexData();
    const Vector a(0, 0, 0), c(1, 2, 0), d(3, 2, 4), b(4, 0, 8);
    pData[0] = Vector(-1, 0, 0);
    pData[1] = a;
    pData[2] = c;
    pData[3] = d;
    pData[4] = b;
    pData[5] = Vector(5, 0, 0);

    // The 42 in W shows that interpolation writes X, Y and Z and leaves W as the caller had it.
    Vector point(0, 0, 0, 42);
    spline.InterpolatePoint(0, 0.0f, &point);
    EXPECT_TRUE(point == Vector(0, 0, 0, 42));
    spline.InterpolatePoint(0, 1.0f, &point);
    EXPECT_VECTOR_NEAR(Vector(4, 0, 8, 42), point, 1e-6f);
    spline.InterpolatePoint(0, 0.5f, &point);
    // At 0.5 the Bezier weights are 1/8, 3/8, 3/8 and 1/8. For X that is (0 + 3 * 1 + 3 * 3 + 4) /
    // 8 = 2. The outer handles pData[0] and pData[5] take no part.
    Vector expected = (a + 3.0f * c + 3.0f * d + b) * 0.125f;
    expected.SetW(42);
    EXPECT_VECTOR_NEAR(expected, point, 1e-6f);
}

TEST(SplineTest, OutOfRangeIndicesAssertAndReadNothing)
{
    AssertRecorder asserts;
    Spline spline;
    spline.Initialize(7);
    Vector point(1, 2, 3, 4);
    spline.InterpolatePoint(1, 0.5f, &point);
    spline.InterpolatePoint(-1, 0.5f, &point);
    EXPECT_TRUE(point == Vector(1, 2, 3, 4));
    spline.GetVertex(2, &point);
    EXPECT_TRUE(point == Vector(1, 2, 3, 4));
    EXPECT_EQ(3, asserts.Count());

    spline.Initialize(-5);
    EXPECT_EQ(0, spline.GetVertexDataSize());
    EXPECT_EQ(nullptr, spline.GetVertexData());
    EXPECT_EQ(4, asserts.Count());
}

TEST(SplineTest, ClosestVertexPrefersTheLowerIndex)
{
    const float xs[] = {-10, 0, 50, 10};
    Spline spline;
    MakeStraightSpline(&spline, xs, 4);
    // Points 1 and 3 are both at squared distance 50, so the lower index wins.
    EXPECT_EQ(1, spline.GetClosestVertexIndex(Vector(5, 5, 0)));
    EXPECT_EQ(3, spline.GetClosestVertexIndex(Vector(12, 0, 0)));
    EXPECT_EQ(2, spline.GetClosestVertexIndex(Vector(40, 0, 0)));
    EXPECT_TRUE(spline.GetVertex(2) == Vector(50, 0, 0));

    Spline empty;
    // An empty spline also answers 0, so the index alone does not prove that a point exists.
    EXPECT_EQ(0, empty.GetClosestVertexIndex(Vector(1, 1, 1)));
}

TEST(SplineTest, ClosestPointOnSegmentMirrorsBeforeTheStart)
{
    struct Case { Vector position, expected; };
    // Along the segment the positions project to -4, 15 and 5. The first comes back as +4, the
    // second is held at the end, 10, and the third stays.
    const Case cases[] = {
        {Vector(-4, 3, 0), Vector(4, 0, 0)},
        {Vector(15, 2, 0), Vector(10, 0, 0)},
        {Vector(5, 7, 0), Vector(5, 0, 0)},
    };
    for (const Case& c : cases)
    {
        Vector closest;
        Math::GetClosestPointOnSegment(c.position, Vector(0, 0, 0), Vector(10, 0, 0), &closest);
        EXPECT_VECTOR_NEAR(c.expected, closest, 1e-5f);
    }

    Vector closest;
    // Equal ends give no direction to project on; the answer is that end, W included.
    Math::GetClosestPointOnSegment(Vector(3, 3, 3), Vector(1, 2, 3, 1), Vector(1, 2, 3, 1), &closest);
    EXPECT_TRUE(closest == Vector(1, 2, 3, 1));
}

TEST(SplineTest, ClosestSegmentUsesTheChords)
{
    const float xs[] = {0, 10, 20};
    Spline spline;
    MakeStraightSpline(&spline, xs, 3);

    struct Case { Vector position; Vector point; int segment; };
    // The first position lies on both chords at distance 0 and goes to the earlier segment.
    const Case cases[] = {
        {Vector(10, 0, 0), Vector(10, 0, 0), 0},
        {Vector(15, 3, 0), Vector(15, 0, 0), 1},
        {Vector(2, -1, 0), Vector(2, 0, 0), 0},
    };
    for (const Case& c : cases)
    {
        Vector point;
        int segment = -1;
        spline.GetClosestSegment(c.position, &point, &segment);
        EXPECT_VECTOR_NEAR(c.point, point, 1e-5f);
        EXPECT_EQ(c.segment, segment);
    }

    const float one[] = {5};
    Spline single;
    MakeStraightSpline(&single, one, 1);
    Vector untouched(7, 7, 7, 7);
    // One point makes no segment: the output point is left alone, yet the segment index is still
    // set to 0.
    single.GetClosestPoint(Vector(0, 0, 0), &untouched);
    EXPECT_TRUE(untouched == Vector(7, 7, 7, 7));
    int segment = -1;
    single.GetClosestSegment(Vector(0, 0, 0), &untouched, &segment);
    EXPECT_EQ(0, segment);
}

TEST(SplineTest, TransformMovesHandlesButNotTheBounds)
{
    const float xs[] = {0, 10};
    Spline spline;
    MakeStraightSpline(&spline, xs, 2);
    BoundingVolume bounds;
    bounds.m_Center = Vector(1, 2, 3);
    spline.SetBoundingVolume(bounds);

    spline.Transform(Matrix(Vector(0, 0, 100)));
    for (int i = 0; i < spline.GetVertexDataSize(); ++i)
    {
        const Vector& v = spline.GetVertexData()[i];
        EXPECT_EQ(100.0f, v.GetZ());
        // The points were stored with W 0; the transform writes them back with W 1.
        EXPECT_EQ(1.0f, v.GetW());
    }
    EXPECT_EQ(-1.0f, spline.GetVertexData()[0].GetX());
    EXPECT_TRUE(spline.GetBoundingVolume().m_Center == Vector(1, 2, 3));
}

TEST(SplineTest, AssignmentReusesOrReplacesAndCopiesDeeply)
{
    const float four[] = {0, 1, 2, 3};
    const float three[] = {5, 6, 7};
    Spline source, sameSize, smaller;
    MakeStraightSpline(&source, four, 4);
    MakeStraightSpline(&sameSize, four, 4);
    MakeStraightSpline(&smaller, three, 3);
    source.GetVertexData()[4] = Vector(9, 9, 9);

    // Equal sizes keep the buffer, so a pointer from GetVertexData() survives this assignment.
    Vector* pKept = sameSize.GetVertexData();
    sameSize = source;
    EXPECT_EQ(pKept, sameSize.GetVertexData());
    EXPECT_TRUE(sameSize.GetVertex(1) == Vector(9, 9, 9));

    smaller = source;
    EXPECT_EQ(4, smaller.GetNumVertices());
    EXPECT_NE(source.GetVertexData(), smaller.GetVertexData());
    EXPECT_TRUE(smaller.GetVertex(1) == Vector(9, 9, 9));

    Spline copy(source);
    EXPECT_NE(source.GetVertexData(), copy.GetVertexData());
    source.GetVertexData()[4] = Vector(1, 1, 1);
    EXPECT_TRUE(copy.GetVertex(1) == Vector(9, 9, 9));

    copy = copy;
    EXPECT_TRUE(copy.GetVertex(1) == Vector(9, 9, 9));
}
