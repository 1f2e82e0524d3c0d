/*
 * Plays one skeletal clip into a pose of its own and mixes two such poses into a third. Tick
 * samples the clip and takes the root motion of the step, while Blend fills the pose and motion
 * from two other sources; the bone getters read whichever wrote last. The clip is looked up
 * through its handle on each use, but the pose keeps the size of the skeleton it was made for, so
 * bone indices are held to that size.
 */
#include "Engine/Animation/HavokBlendedAnim.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/AnimHavok.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeletonUtils.h"

#include <math.h>
#include <new>

namespace
{
hkaAnimatedSkeleton* AnimatedSkeletonOf(AssetHandle* pHandle)
{
    AnimAsset* pAsset = ProtectedAssetPtr<AnimAsset>(pHandle->GetAsset());
    if (pAsset == nullptr || pAsset->GetAnimHavok() == nullptr)
        return nullptr;
    return pAsset->GetAnimHavok()->GetAnimSkeleton();
}
} // namespace

HavokBlendedAnim::HavokBlendedAnim(AssetHandle* pAnimAssetHandle)
    : m_pAnimAssetHandle(pAnimAssetHandle), m_pPoseMemory(nullptr), m_pPose(nullptr), m_pPoseSkeleton(nullptr),
      m_PoseNumBones(0), m_LocalTime(0.0f)
{
    m_DeltaFrame.setIdentity();
    hkaAnimatedSkeleton* pAnimSkeleton = AnimatedSkeletonOf(pAnimAssetHandle);
    VX_ASSERT(pAnimSkeleton != nullptr, "HavokBlendedAnim: %s is not a loaded skeletal clip", pAnimAssetHandle->GetName());
    // The pose stays null here, which makes the bone count 0 and has Tick and Blend return early.
    if (pAnimSkeleton == nullptr)
        return;
    MakePose(pAnimSkeleton->getSkeleton());
}

HavokBlendedAnim::~HavokBlendedAnim()
{
    // The pose was built over this buffer, so it must go first, while its memory still exists.
    delete m_pPose;
    delete[] m_pPoseMemory;
}

void HavokBlendedAnim::MakePose(const hkaSkeleton* pSkeleton)
{
    delete m_pPose;
    delete[] m_pPoseMemory;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPoseMemory = new unsigned char[hkaPose::getRequiredMemorySize(pSkeleton)];
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pPose = new hkaPose(pSkeleton, m_pPoseMemory);
    // Bones read before the first Tick or Blend give the reference pose.
    m_pPose->setToReferencePose();
    m_pPoseSkeleton = pSkeleton;
    m_PoseNumBones = pSkeleton->m_numBones;
}

hkaAnimatedSkeleton* HavokBlendedAnim::GetAnimatedSkeleton() const
{
    return AnimatedSkeletonOf(m_pAnimAssetHandle);
}

float HavokBlendedAnim::WrapTime(float localTime, float duration)
{
    // A clip of no length plays its only frame; the wrap would divide by zero.
    if (!(duration > 0.0f))
        return 0.0f;
    // The floor also brings negative times into range: -0.5 in a 2 second clip is -0.25 cycles,
    // less -1 leaves 0.75, so 1.5 seconds.
    float cycles = localTime / duration;
    float t = (cycles - floorf(cycles)) * duration;
    // For a tiny negative time the fraction can round up to 1 and t to the whole duration, which
    // is outside the range.
    return t < duration ? t : 0.0f;
}

void HavokBlendedAnim::Tick(float deltaSeconds)
{
    ProfilerTimer_Scope profileScope("HavokBlend");
    VX_ASSERT(NULL != m_pPose, "Animation has a null pose.");
    hkaAnimatedSkeleton* pAnimSkeleton = GetAnimatedSkeleton();
    if (m_pPose == nullptr || pAnimSkeleton == nullptr)
        return;
    // A clip reloaded or pushed by the editor brings its own skeleton, maybe with more bones: the pose
    // is made again for it before the clip is sampled into it.
    const hkaSkeleton* pSkeleton = pAnimSkeleton->getSkeleton();
    // The bone count is compared too, since a new skeleton may sit at the old one's address.
    if (pSkeleton != m_pPoseSkeleton || pSkeleton->m_numBones != m_PoseNumBones)
        MakePose(pSkeleton);
    hkaAnimationControl* pControl = pAnimSkeleton->getAnimationControl(0);
    // Only the control gets the wrapped time. At 2.5 in a 2 second clip with a step of 0.1, the
    // control starts from 0.5 and m_LocalTime ends at 2.6.
    float                t = WrapTime(m_LocalTime, pControl->getAnimationBinding()->m_animation->m_duration);
    pControl->setLocalTime(t);
    pAnimSkeleton->stepDeltaTime(0.0f);
    // The motion is asked for before the step, looking ahead from the control's present time;
    // after it, the interval would be the following one.
    pAnimSkeleton->getDeltaReferenceFrame(deltaSeconds, m_DeltaFrame);
    pAnimSkeleton->stepDeltaTime(deltaSeconds);
    pAnimSkeleton->sampleAndCombineAnimations(m_pPose->writeAccessPoseLocalSpace(), nullptr);
    m_LocalTime += deltaSeconds;
}

