/*
 * Maps clip times to frame pairs, derives root motion between two times and lays out storage for
 * new tracks. Track sampling and root motion share getFrameAndDelta, so pose and motion are read
 * at the same clamped position. When a clip is built, m_numFrames has to be set before addTrack,
 * which sizes the pools from it.
 */
#include "Host/Havok/Animation/hkaAnimation.h"

#include "Host/Havok/Animation/hkQsTransformOps.h"

#include <math.h>

void hkaAnimation::getFrameAndDelta(hkReal time, int& frame, hkReal& delta) const
{
    if (m_numFrames <= 1 || !(m_duration > 0.0f))
    {
        frame = 0;
        delta = 0.0f;
        return;
    }
    // Five frames span four intervals: with duration 2, time 0.75 gives 0.75 / 2 * 4 = 1.5, so
    // frame 1 and fraction 0.5.
    hkReal position = time / m_duration * (hkReal)(m_numFrames - 1);
    if (!(position > 0.0f))
        position = 0.0f;
    hkReal last = (hkReal)(m_numFrames - 1);
    if (position >= last)
    {
        // The end is the last pair at full fraction, so frame + 1 stays a valid index.
        frame = m_numFrames - 2;
        delta = 1.0f;
        return;
    }
    frame = (int)position;
    delta = position - (hkReal)frame;
}

void hkaAnimation::sampleTracks(hkReal time, hkQsTransform* pTracksOut) const
{
    int    frame;
    hkReal delta;
    getFrameAndDelta(time, frame, delta);
    for (int i = 0; i < m_numberOfTransformTracks; ++i)
        sampleTrack(i, frame, delta, pTracksOut[i]);
}

void hkaAnimation::getReferenceFrame(hkReal time, hkQsTransform& out) const
{
    if (m_referenceFrames.empty())
    {
        out.setIdentity();
        return;
    }
    int    frame;
    hkReal delta;
    getFrameAndDelta(time, frame, delta);
    int next = frame + 1 < (int)m_referenceFrames.size() ? frame + 1 : frame;
    hkQsTransformOps::setInterpolate4(out, m_referenceFrames[frame], m_referenceFrames[next], delta);
}

void hkaAnimation::getExtractedMotionDeltaReferenceFrame(hkReal startTime, hkReal endTime, int, hkQsTransform& out) const
{
    // Without a motion track every reference frame is the identity, and so is the motion between two.
    if (m_referenceFrames.empty())
    {
        out.setIdentity();
        return;
    }
    hkQsTransform start, end;
    getReferenceFrame(startTime, start);
    getReferenceFrame(endTime, end);
    if (endTime >= startTime)
    {
        hkQsTransformOps::setMulInverseMul(out, start, end);
        return;
    }
    // Wrapped: start to the clip's end, then the clip's start to end.
    hkQsTransform last, first, toEnd, fromStart;
    // The reference frame jumps back when the clip loops, so the two legs are measured apart and
    // chained. With duration 2, going from 1.5 to 0.5 covers 1.5 to 2, then 0 to 0.5.
    getReferenceFrame(m_duration, last);
    getReferenceFrame(0.0f, first);
    hkQsTransformOps::setMulInverseMul(toEnd, start, last);
    hkQsTransformOps::setMulInverseMul(fromStart, first, end);
    hkQsTransformOps::setMul(out, toEnd, fromStart);
}

int hkaAnimation::addTrack(unsigned char flags, const hkQsTransform& staticValue)
{
    Track track;
    track.m_flags = flags;
    track.m_static = staticValue;
    track.m_translationOffset = 0;
    track.m_rotationOffset = 0;
    track.m_scaleOffset = 0;
    if (flags & DYNAMIC_TRANSLATION)
    {
        // The pool size before growth is the offset. With 10 frames, a first track with dynamic
        // translation and scale gets 0 and 30 and leaves 60 floats.
        track.m_translationOffset = (unsigned int)m_floats.size();
        m_floats.resize(m_floats.size() + 3 * (size_t)m_numFrames, 0.0f);
    }
    if (flags & DYNAMIC_ROTATION)
    {
        track.m_rotationOffset = (unsigned int)m_rotations.size();
        m_rotations.resize(m_rotations.size() + 4 * (size_t)m_numFrames, 0);
    }
    if (flags & DYNAMIC_SCALE)
    {
        track.m_scaleOffset = (unsigned int)m_floats.size();
        m_floats.resize(m_floats.size() + 3 * (size_t)m_numFrames, 0.0f);
    }
    m_tracks.push_back(track);
    m_numberOfTransformTracks = (int)m_tracks.size();
    return m_numberOfTransformTracks - 1;
}
