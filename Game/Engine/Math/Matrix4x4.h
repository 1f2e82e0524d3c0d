// The full 4×4 matrix, for projections; it acts on columns: clip = M·(x, y, z, w).
#pragma once

#include "Engine/Math/Vector.h"

class Matrix4x4
{
public:
    Matrix4x4() {}
    Matrix4x4(const Matrix4x4& other) = default;
    Matrix4x4& operator=(const Matrix4x4& other) = default;

    // Row i of the engine is column i of the array; no range test.
    void GetRow(unsigned int row, Vector* pOutVector) const
    {
        pOutVector->Set(matrix[0][row], matrix[1][row], matrix[2][row], matrix[3][row]);
    }
    void SetRow(unsigned int row, const Vector& v)
    {
        matrix[0][row] = v.vector.x;
        matrix[1][row] = v.vector.y;
        matrix[2][row] = v.vector.z;
        matrix[3][row] = v.constant;
    }

    Mtx44 matrix;
};
