/*
 * Runs the Math functions on small literal inputs and compares the outcome with hand-computed
 * numbers. Where a result must be exact, floats are compared by their bit pattern or vectors and
 * matrices with ==; where trigonometry or several roundings are involved, a tolerance is used. The
 * tests share no state, so they can run in any order. Vectors are treated as rows throughout: a
 * product applies its left matrix first, and the four rows of a Matrix are right, up, look and
 * translation. Several cases pass the same object as input and output, because callers may rely on
 * that.
 */
#include "Tests/Engine/Math/MathTestUtil.h"

#include <limits.h>
#include <math.h>
#include <string.h>

// Compares bit patterns, so a change in the last bit of a constant fails. DegreesToRadians(180)
// ends in D9 while PI ends in DB: multiplying by the rounded degree constant lands two float steps
// below PI, so the two must not be used interchangeably in exact comparisons.
TEST(MathTest, ConstantsHaveTheirBitPatterns)
{
    struct Case { float value; unsigned int bits; };
    const Case cases[] = {
        {Math::PI, 0x40490FDB},
        {Math::TwoPI, 0x40C90FDB},
        {Math::OneOverTwoPI, 0x3E22F983},
        {Math::DegreeToRadianConstant, 0x3C8EFA34},
        {Math::RadianToDegreeConstant, 0x42652EE1},
        {Math::DegreesToRadians(180.0f), 0x40490FD9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bits, FloatBits(c.value)) << c.value;
}

TEST(MathTest, ConstantVectorsAndMatrices)
{
    EXPECT_TRUE(Math::ZeroVector == Vector(0, 0, 0, 0));
    EXPECT_TRUE(Math::XVector == Vector(1, 0, 0, 0));
    EXPECT_TRUE(Math::YVector == Vector(0, 1, 0, 0));
    EXPECT_TRUE(Math::ZVector == Vector(0, 0, 1, 0));
    EXPECT_TRUE(Math::WVector == Vector(0, 0, 0, 1));
    EXPECT_EQ(1.0f, Math::IdentityQuaternion.GetW());

    // x and y in -1..1 become texture coordinates with y flipped; the third coordinate is 1.
    Vector corner;
    // With u = (x + 1) / 2 and v = (1 - y) / 2, the corner (-1, 1) becomes (0, 0) and (1, -1)
    // becomes (1, 1). The input z of 0.3 leaves no trace in the result.
    Math::Transform(&corner, Vector(-1, 1, 0.3f), Math::TextureMatrix);
    EXPECT_TRUE(corner == Vector(0, 0, 1, 1));
    Math::Transform(&corner, Vector(1, -1, 0), Math::TextureMatrix);
    EXPECT_TRUE(corner == Vector(1, 1, 1, 1));
}

TEST(MathTest, IntegerMinMax)
{
    // 0xFFFFFFFF is the largest unsigned value but would be -1 in a signed comparison, which would
    // swap both results. The pairs with -1 and 0 check the signed versions in the same way.
    EXPECT_EQ(3u, Math::Min(3u, 0xFFFFFFFFu));
    EXPECT_EQ(0xFFFFFFFFu, Math::Max(3u, 0xFFFFFFFFu));
    EXPECT_EQ(0, Math::Max(-1, 0));
    EXPECT_EQ(-1, Math::Min(-1, 0));
}

TEST(MathTest, FloatComparisons)
{
    struct Case { float result, expected; };
    // The order of arguments matters for NaN and signed zero. Min takes its second argument when
    // the first is greater or equal, so (-0, 0) gives +0, and a NaN in first place fails that test
    // and is returned; Max with a NaN first returns the second argument. With crossed limits the
    // scalar Clamp lets the minimum win: 5 with minimum 10 and maximum 0 gives 10. FSign has no
    // zero result, and ACos and ASin pull inputs outside -1..1 back to the nearest end.
    const Case cases[] = {
        {Math::Min(-0.0f, 0.0f), 0.0f},
        {Math::Min(2.0f, 1.0f), 1.0f},
        {Math::Max(2.0f, 1.0f), 2.0f},
        {Math::Min(NAN, 1.0f), NAN},
        {Math::Max(NAN, 1.0f), 1.0f},
        {Math::Clamp(5, 10, 0), 10},
        {Math::Clamp(NAN, 0, 1), 0},
        {Math::Clamp(-3, 0, 1), 0},
        {Math::Clamp(0.5f, 0, 1), 0.5f},
        {Math::Clamp(7, 0, 1), 1},
        {Math::FSign(0.0f), 1.0f},
        {Math::FSign(-0.0f), 1.0f},
        {Math::FSign(-1e-30f), -1.0f},
        {Math::FSign(NAN), -1.0f},
        {Math::ACos(1.0000001f), 0.0f},
        {Math::ASin(-2.0f), -Math::PI / 2},
        {Math::Lerp(2.0f, 4.0f, 0.25f), 2.5f},
    };
    // Comparing bits lets an expected NaN match, which == on floats never does, and tells -0 from
    // +0, which == does not.
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(FloatBits(cases[i].expected), FloatBits(cases[i].result)) << "case " << i;
}

TEST(MathTest, FloatToIntTruncatesAndSaturates)
{
    struct Case { float value; int expected; };
    // A plain C++ cast is undefined for values that do not fit an int, so the function has to fix
    // the results itself: 3e9 lies above INT_MAX (2147483647) and stops there, and NaN becomes
    // INT_MIN. Values in range drop their fraction toward zero, so -2.7 gives -2 and not -3.
    const Case cases[] = {
        {-2.7f, -2}, {2.7f, 2}, {3e9f, INT_MAX}, {-3e9f, INT_MIN}, {NAN, INT_MIN}, {INFINITY, INT_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Math::FloatToInt(c.value)) << c.value;
}

TEST(MathTest, WrapAngle)
{
    struct Case { float angle, expected; };
    // Whole turns are removed until the angle lies in -PI..PI, with both ends allowed and left
    // alone. 100 needs sixteen turns taken off and ends near -0.53, so subtracting a single turn
    // would not be enough.
    const Case cases[] = {
        {3 * Math::PI / 2, -Math::PI / 2},
        {-3 * Math::PI / 2, Math::PI / 2},
        {7.0f, 7.0f - Math::TwoPI},
        {Math::PI, Math::PI},
        {-Math::PI, -Math::PI},
        {0.5f, 0.5f},
        {100.0f, 100.0f - 16 * Math::TwoPI},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.expected, Math::WrapAngle(c.angle), 1e-5f) << c.angle;
    // The tolerance above would hide a rounding step at the boundary; PI has to come back bit for
    // bit.
    EXPECT_EQ(FloatBits(Math::PI), FloatBits(Math::WrapAngle(Math::PI)));
}

// Add, Subtract, Negate, Lerp, Abs and Sin work on all four components, w included. DotProduct,
// Magnitude and MagnitudeSquared use only x, y and z.
TEST(MathTest, VectorArithmeticAndW)
{
    Vector r;
    Math::Add(&r, Vector(1, 2, 3, 4), Vector(1, 1, 1, 1));
    EXPECT_TRUE(r == Vector(2, 3, 4, 5));
    Math::Subtract(&r, Vector(1, 2, 3, 4), Vector(1, 1, 1, 1));
    EXPECT_TRUE(r == Vector(0, 1, 2, 3));
    Math::Negate(&r, Vector(1, 2, 3, 4));
    EXPECT_TRUE(r == Vector(-1, -2, -3, -4));
    Math::Lerp(&r, Vector(0, 0, 0, 0), Vector(4, 8, 12, 16), 0.25f);
    EXPECT_TRUE(r == Vector(1, 2, 3, 4));
    Math::Abs(&r, Vector(-1, 2, -3, -4));
    EXPECT_TRUE(r == Vector(1, 2, 3, 4));
    Math::Sin(&r, Vector(0, Math::PI / 2, 0, -Math::PI / 2));
    EXPECT_TRUE(r == Vector(0, 1, 0, -1));

    // 1 + 2 + 3 is 6; the w product of 4 * 100 enters only in DotProduct4, which gives 406. In the
    // same way the w of 9 does not disturb the 3-4-5 triangle below.
    EXPECT_EQ(6.0f, Math::DotProduct(Vector(1, 2, 3, 4), Vector(1, 1, 1, 100)));
    EXPECT_EQ(406.0f, Math::DotProduct4(Vector(1, 2, 3, 4), Vector(1, 1, 1, 100)));
    EXPECT_EQ(25.0f, Math::MagnitudeSquared(Vector(3, 4, 0, 9)));
    EXPECT_EQ(5.0f, Math::Magnitude(Vector(3, 4, 0, 9)));
    EXPECT_NEAR(Math::PI / 2, Math::Angle(Math::XVector, Math::YVector), 1e-6f);
}

TEST(MathTest, VectorClampLetsTheMaximumWin)
{
    Vector r;
    // In x the limits are crossed: 5 is raised to the minimum 10 and then cut to the maximum 0.
    // This is the opposite of the scalar Clamp, where the minimum wins, so the two cannot replace
    // each other when limits may cross.
    Math::Clamp(&r, Vector(5, 5, -5, 5), Vector(10, 0, 0, 0), Vector(0, 1, 1, 1));
    EXPECT_TRUE(r == Vector(0, 1, 0, 1));
}

// The destination is the first operand in one call and the second in the other, so no component
// may be written while it is still needed as input. The w of the destination is not touched: 7 and
// 3 survive.
TEST(MathTest, CrossProductMayAliasAndKeepsW)
{
    Vector a(1, 0, 0, 7);
    Math::CrossProduct(&a, a, Vector(0, 1, 0));
    EXPECT_TRUE(a == Vector(0, 0, 1, 7));
    Vector b(0, 1, 0, 3);
    Math::CrossProduct(&b, Vector(0, 0, 1), b);
    EXPECT_TRUE(b == Vector(-1, 0, 0, 3));
}

TEST(MathTest, NormalizeLeavesWAndAssertsOnZero)
{
    AssertRecorder asserts;
    Vector r(9, 9, 9, 5);
    // The length 5 comes from x, y and z alone. The w of the result is the 5 that r held before,
    // not the 7 of the source.
    Math::Normalize(&r, Vector(3, 4, 0, 7));
    EXPECT_TRUE(r == Vector(0.6f, 0.8f, 0, 5));
    EXPECT_EQ(0, asserts.Count());

    // A zero vector raises one assert and then clears all four components, so unlike the normal
    // path the old w is lost.
    Math::Normalize(&r, Vector(0, 0, 0, 7));
    EXPECT_TRUE(r == Vector(0, 0, 0, 0));
    ASSERT_EQ(1, asserts.Count());
    // These strings are compared literally, so a changed message, condition, function or file name
    // in the report shows up here.
    EXPECT_EQ("Trying to normalize a 0 vector", asserts.LastMessage());
    EXPECT_EQ("FALSE", asserts.LastCondition());
    EXPECT_EQ("Normalize", asserts.LastFunction());
    EXPECT_EQ("WiiVXMath.cpp", asserts.LastFile());

    // Squared lengths that underflow count as zero.
    Math::Normalize(&r, Vector(1e-30f, 0, 0, 1));
    // 1e-30 squared is 1e-60, far below the smallest positive float, so the squared length becomes
    // 0 although the vector is not. The recorder keeps counting, hence 2 asserts in total.
    EXPECT_TRUE(r == Math::ZeroVector);
    EXPECT_EQ(2, asserts.Count());
}

TEST(MathTest, NormalizePlaneScalesTheConstant)
{
    Vector r;
    // The normal has length 2, and the constant must be divided by it as well: (0, 2, 0, 4) and
    // (0, 1, 0, 2) describe the same plane. Normalize would leave w alone and so move the plane.
    Math::NormalizePlane(&r, Vector(0, 2, 0, 4));
    EXPECT_TRUE(r == Vector(0, 1, 0, 2));
}

TEST(MathTest, RotateAboutAnAxis)
{
    Vector r;
    // The axis has length 3, so it must be normalized inside the function. A positive quarter turn
    // about y carries z to x.
    Math::Rotate(&r, Vector(0, 0, 1, 5), Vector(0, 3, 0), Math::PI / 2);
    EXPECT_VECTOR_NEAR(Vector(1, 0, 0, 0), r, 1e-6f);
    // Checked exactly, beyond the tolerance above: the result is a direction and the input w of 5
    // is dropped.
    EXPECT_EQ(0.0f, r.GetW());
}

// Transform handles its input as a point and Rotate as a direction, whatever w says. The inputs
// carry the contrary w on purpose: 0 still receives the translation and comes out as 1, and 1
// still receives none.
TEST(MathTest, TransformIgnoresInputWAndRotateIgnoresTranslation)
{
    Matrix m;
    Math::RotationZ(&m, 0.4f);
    m.SetTranslation(Vector(5, 0, 0));
    Vector right;
    m.GetRight(&right);

    Vector r;
    Math::Transform(&r, Vector(1, 0, 0, 0), m);
    EXPECT_TRUE(r == Vector(5 + right.GetX(), right.GetY(), right.GetZ(), 1));
    Math::Rotate(&r, Vector(1, 0, 0, 1), m);
    EXPECT_TRUE(r == right);
}

TEST(MathTest, MultiplyAppliesTheFirstMatrixFirst)
{
    Matrix translate(Vector(1, 0, 0));
    Matrix rotate;
    Math::RotationY(&rotate, Math::PI / 2);
    Matrix both;
    Math::Multiply(&both, translate, rotate);
    Vector origin;
    // The origin moves to (1, 0, 0) first and the quarter turn about y then takes it to (0, 0,
    // -1). In the other order it would end at (1, 0, 0).
    Math::Transform(&origin, Math::ZeroVector, both);
    EXPECT_VECTOR_NEAR(Vector(0, 0, -1, 1), origin, 1e-6f);

    // The result may be an input.
    Math::Multiply(&translate, translate, rotate);
    // Matrix equality compares bits, so even one element overwritten too early during the in-place
    // product would fail.
    EXPECT_TRUE(translate == both);
}

TEST(MathTest, MatrixScalarAndSum)
{
    // The scalar product and the sum cover the translation row too: 10, 11, 12 doubles to 20, 22,
    // 24.
    Matrix m(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9), Vector(10, 11, 12));
    Matrix r;
    Math::Multiply(&r, m, 2.0f);
    EXPECT_TRUE(Row(r, 3) == Vector(20, 22, 24));
    Math::Add(&r, m, m);
    EXPECT_TRUE(Row(r, 1) == Vector(8, 10, 12));
}

TEST(MathTest, InverseAndTranspose)
{
    // The scales 2, 3 and 4 differ, so transposing the rotation part would not be enough to invert
    // this matrix.
    Matrix m = ScaledRotation(&Math::RotationX, 0.7f, Vector(2, 3, 4), Vector(1, -2, 3));

    Matrix inverse, product;
    Math::Inverse(&inverse, m);
    Math::Multiply(&product, m, inverse);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Math::IdentityMatrix.matrix[r][c], product.matrix[r][c], 1e-5f);

    // A singular matrix writes nothing.
    Matrix singular(Vector(1, 0, 0), Vector(2, 0, 0), Vector(0, 0, 1));
    Matrix untouched(Vector(5, 5, 5));
    // The second row of the singular matrix is twice the first, so its determinant is 0. The
    // destination keeps its earlier contents, so a caller that needs a usable matrix on failure
    // must fill it beforehand.
    Math::Inverse(&untouched, singular);
    EXPECT_TRUE(untouched == Matrix(Vector(5, 5, 5)));

    Matrix t;
    // Only the 3x3 part is transposed; the translation (1, 1, 1) is replaced by zero, not carried
    // over.
    Math::Transpose(&t, Matrix(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9), Vector(1, 1, 1)));
    EXPECT_TRUE(Row(t, 0) == Vector(1, 4, 7));
    EXPECT_TRUE(Row(t, 3) == Math::ZeroVector);
}

