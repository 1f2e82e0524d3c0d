// The pose source of a skeletal clip: samples the clip's animated skeleton into its own pose.
#pragma once

#include "Engine/Animation/IBlendedAnim.h"

class AssetHandle;
class hkaAnimatedSkeleton;
class hkaPose;
class hkaSkeleton;

class HavokBlendedAnim : public AnimTreeNodes::IBlendedAnim
{
public:
    // The asset must be loaded and hold a skeletal clip.
    explicit HavokBlendedAnim(AssetHandle* pAnimAssetHandle);
    ~HavokBlendedAnim() override;

    const hkaPose*       GetPose() const { return m_pPose; }
    hkaPose*             AccessPose() { return m_pPose; }
    hkaAnimatedSkeleton* GetAnimatedSkeleton() const;

    Type                 GetType() const override { return Havok; }
    void                 Tick(float deltaSeconds) override;
    void                 SetLocalTime(float localTime) override { m_LocalTime = localTime; }
    void                 Blend(const IBlendedAnim* pAnimA, const IBlendedAnim* pAnimB, float weight) override;
    int                  GetBoneIndex(const char* pBoneName) const override;
    const hkQsTransform& GetBoneLocalSpace(int boneIndex) const override;
    const hkQsTransform& GetBoneModelSpace(int boneIndex) const override;
    int                  GetBoneCount() const override;
    float                GetLocalTime() const override { return m_LocalTime; }
    IBlendedAnim*        Copy() const override;
    void                 ExtractMotion() override { m_DeltaFrame.setIdentity(); }
    const hkQsTransform* GetDeltaFrame() const override { return &m_DeltaFrame; }
    void                 GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    void                 ClearDeltaFrame() override { m_DeltaFrame.setIdentity(); }
    void                 SetDeltaFrame(const hkQsTransform* pDeltaFrame) override { m_DeltaFrame = *pDeltaFrame; }
    hkQsTransform*       WriteDeltaFrame() override { return &m_DeltaFrame; }
    float                GetDuration() const override;

    // The clip time that a local time plays: wrapped into [0, duration); 0 for a clip without length.
    static float WrapTime(float localTime, float duration);

private:
    HavokBlendedAnim(const HavokBlendedAnim&) = delete;
    HavokBlendedAnim& operator=(const HavokBlendedAnim&) = delete;
    void              MakePose(const hkaSkeleton* pSkeleton);

    hkQsTransform  m_DeltaFrame;
    AssetHandle*   m_pAnimAssetHandle;
    unsigned char* m_pPoseMemory;
    hkaPose*       m_pPose;
    // The skeleton the pose was made for and its size then: the clip's may change under it.
    const hkaSkeleton* m_pPoseSkeleton;
    int                m_PoseNumBones;
    float              m_LocalTime;
};
