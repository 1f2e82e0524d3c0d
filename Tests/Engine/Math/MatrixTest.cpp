/*
 * Checks the layout, constructors and conversions of Matrix and Matrix4x4. A logical row of the
 * interface is a column of the underlying array, and most expectations here follow from that:
 * Matrix keeps three components per row, Matrix4x4 four. Axes are built from look and up, and
 * conversions to and from the Havok transforms must preserve them. Matrix equality is by bits, so
 * tests that pass through a decomposition or trigonometry use a tolerance instead.
 */
#include "Engine/Math/MatrixContainer.h"
#include "Tests/Engine/Math/MathTestUtil.h"

TEST(MatrixTest, TranslationConstructorDropsW)
{
    // The array has no place for a fourth component, so the 9 is lost and GetRow reports 0.
    Matrix m(Vector(1, 2, 3, 9));
    EXPECT_TRUE(Row(m, 3) == Vector(1, 2, 3, 0));
    EXPECT_TRUE(Row(m, 0) == Math::XVector);
    EXPECT_TRUE(Row(m, 2) == Math::ZVector);
}

TEST(MatrixTest, RowsAreTheColumnsOfTheArray)
{
    Matrix m = Math::IdentityMatrix;
    // Row 0 goes to matrix[0][0], matrix[1][0] and matrix[2][0]. Code that indexes the array
    // directly has to swap the indices in its head.
    m.SetRow(0, Vector(1, 2, 3, 4));
    EXPECT_TRUE(Row(m, 0) == Vector(1, 2, 3, 0));
    EXPECT_EQ(1.0f, m.matrix[0][0]);
    EXPECT_EQ(2.0f, m.matrix[1][0]);
    EXPECT_EQ(3.0f, m.matrix[2][0]);
    EXPECT_TRUE(Row(m, 1) == Math::YVector);
    EXPECT_TRUE(Row(m, 2) == Math::ZVector);
    EXPECT_TRUE(Row(m, 3) == Math::ZeroVector);
}

TEST(MatrixTest, ThreeRowConstructorKeepsScale)
{
    // The axes are stored as given, without normalizing, so their lengths 2 and 3 remain as scale.
    Matrix m(Vector(1, 0, 0), Vector(0, 2, 0), Vector(0, 0, 3));
    EXPECT_EQ(2.0f, m.matrix[1][1]);
    EXPECT_EQ(3.0f, m.matrix[2][2]);
    EXPECT_TRUE(Row(m, 3) == Math::ZeroVector);
}

TEST(MatrixTest, SetOrientationBuildsRightHandedAxes)
{
    struct Case { Vector look, up, right, expectedUp, expectedLook; };
    const float h = 0.7071068f;
    // Right is up cross look, normalized, and the final up is look cross right. For up (1, 1, 0)
    // and look z this gives (1, -1, 0), shortened to (h, -h, 0), and then (h, h, 0).
    const Case cases[] = {
        {Vector(0, 0, 5), Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)},
        {Vector(0, 0, 1), Vector(1, 1, 0), Vector(h, -h, 0), Vector(h, h, 0), Vector(0, 0, 1)},
    };
    for (const Case& c : cases)
    {
        // The translation is set beforehand to show that SetOrientation leaves it alone.
        Matrix m(Vector(7, 8, 9));
        m.SetOrientation(c.look, c.up);
        EXPECT_VECTOR_NEAR(c.right, Row(m, 0), 1e-6f);
        EXPECT_VECTOR_NEAR(c.expectedUp, Row(m, 1), 1e-6f);
        EXPECT_VECTOR_NEAR(c.expectedLook, Row(m, 2), 1e-6f);
        EXPECT_TRUE(Row(m, 3) == Vector(7, 8, 9));
    }
}

