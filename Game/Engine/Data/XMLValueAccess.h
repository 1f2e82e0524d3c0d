// The engine's value types as the floats that binary XML stores: a Vector and a Quaternion as x, y,
// z, w, a Vector3c as x, y, z, and a Matrix as four rows of x, y, z, w (right, up, look with w 0,
// translation with w 1).
#pragma once

#include "Engine/Math/Matrix.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Vector3c.h"

namespace XMLValueAccess
{
inline void ToFloats(const Vector& v, float* p)
{
    p[0] = v.GetX();
    p[1] = v.GetY();
    p[2] = v.GetZ();
    p[3] = v.GetW();
}
inline void ToFloats(const Vector3c& v, float* p)
{
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}
inline void ToFloats(const Quaternion& q, float* p)
{
    p[0] = q.GetX();
    p[1] = q.GetY();
    p[2] = q.GetZ();
    p[3] = q.GetW();
}
inline void ToFloats(const Matrix& m, float* p)
{
    for (unsigned int row = 0; row < 4; ++row)
    {
        Vector v;
        m.GetRow(row, &v);
        p[row * 4 + 0] = v.GetX();
        p[row * 4 + 1] = v.GetY();
        p[row * 4 + 2] = v.GetZ();
        p[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
}

// count floats into the value: a Vector given three keeps its w.
inline void FromFloats(Vector* pV, const float* p, int count)
{
    pV->SetX(p[0]);
    pV->SetY(p[1]);
    pV->SetZ(p[2]);
    if (count > 3)
        pV->SetW(p[3]);
}
inline void FromFloats(Vector3c* pV, const float* p, int)
{
    pV->x = p[0];
    pV->y = p[1];
    pV->z = p[2];
}
inline void FromFloats(Quaternion* pQ, const float* p, int)
{
    pQ->Set(p[0], p[1], p[2], p[3]);
}
// The fourth float of each row is not kept.
inline void FromFloats(Matrix* pM, const float* p, int)
{
    for (unsigned int row = 0; row < 4; ++row)
        pM->SetRow(row, Vector(p[row * 4 + 0], p[row * 4 + 1], p[row * 4 + 2], 0.0f));
}
} // namespace XMLValueAccess
