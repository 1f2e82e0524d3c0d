/*
 * Bends chains of bones so that their ends approach model-space targets. Constraints are solved
 * one after another on the same pose, so a later one sees, and may disturb, what an earlier one
 * did. Each turn is written back before the next bone is read, and the full number of iterations
 * runs even if the end has already arrived.
 */
#include "Host/Havok/Animation/hkaCcdIkSolver.h"

#include "Host/Havok/Animation/IkMath.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"

void hkaCcdIkSolver::solve(const IkConstraint* pConstraints, int numConstraints, hkaPose& pose) const
{
    const hkaSkeleton* pSkeleton = pose.getSkeleton();
    const int          numBones = pSkeleton->m_numBones;
    for (int k = 0; k < numConstraints; ++k)
    {
        const IkConstraint& c = pConstraints[k];
        if (c.m_startBone < 0 || c.m_endBone < 0 || c.m_startBone >= numBones || c.m_endBone >= numBones)
            continue;
        // The turning loop below stops only at the start bone and does not test for the root, so
        // without this check an unrelated pair would end up indexing with -1. Equal start and end
        // are refused too.
        bool below = false;
        for (int p = pSkeleton->m_parentIndices[c.m_endBone]; p >= 0; p = pSkeleton->m_parentIndices[p])
            below |= p == c.m_startBone;
        if (!below)
            continue;
        for (int iteration = 0; iteration < m_iterations; ++iteration)
            for (int b = pSkeleton->m_parentIndices[c.m_endBone];; b = pSkeleton->m_parentIndices[b])
            {
                const hkQsTransform& bone = pose.getBoneModelSpace(b);
                const hkQsTransform& end = pose.getBoneModelSpace(c.m_endBone);
                hkReal toEnd[3], toTarget[3];
                for (int i = 0; i < 3; ++i)
                {
                    toEnd[i] = end.m_translation.m_quad[i] - bone.m_translation.m_quad[i];
                    toTarget[i] = c.m_targetMS.m_quad[i] - bone.m_translation.m_quad[i];
                }
                // A bone lying on the end or on the target gives no direction and is passed over.
                if (IkMath::Normalize(toEnd) && IkMath::Normalize(toTarget))
                {
                    hkReal turn[4], rotated[4];
                    IkMath::ShortestArc(turn, toEnd, toTarget);
                    // With a gain of 0.5, a needed turn of 40 degrees becomes 20.
                    IkMath::ScaleRotation(turn, m_gain);
                    hkQsTransform moved = bone;
                    hkQsTransformOps::quatMul(rotated, turn, bone.m_rotation.m_vec.m_quad);
                    IkMath::NormalizeQuat(rotated);
                    moved.m_rotation.m_vec.set(rotated[0], rotated[1], rotated[2], rotated[3]);
                    pose.setBoneModelSpace(b, moved, hkaPose::PROPAGATE);
                }
                if (b == c.m_startBone)
                    break;
            }
    }
}
