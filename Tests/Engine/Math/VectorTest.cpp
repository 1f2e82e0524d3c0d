/*
 * Checks four-component vectors, packed colours and quaternions against exact or near-exact
 * results. Vector comparison comes in two forms: == compares the bits of all four components,
 * while IsApproximatelyEqualTo() measures distance over X, Y and Z alone. Several quaternion cases
 * build one rotation by two routes, such as Euler angles and a matrix product, and require both to
 * agree.
 */
#include "Engine/Math/Color.h"
#include "Engine/Math/Vector3c.h"
#include "Tests/Engine/Math/MathTestUtil.h"

TEST(VectorTest, ConstructorsAndSettersHandleW)
{
    EXPECT_EQ(0.0f, Vector(1, 2, 3).GetW());
    EXPECT_EQ(4.0f, Vector(1, 2, 3, 4).GetW());

    Vector v(1, 2, 3, 4);
    v.SetX(9);
    EXPECT_TRUE(v == Vector(9, 2, 3, 4));
    // The three-argument Set() puts W back to 0, unlike SetX(), which leaves the others alone.
    v.Set(5, 6, 7);
    EXPECT_TRUE(v == Vector(5, 6, 7, 0));
    static_assert(sizeof(Vector) == 16 && sizeof(Vector3c) == 12, "stored layouts");
}

