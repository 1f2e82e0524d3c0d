/*
 * Implements the larger vector, matrix and quaternion routines in plain scalar code. Matrices act
 * on column vectors, with the translation of a 3×4 matrix in its last column. Routines that read
 * source elements after producing results build them in a local matrix first, so the output may be
 * the input. The two inverses report a singular matrix by returning 0, while the quaternion
 * routines have no failure result and rely on their preconditions.
 */
#include "Host/WiiSDK/MTX.h"

#include <math.h>
#include <string.h>

// The SDK's slerp switches to linear weights above this cosine (0x3F7FFF58).
static const float kQuatSlerpEpsilon = 0.99999f;

void C_VECNormalize(const Vec* src, Vec* unit)
{
    // The length is taken before unit is written, so unit may be src.
    float length = sqrtf(C_VECDotProduct(src, src));
    unit->x = src->x / length;
    unit->y = src->y / length;
    unit->z = src->z / length;
}

void C_MTXIdentity(MtxPtr m)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m[r][c] = (r == c) ? 1.0f : 0.0f;
}

void C_MTXCopy(const float (*src)[4], MtxPtr dst)
{
    // Copying onto itself is skipped because memcpy does not allow overlapping buffers.
    if (src != dst)
        memcpy(dst, src, sizeof(Mtx));
}

unsigned int C_MTXInverse(const float (*src)[4], MtxPtr inv)
{
    float det = src[0][0] * src[1][1] * src[2][2] + src[0][1] * src[1][2] * src[2][0] +
                src[0][2] * src[1][0] * src[2][1] - src[2][0] * src[1][1] * src[0][2] -
                src[1][0] * src[0][1] * src[2][2] - src[0][0] * src[2][1] * src[1][2];
    // Only an exact zero is refused, so a nearly singular matrix still goes through, with very
    // large elements.
    if (det == 0.0f)
        return 0;

    float invDet = 1.0f / det;
    Mtx temp;
    // The 3×3 part is the transposed cofactor matrix divided by the determinant.
    temp[0][0] = (src[1][1] * src[2][2] - src[2][1] * src[1][2]) * invDet;
    temp[0][1] = -(src[0][1] * src[2][2] - src[2][1] * src[0][2]) * invDet;
    temp[0][2] = (src[0][1] * src[1][2] - src[1][1] * src[0][2]) * invDet;
    temp[1][0] = -(src[1][0] * src[2][2] - src[2][0] * src[1][2]) * invDet;
    temp[1][1] = (src[0][0] * src[2][2] - src[2][0] * src[0][2]) * invDet;
    temp[1][2] = -(src[0][0] * src[1][2] - src[1][0] * src[0][2]) * invDet;
    temp[2][0] = (src[1][0] * src[2][1] - src[2][0] * src[1][1]) * invDet;
    temp[2][1] = -(src[0][0] * src[2][1] - src[2][0] * src[0][1]) * invDet;
    temp[2][2] = (src[0][0] * src[1][1] - src[1][0] * src[0][1]) * invDet;
    // The new translation is the old one taken through the inverted 3×3 part and negated. A scale
    // of 2 with x translation 4 inverts to a scale of 0.5 with translation -2.
    for (int r = 0; r < 3; ++r)
        temp[r][3] = -temp[r][0] * src[0][3] - temp[r][1] * src[1][3] - temp[r][2] * src[2][3];

    memcpy(inv, temp, sizeof(Mtx));
    return 1;
}

void C_MTXTranspose(const float (*src)[4], MtxPtr xPose)
{
    Mtx temp;
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            temp[r][c] = src[c][r];
        temp[r][3] = 0.0f;
    }
    memcpy(xPose, temp, sizeof(Mtx));
}

