// Mixes the trees a model plays into one pose, bone by bone: each tree drives the bones of its
// partial-blend set with its blend amount, and the amount of the trees that leave a bone is shared
// by the trees that drive it. Keeps the proposed pose (the mix) and the current pose (the one the
// owner accepted, written to the model's skeleton).
#pragma once

#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Math/Matrix.h"

class AnimTree;
class AssetHandle;
class Skeleton;
class hkaPose;
class hkaSkeleton;

class AnimTreeComposite
{
public:
    enum
    {
        MaxAdditiveTrees = 16,
        MaxBones = AnimTreeNodes::MAX_BONES
    };

    AnimTreeComposite();
    ~AnimTreeComposite();

    // A model of more bones than the mix holds is mixed over its first MaxBones bones only; the others
    // keep their bind pose. 0 when the handle holds no loaded model.
    int  Initialize(AssetHandle* pModelAsset);
    void Uninitialize();

    void ClearAdditiveTrees() { m_AdditiveTreeCount = 0; }
    // 0, leaving the list as it was, for a tree beyond MaxAdditiveTrees or one without a skeletal pose.
    int  AddAdditiveTree(AnimTree* pAnimTree);
    unsigned int GetAdditiveTreeCount() const { return m_AdditiveTreeCount; }

    void Process();
    void Apply(Skeleton* pSkeleton) const;

    void GetProposedDeltaMatrix(Matrix* pMatrix) const { *pMatrix = m_ProposedDelta; }
    void GetRootBoneMatrix(Matrix* pMatrix);

    const hkaPose* GetCurrentPose() const { return m_pCurrentPose; }
    hkaPose*       AccessCurrentPose() { return m_pCurrentPose; }
    const hkaPose* GetProposedPose() const { return m_pProposedPose; }
    hkaPose*       AccessProposedPose() { return m_pProposedPose; }
    const hkaSkeleton* GetSkeleton() const { return m_pSkeleton; }

    void SwapPoses();
    void CopyCurrentToProposed();

private:
    AnimTreeComposite(const AnimTreeComposite&) = delete;
    AnimTreeComposite& operator=(const AnimTreeComposite&) = delete;

    // Which trees drive and which leave each bone, kept from one mix to the next until the list of
    // trees or a tree's bone set changes.
    struct BoneSets
    {
        AnimTree*     pTree[MaxAdditiveTrees];
        unsigned int  stamp[MaxAdditiveTrees];
        unsigned int  count; // trees the sets were made for; MaxAdditiveTrees + 1 when none were made
        unsigned char drivers[MaxBones][MaxAdditiveTrees]; // per bone, the trees that drive it, in list order
        unsigned char users[MaxBones];                     // how many trees drive each bone
        short         unused[MaxAdditiveTrees][MaxBones];
        unsigned char numUnused[MaxAdditiveTrees];
    };

    // The bone sets of the current list of trees, made again only when they may have changed.
    const BoneSets& CurrentBoneSets();

    Matrix       m_ProposedDelta;
    BoneSets     m_BoneSets;
    hkaPose*     m_pCurrentPose;
    hkaPose*     m_pProposedPose;
    void*        m_pPoseMemory[2];
    hkaSkeleton* m_pSkeleton;
    AssetHandle* m_pModelAsset;
    AnimTree*    m_pAdditiveTree[MaxAdditiveTrees];
    unsigned int m_AdditiveTreeCount;
};
