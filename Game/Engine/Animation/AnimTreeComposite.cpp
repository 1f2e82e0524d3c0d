/*
 * Mixes the skeletal poses of a list of animation trees into one pose for a model and writes the
 * accepted pose to the model's skeleton. Initialize builds a skeleton from the model's rig and two
 * poses over it, and has to succeed before the other steps have anything to work on. For a mix the
 * owner fills the tree list, and Process reads each tree's local pose, weights it per bone and
 * leaves the result in the proposed pose and the proposed delta. SwapPoses makes that mix the
 * current pose, which Apply turns into skinning matrices.
 */
#include "Engine/Animation/AnimTreeComposite.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/HavokBlendedAnim.h"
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
// The asset's type is compared before the cast because static_cast checks nothing itself. Null
// comes back for a null handle and for a handle of another type, so callers test the result and
// not the handle.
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
    // AddAdditiveTree stops the list at 16 trees, so a count of 17 matches no real list and the
    // first CurrentBoneSets has to build the sets.
    m_BoneSets.count = MaxAdditiveTrees + 1;
    // These must be null before the first Initialize, which starts by calling Uninitialize, and
    // that frees whatever is not null.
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
    // Releasing the old poses first lets the same object be set up again for another model. If the
    // new handle then fails, the composite stays empty with a null skeleton, which Process and
    // Apply test for.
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
    // The bone sets and the arrays in Process have MaxBones entries per mix, so the count has to
    // be cut here before it reaches the skeleton, from which the other methods take it.
    if (numBones > MaxBones)
        numBones = MaxBones;

    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pSkeleton = new hkaSkeleton;
    snprintf(m_pSkeleton->m_name, sizeof(m_pSkeleton->m_name), "%s", pModelAsset->GetName());
    m_pSkeleton->setNumBones(numBones);
    for (int i = 0; i < numBones; ++i)
    {
        m_pSkeleton->m_bones[i].m_lockTranslation = true;
        // For bone 3 a parent of 1 is kept, while a parent of 3 or 7 becomes -1 and makes the bone
        // a root. Parents have to come first so that walking the bones in order meets each parent
        // before its children.
        int parent = rig.GetBones()[i].parentIndex;
        // The rig's loader refuses parents that do not come first; hold that here too.
        m_pSkeleton->m_parentIndices[i] = (hkInt16)(parent >= 0 && parent < i ? parent : -1);
    }

    // The size depends on the skeleton's bone count, so it is asked for only after setNumBones.
    // The poses are built inside these two blocks and do not own them, which is why the blocks are
    // kept and freed separately.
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
    // Inverting the model-to-bone matrix gives bone-to-model, which is the bone's model-space
    // transform. Each bone receives its own absolute transform here, so nothing needs to be
    // carried from a parent to its children.
    for (int i = 0; i < numBones; ++i)
    {
        Matrix bind;
        bind.SetIdentity();
        Math::Inverse(&bind, rig.GetBones()[i].matrix);
        hkQsTransform t;
        Math::MatrixToHkTransform(&t, bind);
        m_pCurrentPose->setBoneModelSpace(i, t, hkaPose::DONT_PROPAGATE);
    }
    // The loop set model space only. Local space has to agree with it before the copy below, which
    // reads local space.
    m_pCurrentPose->syncAll();
    CopyCurrentToProposed();
    m_pProposedPose->syncAll();
    m_ProposedDelta.SetIdentity();
    ClearAdditiveTrees();
    return 1;
}

// The order matters: the poses go before the memory they were built in, and the skeleton they
// refer to goes last. Every pointer is set to null afterwards, so a second call, such as the
// destructor's after an explicit one, does nothing more.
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
    m_BoneSets.count = MaxAdditiveTrees + 1;
}

// Only the pointer is stored, so a tree must stay alive until the list is cleared. The tree must
// not be null, as it is used without a test. A tree added twice takes two places and counts as two
// drivers of its bones.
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

