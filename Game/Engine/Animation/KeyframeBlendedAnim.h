// The pose source of a keyframe clip: per controller, its value at a time or its change over the
// last tick, read by controller index or name.
#pragma once

#include "Engine/Animation/AnimKeyframe.h"
#include "Engine/Animation/IBlendedAnim.h"

class AssetHandle;
class Matrix;
class Vector;

class KeyframeBlendedAnim : public AnimTreeNodes::IBlendedAnim
{
public:
    explicit KeyframeBlendedAnim(AssetHandle* pAnimAssetHandle);
    ~KeyframeBlendedAnim() override;

    // Null leaves a source without controllers.
    void         SetAnimAsset(AssetHandle* pAnimAssetHandle);
    AssetHandle* GetAnimAsset() const { return m_pAnimAssetHandle; }
    int          GetNumControllers() const { return m_NumControllers; }
    const AnimKeyframe::Controller* GetController(int i);

    // Absolute values at a time; the clock stays.
    void CalculateKeyframes(float localTime);

    void GetValueFloat(int controllerIndex, float* pValue) const;
    void GetValueVector(int controllerIndex, ::Vector* pValue) const;
    void GetValueColor(int controllerIndex, ::Vector* pValue) const;
    void GetValueMatrix(int controllerIndex, Matrix* pValue) const;
    void GetValueFloat(const char* pName, float* pValue) const;
    void GetValueMatrix(const char* pName, Matrix* pValue) const;

    Type                 GetType() const override { return Keyframe; }
    // Stores each controller's change since the last tick; the clock wraps once at the duration.
    void                 Tick(float deltaSeconds) override;
    void                 SetLocalTime(float localTime) override { m_LocalTime = localTime; }
    void                 Blend(const IBlendedAnim* pAnimA, const IBlendedAnim* pAnimB, float weight) override;
    int                  GetBoneIndex(const char*) const override { return -1; }
    const hkQsTransform& GetBoneLocalSpace(int) const override;
    const hkQsTransform& GetBoneModelSpace(int) const override;
    int                  GetBoneCount() const override { return 0; }
    float                GetLocalTime() const override { return m_LocalTime; }
    IBlendedAnim*        Copy() const override;
    void                 ExtractMotion() override;
    const hkQsTransform* GetDeltaFrame() const override;
    void                 GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const override;
    hkQsTransform*       WriteDeltaFrame() override;
    float                GetDuration() const override;

private:
    KeyframeBlendedAnim(const KeyframeBlendedAnim&) = delete;
    KeyframeBlendedAnim& operator=(const KeyframeBlendedAnim&) = delete;

    const AnimKeyframe* GetKeyframe() const;
    void                FreeSlots();
    int                 FindController(const char* pName) const;
    void                CopySlot(int controllerIndex, void* pOut, unsigned int size) const;

    AssetHandle*    m_pAnimAssetHandle;
    float           m_LocalTime;
    float           m_LastLocalTime;
    int             m_NumControllers;
    unsigned char** m_pCurrentControllerValue;
    unsigned char*  m_pControllerData;
};