TEST(MathTest, RotationBuilders)
{
    const float c = cosf(0.3f), s = sinf(0.3f);
    struct Case { void (*build)(Matrix*, float); Vector right, up, look; };
    // The rows are the images of the three axes. A positive angle turns y toward z about x, z
    // toward x about y, and x toward y about z; a flipped sign of s reverses the direction.
    const Case cases[] = {
        {&Math::RotationX, Vector(1, 0, 0), Vector(0, c, s), Vector(0, -s, c)},
        {&Math::RotationY, Vector(c, 0, -s), Vector(0, 1, 0), Vector(s, 0, c)},
        {&Math::RotationZ, Vector(c, s, 0), Vector(-s, c, 0), Vector(0, 0, 1)},
    };
    for (const Case& k : cases)
    {
        // Starting from a translation of 9 shows that a builder replaces the whole matrix and does
        // not just set the axes.
        Matrix m(Vector(9, 9, 9));
        k.build(&m, 0.3f);
        EXPECT_TRUE(Row(m, 0) == k.right);
        EXPECT_TRUE(Row(m, 1) == k.up);
        EXPECT_TRUE(Row(m, 2) == k.look);
        EXPECT_TRUE(Row(m, 3) == Math::ZeroVector);
    }

    Matrix y;
    Math::RotationY(&y, Math::PI / 2);
    Vector look;
    Math::Rotate(&look, Math::ZVector, y);
    EXPECT_VECTOR_NEAR(Math::XVector, look, 1e-6f);

    Matrix scale(Vector(1, 2, 3));
    // Scale builds a fresh matrix as well: the old translation (1, 2, 3) is gone and not
    // multiplied.
    Math::Scale(&scale, Vector(2, 3, 4));
    EXPECT_TRUE(scale == Matrix(Vector(2, 0, 0), Vector(0, 3, 0), Vector(0, 0, 4)));
}

