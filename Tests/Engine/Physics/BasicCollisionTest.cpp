/*
 * Checks the box, point and sphere tests of BasicCollision with shapes small enough to work out by
 * hand. Placed builds the transform that turns and moves a box. Many inputs sit on a boundary or
 * just beyond it, which fixes that touching counts as contact.
 */
#include "Engine/Physics/BasicCollision.h"

#include <gtest/gtest.h>

namespace
{
// The translation is set after the rotation, so the yaw does not turn it.
Matrix Placed(float yawRadians, const Vector& translation)
{
    Matrix m;
    Math::RotationY(&m, yawRadians);
    m.SetTranslation(translation);
    return m;
}

TEST(BasicCollisionTest, OrientedBoxesOverlapUntilAnAxisSeparatesThem)
{
    struct Case
    {
        float m_Yaw;
        float m_Apart;
        int   m_Overlap;
    };
    // A unit box turned 45 degrees reaches 1.4142, so the limit is 1 + 1.4142 = 2.4142: 2.4
    // overlaps and 2.5 does not.
    const Case kCases[] = {
        {Math::PI / 4.0f, 2.4f, 1},
        {Math::PI / 4.0f, 2.5f, 0},   // B reaches 1.4142 along x
        {0.0f, 2.0f, 1},              // face to face
        {0.0f, 2.001f, 0},
    };
    const Vector half(1.0f, 1.0f, 1.0f);
    const Vector origin(0.0f, 0.0f, 0.0f);
    for (const Case& c : kCases)
    {
        Matrix bToA = Placed(c.m_Yaw, Vector(c.m_Apart, 0.0f, 0.0f));
        EXPECT_EQ(c.m_Overlap, BasicCollision::OBBOverlapTest(origin, half, origin, half, &bToA))
            << c.m_Yaw << " " << c.m_Apart;
    }
}

TEST(BasicCollisionTest, AlignedBoundsOfATurnedBox)
{
    Matrix m = Placed(Math::PI / 2.0f, Vector(10.0f, 0.0f, 0.0f));
    Vector srcCenter(0.0f, 0.0f, 0.0f), srcHalf(1.0f, 2.0f, 3.0f), center, half;
    BasicCollision::TransformAndAlignBoundingBox(&center, &half, &srcCenter, &srcHalf, &m);
    EXPECT_FLOAT_EQ(10.0f, center.GetX());
    // A quarter turn about y swaps the x and z extents, so (1, 2, 3) becomes (3, 2, 1).
    EXPECT_NEAR(3.0f, half.GetX(), 1e-5f);
    EXPECT_NEAR(2.0f, half.GetY(), 1e-5f);
    EXPECT_NEAR(1.0f, half.GetZ(), 1e-5f);
}

TEST(BasicCollisionTest, PointsAndSpheres)
{
    Vector centre(0.0f, 0.0f, 0.0f), half(1.0f, 1.0f, 1.0f);
    Vector onFace(1.0f, 0.5f, 0.0f), outside(1.0001f, 0.0f, 0.0f);
    EXPECT_EQ(1, BasicCollision::PointInAABB(&onFace, &centre, &half));
    EXPECT_EQ(0, BasicCollision::PointInAABB(&outside, &centre, &half));

    Matrix turned = Placed(Math::PI / 4.0f, Vector(5.0f, 0.0f, 0.0f));
    Vector nearCorner(5.0f + 1.3f, 0.0f, 0.0f);   // inside along the diagonal, outside an aligned box
    // In the box's own axes the point lies 1.3 * 0.7071 = 0.92 along x and z, below 1.
    EXPECT_EQ(1, BasicCollision::PointInOBB(&nearCorner, &centre, &half, &turned));

    Matrix identity = Math::IdentityMatrix;
    Vector corner(1.0f + 3.0f, 1.0f + 4.0f, 0.0f);
    // The point is 3 and 4 beyond the corner: 9 + 16 = 25.
    EXPECT_FLOAT_EQ(25.0f, BasicCollision::DistanceSquaredFromOBB(&corner, &centre, &half, &identity));
    Vector inside(0.5f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(0.0f, BasicCollision::DistanceSquaredFromOBB(&inside, &centre, &half, &identity));

    // The radii add up to 3, so a distance of 3 touches and 3.01 misses.
    EXPECT_NE(0, BasicCollision::SphereVsSphere(Vector(0.0f, 0.0f, 0.0f), 1.0f, Vector(3.0f, 0.0f, 0.0f), 2.0f));
    EXPECT_EQ(0, BasicCollision::SphereVsSphere(Vector(0.0f, 0.0f, 0.0f), 1.0f, Vector(3.01f, 0.0f, 0.0f), 2.0f));
}
}  // namespace