void C_MTXRotRad(MtxPtr m, char axis, float rad)
{
    float s = sinf(rad);
    float c = cosf(rad);
    C_MTXIdentity(m);
    // Positive angles turn counterclockwise seen from the axis's positive end: 'z' with a quarter
    // turn takes (1, 0, 0) to (0, 1, 0). Another letter leaves the identity.
    switch (axis)
    {
    case 'x':
    case 'X':
        m[1][1] = c;
        m[1][2] = -s;
        m[2][1] = s;
        m[2][2] = c;
        break;
    case 'y':
    case 'Y':
        m[0][0] = c;
        m[0][2] = s;
        m[2][0] = -s;
        m[2][2] = c;
        break;
    case 'z':
    case 'Z':
        m[0][0] = c;
        m[0][1] = -s;
        m[1][0] = s;
        m[1][1] = c;
        break;
    default:
        break;
    }
}

void C_MTXScale(MtxPtr m, float xS, float yS, float zS)
{
    C_MTXIdentity(m);
    m[0][0] = xS;
    m[1][1] = yS;
    m[2][2] = zS;
}

void C_MTXQuat(MtxPtr m, const Qtrn* q)
{
    // This factor makes the length of q cancel out. For q = (0, 0, 1, 1) it is 1, which gives
    // m[0][0] = 0, m[0][1] = -1 and m[1][0] = 1, a quarter turn about z.
    float s = 2.0f / (q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);

    float xs = q->x * s, ys = q->y * s, zs = q->z * s;
    float wx = q->w * xs, wy = q->w * ys, wz = q->w * zs;
    float xx = q->x * xs, xy = q->x * ys, xz = q->x * zs;
    float yy = q->y * ys, yz = q->y * zs, zz = q->z * zs;

    m[0][0] = 1.0f - (yy + zz);
    m[0][1] = xy - wz;
    m[0][2] = xz + wy;
    m[0][3] = 0.0f;
    m[1][0] = xy + wz;
    m[1][1] = 1.0f - (xx + zz);
    m[1][2] = yz - wx;
    m[1][3] = 0.0f;
    m[2][0] = xz - wy;
    m[2][1] = yz + wx;
    m[2][2] = 1.0f - (xx + yy);
    m[2][3] = 0.0f;
}

void C_MTX44Copy(const float (*src)[4], Mtx44Ptr dst)
{
    if (src != dst)
        memcpy(dst, src, sizeof(Mtx44));
}

void C_MTX44Transpose(const float (*src)[4], Mtx44Ptr xPose)
{
    Mtx44 temp;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            temp[r][c] = src[c][r];
    memcpy(xPose, temp, sizeof(Mtx44));
}

unsigned int C_MTX44Inverse(const float (*src)[4], Mtx44Ptr inv)
{
    // Gauss-Jordan elimination with partial pivoting.
    Mtx44 work;
    Mtx44 result;
    // Row operations reduce work to the identity, and the same operations turn result from the
    // identity into the inverse.
    memcpy(work, src, sizeof(Mtx44));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            result[r][c] = (r == c) ? 1.0f : 0.0f;

    for (int column = 0; column < 4; ++column)
    {
        // Taking the largest element on or below the diagonal avoids dividing by a small or zero
        // one, which would magnify rounding errors.
        int pivot = column;
        for (int r = column + 1; r < 4; ++r)
            if (fabsf(work[r][column]) > fabsf(work[pivot][column]))
                pivot = r;
        // The whole rest of the column is zero, so no inverse exists; inv has not been written
        // yet.
        if (work[pivot][column] == 0.0f)
            return 0;
        if (pivot != column)
        {
            for (int c = 0; c < 4; ++c)
            {
                float t = work[pivot][c];
                work[pivot][c] = work[column][c];
                work[column][c] = t;
                t = result[pivot][c];
                result[pivot][c] = result[column][c];
                result[column][c] = t;
            }
        }

        float scale = 1.0f / work[column][column];
        for (int c = 0; c < 4; ++c)
        {
            work[column][c] *= scale;
            result[column][c] *= scale;
        }
        // Clearing the column above the pivot as well as below it makes a back substitution
        // unnecessary.
        for (int r = 0; r < 4; ++r)
        {
            if (r == column)
                continue;
            // Saved first, because the loop below overwrites work[r][column] while the factor is
            // still needed.
            float factor = work[r][column];
            if (factor == 0.0f)
                continue;
            for (int c = 0; c < 4; ++c)
            {
                work[r][c] -= factor * work[column][c];
                result[r][c] -= factor * result[column][c];
            }
        }
    }

    memcpy(inv, result, sizeof(Mtx44));
    return 1;
}

