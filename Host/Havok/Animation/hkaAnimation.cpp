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
    hkReal position = time / m_duration * (hkReal)(m_numFrames - 1);
    if (!(position > 0.0f))
        position = 0.0f;
    hkReal last = (hkReal)(m_numFrames - 1);
    if (position >= last)
    {
        frame = m_numFrames - 2;
        delta = 1.0f;
        return;
    }
    frame = (int)position;
    delta = position - (hkReal)frame;
}

static inline hkReal dequantize(short v)
{
    return (hkReal)v * (1.0f / 32767.0f);
}

void hkaAnimation::sampleTrack(int trackIndex, int frame, hkReal delta, hkQsTransform& out) const
{
    const Track& track = m_tracks[trackIndex];
    int          next = frame + 1 < m_numFrames ? frame + 1 : frame;
    if (track.m_flags & DYNAMIC_TRANSLATION)
    {
        const hkReal* a = &m_floats[track.m_translationOffset + 3 * frame];
        const hkReal* b = &m_floats[track.m_translationOffset + 3 * next];
        out.m_translation.set(a[0] + (b[0] - a[0]) * delta, a[1] + (b[1] - a[1]) * delta, a[2] + (b[2] - a[2]) * delta, 0.0f);
    }
    else
        out.m_translation = track.m_static.m_translation;
    if (track.m_flags & DYNAMIC_ROTATION)
    {
        const short* a = &m_rotations[track.m_rotationOffset + 4 * frame];
        const short* b = &m_rotations[track.m_rotationOffset + 4 * next];
        hkReal       qa[4] = {dequantize(a[0]), dequantize(a[1]), dequantize(a[2]), dequantize(a[3])};
        hkReal       qb[4] = {dequantize(b[0]), dequantize(b[1]), dequantize(b[2]), dequantize(b[3])};
        hkReal       dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        hkReal       tb = dot < 0.0f ? -delta : delta;
        hkReal       ta = 1.0f - delta;
        hkReal       q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = qa[i] * ta + qb[i] * tb;
        hkReal lengthSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        if (lengthSq > 0.0f)
        {
            hkReal inverse = 1.0f / sqrtf(lengthSq);
            out.m_rotation.m_vec.set(q[0] * inverse, q[1] * inverse, q[2] * inverse, q[3] * inverse);
        }
        else
            out.m_rotation.setIdentity();
    }
    else
        out.m_rotation = track.m_static.m_rotation;
    if (track.m_flags & DYNAMIC_SCALE)
    {
        const hkReal* a = &m_floats[track.m_scaleOffset + 3 * frame];
        const hkReal* b = &m_floats[track.m_scaleOffset + 3 * next];
        out.m_scale.set(a[0] + (b[0] - a[0]) * delta, a[1] + (b[1] - a[1]) * delta, a[2] + (b[2] - a[2]) * delta, 0.0f);
    }
    else
        out.m_scale = track.m_static.m_scale;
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
