/*
 * Bones are addressed by their index in every helper here, and the pose functions trust numBones,
 * so each pose or parent array must hold at least that many entries.
 */
#include "Host/Havok/Animation/hkaSkeletonUtils.h"

#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <strings.h>

void hkaSkeletonUtils::lockTranslations(hkaSkeleton& skeleton, bool lock)
{
    for (int i = 1; i < skeleton.m_numBones; ++i)
        skeleton.m_bones[i].m_lockTranslation = lock;
}

int hkaSkeletonUtils::findBoneWithName(const hkaSkeleton& skeleton, const char* pName, void*)
{
    if (pName == nullptr)
        return -1;
    for (int i = 0; i < skeleton.m_numBones; ++i)
        if (strcasecmp(skeleton.m_bones[i].m_name, pName) == 0)
            return i;
    return -1;
}

void hkaSkeletonUtils::blendPoses(int numBones, const hkQsTransform* pPoseA, const hkQsTransform* pPoseB, hkReal weight,
                                  hkQsTransform* pPoseOut)
{
    for (int i = 0; i < numBones; ++i)
        hkQsTransformOps::setInterpolate4(pPoseOut[i], pPoseA[i], pPoseB[i], weight);
}

void hkaSkeletonUtils::transformLocalPoseToModelPose(int numBones, const hkInt16* pParentIndices,
                                                     const hkQsTransform* pLocal, hkQsTransform* pModelOut)
{
    for (int i = 0; i < numBones; ++i)
    {
        int parent = pParentIndices[i];
        // A negative parent marks a root, and a parent at or after i has no model transform from
        // this pass yet, so both take the local transform as it is. With parents {-1, 0, 1}, bone
        // 2 multiplies model[1], which already contains bone 0.
        if (parent < 0 || parent >= i)
            pModelOut[i] = pLocal[i];
        else
            hkQsTransformOps::setMul(pModelOut[i], pModelOut[parent], pLocal[i]);
    }
}
