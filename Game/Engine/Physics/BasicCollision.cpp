/*
 * Answers overlap, containment and distance questions for boxes and spheres with plain vector
 * arithmetic and no stored state. Two oriented boxes are compared by looking for an axis that
 * separates them. Point tests against an oriented box first carry the point into the box's own
 * space, where the box is axis-aligned and each coordinate can be judged alone.
 */
#include "Engine/Physics/BasicCollision.h"

namespace
{
float Dot3(const Vector& a, const Vector& b)
{
    return a.GetX() * b.GetX() + a.GetY() * b.GetY() + a.GetZ() * b.GetZ();
}

Vector Cross3(const Vector& a, const Vector& b)
{
    return Vector(a.GetY() * b.GetZ() - a.GetZ() * b.GetY(), a.GetZ() * b.GetX() - a.GetX() * b.GetZ(),
                  a.GetX() * b.GetY() - a.GetY() * b.GetX());
}

float HalfComponent(const Vector& half, int k)
{
    return k == 0 ? half.GetX() : (k == 1 ? half.GetY() : half.GetZ());
}
}  // namespace

int BasicCollision::OBBOverlapTest(const Vector& centerA, const Vector& halfA, const Vector& centerB,
                                   const Vector& halfB, const Matrix* pBSpaceToASpace)
{
    const Vector axesA[3] = {Vector(1.0f, 0.0f, 0.0f), Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 1.0f)};
    Vector       axesB[3];
    pBSpaceToASpace->GetRight(&axesB[0]);
    pBSpaceToASpace->GetUp(&axesB[1]);
    pBSpaceToASpace->GetLook(&axesB[2]);

    Vector centerBInA;
    Math::Transform(&centerBInA, centerB, *pBSpaceToASpace);
    // From here everything is in A's space, so A's axes are the unit vectors and d is the offset
    // between the centres.
    Vector d(centerBInA.GetX() - centerA.GetX(), centerBInA.GetY() - centerA.GetY(),
             centerBInA.GetZ() - centerA.GetZ());

    // Projects both boxes on the axis and compares the centre distance with the sum of their half
    // widths. Two boxes of half extent 1 that lie 2.5 apart along X give 2.5 > 2 and are separate;
    // at 2.0 they touch and count as overlapping. The axis need not have unit length, since both
    // sides scale with it.
    auto separates = [&](const Vector& axis) {
        float rA = 0.0f, rB = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            rA += fabsf(HalfComponent(halfA, k) * Dot3(axesA[k], axis));
            rB += fabsf(HalfComponent(halfB, k) * Dot3(axesB[k], axis));
        }
        return fabsf(Dot3(d, axis)) > rA + rB;
    };

    for (int i = 0; i < 3; ++i)
        if (separates(axesA[i]))
            return 0;
    for (int i = 0; i < 3; ++i)
        if (separates(axesB[i]))
            return 0;
    // A zero cross product of parallel axes gives 0 > 0 and never separates.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (separates(Cross3(axesA[i], axesB[j])))
                return 0;
    return 1;
}

void BasicCollision::TransformAndAlignBoundingBox(Vector* pDstCenter, Vector* pDstHalf, const Vector* pSrcCenter,
                                                  const Vector* pSrcHalf, const Matrix* pMatrix)
{
    Vector right, up, look;
    pMatrix->GetRight(&right);
    pMatrix->GetUp(&up);
    pMatrix->GetLook(&look);
    Math::Transform(pDstCenter, *pSrcCenter, *pMatrix);
    float hx = pSrcHalf->GetX(), hy = pSrcHalf->GetY(), hz = pSrcHalf->GetZ();
    // Each world half extent adds up what the three box axes contribute to it. With a quarter turn
    // about Z, half extents (2, 1, 1) become (1, 2, 1). Without the absolute values, opposite
    // signs would cancel and the box would come out too small.
    pDstHalf->Set(fabsf(right.GetX() * hx) + fabsf(up.GetX() * hy) + fabsf(look.GetX() * hz),
                  fabsf(right.GetY() * hx) + fabsf(up.GetY() * hy) + fabsf(look.GetY() * hz),
                  fabsf(right.GetZ() * hx) + fabsf(up.GetZ() * hy) + fabsf(look.GetZ() * hz));
}

int BasicCollision::PointInAABB(const Vector* pPoint, const Vector* pBoxCenter, const Vector* pBoxHalf)
{
    const Vector& p = *pPoint;
    const Vector& c = *pBoxCenter;
    const Vector& h = *pBoxHalf;
    return c.GetX() - h.GetX() <= p.GetX() && p.GetX() <= c.GetX() + h.GetX() && c.GetY() - h.GetY() <= p.GetY() &&
           p.GetY() <= c.GetY() + h.GetY() && c.GetZ() - h.GetZ() <= p.GetZ() && p.GetZ() <= c.GetZ() + h.GetZ();
}

int BasicCollision::PointInOBB(const Vector* pPoint, const Vector* pBoxCenter, const Vector* pBoxHalf,
                               const Matrix* pBoxToWorldTransform)
{
    Matrix worldToBox;
    // The box centre is given in box space, so only the point has to be transformed.
    Math::Inverse(&worldToBox, *pBoxToWorldTransform);
    Vector local;
    Math::Transform(&local, *pPoint, worldToBox);
    return PointInAABB(&local, pBoxCenter, pBoxHalf);
}

float BasicCollision::DistanceSquaredFromOBB(const Vector* pPoint, const Vector* pCenter, const Vector* pBoxHalf,
                                             const Matrix* pBoxToWorldTransform)
{
    Matrix worldToBox;
    Math::Inverse(&worldToBox, *pBoxToWorldTransform);
    Vector local;
    Math::Transform(&local, *pPoint, worldToBox);
    const float p[3] = {local.GetX(), local.GetY(), local.GetZ()};
    float       total = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        float h = HalfComponent(*pBoxHalf, k);
        float excess = 0.0f;
        // Only the part beyond the face counts. With h = 2, a coordinate of 3.5 gives 1.5 and one
        // of -5 gives -3; squaring removes the sign, and together they add 2.25 + 9.
        if (p[k] >= h)
            excess = p[k] - h;
        else if (p[k] <= -h)
            excess = p[k] + h;
        total += excess * excess;
    }
    return total;
}

int BasicCollision::SphereVsSphere(const Vector& center1, float radius1, const Vector& center2, float radius2)
{
    float dx = center1.GetX() - center2.GetX();
    float dy = center1.GetY() - center2.GetY();
    float dz = center1.GetZ() - center2.GetZ();
    float r = radius1 + radius2;
    // Comparing squares saves the square root: radii 3 and 2 with centres 5 apart give 25 >= 25, a
    // touch.
    return r * r >= dx * dx + dy * dy + dz * dz;
}
