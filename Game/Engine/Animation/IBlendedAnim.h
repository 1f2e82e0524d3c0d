// A pose source: a local clock, the current pose (or set of values) and the root motion of the last
// step. Tree nodes hand these to their parents; blend nodes mix two into a third.
#pragma once

#include "Host/Havok/Math.h"

namespace AnimTreeNodes
{
class IBlendedAnim
{
public:
    enum Type
    {
        Havok = 0,
        Keyframe = 1
    };

    virtual ~IBlendedAnim() {}
    virtual Type                 GetType() const = 0;
    virtual void                 Tick(float deltaSeconds) = 0;
    virtual void                 SetLocalTime(float localTime) = 0;
    // Weight 0 gives A, 1 gives B.
    virtual void                 Blend(const IBlendedAnim* pAnimA, const IBlendedAnim* pAnimB, float weight) = 0;
    virtual int                  GetBoneIndex(const char* pBoneName) const = 0;
    virtual const hkQsTransform& GetBoneLocalSpace(int boneIndex) const = 0;
    virtual const hkQsTransform& GetBoneModelSpace(int boneIndex) const = 0;
    virtual int                  GetBoneCount() const = 0;
    // Seconds, not wrapped.
    virtual float                GetLocalTime() const = 0;
    // A fresh source of the same kind and asset, owned by the caller: neither time nor pose is copied.
    virtual IBlendedAnim*        Copy() const = 0;
    virtual void                 ExtractMotion() = 0;
    virtual const hkQsTransform* GetDeltaFrame() const = 0;
    virtual void                 GetDeltaFrame(float startTime, float endTime, hkQsTransform* pDeltaFrame) const = 0;
    virtual void                 ClearDeltaFrame();
    virtual void                 SetDeltaFrame(const hkQsTransform* pDeltaFrame);
    virtual hkQsTransform*       WriteDeltaFrame() = 0;
    virtual float                GetDuration() const = 0;
};
} // namespace AnimTreeNodes
