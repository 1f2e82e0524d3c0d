/*
 * Advances playback clocks and blends the clips of a skeleton's controls by weight into one local
 * pose and one root motion delta. Stepping moves the local times, and sampling reads them without
 * changing them. The motion query looks ahead from the current times, so it has to run before
 * stepDeltaTime for the same step, or it returns the motion of the following interval. Blending
 * uses m_boneWeights as scratch space, so two threads must not sample one skeleton at once.
 */
#include "Host/Havok/Animation/hkaAnimatedSkeleton.h"

#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <math.h>

void hkaDefaultAnimationControl::update(hkReal deltaTime)
{
    const hkaAnimation* pAnimation = m_binding != nullptr ? m_binding->m_animation : nullptr;
    hkReal              duration = pAnimation != nullptr ? pAnimation->m_duration : 0.0f;
    m_localTime += deltaTime;
    // The negated comparison also catches a NaN duration, and nothing below then divides by it.
    if (!(duration > 0.0f))
    {
        m_localTime = 0.0f;
        return;
    }
    if (m_maxCycles >= 0 && m_cycles >= m_maxCycles)
    {
        m_localTime = duration;
        return;
    }
    // With duration 2 and time 1.5, a step of 1 gives 2.5, which counts a cycle and leaves 0.5. On
    // the last allowed cycle the time stops at 2 instead, holding the end pose.
    while (m_localTime >= duration)
    {
        ++m_cycles;
        if (m_maxCycles >= 0 && m_cycles >= m_maxCycles)
        {
            m_localTime = duration;
            return;
        }
        m_localTime -= duration;
        if (m_localTime >= duration) // a step of many cycles
        {
            m_localTime = fmodf(m_localTime, duration);
        }
    }
    // Playing backwards wraps to the far end: with duration 2, a time of -0.5 gives 2 * (-0.25 +
    // 1) = 1.5.
    if (m_localTime < 0.0f)
        m_localTime = duration * (m_localTime / duration - floorf(m_localTime / duration));
}

hkaAnimatedSkeleton::hkaAnimatedSkeleton(const hkaSkeleton* pSkeleton)
    : m_pSkeleton(pSkeleton), m_referenceCount(1)
{
    // Sized once and indexed by bone when blending, so the skeleton must keep its bone count. It
    // must also outlive this object, which holds just the pointer.
    m_boneWeights.assign(pSkeleton->m_numBones, 0.0f);
}

hkaAnimatedSkeleton::~hkaAnimatedSkeleton()
{
    for (hkaAnimationControl* pControl : m_controls)
        pControl->removeReference();
}

void hkaAnimatedSkeleton::addAnimationControl(hkaAnimationControl* pControl)
{
    // This reference is given back in the destructor; the caller still owns the one from creation.
    pControl->addReference();
    m_controls.push_back(pControl);
}

void hkaAnimatedSkeleton::stepDeltaTime(hkReal deltaTime)
{
    for (hkaAnimationControl* pControl : m_controls)
        pControl->update(deltaTime);
}

void hkaAnimatedSkeleton::getDeltaReferenceFrame(hkReal deltaTime, hkQsTransform& out) const
{
    hkQsTransformOps::setZero(out);
    hkReal total = 0.0f;
    for (const hkaAnimationControl* pControl : m_controls)
    {
        const hkaAnimation* pAnimation = pControl->getAnimationBinding()->m_animation;
        hkReal              w = pControl->getWeight();
        if (pAnimation == nullptr || !(w > 0.0f))
            continue;
        hkReal start = pControl->getLocalTime();
        hkReal end = start + deltaTime;
        hkReal d = pAnimation->m_duration;
        // A step across the clip's end leaves end before start, which the clip reads as one wrap:
        // duration 2, start 1.5 and step 1 give 0.5.
        if (d > 0.0f && end > d)
            end = end - d * floorf(end / d);
        hkQsTransform delta;
        pAnimation->getExtractedMotionDeltaReferenceFrame(start, end, 0, delta);
        hkQsTransformOps::blendAddMul(out, delta, w);
        total += w;
    }
    if (total > 0.0f)
        hkQsTransformOps::fastRenormalize(out, total);
    else
        out.setIdentity();
}

void hkaAnimatedSkeleton::sampleAndCombineAnimations(hkQsTransform* pLocalPoseOut, hkaChunkCache*)
{
    const int numBones = m_pSkeleton->m_numBones;
    const hkQsTransform* pReference = m_pSkeleton->m_referencePose.data();

    // One full-weight control, the common case: sample straight into the pose.
    if (m_controls.size() == 1 && m_controls[0]->getWeight() > 0.0f)
    {
        const hkaAnimationBinding* pBinding = m_controls[0]->getAnimationBinding();
        const hkaAnimation*        pAnimation = pBinding->m_animation;
        const short*               pTrackBones = pBinding->m_transformTrackToBoneIndices.data();
        // A clip whose tracks drive every bone in order leaves nothing of the reference pose showing.
        int covered = pAnimation->m_numberOfTransformTracks == numBones;
        for (int t = 0; covered && t < numBones; ++t)
            covered = pTrackBones[t] == t;
        if (!covered)
            for (int b = 0; b < numBones; ++b)
                pLocalPoseOut[b] = pReference[b];
        int    frame;
        hkReal delta;
        pAnimation->getFrameAndDelta(m_controls[0]->getLocalTime(), frame, delta);
        for (int t = 0; t < pAnimation->m_numberOfTransformTracks; ++t)
        {
            int bone = pBinding->m_transformTrackToBoneIndices[t];
            if (bone >= 0 && bone < numBones)
                pAnimation->sampleTrack(t, frame, delta, pLocalPoseOut[bone]);
        }
    }
    else
    {
        for (int b = 0; b < numBones; ++b)
        {
            hkQsTransformOps::setZero(pLocalPoseOut[b]);
            m_boneWeights[b] = 0.0f;
        }
        for (const hkaAnimationControl* pControl : m_controls)
        {
            hkReal w = pControl->getWeight();
            if (!(w > 0.0f))
                continue;
            const hkaAnimationBinding* pBinding = pControl->getAnimationBinding();
            const hkaAnimation*        pAnimation = pBinding->m_animation;
            int                        frame;
            hkReal                     delta;
            pAnimation->getFrameAndDelta(pControl->getLocalTime(), frame, delta);
            for (int t = 0; t < pAnimation->m_numberOfTransformTracks; ++t)
            {
                int bone = pBinding->m_transformTrackToBoneIndices[t];
                if (bone < 0 || bone >= numBones)
                    continue;
                pAnimation->sampleTrackAdd(t, frame, delta, w, pLocalPoseOut[bone]);
                // Summed per bone because clips may drive different bones: weights 1 and 3 on a
                // shared bone divide by 4, while a bone driven by the first clip alone divides by
                // 1.
                m_boneWeights[bone] += w;
            }
        }
        for (int b = 0; b < numBones; ++b)
        {
            if (m_boneWeights[b] > 0.0f)
                hkQsTransformOps::fastRenormalize(pLocalPoseOut[b], m_boneWeights[b]);
            else
                pLocalPoseOut[b] = pReference[b];
        }
    }
    // Has to come last, since both paths above may have written sampled translations to locked
    // bones.
    for (int b = 0; b < numBones; ++b)
        if (m_pSkeleton->m_bones[b].m_lockTranslation)
            pLocalPoseOut[b].m_translation = pReference[b].m_translation;
}