void HavokBlendedAnim::Blend(const IBlendedAnim* pAnimA, const IBlendedAnim* pAnimB, float weight)
{
    VX_ASSERT(pAnimA->GetType() == Havok, "HavokBlend was called with interfaces which is not havok Animation");
    VX_ASSERT(pAnimB->GetType() == Havok, "HavokBlend was called with interfaces which is not havok Animation");
    if (pAnimA->GetType() != Havok || pAnimB->GetType() != Havok || m_pPose == nullptr)
        return;
    const HavokBlendedAnim* pA = static_cast<const HavokBlendedAnim*>(pAnimA);
    const HavokBlendedAnim* pB = static_cast<const HavokBlendedAnim*>(pAnimB);
    if (pA->m_pPose == nullptr || pB->m_pPose == nullptr)
        return;
    int numBones = GetBoneCount();
    // Sources of smaller skeletons would be read past their poses.
    if (pA->GetBoneCount() < numBones || pB->GetBoneCount() < numBones)
        return;
    const hkQsTransform* pLocalA = pA->m_pPose->getPoseLocalSpace();
    const hkQsTransform* pLocalB = pB->m_pPose->getPoseLocalSpace();
    // Bones are paired by index, not by name, so both sources must order their bones as this
    // skeleton does.
    hkaSkeletonUtils::blendPoses(numBones, pLocalA, pLocalB, weight, m_pPose->writeAccessPoseLocalSpace());
    // The sum must start from zero, as an identity would add its own rotation and scale. Weight
    // 0.25 gives 0.75 of A plus 0.25 of B, so the weights total the 1 passed to fastRenormalize.
    hkQsTransformOps::setZero(m_DeltaFrame);
    hkQsTransformOps::blendAddMul(m_DeltaFrame, pA->m_DeltaFrame, 1.0f - weight);
    hkQsTransformOps::blendAddMul(m_DeltaFrame, pB->m_DeltaFrame, weight);
    hkQsTransformOps::fastRenormalize(m_DeltaFrame, 1.0f);
}

int HavokBlendedAnim::GetBoneIndex(const char* pBoneName) const
{
    // The pose's skeleton may be the one of a clip replaced since the last tick: names come from the
    // clip's own, indices are checked against the pose's size by every reader.
    hkaAnimatedSkeleton* pAnimSkeleton = GetAnimatedSkeleton();
    if (m_pPose == nullptr || pAnimSkeleton == nullptr)
        return -1;
    int index = hkaSkeletonUtils::findBoneWithName(*pAnimSkeleton->getSkeleton(), pBoneName, nullptr);
    // After a change from 40 to 50 bones, a bone at index 45 gives -1 until Tick remakes the pose.
    return index < m_PoseNumBones ? index : -1;
}

const hkQsTransform& HavokBlendedAnim::GetBoneLocalSpace(int boneIndex) const
{
    if (m_pPose == nullptr || boneIndex < 0 || boneIndex >= GetBoneCount())
        return hkQsTransformOps::identity();
    return m_pPose->getBoneLocalSpace(boneIndex);
}

const hkQsTransform& HavokBlendedAnim::GetBoneModelSpace(int boneIndex) const
{
    if (m_pPose == nullptr || boneIndex < 0 || boneIndex >= GetBoneCount())
        return hkQsTransformOps::identity();
    return m_pPose->getBoneModelSpace(boneIndex);
}

int HavokBlendedAnim::GetBoneCount() const
{
    return m_pPose != nullptr ? m_PoseNumBones : 0;
}

AnimTreeNodes::IBlendedAnim* HavokBlendedAnim::Copy() const
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new HavokBlendedAnim(m_pAnimAssetHandle);
}

void HavokBlendedAnim::GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const
{
    hkaAnimatedSkeleton* pAnimSkeleton = GetAnimatedSkeleton();
    if (pAnimSkeleton == nullptr)
    {
        pDeltaFrame->setIdentity();
        return;
    }
    const hkaAnimation* pAnimation = pAnimSkeleton->getAnimationControl(0)->getAnimationBinding()->m_animation;
    // The times go in as given, without WrapTime, and with a loop count of 0 a range over the
    // clip's end is not taken as a loop.
    pAnimation->getExtractedMotionDeltaReferenceFrame(startTime, endTime, 0, *pDeltaFrame);
}

float HavokBlendedAnim::GetDuration() const
{
    hkaAnimatedSkeleton* pAnimSkeleton = GetAnimatedSkeleton();
    if (pAnimSkeleton == nullptr)
        return 0.0f;
    return pAnimSkeleton->getAnimationControl(0)->getAnimationBinding()->m_animation->m_duration;
}
