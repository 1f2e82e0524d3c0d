/*
 * Checks the matrix, vector and quaternion routines in two ways. Small hand-worked cases pin down
 * singular input, the order of operands, and output written over an input. A long pseudo-random
 * run then recomputes the products with plain scalar formulas and compares them by bits, using
 * SameFloat to compare and Pick to supply ordinary and awkward floats. The cases share no state,
 * so they can run in any order.
 */
#include "Host/WiiSDK/MTX.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

TEST(MTXTest, InverseReportsSingularMatricesAndWritesNothing)
{
    // The second row of the 3x3 part is twice the first, so the determinant is zero whatever the
    // fourth column holds.
    Mtx singular = {{1, 2, 0, 5}, {2, 4, 0, 6}, {0, 0, 1, 7}};
    Mtx out;
    // The fill pattern makes a partly written result visible, which a zeroed matrix could hide.
    memset(out, 0x5A, sizeof(out));
    Mtx before;
    memcpy(before, out, sizeof(out));
    EXPECT_EQ(0u, C_MTXInverse(singular, out));
    EXPECT_EQ(0, memcmp(before, out, sizeof(out)));

    Mtx44 singular44 = {{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    Mtx44 out44;
    memset(out44, 0x5A, sizeof(out44));
    EXPECT_EQ(0u, C_MTX44Inverse(singular44, out44));
    EXPECT_EQ(0x5A5A5A5Au, *reinterpret_cast<unsigned int*>(&out44[0][0]));
}

TEST(MTXTest, InverseInPlace)
{
    Mtx m = {{0, -2, 0, 1}, {2, 0, 0, 2}, {0, 0, 4, 3}};
    Mtx original;
    memcpy(original, m, sizeof(m));
    ASSERT_EQ(1u, C_MTXInverse(m, m));
    Mtx product;
    // The inverse has overwritten m, so the product needs the saved copy. It must give the
    // identity with a zero fourth column, which also proves the translation was inverted.
    C_MTXConcat(original, m, product);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(r == c ? 1.0f : 0.0f, product[r][c], 1e-6f);

    // Row swaps are needed for this one: the first pivot is zero.
    Mtx44 m44 = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 2}, {0, 0, 3, 0}};
    ASSERT_EQ(1u, C_MTX44Inverse(m44, m44));
    // The lower right block {0, 2}, {3, 0} inverts to {0, 1/3}, {1/2, 0}: the reciprocals change
    // places as well as value.
    const float expected[4][4] = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1.0f / 3}, {0, 0, 0.5f, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(expected[r][c], m44[r][c]);
}

