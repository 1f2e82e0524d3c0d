// A placement: orientation (with any scale it carries) and translation in the console's 3×4
// layout. The engine's rows are the columns of that array: right, up, look, translation.
#pragma once

#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector.h"

class Matrix
{
public:
    // Leaves all twelve elements uninitialised.
    Matrix() {}
    Matrix(const Matrix& other) = default;
    Matrix& operator=(const Matrix& other) = default;
    explicit Matrix(const Vector& translation);
    Matrix(const Vector& look, const Vector& up);
    // The rows exactly as passed; nothing is normalised.
    Matrix(const Vector& right, const Vector& up, const Vector& look)
        : Matrix(right, up, look, Vector(0.0f, 0.0f, 0.0f))
    {
    }
    constexpr Matrix(const Vector& right, const Vector& up, const Vector& look, const Vector& translation)
        : matrix{{right.vector.x, up.vector.x, look.vector.x, translation.vector.x},
                 {right.vector.y, up.vector.y, look.vector.y, translation.vector.y},
                 {right.vector.z, up.vector.z, look.vector.z, translation.vector.z}}
    {
    }

    // Note the order: translation first.
    void Set(const Vector& translation, const Vector& look, const Vector& up);
    void Set(const Quaternion& rotation, const Vector& translation);
    void SetIdentity();

    // Row i is 0 right, 1 up, 2 look, 3 translation; no range test.
    void GetRow(unsigned int i, Vector* pOutVector) const
    {
        pOutVector->Set(matrix[0][i], matrix[1][i], matrix[2][i], 0.0f);
    }
    void SetRow(unsigned int i, const Vector& v)
    {
        matrix[0][i] = v.vector.x;
        matrix[1][i] = v.vector.y;
        matrix[2][i] = v.vector.z;
    }

    void GetRight(Vector* pOutVector) const { GetRow(0, pOutVector); }
    void GetUp(Vector* pOutVector) const { GetRow(1, pOutVector); }
    void GetLook(Vector* pOutVector) const { GetRow(2, pOutVector); }
    void GetTranslation(Vector* pOutVector) const { GetRow(3, pOutVector); }
    void SetRight(const Vector& v) { SetRow(0, v); }
    void SetUp(const Vector& v) { SetRow(1, v); }
    void SetLook(const Vector& v) { SetRow(2, v); }
    void SetTranslation(const Vector& v) { SetRow(3, v); }

    // Orthonormal, right-handed (right = up × look); the translation stays.
    void SetOrientation(const Vector& look, const Vector& up);
    void SetOrthonormalize();
    // Mirrors the transformed result across z = 0.
    void NegateZ();
    // x of right, up and look, then their y, then their z.
    void GetFloat3x3Array(float* pFloat3x3) const;

    // Bitwise: +0.0 and -0.0 differ.
    unsigned char operator==(const Matrix& other) const { return memcmp(matrix, other.matrix, sizeof(Mtx)) == 0; }

    Matrix& operator=(const hkTransform& transform);
    Matrix& operator=(const hkQsTransform& transform);

    Mtx matrix;
};
