#include "Engine/Animation/AnimTreeComposite.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/Skeleton.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaPose.h"

#include <new>
#include <stdio.h>
#include <string.h>

using namespace AnimTreeNodes;

namespace
{
ModelAsset* LoadedModel(AssetHandle* pHandle)
{
    if (pHandle == nullptr || pHandle->GetType() != ModelAsset::Type.Id)
        return nullptr;
    return static_cast<ModelAsset*>(pHandle->GetAssetPointer());
}
} // namespace

AnimTreeComposite::AnimTreeComposite()
    : m_pCurrentPose(nullptr), m_pProposedPose(nullptr), m_pSkeleton(nullptr), m_pModelAsset(nullptr),
      m_AdditiveTreeCount(0)
{
    m_ProposedDelta.SetIdentity();
    m_pPoseMemory[0] = m_pPoseMemory[1] = nullptr;
    for (AnimTree*& p : m_pAdditiveTree)
        p = nullptr;
}

AnimTreeComposite::~AnimTreeComposite()
{
    Uninitialize();
}

int AnimTreeComposite::Initialize(AssetHandle* pModelAsset)
{
    Uninitialize();
    m_pModelAsset = pModelAsset;
    ModelAsset* pModel = LoadedModel(pModelAsset);
    VX_ASSERT(pModel != nullptr, "AnimTreeComposite: %s is not a loaded model",
              pModelAsset != nullptr ? pModelAsset->GetName() : "(null)");
    if (pModel == nullptr)
        return 0;
    ModelAsset::Rig& rig = pModel->GetRig();
    int numBones = rig.GetNumBones();
    VX_ASSERT(numBones <= MaxBones, "%s: a model of %d bones is mixed over its first %d only", pModelAsset->GetName(),
              numBones, (int)MaxBones);
    if (numBones > MaxBones)
        numBones = MaxBones;

    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pSkeleton = new hkaSkeleton;
    snprintf(m_pSkeleton->m_name, sizeof(m_pSkeleton->m_name), "%s", pModelAsset->GetName());
    m_pSkeleton->setNumBones(numBones);
    for (int i = 0; i < numBones; ++i)
    {
        m_pSkeleton->m_bones[i].m_lockTranslation = true;
        int parent = rig.GetBones()[i].parentIndex;
        // The rig's loader refuses parents that do not come first; hold that here too.
        m_pSkeleton->m_parentIndices[i] = (hkInt16)(parent >= 0 && parent < i ? parent : -1);
    }

    int size = hkaPose::getRequiredMemorySize(m_pSkeleton);
    for (int p = 0; p < 2; ++p)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pPoseMemory[p] = VXmalloc((unsigned long)size, __FILE__, __LINE__);
    }
    m_pCurrentPose = new hkaPose(m_pSkeleton, m_pPoseMemory[0]);
    m_pProposedPose = new hkaPose(m_pSkeleton, m_pPoseMemory[1]);

    // The bind pose: the rig keeps each bone's model-to-bone matrix.
    m_pCurrentPose->setToReferencePose();
    for (int i = 0; i < numBones; ++i)
    {
        Matrix bind;
        bind.SetIdentity();
        Math::Inverse(&bind, rig.GetBones()[i].matrix);
        hkQsTransform t;
        Math::MatrixToHkTransform(&t, bind);
        m_pCurrentPose->setBoneModelSpace(i, t, hkaPose::DONT_PROPAGATE);
    }
    m_pCurrentPose->syncAll();
    CopyCurrentToProposed();
    m_pProposedPose->syncAll();
    m_ProposedDelta.SetIdentity();
    ClearAdditiveTrees();
    return 1;
}

void AnimTreeComposite::Uninitialize()
{
    delete m_pCurrentPose;
    delete m_pProposedPose;
    m_pCurrentPose = m_pProposedPose = nullptr;
    for (void*& p : m_pPoseMemory)
    {
        if (p != nullptr)
            VXfree(p);
        p = nullptr;
    }
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    m_AdditiveTreeCount = 0;
}

int AnimTreeComposite::AddAdditiveTree(AnimTree* pAnimTree)
{
    VX_ASSERT(m_AdditiveTreeCount < MaxAdditiveTrees, "Max additive Trees exceeded adding %s", pAnimTree->GetFullName());
    if (m_AdditiveTreeCount >= MaxAdditiveTrees)
        return 0;
    IBlendedAnim* pOutput = pAnimTree->GetBlendedAnim();
    VX_ASSERT(pOutput != nullptr && pOutput->GetType() == IBlendedAnim::Havok,
              "Only havok anims can be added to the composite animtree");
    if (pOutput == nullptr || pOutput->GetType() != IBlendedAnim::Havok)
        return 0;
    m_pAdditiveTree[m_AdditiveTreeCount++] = pAnimTree;
    return 1;
}

