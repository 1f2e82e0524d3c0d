/*
 * Carries a pose from one skeleton to another, pair by pair in list order. Each write moves the
 * bone's descendants along, so a child's pair must follow its ancestor's, or the ancestor's write
 * shifts the child again.
 */
#include "Host/Havok/Animation/hkaSkeletonMapper.h"

#include "Host/Havok/Animation/hkQsTransformOps.h"

void hkaSkeletonMapper::mapPose(const hkaPose& poseA, hkaPose& poseBInOut, ConstraintSource) const
{
    int numA = poseA.getSkeleton()->m_numBones;
    int numB = poseBInOut.getSkeleton()->m_numBones;
    for (const hkaSkeletonMapperData::SimpleMapping& mapping : m_mapping.m_simpleMappings)
    {
        if (mapping.m_boneA < 0 || mapping.m_boneA >= numA || mapping.m_boneB < 0 || mapping.m_boneB >= numB)
            continue;
        hkQsTransform modelB;
        hkQsTransformOps::setMul(modelB, poseA.getBoneModelSpace(mapping.m_boneA), mapping.m_aFromBTransform);
        poseBInOut.setBoneModelSpace(mapping.m_boneB, modelB, hkaPose::PROPAGATE);
    }
}