TEST(MTXTest, ConcatAndProductsMayAlias)
{
    Mtx a = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
    Mtx b = {{0, 1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
    Mtx separate;
    C_MTXConcat(a, b, separate);
    // The output is the right-hand operand, so a routine that stored elements as it went would
    // read its own results in later rows.
    C_MTXConcat(a, b, b);
    EXPECT_EQ(0, memcmp(separate, b, sizeof(Mtx)));
    EXPECT_EQ(2.0f, separate[0][0]);
    EXPECT_EQ(1 * 1 + 2 * 2 + 3 * 3 + 4.0f, separate[0][3]);

    Vec v = {1, 2, 3};
    C_MTXMultVec(a, &v, &v);
    EXPECT_EQ(1 + 4 + 9 + 4.0f, v.x);
    Vec d = {1, 2, 3};
    // The SR form leaves out the fourth column: 1 + 4 + 9 = 14, against 18 from the full product
    // above.
    C_MTXMultVecSR(a, &d, &d);
    EXPECT_EQ(14.0f, d.x);

    Vec x = {1, 0, 0}, y = {0, 1, 0};
    C_VECCrossProduct(&x, &y, &x);
    EXPECT_EQ(1.0f, x.z);
    EXPECT_EQ(0.0f, x.x);
}

TEST(MTXTest, QuatMatrixScalesByTwoOverTheSquaredLength)
{
    Qtrn unit = {0, sinf(0.4f), 0, cosf(0.4f)};
    // Five times the length gives 25 times the squared length. Each product of two components also
    // grows by 25, so the factor 2/25 cancels it and both matrices agree.
    Qtrn scaled = {0, unit.y * 5, 0, unit.w * 5};
    Mtx a, b;
    C_MTXQuat(a, &unit);
    C_MTXQuat(b, &scaled);
    for (int r = 0; r < 3; ++r)
    {
        EXPECT_EQ(0.0f, b[r][3]);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(a[r][c], b[r][c], 1e-6f);
    }
    // The quaternion holds the half angle 0.4, so the matrix turns by 0.8 about Y.
    EXPECT_NEAR(sinf(0.8f), a[0][2], 1e-6f);
}

TEST(MTXTest, RotRadTakesEitherCase)
{
    Mtx lower, upper;
    C_MTXRotRad(lower, 'z', 0.3f);
    C_MTXRotRad(upper, 'Z', 0.3f);
    EXPECT_EQ(0, memcmp(lower, upper, sizeof(Mtx)));
    EXPECT_EQ(sinf(0.3f), lower[1][0]);
}

TEST(MTXTest, QuatMultiplyMayAlias)
{
    Qtrn p = {0.1f, 0.2f, 0.3f, 0.9f}, q = {-0.4f, 0.5f, 0.1f, 0.7f};
    Qtrn expected, aliased = p;
    C_QUATMultiply(&p, &q, &expected);
    C_QUATMultiply(&aliased, &q, &aliased);
    EXPECT_EQ(0, memcmp(&expected, &aliased, sizeof(Qtrn)));
    EXPECT_FLOAT_EQ(0.9f * 0.7f - 0.1f * -0.4f - 0.2f * 0.5f - 0.3f * 0.1f, expected.w);
}

namespace
{
bool SameFloat(float a, float b)
{
    // NaNs match each other whatever their bits. All other values are compared by bytes, so 0.0
    // and -0.0 count as different.
    if (a != a || b != b)
        return a != a && b != b;
    return memcmp(&a, &b, sizeof(float)) == 0;
}

float Pick(unsigned int* pState)
{
    *pState = *pState * 1103515245u + 12345u;
    // The low bits of this kind of generator repeat after short periods, so the value is taken
    // from bits 8 to 23.
    unsigned int r = (*pState >> 8) & 0xFFFF;
    // Four of the sixteen remainders give a special value: the two zeros, infinity and a denormal.
    // The others give steps of 0.001 between about -32.8 and 32.8.
    switch (r % 16)
    {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return INFINITY;
    case 3: return 1e-40f;
    default: return ((float)r - 32768.0f) * 0.001f;
    }
}
} // namespace

// The products run four lanes at a time; each must equal the plain formula bit for bit.
TEST(MTXTest, ProductsMatchTheScalarFormulasBitForBit)
{
    // The fixed seed makes each run draw the same numbers, so a failure reported with its round
    // can be repeated.
    unsigned int state = 7;
    for (int round = 0; round < 2000; ++round)
    {
        Mtx a, b, ab;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
            {
                a[r][c] = Pick(&state);
                b[r][c] = Pick(&state);
            }
        Vec v = {Pick(&state), Pick(&state), Pick(&state)};

        C_MTXConcat(a, b, ab);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
            {
                // The order of the additions matters, since float rounding depends on it. The
                // fourth column of a is added only for c == 3: adding a[r][3] * 0 elsewhere would
                // turn an infinity into NaN and could turn -0.0 into 0.0.
                float expected = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
                if (c == 3)
                    expected = expected + a[r][3];
                ASSERT_TRUE(SameFloat(expected, ab[r][c])) << round << " " << r << "," << c;
            }

        Vec point, direction;
        C_MTXMultVec(a, &v, &point);
        C_MTXMultVecSR(a, &v, &direction);
        const float* pPoint = &point.x;
        const float* pDirection = &direction.x;
        for (int r = 0; r < 3; ++r)
        {
            float rotated = a[r][0] * v.x + a[r][1] * v.y + a[r][2] * v.z;
            ASSERT_TRUE(SameFloat(rotated, pDirection[r])) << round << " " << r;
            ASSERT_TRUE(SameFloat(rotated + a[r][3], pPoint[r])) << round << " " << r;
        }
    }
}
