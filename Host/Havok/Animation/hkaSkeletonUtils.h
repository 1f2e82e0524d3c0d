// Skeleton and pose helpers.
#pragma once

#include "Host/Havok/Animation/hkaSkeleton.h"

class hkaSkeletonUtils
{
public:
    // Every bone but the root.
    static void lockTranslations(hkaSkeleton& skeleton, bool lock);
    // Case-insensitive; the first match in bone order, -1 when none. The third argument is unused.
    static int findBoneWithName(const hkaSkeleton& skeleton, const char* pName, void* pUnused = nullptr);
    // Per bone from A (weight 0) to B (weight 1): linear translation and scale, normalised
    // shortest-path rotation.
    static void blendPoses(int numBones, const hkQsTransform* pPoseA, const hkQsTransform* pPoseB, hkReal weight,
                           hkQsTransform* pPoseOut);
    // Model space from local space; the parents come first.
    static void transformLocalPoseToModelPose(int numBones, const hkInt16* pParentIndices, const hkQsTransform* pLocal,
                                              hkQsTransform* pModelOut);
};
