// A skeleton driven by any number of controls, combined by weight. Bones that no control drives
// keep the reference pose; locked bones keep their reference translation.
#pragma once

#include "Host/Havok/Animation/hkaAnimationControl.h"
#include "Host/Havok/Animation/hkaSkeleton.h"

#include <vector>

class hkaChunkCache; // sampling needs no cache: the tracks decompress per sample

class hkaAnimatedSkeleton
{
public:
    explicit hkaAnimatedSkeleton(const hkaSkeleton* pSkeleton);
    ~hkaAnimatedSkeleton();

    void addReference() { ++m_referenceCount; }
    void removeReference()
    {
        if (--m_referenceCount == 0)
            delete this;
    }

    void                 addAnimationControl(hkaAnimationControl* pControl);
    int                  getNumAnimationControls() const { return (int)m_controls.size(); }
    hkaAnimationControl* getAnimationControl(int i) const { return m_controls[i]; }
    const hkaSkeleton*   getSkeleton() const { return m_pSkeleton; }

    // 0 applies a local time just set on a control.
    void stepDeltaTime(hkReal deltaTime);
    // Weighted root motion of the controls over the next deltaTime.
    void getDeltaReferenceFrame(hkReal deltaTime, hkQsTransform& out) const;
    // Writes every bone of the skeleton.
    void sampleAndCombineAnimations(hkQsTransform* pLocalPoseOut, hkaChunkCache* pCache);

private:
    hkaAnimatedSkeleton(const hkaAnimatedSkeleton&) = delete;
    hkaAnimatedSkeleton& operator=(const hkaAnimatedSkeleton&) = delete;

    const hkaSkeleton*                m_pSkeleton;
    std::vector<hkaAnimationControl*> m_controls;
    std::vector<hkReal>               m_boneWeights;
    int                               m_referenceCount;
};
