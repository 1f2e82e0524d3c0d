/*
 * Converts the transform types to and from 16 floats stored column after column, with the
 * translation at 12 to 14. hkTransform copies its columns unchanged, while hkQsTransform splits
 * the matrix into scale and quaternion and multiplies them together again on the way out. Both
 * getters write 0, 0, 0, 1 as the bottom row, and neither setter reads it.
 */
#include "Host/Havok/Math.h"

#include "Host/WiiSDK/MTX.h"

#include <math.h>

void hkTransform::setIdentity()
{
    m_rotation.m_col[0].set(1.0f, 0.0f, 0.0f);
    m_rotation.m_col[1].set(0.0f, 1.0f, 0.0f);
    m_rotation.m_col[2].set(0.0f, 0.0f, 1.0f);
    m_translation.setZero4();
}

void hkTransform::set4x4ColumnMajor(const hkReal* p)
{
    for (int c = 0; c < 3; ++c)
        m_rotation.m_col[c].set(p[c * 4 + 0], p[c * 4 + 1], p[c * 4 + 2], 0.0f);
    m_translation.set(p[12], p[13], p[14], 0.0f);
}

void hkTransform::get4x4ColumnMajor(hkReal* p) const
{
    for (int c = 0; c < 3; ++c)
    {
        p[c * 4 + 0] = m_rotation.m_col[c](0);
        p[c * 4 + 1] = m_rotation.m_col[c](1);
        p[c * 4 + 2] = m_rotation.m_col[c](2);
        p[c * 4 + 3] = 0.0f;
    }
    p[12] = m_translation(0);
    p[13] = m_translation(1);
    p[14] = m_translation(2);
    p[15] = 1.0f;
}

void hkQsTransform::setIdentity()
{
    m_translation.setZero4();
    m_rotation.setIdentity();
    m_scale.set(1.0f, 1.0f, 1.0f, 0.0f);
}

void hkQsTransform::set4x4ColumnMajor(const hkReal* p)
{
    float scale[3];
    for (int c = 0; c < 3; ++c)
    {
        const hkReal* pColumn = p + c * 4;
        scale[c] = sqrtf(pColumn[0] * pColumn[0] + pColumn[1] * pColumn[1] + pColumn[2] * pColumn[2]);
    }
    // Column lengths are never negative, so only the determinant shows a mirror. For diag(-2, 1,
    // 1) it is -2: the scale becomes (2, 1, -1) and the remaining rotation is a half turn about y.
    float det = p[0] * (p[5] * p[10] - p[6] * p[9]) - p[4] * (p[1] * p[10] - p[2] * p[9]) +
                p[8] * (p[1] * p[6] - p[2] * p[5]);
    if (det < 0.0f)
        scale[2] = -scale[2];

    Mtx rotation;
    for (int c = 0; c < 3; ++c)
    {
        // A column of length zero stays zero instead of being divided by zero.
        float inverse = (scale[c] != 0.0f) ? 1.0f / scale[c] : 0.0f;
        // Mtx is indexed row first, the input column first, hence the swapped indices.
        for (int r = 0; r < 3; ++r)
            rotation[r][c] = p[c * 4 + r] * inverse;
        rotation[c][3] = 0.0f;
    }
    Qtrn q;
    C_QUATMtx(&q, rotation);
    float length = sqrtf(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length != 0.0f)
        m_rotation.m_vec.set(q.x / length, q.y / length, q.z / length, q.w / length);
    else
        m_rotation.setIdentity();

    m_translation.set(p[12], p[13], p[14], 0.0f);
    m_scale.set(scale[0], scale[1], scale[2], 0.0f);
}

void hkQsTransform::get4x4ColumnMajor(hkReal* p) const
{
    Qtrn q = {m_rotation.m_vec(0), m_rotation.m_vec(1), m_rotation.m_vec(2), m_rotation.m_vec(3)};
    Mtx rotation;
    C_MTXQuat(rotation, &q);
    for (int c = 0; c < 3; ++c)
    {
        for (int r = 0; r < 3; ++r)
            p[c * 4 + r] = rotation[r][c] * m_scale(c);
        p[c * 4 + 3] = 0.0f;
    }
    p[12] = m_translation(0);
    p[13] = m_translation(1);
    p[14] = m_translation(2);
    p[15] = 1.0f;
}
