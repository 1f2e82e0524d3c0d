// Moves floats in and out of the engine's value types. The types are plain values: a Vector and a
// Quaternion are four floats x, y, z, w, a Vector3c three, and a Matrix the 3x4 array m[r][c] whose
// engine row i is column i.
#pragma once

#include <string.h>

class Vector;
class Vector3c;
class Quaternion;
class Matrix;

namespace XMLValueAccess
{
inline float* Floats(Vector* p) { return reinterpret_cast<float*>(p); }
inline float* Floats(Vector3c* p) { return reinterpret_cast<float*>(p); }
inline float* Floats(Quaternion* p) { return reinterpret_cast<float*>(p); }
inline const float* Floats(const Vector* p) { return reinterpret_cast<const float*>(p); }
inline const float* Floats(const Vector3c* p) { return reinterpret_cast<const float*>(p); }
inline const float* Floats(const Quaternion* p) { return reinterpret_cast<const float*>(p); }

enum { VectorFloats = 4, Vector3cFloats = 3, QuaternionFloats = 4, MatrixFloats = 12 };

// Element i of arrays of these types.
inline Vector* At(Vector* p, int i) { return reinterpret_cast<Vector*>(Floats(p) + i * VectorFloats); }
inline Vector3c* At(Vector3c* p, int i) { return reinterpret_cast<Vector3c*>(Floats(p) + i * Vector3cFloats); }
inline Quaternion* At(Quaternion* p, int i) { return reinterpret_cast<Quaternion*>(Floats(p) + i * QuaternionFloats); }

// Engine matrix row (0 right, 1 up, 2 look, 3 translation): x, y, z; the fourth float is not kept.
inline void SetMatrixRow(Matrix* pMatrix, int index, int row, const float* pXYZ)
{
    float* m = reinterpret_cast<float*>(pMatrix) + index * MatrixFloats;
    m[0 * 4 + row] = pXYZ[0];
    m[1 * 4 + row] = pXYZ[1];
    m[2 * 4 + row] = pXYZ[2];
}
inline void GetMatrixRow(const Matrix* pMatrix, int index, int row, float* pXYZ)
{
    const float* m = reinterpret_cast<const float*>(pMatrix) + index * MatrixFloats;
    pXYZ[0] = m[0 * 4 + row];
    pXYZ[1] = m[1 * 4 + row];
    pXYZ[2] = m[2 * 4 + row];
}
} // namespace XMLValueAccess