// The kept sets are reused only if the list has the same length, the same trees in the same places
// and the same stamp for each tree. If a tree's stamp goes from 5 to 6, the sets of the whole list
// are built again, since the driver lists of a bone mix entries from several trees.
const AnimTreeComposite::BoneSets& AnimTreeComposite::CurrentBoneSets()
{
    BoneSets&    sets = m_BoneSets;
    unsigned int stamps[MaxAdditiveTrees];
    int          current = sets.count == m_AdditiveTreeCount;
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        stamps[t] = m_pAdditiveTree[t]->GetBoneSetStamp();
        // The test of current comes first, so pTree and stamp are not read after the lengths
        // differed, when their entries may never have been filled. The stamps are still collected
        // for the rebuild.
        current = current && sets.pTree[t] == m_pAdditiveTree[t] && sets.stamp[t] == stamps[t];
    }
    if (current)
        return sets;

    const int numBones = m_pSkeleton->m_numBones;
    for (int b = 0; b < numBones; ++b)
        sets.users[b] = 0;
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        AnimTree*    pTree = m_pAdditiveTree[t];
        short        indices[MaxBones];
        // The count goes in as the room in the array and comes back as the number of indices
        // written, so it is set again before the second call.
        unsigned int count = MaxBones;
        sets.pTree[t] = pTree;
        sets.stamp[t] = stamps[t];
        // Only the bones this mix holds count.
        pTree->GetUsedBoneIndices(indices, &count);
        for (unsigned int i = 0; i < count; ++i)
            if (indices[i] >= 0 && indices[i] < numBones)
            {
                int b = indices[i];
                // The user count doubles as the next free place in the bone's driver list. If
                // trees 0 and 2 drive bone 5, drivers[5] begins with 0, 2 and users[5] ends at 2.
                sets.drivers[b][sets.users[b]++] = (unsigned char)t;
            }
        count = MaxBones;
        pTree->GetUnusedBoneIndices(indices, &count);
        sets.numUnused[t] = 0;
        for (unsigned int i = 0; i < count; ++i)
            if (indices[i] >= 0 && indices[i] < numBones)
                sets.unused[t][sets.numUnused[t]++] = indices[i];
    }
    sets.count = m_AdditiveTreeCount;
    return sets;
}

