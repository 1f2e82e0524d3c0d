// The operations on hkQsTransform that blending and pose work need. Kept as free functions beside the
// type so that the math header stays shared with the physics side unchanged.
#pragma once

#include "Host/Havok/Math.h"

namespace hkQsTransformOps
{
// All zero, rotation included: the start of a weighted accumulation.
void setZero(hkQsTransform& t);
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
void fastRenormalize(hkQsTransform& accum, hkReal totalWeight);
// Linear translation and scale, normalised shortest-path rotation; t 0 gives a, 1 gives b.
void setInterpolate4(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b, hkReal t);
// out = a · b: b expressed in a's frame, made absolute.
void setMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b);
// out = a⁻¹; a zero scale component inverts to 0.
void setInverse(hkQsTransform& out, const hkQsTransform& a);
// out = a⁻¹ · b: b expressed in a's frame.
void setMulInverseMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b);

// Quaternion helpers on x, y, z, w arrays.
void quatMul(hkReal* pOut, const hkReal* pA, const hkReal* pB);
void quatRotate(hkReal* pOut, const hkReal* pQ, const hkReal* pV);
} // namespace hkQsTransformOps
