/*
 * Checks the smoothing filters and the interpolation helpers against values worked out by hand. A
 * filter remembers its last value, and Update moves it towards the target by delta / time constant
 * of the remaining distance, at most the whole way. The vector filter does this per axis, the
 * quaternion filter by slerp, and the matrix filter with separate time constants for position and
 * rotation. State carries over between updates, so the expected values depend on the order of the
 * calls.
 */
#include "Engine/Math/Filters.h"
#include "Engine/Math/Interpolate.h"
#include "Tests/Engine/Math/MathTestUtil.h"

TEST(FilterTest, StepSequence)
{
    struct Case { float delta, expected; };
    // One filter runs through these in order. 0.1 / 0.5 is a step of 0.2: from 0 to 2, then 0.2 of
    // the remaining 8 to 3.6. A delta of 0 changes nothing, and 0.7 would be a step of 1.4, which
    // is held at 1 so that the value lands on 10 without overshooting.
    const Case cases[] = {{0.1f, 2.0f}, {0.1f, 3.6f}, {0.0f, 3.6f}, {0.7f, 10.0f}};
    Filter filter(0.0f, 0.5f, 1.0f);
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(c.expected, filter.Update(10.0f, c.delta)) << c.delta;
        EXPECT_FLOAT_EQ(c.expected, filter.GetLastValue());
    }

    Filter once(0.0f, 0.5f, 1.0f);
    EXPECT_EQ(10.0f, once.Update(10.0f, 0.5f));
}

TEST(FilterTest, ResetKeepsWithTheLargestFloat)
{
    Filter filter(1.0f, 0.25f, 2.0f);
    // The largest float means "keep the present setting", so the time constant stays 0.25 while
    // the value changes.
    filter.Reset(5.0f, 3.4028235e38f, 3.4028235e38f);
    EXPECT_EQ(5.0f, filter.GetLastValue());
    EXPECT_EQ(0.25f, filter.GetTimeConstant());
    filter.Reset(6.0f, 0.5f, 3.4028235e38f);
    EXPECT_EQ(0.5f, filter.GetTimeConstant());
}

TEST(FilterTest, ZeroTimeConstantAssertsThenLandsOnTheTarget)
{
    AssertRecorder asserts;
    Filter filter(0.0f, 0.5f, 1.0f);
    filter.Reset(1.0f, 0.0f, 1.0f);
    ASSERT_EQ(1, asserts.Count());
    EXPECT_EQ("Illegal timeConstant for filter class!", asserts.LastMessage());
    EXPECT_EQ("timeConstant != 0.0f", asserts.LastCondition());
    // The zero is reported but stored all the same, so Update has to cope with it: it jumps
    // straight to the target.
    EXPECT_EQ(0.0f, filter.GetTimeConstant());
    EXPECT_EQ(4.0f, filter.Update(4.0f, 0.1f));

    QuaternionFilter rotation(Math::IdentityQuaternion, 0.5f);
    rotation.Reset(Math::IdentityQuaternion, 0.0f);
    EXPECT_EQ(2, asserts.Count());
    Quaternion target;
    target.Set(Math::YVector, 1.0f);
    Quaternion result = rotation.Update(target, 0.1f);
    EXPECT_NEAR(target.GetY(), result.GetY(), 1e-6f);

    // The constructors and SetTimeConstant do not check.
    Filter unchecked(0.0f, 0.0f, 0.0f);
    unchecked.SetTimeConstant(0.0f);
    EXPECT_EQ(2, asserts.Count());
}

TEST(FilterTest, VectorFilterPerAxis)
{
    VectorFilter filter(Vector(0, 10, 20, 99), 0.5f, 1.0f);
    // The fourth component is dropped at construction, so the 99 never shows.
    EXPECT_TRUE(filter.GetLastValue() == Vector(0, 10, 20, 0));
    Vector result = filter.Update(Vector(10, 10, 10, 7), 0.1f);
    EXPECT_FLOAT_EQ(2.0f, result.GetX());
    EXPECT_FLOAT_EQ(10.0f, result.GetY());
    EXPECT_FLOAT_EQ(18.0f, result.GetZ());
    EXPECT_EQ(0.0f, result.GetW());

    VectorFilter separate(Math::ZeroVector, Vector(0.2f, 0.2f, 0.2f), Vector(1, 1, 1));
    EXPECT_EQ(0.2f, separate.GetTimeConstant());
    separate.SetTimeConstant(Vector(0.2f, 0.3f, 0.2f));
    // Stands for "the axes differ", since one number cannot describe three constants. Setting a
    // single value makes them equal again.
    EXPECT_EQ(-1.0f, separate.GetTimeConstant());
    separate.SetTimeConstant(0.4f);
    EXPECT_EQ(0.4f, separate.GetTimeConstant());

    AssertRecorder asserts;
    separate.Reset(Math::ZeroVector, 0.0f, 1.0f);
    // Each axis reports its own zero.
    EXPECT_EQ(3, asserts.Count());
}

