// The operations on hkQsTransform that blending and pose work need. Kept as free functions beside the
// type so that the math header stays shared with the physics side unchanged.
#pragma once

#include "Host/Havok/Math.h"

#include <math.h>

namespace hkQsTransformOps
{
// All zero, rotation included: the start of a weighted accumulation.
inline void setZero(hkQsTransform& t)
{
    t.m_translation.setZero4();
    t.m_rotation.m_vec.setZero4();
    t.m_scale.setZero4();
}
// One shared identity, for answers that hand out a reference when they have no transform of their own.
const hkQsTransform& identity();
// Adds w times each part of src; a rotation on the far hemisphere from the sum is added negated,
// so opposite quaternions of one rotation do not cancel.
inline void blendAddMul(hkQsTransform& accum, const hkQsTransform& src, hkReal w)
{
    const hkReal* q = src.m_rotation.m_vec.m_quad;
    hkReal*       a = accum.m_rotation.m_vec.m_quad;
    hkReal        dot = a[0] * q[0] + a[1] * q[1] + a[2] * q[2] + a[3] * q[3];
    hkReal        wq = dot < 0.0f ? -w : w;
    for (int i = 0; i < 4; ++i)
        a[i] += q[i] * wq;
    for (int i = 0; i < 3; ++i)
    {
        accum.m_translation.m_quad[i] += src.m_translation.m_quad[i] * w;
        accum.m_scale.m_quad[i] += src.m_scale.m_quad[i] * w;
    }
}
// Ends an accumulation: translation and scale divided by the total weight, rotation normalised.
// A total of 0 or a zero rotation leaves the identity in that part.
inline void fastRenormalize(hkQsTransform& accum, hkReal totalWeight)
{
    if (totalWeight > 0.0f)
    {
        hkReal inverse = 1.0f / totalWeight;
        for (int i = 0; i < 3; ++i)
        {
            accum.m_translation.m_quad[i] *= inverse;
            accum.m_scale.m_quad[i] *= inverse;
        }
    }
    else
    {
        accum.m_translation.setZero4();
        accum.m_scale.set(1.0f, 1.0f, 1.0f, 0.0f);
    }
    hkReal* q = accum.m_rotation.m_vec.m_quad;
    hkReal  lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (lengthSq > 0.0f)
    {
        hkReal inverse = 1.0f / sqrtf(lengthSq);
        for (int i = 0; i < 4; ++i)
            q[i] *= inverse;
    }
    else
        accum.m_rotation.setIdentity();
}
// Linear translation and scale, normalised shortest-path rotation; t 0 gives a, 1 gives b.
void setInterpolate4(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b, hkReal t);
// out = a · b: b expressed in a's frame, made absolute.
inline void setMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b);
// out = a⁻¹; a zero scale component inverts to 0.
void setInverse(hkQsTransform& out, const hkQsTransform& a);
// out = a⁻¹ · b: b expressed in a's frame.
void setMulInverseMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b);

// Quaternion helpers on x, y, z, w arrays; inline, as a pose composes every bone with them.
inline void quatMul(hkReal* pOut, const hkReal* a, const hkReal* b)
{
    hkReal x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    hkReal y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    hkReal z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    hkReal w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    pOut[0] = x;
    pOut[1] = y;
    pOut[2] = z;
    pOut[3] = w;
}

inline void quatRotate(hkReal* pOut, const hkReal* q, const hkReal* v)
{
    // v' = v + 2w(u × v) + 2u × (u × v), u the vector part.
    hkReal cx = q[1] * v[2] - q[2] * v[1];
    hkReal cy = q[2] * v[0] - q[0] * v[2];
    hkReal cz = q[0] * v[1] - q[1] * v[0];
    hkReal ccx = q[1] * cz - q[2] * cy;
    hkReal ccy = q[2] * cx - q[0] * cz;
    hkReal ccz = q[0] * cy - q[1] * cx;
    pOut[0] = v[0] + 2.0f * (q[3] * cx + ccx);
    pOut[1] = v[1] + 2.0f * (q[3] * cy + ccy);
    pOut[2] = v[2] + 2.0f * (q[3] * cz + ccz);
}

// The scale is applied in the child's frame before the parent's rotation, as the pose composes bones.
inline void setMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b)
{
    hkReal scaled[3] = {b.m_translation.m_quad[0] * a.m_scale.m_quad[0], b.m_translation.m_quad[1] * a.m_scale.m_quad[1],
                        b.m_translation.m_quad[2] * a.m_scale.m_quad[2]};
    hkReal rotated[3];
    quatRotate(rotated, a.m_rotation.m_vec.m_quad, scaled);
    hkReal q[4];
    quatMul(q, a.m_rotation.m_vec.m_quad, b.m_rotation.m_vec.m_quad);
    hkReal s[3] = {a.m_scale.m_quad[0] * b.m_scale.m_quad[0], a.m_scale.m_quad[1] * b.m_scale.m_quad[1],
                   a.m_scale.m_quad[2] * b.m_scale.m_quad[2]};
    out.m_translation.set(a.m_translation.m_quad[0] + rotated[0], a.m_translation.m_quad[1] + rotated[1],
                          a.m_translation.m_quad[2] + rotated[2], 0.0f);
    out.m_rotation.m_vec.set(q[0], q[1], q[2], q[3]);
    out.m_scale.set(s[0], s[1], s[2], 0.0f);
}
} // namespace hkQsTransformOps
