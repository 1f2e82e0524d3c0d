/*
 * Aims a bone by finding its eye and looking direction in model space, pulling the wanted
 * direction into the cone, then applying part of the shortest turn. A zero cone axis switches the
 * limit off. Only the rotation is written, and only after both directions proved usable.
 */
#include "Host/Havok/Animation/hkaLookAtIkSolver.h"

#include "Host/Havok/Animation/IkMath.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <math.h>

bool hkaLookAtIkSolver::solve(const Setup& setup, const hkVector4& targetMS, hkReal gain, hkQsTransform& bone)
{
    const hkReal* q = bone.m_rotation.m_vec.m_quad;
    hkReal        eye[3], forward[3], limit[3], wanted[3];
    hkQsTransformOps::quatRotate(eye, q, setup.m_eyePositionLS.m_quad);
    for (int i = 0; i < 3; ++i)
        eye[i] += bone.m_translation.m_quad[i];
    hkQsTransformOps::quatRotate(forward, q, setup.m_fwdLS.m_quad);
    for (int i = 0; i < 3; ++i)
    {
        wanted[i] = targetMS.m_quad[i] - eye[i];
        limit[i] = setup.m_limitAxisMS.m_quad[i];
    }
    if (!IkMath::Normalize(wanted) || !IkMath::Normalize(forward))
        return false;
    // Outside the cone, the nearest allowed direction is on its rim, in the plane of axis and target.
    if (IkMath::Normalize(limit))
    {
        // Rounding can push the dot product just past -1 or 1, where acosf returns NaN and the
        // cone test below would fail.
        hkReal angle = acosf(IkMath::Clamp(IkMath::Dot(limit, wanted), -1.0f, 1.0f));
        if (angle > setup.m_limitAngle)
        {
            hkReal turn[4];
            IkMath::ShortestArc(turn, limit, wanted);
            // A target 2.0 rad off the axis with a limit of 0.5 takes a quarter of the arc.
            IkMath::ScaleRotation(turn, setup.m_limitAngle / angle);
            hkQsTransformOps::quatRotate(wanted, turn, limit);
        }
    }
    hkReal turn[4];
    IkMath::ShortestArc(turn, forward, wanted);
    IkMath::ScaleRotation(turn, gain);
    hkReal rotated[4];
    // q points into bone, so the product goes to a separate array first.
    hkQsTransformOps::quatMul(rotated, turn, q);
    IkMath::NormalizeQuat(rotated);
    bone.m_rotation.m_vec.set(rotated[0], rotated[1], rotated[2], rotated[3]);
    return true;
}