TEST(FilterTest, QuaternionFilterSlerpsByTheStep)
{
    Quaternion target;
    target.Set(Math::YVector, 1.0f);
    QuaternionFilter filter(Math::IdentityQuaternion, 0.5f);
    Quaternion result = filter.Update(target, 0.25f);
    Quaternion expected;
    // 0.25 / 0.5 is half the way, so the rotation by 1 radian is reached to 0.5.
    expected.Set(Math::YVector, 0.5f);
    EXPECT_NEAR(expected.GetY(), result.GetY(), 1e-6f);
    EXPECT_NEAR(expected.GetW(), filter.GetLastValue().GetW(), 1e-6f);
}

TEST(FilterTest, MatrixFilterStartsAtItsMatrix)
{
    Matrix start;
    Math::RotationY(&start, 0.8f);
    start.SetTranslation(Vector(1, 2, 3));
    MatrixFilter filter(start, 0.5f, 0.25f);
    Matrix last = filter.GetLastValue();
    for (int i = 0; i < 4; ++i)
        EXPECT_VECTOR_NEAR(Row(start, i), Row(last, i), 1e-6f);

    Matrix target(Vector(11, 2, 3));
    Matrix result = filter.Update(target, 0.1f);
    // The position uses 0.5: a step of 0.2 over a distance of 10 takes x from 1 to 3.
    EXPECT_VECTOR_NEAR(Vector(3, 2, 3), Row(result, 3), 1e-5f);
    Matrix expectedRotation;
    // The rotation uses 0.25: a step of 0.4 towards no rotation leaves 0.6 of the 0.8 radians.
    Math::RotationY(&expectedRotation, 0.8f * 0.6f);
    for (int i = 0; i < 3; ++i)
        EXPECT_VECTOR_NEAR(Row(expectedRotation, i), Row(result, i), 1e-5f);

    // The position time constant comes first.
    result = filter.Update(target, 0.25f);
    for (int i = 0; i < 3; ++i)
        EXPECT_VECTOR_NEAR(Row(Math::IdentityMatrix, i), Row(result, i), 1e-5f);
    // A delta of 0.25 completes the rotation but is only half of the position's constant, so x
    // goes from 3 to about 7. With the constants swapped, x would already be at 11.
    EXPECT_LT(result.matrix[0][3], 11.0f);
}

TEST(InterpolateTest, LinearlyInterpolate)
{
    struct Case { float result, expected; };
    // The short form limits the fraction to 0..1. The long form takes x and two input/output pairs
    // and holds the end values outside them. The pairs may come in either order: 15 between 20 and
    // 10 still gives 150. Two equal inputs of 5 give the first output, 7, for x = 3.
    const Case cases[] = {
        {LinearlyInterpolate(-0.5f, 2, 4), 2},
        {LinearlyInterpolate(0.25f, 2, 4), 2.5f},
        {LinearlyInterpolate(1.5f, 2, 4), 4},
        {LinearlyInterpolate(15, 10, 100, 20, 200), 150},
        {LinearlyInterpolate(25, 10, 100, 20, 200), 200},
        {LinearlyInterpolate(15, 20, 100, 10, 200), 150},
        {LinearlyInterpolate(3, 5, 7, 5, 9), 7},
        {LinearlyInterpolate(0, 10, 200, 20, 100), 200},
        {LinearlyInterpolate(30, 10, 200, 20, 100), 100},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(cases[i].expected, cases[i].result) << "case " << i;
}

TEST(InterpolateTest, CubicBezier)
{
    // At 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8, so 0, 1, 1, 0 gives 0.75. Evenly spaced
    // points such as 0, 1, 2, 3 reduce the curve to 3t, hence the 6 at t = 2.
    EXPECT_EQ(0.5f, InterpolateCubicBezier(0.5f, 0, 0, 1, 1));
    EXPECT_EQ(0.75f, InterpolateCubicBezier(0.5f, 0, 1, 1, 0));
    EXPECT_EQ(3.0f, InterpolateCubicBezier(0.0f, 3, 5, 7, 9));
    EXPECT_EQ(9.0f, InterpolateCubicBezier(1.0f, 3, 5, 7, 9));
    // Outside 0..1 the cubic continues.
    EXPECT_EQ(6.0f, InterpolateCubicBezier(2.0f, 0, 1, 2, 3));
}