void C_QUATRotAxisRad(Qtrn* r, const Vec* axis, float rad)
{
    Vec unit;
    C_VECNormalize(axis, &unit);
    // A quaternion holds half the angle: a half turn about z gives (0, 0, 1, 0), up to rounding.
    float half = rad * 0.5f;
    float s = sinf(half);
    float c = cosf(half);
    r->x = unit.x * s;
    r->y = unit.y * s;
    r->z = unit.z * s;
    r->w = c;
}

void C_QUATMtx(Qtrn* r, const float (*m)[4])
{
    float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation, trace + 1 equals 4w², so s is 2w. The identity has trace 3, hence s = 2 and
    // w = 1. A positive trace keeps the divisor s above 1.
    if (trace > 0.0f)
    {
        float s = sqrtf(trace + 1.0f);
        r->w = s * 0.5f;
        s = 0.5f / s;
        r->x = (m[2][1] - m[1][2]) * s;
        r->y = (m[0][2] - m[2][0]) * s;
        r->z = (m[1][0] - m[0][1]) * s;
        return;
    }

    static const int s_Next[3] = {1, 2, 0};
    int i = 0;
    // With w small, dividing by it would be inaccurate, so the largest diagonal element selects
    // the largest of x, y and z to start from. A half turn about x has diagonal (1, -1, -1): i =
    // 0, s = 2, q[0] = 1 and w = 0.
    if (m[1][1] > m[0][0])
        i = 1;
    if (m[2][2] > m[i][i])
        i = 2;
    int j = s_Next[i];
    int k = s_Next[j];

    float q[3];
    float s = sqrtf((m[i][i] - (m[j][j] + m[k][k])) + 1.0f);
    q[i] = s * 0.5f;
    if (s != 0.0f)
        s = 0.5f / s;
    r->w = (m[k][j] - m[j][k]) * s;
    q[j] = (m[i][j] + m[j][i]) * s;
    q[k] = (m[i][k] + m[k][i]) * s;
    r->x = q[0];
    r->y = q[1];
    r->z = q[2];
}

void C_QUATSlerp(const Qtrn* p, const Qtrn* q, Qtrn* r, float t)
{
    float cosTheta = p->x * q->x + p->y * q->y + p->z * q->z + p->w * q->w;
    float tq = 1.0f;
    // q and -q are the same rotation, so a negative cosine flips the weight of q to take the
    // shorter way round.
    if (cosTheta < 0.0f)
    {
        cosTheta = -cosTheta;
        tq = -tq;
    }

    float tp;
    // Near 1 the sine in the divisor approaches zero. The linear branch also catches a cosine that
    // rounding has pushed above 1, for which acosf would return NaN.
    if (cosTheta <= kQuatSlerpEpsilon)
    {
        float theta = acosf(cosTheta);
        float sinTheta = sinf(theta);
        tp = sinf((1.0f - t) * theta) / sinTheta;
        tq *= sinf(t * theta) / sinTheta;
    }
    else
    {
        tp = 1.0f - t;
        tq *= t;
    }

    // Each component is read before it is written, so r may be p or q.
    r->x = tp * p->x + tq * q->x;
    r->y = tp * p->y + tq * q->y;
    r->z = tp * p->z + tq * q->z;
    r->w = tp * p->w + tq * q->w;
}