// The mix is written to the proposed pose only. The current pose is just read, so the owner can
// still turn the mix down by not swapping.
void AnimTreeComposite::Process()
{
    if (m_pSkeleton == nullptr)
        return;
    if (m_AdditiveTreeCount == 0)
    {
        CopyCurrentToProposed();
        return;
    }
    const int       numBones = m_pSkeleton->m_numBones;
    const BoneSets& sets = CurrentBoneSets();

    // Each tree's amount and local pose, read whole rather than bone by bone; only skeletal sources
    // are let in.
    float                amounts[MaxAdditiveTrees];
    const hkQsTransform* pSources[MaxAdditiveTrees];
    int                  sourceBones[MaxAdditiveTrees];
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        amounts[t] = m_pAdditiveTree[t]->GetAdditiveBlendAmount();
        IBlendedAnim*  pOutput = m_pAdditiveTree[t]->GetBlendedAnim();
        const hkaPose* pPose = pOutput != nullptr && pOutput->GetType() == IBlendedAnim::Havok
                                   ? static_cast<HavokBlendedAnim*>(pOutput)->GetPose()
                                   : nullptr;
        pSources[t] = pPose != nullptr ? pPose->getPoseLocalSpace() : nullptr;
        // A bone count of 0 marks a tree without a skeletal pose. The test of b against this count
        // further down then also keeps the null source pointer from being read.
        sourceBones[t] = pPose != nullptr ? pOutput->GetBoneCount() : 0;
    }

    // The amount of the trees that leave a bone, shared by the trees that drive it.
    float spare[MaxBones];
    for (int b = 0; b < numBones; ++b)
        spare[b] = 0.0f;
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
        for (unsigned int i = 0; i < sets.numUnused[t]; ++i)
            spare[sets.unused[t][i]] += amounts[t];
    // With amounts 0.5, 0.3 and 0.2 and a bone the third tree leaves, spare is 0.2, and each of
    // the two drivers gets 0.1 more. Their weights become 0.6 and 0.4, so the bone's total is
    // still 1.
    for (int b = 0; b < numBones; ++b)
    {
        if (sets.users[b] == 0)
        {
            char names[128] = "";
            for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
            {
                // Each name is appended within what is left of the 128 bytes. The text is at most
                // 127 characters long, so the remaining size never falls to 0 and a long list is
                // simply cut off.
                size_t length = strlen(names);
                snprintf(names + length, sizeof(names) - length, "\n%s", m_pAdditiveTree[t]->GetStateName());
            }
            ModelAsset* pModel = LoadedModel(m_pModelAsset);
            const char* pBoneName = pModel != nullptr ? pModel->GetRig().GetBoneName((int16_t)b) : nullptr;
            VX_ASSERT(FALSE,
                      "There are no animtrees using bone %d(%s) in %s... this means the partial blends are setup "
                      "incorrect.\nAnimTrees: %s",
                      b, pBoneName != nullptr ? pBoneName : "", m_pModelAsset != nullptr ? m_pModelAsset->GetName() : "", names);
            // Without a driver there is nothing to divide by, and the mix below copies this bone
            // from the current pose.
            spare[b] = 0.0f;
        }
        else
            spare[b] /= (float)sets.users[b];
    }

    // Bone by bone, the trees that drive it in list order; a bone no tree drives holds where it was.
    hkQsTransform*       pLocal = m_pProposedPose->writeAccessPoseLocalSpace();
    const hkQsTransform* pCurrent = m_pCurrentPose->getPoseLocalSpace();
    for (int b = 0; b < numBones; ++b)
    {
        if (sets.users[b] == 0)
        {
            pLocal[b] = pCurrent[b];
            continue;
        }
        hkQsTransform accum;
        // The sum has to start from zero. An identity transform would add its own unit scale and
        // rotation to the weighted ones.
        hkQsTransformOps::setZero(accum);
        for (unsigned int k = 0; k < sets.users[b]; ++k)
        {
            unsigned int t = sets.drivers[b][k];
            if (b < sourceBones[t])
                hkQsTransformOps::blendAddMul(accum, pSources[t][b], spare[b] + amounts[t]);
        }
        // A weighted sum of quaternions is generally not of unit length, so the rotation has to be
        // normalized. The total weight passed is 1, so the trees' amounts are expected to add up
        // to 1.
        hkQsTransformOps::fastRenormalize(accum, 1.0f);
        pLocal[b] = accum;
    }

    // Root motion: the trees that leave theirs out share their amount among those that keep it.
    int   deltaUsers = 0;
    // If two trees with amounts 0.6 and 0.3 keep their delta and one with 0.1 leaves it out, the
    // share is 0.05 and the weights become 0.65 and 0.35.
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
    // When no tree offers a delta the identity stands for no movement, and the division by the
    // number of users is avoided.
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

