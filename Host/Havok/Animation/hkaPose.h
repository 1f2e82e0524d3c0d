// A pose of one skeleton in both spaces, local (relative to the parent) and model. Each bone keeps a
// flag per space; a space is rebuilt from the other only when asked for, one bone at a time.
#pragma once

#include "Host/Havok/Animation/hkaSkeleton.h"

class hkaPose
{
public:
    enum PropagateOrNot
    {
        PROPAGATE = 0,    // descendants keep their local transforms and move with the bone
        DONT_PROPAGATE = 1 // descendants keep their model transforms
    };

    // The memory holds getRequiredMemorySize(skeleton) bytes and outlives the pose; it is not owned.
    hkaPose(const hkaSkeleton* pSkeleton, void* pMemory);

    static int getRequiredMemorySize(const hkaSkeleton* pSkeleton);

    const hkaSkeleton* getSkeleton() const { return m_pSkeleton; }

    void setToReferencePose();

    // Writable local space: every model transform is rebuilt on the next request.
    hkQsTransform*       writeAccessPoseLocalSpace();
    const hkQsTransform* getPoseLocalSpace() const;
    const hkQsTransform* getPoseModelSpace() const;

    const hkQsTransform& getBoneLocalSpace(int boneIndex) const;
    const hkQsTransform& getBoneModelSpace(int boneIndex) const;
    void                 setBoneLocalSpace(int boneIndex, const hkQsTransform& t);
    void                 setBoneModelSpace(int boneIndex, const hkQsTransform& t, PropagateOrNot propagate);

    void syncLocalSpace() const;
    void syncModelSpace() const;
    void syncAll() const { syncLocalSpace(), syncModelSpace(); }

private:
    enum
    {
        LOCAL_VALID = 1,
        MODEL_VALID = 2
    };

    int  allBonesHave(unsigned char flag) const;
    void makeLocalValid(int boneIndex) const;
    void makeModelValid(int boneIndex) const;
    int  isDescendant(int boneIndex, int ancestor) const;

    const hkaSkeleton*     m_pSkeleton;
    int                    m_numBones;
    mutable hkQsTransform* m_pLocal;
    mutable hkQsTransform* m_pModel;
    mutable unsigned char* m_pFlags;
};
