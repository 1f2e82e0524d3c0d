// Vector and rotation helpers shared by the inverse-kinematics solvers.
#pragma once

#include "Host/Havok/Math.h"

#include <math.h>

namespace IkMath
{
inline hkReal Clamp(hkReal v, hkReal lo, hkReal hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
inline hkReal Dot(const hkReal* a, const hkReal* b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// False, the vector untouched, when it has no length.
inline bool Normalize(hkReal* v)
{
    hkReal lengthSq = Dot(v, v);
    if (!(lengthSq > 1e-12f))
        return false;
    hkReal inverse = 1.0f / sqrtf(lengthSq);
    for (int i = 0; i < 3; ++i)
        v[i] *= inverse;
    return true;
}
inline void NormalizeQuat(hkReal* q)
{
    hkReal lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    hkReal inverse = lengthSq > 0.0f ? 1.0f / sqrtf(lengthSq) : 0.0f;
    for (int i = 0; i < 4; ++i)
        q[i] *= inverse;
    if (lengthSq <= 0.0f)
        q[3] = 1.0f;
}
// The rotation taking unit vector a onto unit vector b the short way; opposite vectors turn half a
// circle about any axis square to a.
inline void ShortestArc(hkReal* q, const hkReal* a, const hkReal* b)
{
    hkReal d = Dot(a, b);
    if (d < -0.999999f)
    {
        hkReal axis[3] = {0.0f, -a[2], a[1]};
        if (!Normalize(axis))
        {
            axis[0] = a[2], axis[1] = 0.0f, axis[2] = -a[0];
            Normalize(axis);
        }
        q[0] = axis[0], q[1] = axis[1], q[2] = axis[2], q[3] = 0.0f;
        return;
    }
    q[0] = a[1] * b[2] - a[2] * b[1];
    q[1] = a[2] * b[0] - a[0] * b[2];
    q[2] = a[0] * b[1] - a[1] * b[0];
    q[3] = 1.0f + d;
    NormalizeQuat(q);
}
// The same axis, the angle times the fraction.
inline void ScaleRotation(hkReal* q, hkReal fraction)
{
    if (q[3] < 0.0f)
        for (int i = 0; i < 4; ++i)
            q[i] = -q[i];
    hkReal half = acosf(Clamp(q[3], -1.0f, 1.0f));
    hkReal s = sinf(half);
    if (s < 1e-7f)
    {
        q[0] = q[1] = q[2] = 0.0f, q[3] = 1.0f;
        return;
    }
    hkReal scaled = half * fraction;
    hkReal k = sinf(scaled) / s;
    q[0] *= k, q[1] *= k, q[2] *= k;
    q[3] = cosf(scaled);
}
} // namespace IkMath
