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
// One skinning row of the bone in lane "lane": its bind rows times the pose's row (m0, m1, m2 across
// bones, the bone's translation element t), summed in C_MTXConcat's order; -0 leaves the rotated
// parts as they are.
template <int lane>
inline __m128 SkinRow(__m128 m0, __m128 m1, __m128 m2, __m128 translation, const __m128* pBind)
{
    using hkQsTransformSimd::splat;
    __m128 row = _mm_add_ps(_mm_mul_ps(splat<lane>(m0), pBind[0]), _mm_mul_ps(splat<lane>(m1), pBind[1]));
    row = _mm_add_ps(row, _mm_mul_ps(splat<lane>(m2), pBind[2]));
    return _mm_add_ps(row, translation);
}

template <int lane>
inline void SkinBone(const __m128 (&m)[3][3], __m128 translation, const Matrix& bind, Matrix* pOut)
{
    using hkQsTransformSimd::splat;
    const __m128 wOnly = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128 negZero = _mm_set1_ps(-0.0f);
    const __m128 rows[3] = {_mm_loadu_ps(bind.matrix[0]), _mm_loadu_ps(bind.matrix[1]), _mm_loadu_ps(bind.matrix[2])};
    _mm_storeu_ps(pOut->matrix[0], SkinRow<lane>(m[0][0], m[0][1], m[0][2],
                                                 _mm_or_ps(_mm_and_ps(splat<0>(translation), wOnly), _mm_andnot_ps(wOnly, negZero)), rows));
    _mm_storeu_ps(pOut->matrix[1], SkinRow<lane>(m[1][0], m[1][1], m[1][2],
                                                 _mm_or_ps(_mm_and_ps(splat<1>(translation), wOnly), _mm_andnot_ps(wOnly, negZero)), rows));
    _mm_storeu_ps(pOut->matrix[2], SkinRow<lane>(m[2][0], m[2][1], m[2][2],
                                                 _mm_or_ps(_mm_and_ps(splat<2>(translation), wOnly), _mm_andnot_ps(wOnly, negZero)), rows));
}

// pOut[j] = the bind then the pose's matrix of up to four bones, a bone a lane, equal to
// Math::Multiply(&pOut[j], bind, Matrix = pose) (the same products in the same order) without the
// pose's matrix going through memory.
void SkinningMatrices(const hkQsTransform* pPose, const ModelAsset::Bone* pBones, Matrix* pOut, int count)
{
    hkQsTransform padded[4];
    if (count < 4)
    {
        for (int j = 0; j < 4; ++j)
            padded[j] = j < count ? pPose[j] : hkQsTransformOps::identity();
        pPose = padded;
    }
    __m128 x = _mm_loadu_ps(pPose[0].m_rotation.m_vec.m_quad), y = _mm_loadu_ps(pPose[1].m_rotation.m_vec.m_quad);
    __m128 z = _mm_loadu_ps(pPose[2].m_rotation.m_vec.m_quad), w = _mm_loadu_ps(pPose[3].m_rotation.m_vec.m_quad);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    __m128 k0 = _mm_loadu_ps(pPose[0].m_scale.m_quad), k1 = _mm_loadu_ps(pPose[1].m_scale.m_quad);
    __m128 k2 = _mm_loadu_ps(pPose[2].m_scale.m_quad), k3 = _mm_loadu_ps(pPose[3].m_scale.m_quad);
    _MM_TRANSPOSE4_PS(k0, k1, k2, k3);

    // The rotation matrix of C_MTXQuat, each column times its scale.
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 lengthSq = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)), _mm_mul_ps(w, w));
    __m128 s = _mm_div_ps(_mm_set1_ps(2.0f), lengthSq);
    __m128 xs = _mm_mul_ps(x, s), ys = _mm_mul_ps(y, s), zs = _mm_mul_ps(z, s);
    __m128 wx = _mm_mul_ps(w, xs), wy = _mm_mul_ps(w, ys), wz = _mm_mul_ps(w, zs);
    __m128 xx = _mm_mul_ps(x, xs), xy = _mm_mul_ps(x, ys), xz = _mm_mul_ps(x, zs);
    __m128 yy = _mm_mul_ps(y, ys), yz = _mm_mul_ps(y, zs), zz = _mm_mul_ps(z, zs);
    const __m128 m[3][3] = {
        {_mm_mul_ps(_mm_sub_ps(one, _mm_add_ps(yy, zz)), k0), _mm_mul_ps(_mm_sub_ps(xy, wz), k1), _mm_mul_ps(_mm_add_ps(xz, wy), k2)},
        {_mm_mul_ps(_mm_add_ps(xy, wz), k0), _mm_mul_ps(_mm_sub_ps(one, _mm_add_ps(xx, zz)), k1), _mm_mul_ps(_mm_sub_ps(yz, wx), k2)},
        {_mm_mul_ps(_mm_sub_ps(xz, wy), k0), _mm_mul_ps(_mm_add_ps(yz, wx), k1), _mm_mul_ps(_mm_sub_ps(one, _mm_add_ps(xx, yy)), k2)},
    };
    SkinBone<0>(m, _mm_loadu_ps(pPose[0].m_translation.m_quad), pBones[0].matrix, &pOut[0]);
    if (count > 1)
        SkinBone<1>(m, _mm_loadu_ps(pPose[1].m_translation.m_quad), pBones[1].matrix, &pOut[1]);
    if (count > 2)
        SkinBone<2>(m, _mm_loadu_ps(pPose[2].m_translation.m_quad), pBones[2].matrix, &pOut[2]);
    if (count > 3)
        SkinBone<3>(m, _mm_loadu_ps(pPose[3].m_translation.m_quad), pBones[3].matrix, &pOut[3]);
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
    for (int i = 0; i < count; i += 4)
        SkinningMatrices(pModelSpace + i, pBones + i, pOut + i, count - i < 4 ? count - i : 4);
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