void AnimTreeComposite::Process()
{
    if (m_pSkeleton == nullptr)
        return;
    if (m_AdditiveTreeCount == 0)
    {
        CopyCurrentToProposed();
        return;
    }
    const int     numBones = m_pSkeleton->m_numBones;
    hkQsTransform accum[MaxBones];
    int           users[MaxBones];
    float         spare[MaxBones];
    for (int b = 0; b < numBones; ++b)
    {
        hkQsTransformOps::setZero(accum[b]);
        users[b] = 0;
        spare[b] = 0.0f;
    }

    short        used[MaxAdditiveTrees][MaxBones];
    unsigned int numUsed[MaxAdditiveTrees];
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        AnimTree* pTree = m_pAdditiveTree[t];
        float     amount = pTree->GetAdditiveBlendAmount();
        short     unused[MaxBones];
        unsigned int numUnused = MaxBones;
        numUsed[t] = MaxBones;
        pTree->GetUsedBoneIndices(used[t], &numUsed[t]);
        pTree->GetUnusedBoneIndices(unused, &numUnused);
        for (unsigned int i = 0; i < numUnused; ++i)
            if (unused[i] < numBones)
                spare[unused[i]] += amount;
        for (unsigned int i = 0; i < numUsed[t]; ++i)
            if (used[t][i] < numBones)
                ++users[used[t][i]];
    }

    for (int b = 0; b < numBones; ++b)
    {
        if (users[b] == 0)
        {
            char names[128] = "";
            for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
            {
                size_t length = strlen(names);
                snprintf(names + length, sizeof(names) - length, "\n%s", m_pAdditiveTree[t]->GetStateName());
            }
            ModelAsset* pModel = LoadedModel(m_pModelAsset);
            const char* pBoneName = pModel != nullptr ? pModel->GetRig().GetBoneName((int16_t)b) : nullptr;
            VX_ASSERT(FALSE,
                      "There are no animtrees using bone %d(%s) in %s... this means the partial blends are setup "
                      "incorrect.\nAnimTrees: %s",
                      b, pBoneName != nullptr ? pBoneName : "", m_pModelAsset != nullptr ? m_pModelAsset->GetName() : "", names);
            spare[b] = 0.0f;
        }
        else
            spare[b] /= (float)users[b];
    }

    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        AnimTree*     pTree = m_pAdditiveTree[t];
        IBlendedAnim* pOutput = pTree->GetBlendedAnim();
        float         amount = pTree->GetAdditiveBlendAmount();
        int           sourceBones = pOutput != nullptr ? pOutput->GetBoneCount() : 0;
        for (unsigned int i = 0; i < numUsed[t]; ++i)
        {
            int b = used[t][i];
            if (b < numBones && b < sourceBones)
                hkQsTransformOps::blendAddMul(accum[b], pOutput->GetBoneLocalSpace(b), spare[b] + amount);
        }
    }

    hkQsTransform* pLocal = m_pProposedPose->writeAccessPoseLocalSpace();
    const hkQsTransform* pCurrent = m_pCurrentPose->getPoseLocalSpace();
    for (int b = 0; b < numBones; ++b)
    {
        // A bone no tree drives holds where it was.
        if (users[b] == 0)
        {
            pLocal[b] = pCurrent[b];
            continue;
        }
        hkQsTransformOps::fastRenormalize(accum[b], 1.0f);
        pLocal[b] = accum[b];
    }

    // Root motion: the trees that leave theirs out share their amount among those that keep it.
    int   deltaUsers = 0;
    float rest = 0.0f;
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        if (m_pAdditiveTree[t]->UseDeltaTransform())
            ++deltaUsers;
        else
            rest += m_pAdditiveTree[t]->GetAdditiveBlendAmount();
    }
    VX_ASSERT(deltaUsers > 0,
              "There are no animtrees using their delta transform...this means the partial blends are setup incorrect");
    hkQsTransform delta;
    if (deltaUsers == 0)
        delta.setIdentity();
    else
    {
        hkQsTransformOps::setZero(delta);
        float share = rest / (float)deltaUsers;
        for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
            if (m_pAdditiveTree[t]->UseDeltaTransform())
                hkQsTransformOps::blendAddMul(delta, *m_pAdditiveTree[t]->GetDeltaTransform(),
                                              share + m_pAdditiveTree[t]->GetAdditiveBlendAmount());
        hkQsTransformOps::fastRenormalize(delta, 1.0f);
    }
    m_ProposedDelta = delta;
}

void AnimTreeComposite::Apply(Skeleton* pSkeleton) const
{
    if (m_pSkeleton == nullptr || pSkeleton == nullptr)
        return;
    VX_ASSERT((int)pSkeleton->GetNumBones() >= m_pSkeleton->m_numBones, "animation bone count greater than model bone count");
    ModelAsset* pModel = LoadedModel(m_pModelAsset);
    if (pModel == nullptr)
        return;
    int count = m_pSkeleton->m_numBones < (int)pSkeleton->GetNumBones() ? m_pSkeleton->m_numBones : (int)pSkeleton->GetNumBones();
    const ModelAsset::Bone* pBones = pModel->GetRig().GetBones();
    Matrix*                 pOut = pSkeleton->WriteBones();
    for (int i = 0; i < count; ++i)
    {
        Matrix posed;
        posed = m_pCurrentPose->getBoneModelSpace(i);
        Math::Multiply(&pOut[i], pBones[i].matrix, posed);
    }
}

void AnimTreeComposite::GetRootBoneMatrix(Matrix* pMatrix)
{
    if (m_pCurrentPose == nullptr || m_pSkeleton->m_numBones == 0)
    {
        pMatrix->SetIdentity();
        return;
    }
    *pMatrix = m_pCurrentPose->getBoneModelSpace(0);
}

void AnimTreeComposite::SwapPoses()
{
    hkaPose* p = m_pCurrentPose;
    m_pCurrentPose = m_pProposedPose;
    m_pProposedPose = p;
}

void AnimTreeComposite::CopyCurrentToProposed()
{
    if (m_pCurrentPose == nullptr)
        return;
    const hkQsTransform* pFrom = m_pCurrentPose->getPoseLocalSpace();
    hkQsTransform*       pTo = m_pProposedPose->writeAccessPoseLocalSpace();
    memcpy(static_cast<void*>(pTo), pFrom, sizeof(hkQsTransform) * (size_t)m_pSkeleton->m_numBones);
}