// The pose's matrix as Matrix = hkQsTransform builds it (the same products in the same order),
// without the column-major round trip.
static void PosedMatrix(const hkQsTransform& t, Matrix* pOut)
{
    const float* q = t.m_rotation.m_vec.m_quad;
    // Dividing by the squared length lets a quaternion that is not quite of unit length still give
    // a pure rotation, but an all-zero one would divide by zero. For a quarter turn about z, (0,
    // 0, 0.7071, 0.7071), s is 2 and both wz and zz are 1, so m[0][0] is 0, m[0][1] is -1 and
    // m[1][0] is 1, each times its scale.
    float        s = 2.0f / (q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    float        xs = q[0] * s, ys = q[1] * s, zs = q[2] * s;
    float        wx = q[3] * xs, wy = q[3] * ys, wz = q[3] * zs;
    float        xx = q[0] * xs, xy = q[0] * ys, xz = q[0] * zs;
    float        yy = q[1] * ys, yz = q[1] * zs, zz = q[2] * zs;
    // Each scale factor multiplies a whole column, so scaling acts along the bone's own axes
    // before the rotation. The translation goes into the fourth column unscaled.
    const float* k = t.m_scale.m_quad;
    const float* p = t.m_translation.m_quad;
    float(*m)[4] = pOut->matrix;
    m[0][0] = (1.0f - (yy + zz)) * k[0];
    m[0][1] = (xy - wz) * k[1];
    m[0][2] = (xz + wy) * k[2];
    m[0][3] = p[0];
    m[1][0] = (xy + wz) * k[0];
    m[1][1] = (1.0f - (xx + zz)) * k[1];
    m[1][2] = (yz - wx) * k[2];
    m[1][3] = p[1];
    m[2][0] = (xz - wy) * k[0];
    m[2][1] = (yz + wx) * k[1];
    m[2][2] = (1.0f - (xx + yy)) * k[2];
    m[2][3] = p[2];
}

// Uses the current pose, so a fresh mix shows only after SwapPoses. Bones of the target skeleton
// beyond the mixed ones are not written.
void AnimTreeComposite::Apply(Skeleton* pSkeleton) const
{
    if (m_pSkeleton == nullptr || pSkeleton == nullptr)
        return;
    VX_ASSERT((int)pSkeleton->GetNumBones() >= m_pSkeleton->m_numBones, "animation bone count greater than model bone count");
    ModelAsset* pModel = LoadedModel(m_pModelAsset);
    if (pModel == nullptr)
        return;
    // The smaller count keeps both the pose array and the skeleton's matrix array within their
    // ends when the two differ.
    int count = m_pSkeleton->m_numBones < (int)pSkeleton->GetNumBones() ? m_pSkeleton->m_numBones : (int)pSkeleton->GetNumBones();
    const ModelAsset::Bone* pBones = pModel->GetRig().GetBones();
    Matrix*                 pOut = pSkeleton->WriteBones();
    const hkQsTransform*    pModelSpace = m_pCurrentPose->getPoseModelSpace();
    for (int i = 0; i < count; ++i)
    {
        Matrix posed;
        PosedMatrix(pModelSpace[i], &posed);
        // The rig matrix takes a bind-pose vertex into the bone's space and the posed matrix takes
        // it back out to where the bone is now. In the bind pose the two cancel out to the
        // identity.
        Math::Multiply(&pOut[i], pBones[i].matrix, posed);
    }
}

void AnimTreeComposite::GetRootBoneMatrix(Matrix* pMatrix)
{
    // The poses and the skeleton are created and released together, so a pose that is not null
    // also means the skeleton can be read.
    if (m_pCurrentPose == nullptr || m_pSkeleton->m_numBones == 0)
    {
        pMatrix->SetIdentity();
        return;
    }
    *pMatrix = m_pCurrentPose->getBoneModelSpace(0);
}

// Only the pointers trade places, so either pose may lie in either memory block afterwards.
// Uninitialize frees both blocks and does not depend on which is which. The proposed pose then
// holds the older pose until the next Process overwrites it.
void AnimTreeComposite::SwapPoses()
{
    hkaPose* p = m_pCurrentPose;
    m_pCurrentPose = m_pProposedPose;
    m_pProposedPose = p;
}

// Only local space is copied, and model space has to be derived from it. Both poses are built on
// the same skeleton, so one bone count fits both.
void AnimTreeComposite::CopyCurrentToProposed()
{
    if (m_pCurrentPose == nullptr)
        return;
    const hkQsTransform* pFrom = m_pCurrentPose->getPoseLocalSpace();
    hkQsTransform*       pTo = m_pProposedPose->writeAccessPoseLocalSpace();
    memcpy(static_cast<void*>(pTo), pFrom, sizeof(hkQsTransform) * (size_t)m_pSkeleton->m_numBones);
}