TEST(VectorTest, EqualityIsBitwiseOverAllFourComponents)
{
    struct Case { Vector a, b; unsigned char equal; };
    const float nan = FloatFromBits(0x7FC00001);
    // Bits decide, not values: 0.0f and -0.0f differ, while a NaN equals a NaN with the same bits.
    const Case cases[] = {
        {Vector(1, 2, 3, 4), Vector(1, 2, 3, 4), 1},
        {Vector(0, 0, 0, 0), Vector(-0.0f, 0, 0, 0), 0},
        {Vector(1, 2, 3, 4), Vector(1, 2, 3, 5), 0},
        {Vector(nan, 0, 0, 0), Vector(nan, 0, 0, 0), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, c.a == c.b);
}

TEST(VectorTest, IsApproximatelyEqualToIgnoresWAndIncludesTheTolerance)
{
    struct Case { Vector a, b; float tolerance; unsigned char equal; };
    // (3, 4, 0) is 5 from the origin, so tolerance 5 accepts it and 4.99 does not. A NaN distance
    // is never within the tolerance, however large that is.
    const Case cases[] = {
        {Vector(0, 0, 0, 5), Vector(0, 0, 0, 0), 0.0f, 1},
        {Vector(3, 4, 0), Vector(0, 0, 0), 5.0f, 1},
        {Vector(3, 4, 0), Vector(0, 0, 0), 4.99f, 0},
        {Vector(NAN, 0, 0), Vector(0, 0, 0), 1e30f, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, c.a.IsApproximatelyEqualTo(c.b, c.tolerance));
}

TEST(VectorTest, FromARGBMultipliesByTheNearestFloatToOneOver255)
{
    Vector colour;
    colour.FromARGB(0x80FF0001);
    EXPECT_EQ(1.0f, colour.GetX());
    EXPECT_EQ(0.0f, colour.GetY());
    EXPECT_EQ(0x3B808081u, FloatBits(colour.GetZ()));
    EXPECT_EQ(0.501960813999176f, colour.GetW());

    colour.FromARGB(0xFEFEFEFE);
    // Dividing 254 by 255 would round to 0x3F7EFEFF. Multiplying by the rounded 1/255 lands one
    // float higher, so a change to division would show here.
    EXPECT_EQ(0x3F7EFF00u, FloatBits(colour.GetX()));
    EXPECT_EQ(0x3F7EFF00u, FloatBits(colour.GetW()));
}

TEST(VectorTest, OperatorsCarryW)
{
    Vector a(1, 2, 3, 4);
    Vector b(10, 20, 30, 40);
    EXPECT_TRUE(a + b == Vector(11, 22, 33, 44));
    EXPECT_TRUE(b - a == Vector(9, 18, 27, 36));
    EXPECT_TRUE(-a == Vector(-1, -2, -3, -4));
    EXPECT_TRUE(a * 2.0f == Vector(2, 4, 6, 8));
    EXPECT_TRUE(2.0f * a == Vector(2, 4, 6, 8));
    EXPECT_TRUE(a * b == Vector(10, 40, 90, 160));

    a += a;
    EXPECT_TRUE(a == Vector(2, 4, 6, 8));
    a -= a;
    // The bitwise == tells the zeros apart, so each component must be +0, not -0.
    EXPECT_TRUE(a == Vector(0, 0, 0, 0));
}

TEST(VectorTest, HkVector4ViewIsTheSameObject)
{
    Vector v(1, 2, 3, 4);
    const hkVector4& kit = v;
    // Equal addresses show that the reference binds to v itself and not to a converted temporary.
    EXPECT_EQ(static_cast<const void*>(&v), static_cast<const void*>(&kit));
    EXPECT_EQ(4.0f, kit(3));

    hkVector4 other(5, 6, 7, 8);
    v = other;
    EXPECT_TRUE(v == Vector(5, 6, 7, 8));
}

TEST(ColorTest, PacksAndUnpacksArgb)
{
    EXPECT_EQ(0x12345678u, Color::MakeARGB(0x12, 0x34, 0x56, 0x78));
    EXPECT_EQ(0x12, Color::GetAlpha(0x12345678));
    EXPECT_EQ(0x34, Color::GetRed(0x12345678));
    EXPECT_EQ(0x56, Color::GetGreen(0x12345678));
    EXPECT_EQ(0x78, Color::GetBlue(0x12345678));
}

TEST(QuaternionTest, AxisAngleIgnoresTheAxisLength)
{
    Quaternion q;
    // The axis length of 2 must drop out: half of 90 degrees gives sin = cos = 0.7071. With the
    // length left in, Y would be 1.4142.
    q.Set(Vector(0, 2, 0), Math::PI / 2);
    EXPECT_FLOAT_EQ(0.0f, q.GetX());
    EXPECT_FLOAT_EQ(0.7071068f, q.GetY());
    EXPECT_FLOAT_EQ(0.0f, q.GetZ());
    EXPECT_FLOAT_EQ(0.7071068f, q.GetW());
}

TEST(QuaternionTest, EulerAnglesAboutYMatchTheAxisForm)
{
    Quaternion fromEuler, fromAxis;
    fromEuler.Set(Vector(0, Math::PI / 2, 0));
    fromAxis.Set(Math::YVector, Math::PI / 2);
    EXPECT_FLOAT_EQ(fromAxis.GetX(), fromEuler.GetX());
    EXPECT_FLOAT_EQ(fromAxis.GetY(), fromEuler.GetY());
    EXPECT_FLOAT_EQ(fromAxis.GetZ(), fromEuler.GetZ());
    EXPECT_FLOAT_EQ(fromAxis.GetW(), fromEuler.GetW());
}

TEST(QuaternionTest, EulerAnglesTurnAboutZThenYThenX)
{
    // Three different nonzero angles make the order of the turns matter, so a swapped order would
    // not match the matrix chain.
    Vector angles(0.3f, -0.7f, 1.1f);
    Quaternion q;
    q.Set(angles);

    Matrix rx, ry, rz, zy, zyx;
    Math::RotationX(&rx, angles.GetX());
    Math::RotationY(&ry, angles.GetY());
    Math::RotationZ(&rz, angles.GetZ());
    Math::Multiply(&zy, rz, ry);
    Math::Multiply(&zyx, zy, rx);

    Vector v(1, 2, 3), byQuaternion, byMatrices;
    Math::Rotate(&byQuaternion, v, q);
    Math::Rotate(&byMatrices, v, zyx);
    EXPECT_VECTOR_NEAR(byMatrices, byQuaternion, 1e-5f);
}

TEST(QuaternionTest, GetReturnsLookAndUpAxes)
{
    Vector look, up;
    Math::IdentityQuaternion.Get(&look, &up);
    EXPECT_TRUE(look == Vector(0, 0, 1, 0));
    EXPECT_TRUE(up == Vector(0, 1, 0, 0));

    Quaternion unit;
    unit.Set(Vector(1, 1, 0), 0.8f);
    // A quaternion of length 2 stands for the same rotation, so the length must not leak into the
    // axes.
    Quaternion doubled(unit.GetX() * 2, unit.GetY() * 2, unit.GetZ() * 2, unit.GetW() * 2);
    Vector unitLook, unitUp, doubledLook, doubledUp;
    unit.Get(&unitLook, &unitUp);
    doubled.Get(&doubledLook, &doubledUp);
    EXPECT_VECTOR_NEAR(unitLook, doubledLook, 1e-6f);
    EXPECT_VECTOR_NEAR(unitUp, doubledUp, 1e-6f);
}

TEST(QuaternionTest, LookUpFormMatchesTheMatrix)
{
    Quaternion q;
    q.Set(Vector(1, 0, 1), Vector(0, 1, 0));
    Vector look, up;
    q.Get(&look, &up);
    EXPECT_VECTOR_NEAR(Vector(0.7071068f, 0, 0.7071068f), look, 1e-6f);
    EXPECT_VECTOR_NEAR(Vector(0, 1, 0), up, 1e-6f);
}

TEST(QuaternionTest, MatrixRoundTripCoversEveryBranch)
{
    // Half turns about each axis reach the branches where the trace is not positive.
    const Vector axes[] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1), Vector(1, 2, 3)};
    // The rotation's trace is 4 * w * w - 1 with w = cos(angle / 2): 0.5 gives about 2.76, 3.1
    // about -1 and -2.9 about -0.94.
    const float angles[] = {0.5f, 3.1f, -2.9f};
    for (const Vector& axis : axes)
    {
        for (float angle : angles)
        {
            Quaternion q, back;
            q.Set(axis, angle);
            Matrix m;
            m.Set(q, Math::ZeroVector);
            back.Set(m);
            // q and -q are the same rotation, and the matrix cannot tell which it came from. W is
            // nonzero for these angles, so its sign can align the two.
            float sign = (back.GetW() * q.GetW() < 0) ? -1.0f : 1.0f;
            EXPECT_NEAR(q.GetX(), sign * back.GetX(), 1e-5f);
            EXPECT_NEAR(q.GetY(), sign * back.GetY(), 1e-5f);
            EXPECT_NEAR(q.GetZ(), sign * back.GetZ(), 1e-5f);
            EXPECT_NEAR(q.GetW(), sign * back.GetW(), 1e-5f);
        }
    }
}

TEST(QuaternionTest, ProductIsHamilton)
{
    Quaternion i(1, 0, 0, 0), j(0, 1, 0, 0);
    Quaternion k = i * j;
    EXPECT_TRUE(k.GetX() == 0 && k.GetY() == 0 && k.GetZ() == 1 && k.GetW() == 0);
    // Swapping the factors flips the sign: i * j = k, but j * i = -k.
    Quaternion minusK = j * i;
    EXPECT_EQ(-1.0f, minusK.GetZ());
}