TEST(MathTest, RotateFromTo)
{
    struct Case { Vector from, to, right, up, look; };
    // The first case is a quarter turn about z. Opposite vectors have a zero cross product and so
    // give no axis; the expected result is then the identity, not a half turn. Parallel vectors of
    // length 2 and 3 give the identity too, so lengths do not matter.
    const Case cases[] = {
        {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 1, 0), Vector(-1, 0, 0), Vector(0, 0, 1)},
        {Vector(1, 0, 0), Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
        {Vector(0, 0, 2), Vector(0, 0, 3), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        Matrix m(Vector(4, 4, 4));
        Math::RotateFromTo(&m, c.from, c.to);
        EXPECT_TRUE(Row(m, 0) == c.right);
        EXPECT_TRUE(Row(m, 1) == c.up);
        EXPECT_TRUE(Row(m, 2) == c.look);
        EXPECT_TRUE(Row(m, 3) == Math::ZeroVector);
    }

    // Both vectors have length 1 (0.36 + 0.64) and lie off the axes, so the general path is used,
    // and the check is made on the turned vector and not on the matrix elements.
    Vector from(0.6f, 0.8f, 0), to(0, 0.6f, 0.8f), turned;
    Matrix m;
    Math::RotateFromTo(&m, from, to);
    Math::Rotate(&turned, from, m);
    EXPECT_VECTOR_NEAR(to, turned, 1e-6f);
}

TEST(MathTest, MatrixLerpSplitsRotationAndTranslation)
{
    Matrix a(Vector(1, 2, 3));
    Matrix b;
    Math::RotationY(&b, 1.0f);
    b.SetTranslation(Vector(10, 20, 30));

    Matrix r;
    // The first weight drives the rotation and the second the translation. With 0 and 1 the result
    // has the axes of a and the position of b, so swapped weights would fail.
    Math::Lerp(&r, a, b, 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_VECTOR_NEAR(Row(a, i), Row(r, i), 1e-6f);
    EXPECT_VECTOR_NEAR(Vector(10, 20, 30), Row(r, 3), 1e-6f);

    Matrix half;
    Math::RotationY(&half, 0.5f);
    // Halfway between 0 and 1 radian must be a true rotation by 0.5. Averaging the elements would
    // give (1 + cos 1) / 2, about 0.770, where cos 0.5 is about 0.878. The translation is a plain
    // average, such as (1 + 10) / 2 = 5.5.
    Math::Lerp(&r, a, b, 0.5f, 0.5f);
    for (int i = 0; i < 3; ++i)
        EXPECT_VECTOR_NEAR(Row(half, i), Row(r, i), 1e-6f);
    EXPECT_VECTOR_NEAR(Vector(5.5f, 11, 16.5f), Row(r, 3), 1e-5f);
}

TEST(MathTest, QuaternionArithmetic)
{
    Quaternion a(1, 2, 3, 4), b(5, 6, 7, 8), r;
    Math::Add(&r, a, b);
    EXPECT_EQ(12.0f, r.GetW());
    Math::Subtract(&r, b, a);
    EXPECT_EQ(4.0f, r.GetX());
    Math::Scale(&r, a, 2.0f);
    EXPECT_EQ(6.0f, r.GetZ());
    Math::Lerp(&r, a, b, 0.5f);
    EXPECT_EQ(3.0f, r.GetX());
    EXPECT_EQ(6.0f, r.GetW());
    // i times j is k, so z is 1; exchanging the operands would give -1.
    Math::Multiply(&r, Quaternion(1, 0, 0, 0), Quaternion(0, 1, 0, 0));
    EXPECT_EQ(1.0f, r.GetZ());
}

TEST(MathTest, SlerpThresholdAndShorterArc)
{
    // Pins the exact float that the threshold literal stands for, since the last case depends on
    // which side of it the dot product falls.
    EXPECT_EQ(0x3F7FFF58u, FloatBits(0.99999f));

    Quaternion a, b, r;
    // The two rotations are 1.2 radians apart, so the quaternions are 0.6 apart and their dot
    // product, about 0.825, is well below the threshold. A linear blend would have length cos 0.3,
    // about 0.955, at the middle and miss the expected values.
    a.Set(Math::YVector, 0.2f);
    b.Set(Math::YVector, 1.4f);
    Math::Slerp(&r, a, b, 0.0f);
    EXPECT_NEAR(a.GetY(), r.GetY(), 1e-6f);
    Math::Slerp(&r, a, b, 1.0f);
    EXPECT_NEAR(b.GetW(), r.GetW(), 1e-6f);
    Quaternion expected;
    expected.Set(Math::YVector, 0.8f);
    Math::Slerp(&r, a, b, 0.5f);
    EXPECT_NEAR(expected.GetY(), r.GetY(), 1e-6f);
    EXPECT_NEAR(expected.GetW(), r.GetW(), 1e-6f);

    // From a to -a the shorter arc stays at a.
    Quaternion minusA(-a.GetX(), -a.GetY(), -a.GetZ(), -a.GetW());
    // a and -a are the same rotation but have a dot product of -1. One side must be negated before
    // blending, or the values in between would leave a.
    for (float t : {0.0f, 0.3f, 0.7f, 1.0f})
    {
        Math::Slerp(&r, a, minusA, t);
        EXPECT_NEAR(a.GetY(), r.GetY(), 1e-6f);
        EXPECT_NEAR(a.GetW(), r.GetW(), 1e-6f);
    }

    // Just above the threshold the weights are linear: 1 - t and t exactly.
    Quaternion p(0, 0, 0, 1), q(0, 0.004f, 0, 0.999992f);
    // The dot product is 0.999992. This is an ASSERT because the exact comparisons below mean
    // nothing if the pair falls on the spherical side.
    ASSERT_GT(p.GetW() * q.GetW() + p.GetY() * q.GetY(), 0.99999f);
    Math::Slerp(&r, p, q, 0.25f);
    // Bits are compared because sine weights or a normalization at the end would change the result
    // by too little for a tolerance to notice.
    EXPECT_EQ(FloatBits(0.25f * 0.004f), FloatBits(r.GetY()));
    EXPECT_EQ(FloatBits(0.75f * 1.0f + 0.25f * 0.999992f), FloatBits(r.GetW()));
}

TEST(MathTest, QuaternionRotateIgnoresLength)
{
    Quaternion q;
    q.Set(Math::ZVector, Math::PI / 2);
    // Doubling a quaternion multiplies the unnormalized product q v q* by 4, so the rotation has
    // to cancel the squared length. A quarter turn about z still takes x to y at length 1.
    Quaternion twice(0, 0, q.GetZ() * 2, q.GetW() * 2);
    Vector r;
    Math::Rotate(&r, Vector(1, 0, 0, 3), twice);
    EXPECT_VECTOR_NEAR(Vector(0, 1, 0, 0), r, 1e-6f);
}

TEST(MathTest, Matrix4x4ProductTransposeInverse)
{
    Matrix4x4 projection;
    Math::Perspective(&projection, 1.2f, 1.5f, 1.0f, 50.0f);
    Matrix view;
    view.Set(Vector(1, 2, 3), Vector(0.3f, -0.2f, 1), Math::YVector);

    // The product is projection·view.
    Matrix4x4 viewProjection = projection;
    // The affine matrix is applied first and the projection second, and the output is also the
    // second input.
    Math::Multiply(&viewProjection, view, viewProjection);
    Vector p(4, -1, 9), viewSpace, clipDirect, clipByProduct;
    Math::Transform(&viewSpace, p, view);
    Math::Transform4(&clipDirect, viewSpace, projection);
    // The point given to Transform counts as having w 1, and the clip w is written to the result.
    // It must equal the two-step path in all four components.
    Math::Transform(&clipByProduct, p, viewProjection);
    EXPECT_VECTOR_NEAR(clipDirect, clipByProduct, 1e-4f);

    Matrix4x4 transposed;
    Math::Transpose(&transposed, viewProjection);
    EXPECT_EQ(viewProjection.matrix[3][1], transposed.matrix[1][3]);

    Matrix4x4 inverse;
    Math::Inverse(&inverse, viewProjection);
    Vector back;
    // The round trip needs no division, because clipByProduct still holds its clip w and
    // Transform4 uses it; w therefore returns to 1.
    Math::Transform4(&back, clipByProduct, inverse);
    EXPECT_VECTOR_NEAR(Vector(4, -1, 9, 1), back, 1e-4f);

    // Transform4 may write into its input.
    Vector v(1, 2, 3, 4);
    Vector expected;
    // The separate output is computed first, as the next call destroys v.
    Math::Transform4(&expected, v, viewProjection);
    Math::Transform4(&v, v, viewProjection);
    EXPECT_TRUE(v == expected);
}

TEST(MathTest, PerspectiveAndOrtho)
{
    Matrix4x4 m;
    // The depth terms are far / (far - near) and -near * far / (far - near), here 100/99 and
    // -100/99. Since w is z, the near plane divides to depth 0 and the far plane to 1.
    Math::Perspective(&m, Math::PI / 2, 1.0f, 1.0f, 100.0f);
    EXPECT_NEAR(1.0f, m.matrix[0][0], 1e-6f);
    EXPECT_NEAR(1.0f, m.matrix[1][1], 1e-6f);
    EXPECT_NEAR(100.0f / 99.0f, m.matrix[2][2], 1e-6f);
    EXPECT_NEAR(-100.0f / 99.0f, m.matrix[2][3], 1e-6f);
    EXPECT_EQ(1.0f, m.matrix[3][2]);
    EXPECT_EQ(0.0f, m.matrix[3][3]);
    EXPECT_EQ(0.0f, m.matrix[0][2]);

    // The scale grows with the near clip.
    Math::Perspective(&m, Math::PI / 2, 1.0f, 10.0f, 100.0f);
    // The tangent of half the angle is still 1, so the factor of 10 comes entirely from the near
    // distance.
    EXPECT_NEAR(10.0f, m.matrix[0][0], 1e-5f);
    EXPECT_NEAR(10.0f, m.matrix[1][1], 1e-5f);

    Math::Ortho(&m, -1, 1, 1, -1, 0, 1);
    const float expected[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -1}, {0, 0, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(expected[r][c], m.matrix[r][c]) << r << "," << c;

    // No centring term: bounds 0..width still put the origin at the centre.
    Math::Ortho(&m, 0, 640, 0, 480, 0, -100);
    float x, y;
    Math::Project(&x, &y, Vector(0, 0, -50), m);
    EXPECT_EQ(0.0f, x);
    EXPECT_EQ(0.0f, y);
    Vector depth;
    Math::Transform(&depth, Vector(0, 0, 0), m);
    // Depth is -z / 100 - 1 here: z = 0 gives -1 and z = -100 gives 0. Ortho thus maps to -1..0,
    // unlike Perspective with 0..1.
    EXPECT_EQ(-1.0f, depth.GetZ());
    Math::Transform(&depth, Vector(0, 0, -100), m);
    EXPECT_EQ(0.0f, depth.GetZ());
}

TEST(MathTest, ProjectOnTheCameraPlaneDividesByEpsilon)
{
    // A projection whose w is the point's z: |w| below 1e-5 (the float of bits 0x3727C5AC) is
    // replaced by 2^-23, from there on the point divides by its own |w|.
    Matrix4x4 wIsZ;
    memset(&wIsZ, 0, sizeof(wIsZ));
    wIsZ.matrix[0][0] = wIsZ.matrix[1][1] = wIsZ.matrix[2][2] = wIsZ.matrix[3][2] = 1.0f;
    const float kLimit = FloatFromBits(0x3727C5ACu);
    const float kEpsilon = 1.1920928955078125e-07f;
    // The neighbouring float just under the limit shows that the comparison is strict: kLimit
    // itself already divides by its own size.
    const float kBelow = nextafterf(kLimit, 0.0f);
    struct Case
    {
        float w, divisor;
    };
    const Case cases[] = {
        {0.0f, kEpsilon}, {kBelow, kEpsilon}, {-kBelow, kEpsilon}, {kLimit, kLimit}, {-kLimit, kLimit}, {1.0f, 1.0f},
    };
    float x, y;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.w);
        // The small x and y keep the quotients readable: 1e-6 gives about 8.4 over the epsilon and
        // about 0.1 over the limit. Negative w has the same divisors, since only the size of w
        // counts.
        Math::Project(&x, &y, Vector(1e-6f, -2e-6f, c.w), wIsZ);
        EXPECT_FLOAT_EQ(1e-6f / c.divisor, x);
        EXPECT_FLOAT_EQ(-2e-6f / c.divisor, y);
    }

    Matrix4x4 m;
    Math::Perspective(&m, Math::PI / 2, 1.0f, 1.0f, 100.0f);

    // Behind the camera the signs stay.
    Math::Project(&x, &y, Vector(2, 3, -4), m);
    // w is -4 here but the division is by 4, so a point behind the camera is not mirrored and
    // cannot be recognized from the projected x and y alone.
    EXPECT_GT(x, 0.0f);
    EXPECT_GT(y, 0.0f);
    Math::Project(&x, &y, Vector(2, 3, 4), m);
    EXPECT_NEAR(0.5f, x, 1e-6f);
    EXPECT_NEAR(0.75f, y, 1e-6f);
}

TEST(MathTest, UnprojectFindsTheNearAndFarPlanes)
{
    Matrix4x4 projection;
    Math::Perspective(&projection, 1.0f, 1.3f, 2.0f, 200.0f);
    Matrix view;
    view.Set(Vector(5, 1, -3), Vector(0.2f, 0.1f, 1), Math::YVector);
    Matrix viewInverse;
    // view holds the camera's position and axes in the world; its inverse takes world points into
    // camera space and is what goes into the product.
    Math::Inverse(&viewInverse, view);
    Matrix4x4 viewProjection = projection;
    Math::Multiply(&viewProjection, viewInverse, viewProjection);

    struct Case { float z, depth; };
    const Case cases[] = {{0.0f, 2.0f}, {1.0f, 200.0f}};
    for (const Case& c : cases)
    {
        Vector world;
        // Input z 0 stands for the near distance and 1 for the far one. Both distances are passed
        // again and have to match those used to build the projection.
        Math::Unproject(&world, Vector(0.25f, -0.5f, c.z), viewProjection, 2.0f, 200.0f);
        Vector inView;
        Math::Transform(&inView, world, viewInverse);
        // The tolerance grows with the depth: 0.0002 at 2 and 0.02 at 200.
        EXPECT_NEAR(c.depth, inView.GetZ(), c.depth * 1e-4f);
        float x, y;
        Math::Project(&x, &y, world, viewProjection);
        EXPECT_NEAR(0.25f, x, 1e-4f);
        EXPECT_NEAR(-0.5f, y, 1e-4f);
    }
}

TEST(MathTest, LightProjectionMatrices)
{
    Matrix4x4 p;
    // Filling p with 1 to 16 gives each element its own value, so an expected number shows where
    // it came from: 0.5 is half of p[0][0], -3 is minus half of p[1][1], 15 is p[3][2] and 16 is
    // p[3][3].
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.matrix[r][c] = (float)(r * 4 + c + 1);

    Matrix light;
    Math::ComputePerspectiveLightProjectionMatrix(&light, p);
    const float perspective[3][4] = {{0.5f, 0, 7.5f, 0}, {0, -3, 7.5f, 0}, {0, 0, 15, 0}};
    // Each builder is checked on a matrix that the other has just filled. An element left
    // unwritten, such as the perspective 7.5 in column 2 or the ortho 8 in column 3, would remain
    // visible.
    Math::ComputeOrthoLightProjectionMatrix(&light, p);
    const float ortho[3][4] = {{0.5f, 0, 0, 8}, {0, -3, 0, 8}, {0, 0, 0, 16}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(ortho[r][c], light.matrix[r][c]);
    Math::ComputePerspectiveLightProjectionMatrix(&light, p);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(perspective[r][c], light.matrix[r][c]);
}
