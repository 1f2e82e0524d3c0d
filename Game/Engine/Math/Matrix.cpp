/*
 * Builds 3×4 placements from axes, quaternions and hk transforms. Look and up pairs go through
 * SetOrientation, which makes three perpendicular unit axes and leaves the translation to a
 * separate call; hk transforms pass through a 16-float array.
 */
#include "Engine/Math/Matrix.h"

#include "Engine/Math/VXMath.h"

Matrix::Matrix(const Vector& translation) : Matrix(Math::IdentityMatrix)
{
    SetTranslation(translation);
}

Matrix::Matrix(const Vector& look, const Vector& up)
{
    SetOrientation(look, up);
    SetTranslation(Math::ZeroVector);
}

void Matrix::Set(const Vector& translation, const Vector& look, const Vector& up)
{
    SetOrientation(look, up);
    SetTranslation(translation);
}

void Matrix::Set(const Quaternion& rotation, const Vector& translation)
{
    C_MTXQuat(matrix, &rotation.quaternion);
    // Must follow C_MTXQuat, which fills the whole 3×4 array, translation included.
    SetTranslation(translation);
}

void Matrix::SetIdentity()
{
    *this = Math::IdentityMatrix;
}

void Matrix::SetOrientation(const Vector& look, const Vector& up)
{
    Vector z = look;
    Math::Normalize(&z, look);
    // The up hint is crossed with the look as passed, not the normalised one.
    Vector x = Math::ZeroVector;
    // Up (0, 1, 0) and look (0, 0, 1) give right (1, 0, 0). A hint parallel to the look gives a
    // zero vector and no usable right axis.
    Math::CrossProduct(&x, up, look);
    Math::Normalize(&x, x);
    Vector y = Math::ZeroVector;
    // Already unit length, as z and x are perpendicular unit vectors.
    Math::CrossProduct(&y, z, x);
    SetRight(x);
    SetUp(y);
    SetLook(z);
}

void Matrix::SetOrthonormalize()
{
    Vector look, up;
    GetLook(&look);
    GetUp(&up);
    // The look keeps its direction while the up bends to fit it.
    SetOrientation(look, up);
}

void Matrix::NegateZ()
{
    for (int c = 0; c < 4; ++c)
        matrix[2][c] = -matrix[2][c];
}

void Matrix::GetFloat3x3Array(float* pFloat3x3) const
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            pFloat3x3[r * 3 + c] = matrix[r][c];
}

// The kit writes its 4×4 matrix column after column; its bottom row is dropped.
static void MatrixFromColumnMajor(Matrix* pMatrix, const float* pArray)
{
    // Element (r, c) sits at c * 4 + r, so the translation's x comes from index 12.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            pMatrix->matrix[r][c] = pArray[c * 4 + r];
}

Matrix& Matrix::operator=(const hkTransform& transform)
{
    float columns[16];
    transform.get4x4ColumnMajor(columns);
    MatrixFromColumnMajor(this, columns);
    return *this;
}

Matrix& Matrix::operator=(const hkQsTransform& transform)
{
    float columns[16];
    transform.get4x4ColumnMajor(columns);
    MatrixFromColumnMajor(this, columns);
    return *this;
}
