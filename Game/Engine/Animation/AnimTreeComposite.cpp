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
#include "Host/Havok/Animation/hkQsTransformSimd.h"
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
    m_BoneSets.count = MaxAdditiveTrees + 1;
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
    m_BoneSets.count = MaxAdditiveTrees + 1;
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

const AnimTreeComposite::BoneSets& AnimTreeComposite::CurrentBoneSets()
{
    BoneSets&    sets = m_BoneSets;
    unsigned int stamps[MaxAdditiveTrees];
    int          current = sets.count == m_AdditiveTreeCount;
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        stamps[t] = m_pAdditiveTree[t]->GetBoneSetStamp();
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
        unsigned int count = MaxBones;
        sets.pTree[t] = pTree;
        sets.stamp[t] = stamps[t];
        // Only the bones this mix holds count.
        pTree->GetUsedBoneIndices(indices, &count);
        sets.numUsed[t] = 0;
        for (unsigned int i = 0; i < count; ++i)
            if (indices[i] >= 0 && indices[i] < numBones)
            {
                int b = indices[i];
                sets.drivers[b][sets.users[b]++] = (unsigned char)t;
                sets.used[t][sets.numUsed[t]++] = indices[i];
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
        sourceBones[t] = pPose != nullptr ? pOutput->GetBoneCount() : 0;
    }

    // The amount of the trees that leave a bone, shared by the trees that drive it.
    float spare[MaxBones];
    for (int b = 0; b < numBones; ++b)
        spare[b] = 0.0f;
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
        for (unsigned int i = 0; i < sets.numUnused[t]; ++i)
            spare[sets.unused[t][i]] += amounts[t];
    for (int b = 0; b < numBones; ++b)
    {
        if (sets.users[b] == 0)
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
            spare[b] /= (float)sets.users[b];
    }

    // Tree by tree, so that the sums of neighbouring bones do not wait on each other; each bone
    // still gathers the trees that drive it in list order. A bone no tree drives holds where it was.
    hkQsTransformSimd::Transform accum[MaxBones];
    for (int b = 0; b < numBones; ++b)
        accum[b] = hkQsTransformSimd::zero();
    for (unsigned int t = 0; t < m_AdditiveTreeCount; ++t)
    {
        const hkQsTransform* pSource = pSources[t];
        const short*         pUsed = sets.used[t];
        for (unsigned int i = 0; i < sets.numUsed[t]; ++i)
        {
            int b = pUsed[i];
            if (b < sourceBones[t])
                hkQsTransformSimd::blendAddMul(accum[b], hkQsTransformSimd::load(pSource[b]), spare[b] + amounts[t]);
        }
    }
    hkQsTransform*       pLocal = m_pProposedPose->writeAccessPoseLocalSpace();
    const hkQsTransform* pCurrent = m_pCurrentPose->getPoseLocalSpace();
    for (int b = 0; b < numBones; ++b)
    {
        if (sets.users[b] == 0)
        {
            pLocal[b] = pCurrent[b];
            continue;
        }
        hkQsTransformSimd::renormalizeRotation(accum[b]);
        hkQsTransformSimd::store(pLocal[b], accum[b]);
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

namespace
{
template <int x, int y, int z>
inline __m128 Lanes(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, z, y, x));
}

// One row of the pose's rotation: p + q with q's lanes negated where sign is -0, then lane "one" taken
// from 1 (1 - (p + q) there), each column times its scale, as Matrix = hkQsTransform rounds them.
inline __m128 RotationRow(__m128 p, __m128 q, __m128 sign, __m128 negateOne, __m128 one, __m128 scale)
{
    __m128 sum = _mm_add_ps(p, _mm_xor_ps(q, sign));
    return _mm_mul_ps(_mm_add_ps(_mm_xor_ps(sum, negateOne), one), scale);
}

// One skinning row: the bind row times the pose, the products summed in C_MTXConcat's order.
inline __m128 SkinRow(__m128 posedRow, __m128 translation, __m128 bind0, __m128 bind1, __m128 bind2)
{
    using hkQsTransformSimd::splat;
    __m128 row = _mm_add_ps(_mm_mul_ps(splat<0>(posedRow), bind0), _mm_mul_ps(splat<1>(posedRow), bind1));
    row = _mm_add_ps(row, _mm_mul_ps(splat<2>(posedRow), bind2));
    return _mm_add_ps(row, translation);
}

// pOut = bind then the pose's matrix, equal to Math::Multiply(pOut, bind, Matrix = t) without the
// matrix of the pose going through memory.
inline void SkinningMatrix(const hkQsTransform& t, const Matrix& bind, Matrix* pOut)
{
    using hkQsTransformSimd::splat;
    const __m128 negZero = _mm_set_ps(-0.0f, -0.0f, -0.0f, -0.0f);
    const __m128 lane[3] = {_mm_set_ps(0.0f, 0.0f, 0.0f, -0.0f), _mm_set_ps(0.0f, 0.0f, -0.0f, 0.0f),
                            _mm_set_ps(0.0f, -0.0f, 0.0f, 0.0f)};
    const __m128 one[3] = {_mm_set_ps(-0.0f, -0.0f, -0.0f, 1.0f), _mm_set_ps(-0.0f, -0.0f, 1.0f, -0.0f),
                           _mm_set_ps(-0.0f, 1.0f, -0.0f, -0.0f)};
    __m128 q = _mm_loadu_ps(t.m_rotation.m_vec.m_quad);
    __m128 k = _mm_loadu_ps(t.m_scale.m_quad);
    __m128 p = _mm_loadu_ps(t.m_translation.m_quad);
    __m128 s = _mm_div_ss(_mm_set_ss(2.0f), hkQsTransformSimd::dot4(q, q));
    __m128 qs = _mm_mul_ps(q, splat<0>(s)); // xs, ys, zs
    // yy + zz, xy - wz, xz + wy
    __m128 row0 = RotationRow(_mm_mul_ps(Lanes<1, 0, 0>(q), Lanes<1, 1, 2>(qs)), _mm_mul_ps(Lanes<2, 3, 3>(q), Lanes<2, 2, 1>(qs)),
                              lane[1], lane[0], one[0], k);
    // xy + wz, xx + zz, yz - wx
    __m128 row1 = RotationRow(_mm_mul_ps(Lanes<0, 0, 1>(q), Lanes<1, 0, 2>(qs)), _mm_mul_ps(Lanes<3, 2, 3>(q), Lanes<2, 2, 0>(qs)),
                              lane[2], lane[1], one[1], k);
    // xz - wy, yz + wx, xx + yy
    __m128 row2 = RotationRow(_mm_mul_ps(Lanes<0, 1, 0>(q), Lanes<2, 2, 0>(qs)), _mm_mul_ps(Lanes<3, 3, 1>(q), Lanes<1, 0, 1>(qs)),
                              lane[0], lane[2], one[2], k);
    // -0 leaves the rotated parts of each row as they are; w takes the translation.
    const __m128 wOnly = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    __m128       bind0 = _mm_loadu_ps(bind.matrix[0]);
    __m128       bind1 = _mm_loadu_ps(bind.matrix[1]);
    __m128       bind2 = _mm_loadu_ps(bind.matrix[2]);
    _mm_storeu_ps(pOut->matrix[0], SkinRow(row0, _mm_or_ps(_mm_and_ps(splat<0>(p), wOnly), _mm_andnot_ps(wOnly, negZero)), bind0, bind1, bind2));
    _mm_storeu_ps(pOut->matrix[1], SkinRow(row1, _mm_or_ps(_mm_and_ps(splat<1>(p), wOnly), _mm_andnot_ps(wOnly, negZero)), bind0, bind1, bind2));
    _mm_storeu_ps(pOut->matrix[2], SkinRow(row2, _mm_or_ps(_mm_and_ps(splat<2>(p), wOnly), _mm_andnot_ps(wOnly, negZero)), bind0, bind1, bind2));
}
} // namespace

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
    const hkQsTransform*    pModelSpace = m_pCurrentPose->getPoseModelSpace();
    for (int i = 0; i < count; ++i)
        SkinningMatrix(pModelSpace[i], pBones[i].matrix, &pOut[i]);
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