TEST(MatrixTest, SetOrientationWithParallelUpAssertsAndLeavesZeroAxes)
{
    AssertRecorder asserts;
    Matrix m = Math::IdentityMatrix;
    // Parallel vectors have a zero cross product, so normalizing right asserts and yields zero. Up
    // is then a product with zero and raises no second assert, while look stays valid; the result
    // cannot be inverted.
    m.SetOrientation(Vector(0, 1, 0), Vector(0, 1, 0));
    EXPECT_EQ(1, asserts.Count());
    EXPECT_EQ("Trying to normalize a 0 vector", asserts.LastMessage());
    EXPECT_TRUE(Row(m, 0) == Math::ZeroVector);
    EXPECT_TRUE(Row(m, 1) == Math::ZeroVector);
    EXPECT_TRUE(Row(m, 2) == Math::YVector);
}

TEST(MatrixTest, SetOrthonormalizeRebuildsFromLookAndUp)
{
    // The right row (5, 0, 0) is ignored and recomputed, so look keeps its direction, up is
    // corrected to fit, and the translation stays.
    Matrix m(Vector(5, 0, 0), Vector(0.2f, 3, 0), Vector(0, 0, 4), Vector(1, 2, 3));
    m.SetOrthonormalize();
    Matrix expected(Vector(0, 0, 4), Vector(0.2f, 3, 0));
    expected.SetTranslation(Vector(1, 2, 3));
    EXPECT_TRUE(m == expected);
}

TEST(MatrixTest, SetWithTranslationFirstEqualsConstructorThenTranslation)
{
    Vector t(1, 2, 3), look(1, 0, 1), up(0, 1, 0);
    Matrix a;
    // The translation is the first argument here, before look and up; all three are vectors, so
    // the compiler would not notice a mix-up.
    a.Set(t, look, up);
    Matrix b(look, up);
    b.SetTranslation(t);
    EXPECT_TRUE(a == b);
}

TEST(MatrixTest, NegateZTwiceRestoresBits)
{
    // The third component of each row changes sign, translation included. The entries 0 and -0 are
    // there because subtracting from zero would turn -0 into +0 for good, while flipping the sign
    // twice restores it.
    Matrix m(Vector(1, 2, 3), Vector(4, 5, 0), Vector(7, 8, -0.0f), Vector(10, 11, 12));
    Matrix original = m;
    m.NegateZ();
    EXPECT_EQ(-3.0f, m.matrix[2][0]);
    EXPECT_EQ(-12.0f, m.matrix[2][3]);
    m.NegateZ();
    EXPECT_TRUE(m == original);
}

TEST(MatrixTest, EqualityIsBitwise)
{
    Matrix a = Math::IdentityMatrix;
    Matrix b = Math::IdentityMatrix;
    // As floats 0 and -0 are equal, but their bits differ, so the matrices do too. Matrices that
    // were computed in different ways should be compared with a tolerance.
    b.matrix[0][3] = -0.0f;
    EXPECT_EQ(0, a == b);
    EXPECT_EQ(1, a == Math::IdentityMatrix);
}

