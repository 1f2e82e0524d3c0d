#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <math.h>

namespace hkQsTransformOps
{
void setZero(hkQsTransform& t)
{
    t.m_translation.setZero4();
    t.m_rotation.m_vec.setZero4();
    t.m_scale.setZero4();
}

void fastRenormalize(hkQsTransform& accum, hkReal totalWeight)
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

void setInterpolate4(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b, hkReal t)
{
    const hkReal* qa = a.m_rotation.m_vec.m_quad;
    const hkReal* qb = b.m_rotation.m_vec.m_quad;
    hkReal        dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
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

void quatMul(hkReal* pOut, const hkReal* a, const hkReal* b)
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

void quatRotate(hkReal* pOut, const hkReal* q, const hkReal* v)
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
void setMul(hkQsTransform& out, const hkQsTransform& a, const hkQsTransform& b)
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
