// Maps a pose of skeleton A onto skeleton B through pairs of bones: B's bone takes A's bone's model
// transform composed with the pair's fixed offset. Bones of B without a pair keep what they had.
#pragma once

#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Base/ReferencedObject.h"

#include <vector>

struct hkaSkeletonMapperData
{
    struct SimpleMapping
    {
        hkInt16       m_boneA;
        hkInt16       m_boneB;
        hkQsTransform m_aFromBTransform; // B's bone in A's bone's frame
    };

    const hkaSkeleton*         m_skeletonA = nullptr;
    const hkaSkeleton*         m_skeletonB = nullptr;
    std::vector<SimpleMapping> m_simpleMappings;
};

// Packfiles share mappers between their users by reference.
class hkaSkeletonMapper : public hkReferencedObject
{
public:
    enum ConstraintSource
    {
        NO_CONSTRAINTS = 0,
        REFERENCE_POSE = 1,
        CURRENT_POSE = 2
    };

    explicit hkaSkeletonMapper(const hkaSkeletonMapperData& data) : m_mapping(data) {}

    // Pairs whose bones lie outside either skeleton are skipped.
    void mapPose(const hkaPose& poseA, hkaPose& poseBInOut, ConstraintSource source) const;

    hkaSkeletonMapperData m_mapping;
};
