/*
 * Builds a shared identity, blends two transforms, and forms inverses and relative transforms;
 * setMulInverseMul chains setInverse with the inline setMul. Inputs are read before the parts of
 * out that depend on them are overwritten, so out may be the same object as an input.
 */
#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <math.h>

namespace hkQsTransformOps
{
const hkQsTransform& identity()
{
    static const hkQsTransform s_Identity = [] {
        hkQsTransform t;
        t.setIdentity();
        return t;
    }();
    return s_Identity;
}

void setInterpolate4(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b, hkReal t)
{
    const hkReal* qa = a.m_rotation.m_vec.m_quad;
    const hkReal* qb = b.m_rotation.m_vec.m_quad;
    hkReal        dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    // Opposite quaternions are one rotation, so the nearer sign is blended. With w of 1 and -1 at
    // t 0.5, the sum is 0.5 + 0.5 = 1; without the flip it would cancel to 0.
    hkReal        tb = dot < 0.0f ? -t : t;
    hkReal        q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = qa[i] * (1.0f - t) + qb[i] * tb;
    hkReal lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    if (lengthSq > 0.0f)
    {
        hkReal inverse = 1.0f / sqrtf(lengthSq);
        out.m_rotation.m_vec.set(q[0] * inverse, q[1] * inverse, q[2] * inverse, q[3] * inverse);
    }
    else
        out.m_rotation.setIdentity();
    for (int i = 0; i < 3; ++i)
    {
        out.m_translation.m_quad[i] = a.m_translation.m_quad[i] + (b.m_translation.m_quad[i] - a.m_translation.m_quad[i]) * t;
        out.m_scale.m_quad[i] = a.m_scale.m_quad[i] + (b.m_scale.m_quad[i] - a.m_scale.m_quad[i]) * t;
    }
    out.m_translation.m_quad[3] = 0.0f;
    out.m_scale.m_quad[3] = 0.0f;
}

void setInverse(hkQsTransform& out, const hkQsTransform& a)
{
    hkReal conj[4] = {-a.m_rotation.m_vec.m_quad[0], -a.m_rotation.m_vec.m_quad[1], -a.m_rotation.m_vec.m_quad[2],
                      a.m_rotation.m_vec.m_quad[3]};
    hkReal s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = a.m_scale.m_quad[i] != 0.0f ? 1.0f / a.m_scale.m_quad[i] : 0.0f;
    hkReal negT[3] = {-a.m_translation.m_quad[0], -a.m_translation.m_quad[1], -a.m_translation.m_quad[2]};
    hkReal rotated[3];
    quatRotate(rotated, conj, negT);
    // The inverse scale comes last, after the turn. Scale 2 and translation 4 without rotation
    // give -4 * 0.5 = -2, and setMul with the original returns -2 + 4 * 0.5 = 0.
    out.m_translation.set(rotated[0] * s[0], rotated[1] * s[1], rotated[2] * s[2], 0.0f);
    out.m_rotation.m_vec.set(conj[0], conj[1], conj[2], conj[3]);
    out.m_scale.set(s[0], s[1], s[2], 0.0f);
}

void setMulInverseMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b)
{
    hkQsTransform inverse;
    setInverse(inverse, a);
    setMul(out, inverse, b);
}
} // namespace hkQsTransformOps
