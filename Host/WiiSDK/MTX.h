// Vector, matrix and quaternion library of the console SDK: the reference (non paired-single)
// versions. Mtx is 3 rows of 4 floats acting on columns; the bottom row (0, 0, 0, 1) is implied.
#pragma once

#include <string.h>

typedef float Mtx[3][4];
typedef float Mtx44[4][4];
typedef float (*MtxPtr)[4];
typedef float (*Mtx44Ptr)[4];

struct Vec
{
    float x, y, z;
};

struct Qtrn
{
    float x, y, z, w;
};

// Small calls are inline: the engine expands them in its hot loops.
inline void C_VECAdd(const Vec* a, const Vec* b, Vec* ab)
{
    ab->x = a->x + b->x;
    ab->y = a->y + b->y;
    ab->z = a->z + b->z;
}

inline void C_VECSubtract(const Vec* a, const Vec* b, Vec* aMinusB)
{
    aMinusB->x = a->x - b->x;
    aMinusB->y = a->y - b->y;
    aMinusB->z = a->z - b->z;
}

inline void C_VECScale(const Vec* src, Vec* dst, float scale)
{
    dst->x = src->x * scale;
    dst->y = src->y * scale;
    dst->z = src->z * scale;
}

inline float C_VECDotProduct(const Vec* a, const Vec* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

inline void C_VECCrossProduct(const Vec* a, const Vec* b, Vec* axb)
{
    Vec temp;
    temp.x = a->y * b->z - a->z * b->y;
    temp.y = a->z * b->x - a->x * b->z;
    temp.z = a->x * b->y - a->y * b->x;
    *axb = temp;
}

// The source must not be the zero vector.
void C_VECNormalize(const Vec* src, Vec* unit);

// Four lanes of the compiler's vector extension. Each lane adds its products in the same order
// as the scalar formulas, and no contraction is allowed, so results match them bit for bit.
typedef float MTXFloat4 __attribute__((vector_size(16)));

inline MTXFloat4 MTXLoadRow(const float* pRow)
{
    MTXFloat4 row;
    memcpy(&row, pRow, sizeof(row));
    return row;
}

// ab = a·b: ab[r][c] = a[r][0]·b[0][c] + a[r][1]·b[1][c] + a[r][2]·b[2][c] (+ a[r][3] for c = 3);
// ab may be a or b.
inline void C_MTXConcat(const float (*a)[4], const float (*b)[4], MtxPtr ab)
{
    MTXFloat4 b0 = MTXLoadRow(b[0]), b1 = MTXLoadRow(b[1]), b2 = MTXLoadRow(b[2]);
    MTXFloat4 rows[3];
    for (int r = 0; r < 3; ++r)
    {
        // -0.0 leaves every sum unchanged, a -0.0 sum included.
        MTXFloat4 translation = {-0.0f, -0.0f, -0.0f, a[r][3]};
        rows[r] = a[r][0] * b0 + a[r][1] * b1 + a[r][2] * b2 + translation;
    }
    memcpy(ab, rows, sizeof(Mtx));
}

// The point m·(x, y, z, 1): dst.x = m[0][0]·x + m[0][1]·y + m[0][2]·z + m[0][3] and so on;
// dst may be src.
inline void C_MTXMultVec(const float (*m)[4], const Vec* src, Vec* dst)
{
    MTXFloat4 column0 = {m[0][0], m[1][0], m[2][0], 0.0f};
    MTXFloat4 column1 = {m[0][1], m[1][1], m[2][1], 0.0f};
    MTXFloat4 column2 = {m[0][2], m[1][2], m[2][2], 0.0f};
    MTXFloat4 column3 = {m[0][3], m[1][3], m[2][3], 0.0f};
    MTXFloat4 result = column0 * src->x + column1 * src->y + column2 * src->z + column3;
    dst->x = result[0];
    dst->y = result[1];
    dst->z = result[2];
}

// The direction m·(x, y, z, 0); dst may be src.
inline void C_MTXMultVecSR(const float (*m)[4], const Vec* src, Vec* dst)
{
    MTXFloat4 column0 = {m[0][0], m[1][0], m[2][0], 0.0f};
    MTXFloat4 column1 = {m[0][1], m[1][1], m[2][1], 0.0f};
    MTXFloat4 column2 = {m[0][2], m[1][2], m[2][2], 0.0f};
    MTXFloat4 result = column0 * src->x + column1 * src->y + column2 * src->z;
    dst->x = result[0];
    dst->y = result[1];
    dst->z = result[2];
}

void C_MTXIdentity(MtxPtr m);
void C_MTXCopy(const float (*src)[4], MtxPtr dst);
// Returns 0 and leaves inv untouched when the determinant of the 3×3 part is 0.0.
unsigned int C_MTXInverse(const float (*src)[4], MtxPtr inv);
// The 3×3 part transposed, translation zero; xPose may be src.
void C_MTXTranspose(const float (*src)[4], MtxPtr xPose);
// axis is 'x', 'y' or 'z' (either case).
void C_MTXRotRad(MtxPtr m, char axis, float rad);
void C_MTXScale(MtxPtr m, float xS, float yS, float zS);
// The rotation of q scaled by 2/|q|², so q need not be of unit length; q must not be zero.
void C_MTXQuat(MtxPtr m, const Qtrn* q);

void C_MTX44Copy(const float (*src)[4], Mtx44Ptr dst);
void C_MTX44Transpose(const float (*src)[4], Mtx44Ptr xPose);
// Returns 0 and leaves inv untouched when src is singular.
unsigned int C_MTX44Inverse(const float (*src)[4], Mtx44Ptr inv);

inline void C_QUATAdd(const Qtrn* p, const Qtrn* q, Qtrn* r)
{
    r->x = p->x + q->x;
    r->y = p->y + q->y;
    r->z = p->z + q->z;
    r->w = p->w + q->w;
}

inline void C_QUATSubtract(const Qtrn* p, const Qtrn* q, Qtrn* r)
{
    r->x = p->x - q->x;
    r->y = p->y - q->y;
    r->z = p->z - q->z;
    r->w = p->w - q->w;
}

inline void C_QUATScale(const Qtrn* q, Qtrn* r, float scale)
{
    r->x = q->x * scale;
    r->y = q->y * scale;
    r->z = q->z * scale;
    r->w = q->w * scale;
}

// Hamilton product pq = p·q; pq may be p or q.
inline void C_QUATMultiply(const Qtrn* p, const Qtrn* q, Qtrn* pq)
{
    Qtrn temp;
    temp.w = p->w * q->w - p->x * q->x - p->y * q->y - p->z * q->z;
    temp.x = p->w * q->x + p->x * q->w + p->y * q->z - p->z * q->y;
    temp.y = p->w * q->y + p->y * q->w + p->z * q->x - p->x * q->z;
    temp.z = p->w * q->z + p->z * q->w + p->x * q->y - p->y * q->x;
    *pq = temp;
}

// The axis is normalised first and must not be zero.
void C_QUATRotAxisRad(Qtrn* r, const Vec* axis, float rad);
// The unit quaternion of the rotation in the 3×3 part of m.
void C_QUATMtx(Qtrn* r, const float (*m)[4]);
// Shorter arc; plain linear weights once the two are closer than the slerp threshold; not renormalised.
void C_QUATSlerp(const Qtrn* p, const Qtrn* q, Qtrn* r, float t);

// Orthographic projection in the console's convention (depth from 0 at near to -1 at far).
inline void C_MTXOrtho(Mtx44 m, float t, float b, float l, float r, float n, float f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = 0.0f;
    m[0][0] = 2.0f / (r - l);
    m[0][3] = -(r + l) / (r - l);
    m[1][1] = 2.0f / (t - b);
    m[1][3] = -(t + b) / (t - b);
    m[2][2] = -1.0f / (f - n);
    m[2][3] = -f / (f - n);
    m[3][3] = 1.0f;
}
