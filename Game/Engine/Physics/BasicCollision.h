// Box, point and sphere tests that need no physics world. A box is a centre and half extents.
#pragma once

#include "Engine/Math/VXMath.h"

class BasicCollision
{
public:
    // 1 when box A (axis-aligned in its space) and box B (placed into A's space by the matrix)
    // overlap or touch.
    static int OBBOverlapTest(const Vector& centerA, const Vector& halfA, const Vector& centerB, const Vector& halfB,
                              const Matrix* pBSpaceToASpace);
    // The axis-aligned box around the transformed box.
    static void TransformAndAlignBoundingBox(Vector* pDstCenter, Vector* pDstHalf, const Vector* pSrcCenter,
                                             const Vector* pSrcHalf, const Matrix* pMatrix);
    // Faces count as inside.
    static int PointInAABB(const Vector* pPoint, const Vector* pBoxCenter, const Vector* pBoxHalf);
    static int PointInOBB(const Vector* pPoint, const Vector* pBoxCenter, const Vector* pBoxHalf,
                          const Matrix* pBoxToWorldTransform);
    // The box is centred on the transform's origin; the centre argument is not used. 0 inside.
    static float DistanceSquaredFromOBB(const Vector* pPoint, const Vector* pCenter, const Vector* pBoxHalf,
                                        const Matrix* pBoxToWorldTransform);
    // Nonzero when they touch or overlap.
    static int SphereVsSphere(const Vector& center1, float radius1, const Vector& center2, float radius2);
};