TEST(MatrixTest, Float3x3ArrayIsRowMajorOfTheArray)
{
    Matrix m(Vector(1, 2, 3), Vector(4, 5, 6), Vector(7, 8, 9), Vector(10, 11, 12));
    float values[10];
    // The extra tenth element catches a write past the nine values.
    values[9] = -1;
    m.GetFloat3x3Array(values);
    // The array is read along its own rows, so the logical row (1, 2, 3) appears three places
    // apart, at indices 0, 3 and 6. The translation is not exported.
    const float expected[] = {1, 4, 7, 2, 5, 8, 3, 6, 9, -1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(expected[i], values[i]) << i;
}

TEST(MatrixTest, QuaternionSetIgnoresLength)
{
    Quaternion q;
    q.Set(Vector(0, 1, 0), Math::PI / 2);
    // Three times the length would scale the axes by nine if Set did not divide it out. The
    // quarter turn about y takes z to x and x to -z.
    Quaternion scaled(q.GetX() * 3, q.GetY() * 3, q.GetZ() * 3, q.GetW() * 3);
    Matrix m;
    m.Set(scaled, Vector(1, 2, 3));
    EXPECT_VECTOR_NEAR(Vector(1, 0, 0), Row(m, 2), 1e-6f);
    EXPECT_VECTOR_NEAR(Vector(0, 0, -1), Row(m, 0), 1e-6f);
    EXPECT_TRUE(Row(m, 3) == Vector(1, 2, 3));
}

TEST(MatrixTest, HkTransformExchangeIsColumnMajor)
{
    Matrix m;
    m.Set(Vector(10, 20, 30), Vector(1, 2, 3), Vector(0, 1, 0));
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, m);
    // A Havok column holds one logical row of Matrix: column 0 is right and column 2 is look, so
    // no transposing is needed between the two.
    EXPECT_EQ(m.matrix[0][0], transform.getRotation().getColumn(0)(0));
    EXPECT_EQ(m.matrix[1][0], transform.getRotation().getColumn(0)(1));
    EXPECT_EQ(m.matrix[0][2], transform.getRotation().getColumn(2)(0));
    EXPECT_EQ(20.0f, transform.getTranslation()(1));

    float columns[16];
    transform.get4x4ColumnMajor(columns);
    // The fourth value of each column is filled in on export: 0 for an axis and 1 for the
    // translation.
    EXPECT_EQ(0.0f, columns[3]);
    EXPECT_EQ(1.0f, columns[15]);

    Matrix back;
    back = transform;
    // The exchange only copies numbers, so the way back is exact to the bit.
    EXPECT_TRUE(back == m);
}

TEST(MatrixTest, HkQsTransformSplitsScale)
{
    Matrix m = ScaledRotation(&Math::RotationY, 0.6f, Vector(2, 3, 4), Vector(5, 6, 7));

    hkQsTransform transform;
    // This form stores rotation and scale apart, so the scale has to be recovered from the lengths
    // of the rows: 2, 3 and 4.
    Math::MatrixToHkTransform(&transform, m);
    EXPECT_NEAR(2.0f, transform.m_scale(0), 1e-5f);
    EXPECT_NEAR(3.0f, transform.m_scale(1), 1e-5f);
    EXPECT_NEAR(4.0f, transform.m_scale(2), 1e-5f);
    EXPECT_EQ(6.0f, transform.m_translation(1));

    Matrix back;
    back = transform;
    // Splitting and recombining both round, hence the tolerance, while the translation above
    // passes through unchanged.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(m.matrix[r][c], back.matrix[r][c], 1e-5f);
}

TEST(Matrix4x4Test, RowsAreColumnsOfFour)
{
    Matrix4x4 m;
    // All rows are cleared first, so the test does not depend on what a new Matrix4x4 contains.
    for (int i = 0; i < 4; ++i)
        m.SetRow(i, Math::ZeroVector);
    m.SetRow(2, Vector(1, 2, 3, 4));
    EXPECT_EQ(1.0f, m.matrix[0][2]);
    EXPECT_EQ(2.0f, m.matrix[1][2]);
    EXPECT_EQ(3.0f, m.matrix[2][2]);
    // Unlike in Matrix, the fourth component is kept, in the last row of the array.
    EXPECT_EQ(4.0f, m.matrix[3][2]);
    Vector row;
    m.GetRow(2, &row);
    EXPECT_TRUE(row == Vector(1, 2, 3, 4));
}

// Both matrices are usable without any setup; a zero matrix would collapse everything placed with
// it.
TEST(MatrixContainerTest, StartsAtTheIdentity)
{
    MatrixContainer container;
    EXPECT_TRUE(container.m_WorldMatrix == Math::IdentityMatrix);
    EXPECT_TRUE(container.m_ProposedMatrix == Math::IdentityMatrix);
}
