// A skeletal clip: one transform track per animated bone, sampled at evenly spaced frames over the
// duration, plus an optional track of the root's reference frame for motion extraction.
//
// Track compression (ours): each of a track's three parts (translation, rotation, scale) is either
// static, one full-precision value for the whole clip, or dynamic, one value per frame. Dynamic
// translations and scales are kept as floats; dynamic rotations as four signed 16-bit integers
// (component × 32767), renormalised when sampled. Between frames, translation and scale are
// interpolated linearly and rotation by normalised shortest-path interpolation.
#pragma once

#include "Host/Havok/Math.h"

#include <math.h>
#include <vector>

class hkaAnimation
{
public:
    enum TrackFlags
    {
        DYNAMIC_TRANSLATION = 1,
        DYNAMIC_ROTATION = 2,
        DYNAMIC_SCALE = 4
    };

    struct Track
    {
        unsigned char m_flags;
        // Static parts, or offsets of the first frame's values in the pools.
        hkQsTransform m_static;
        unsigned int  m_translationOffset; // into m_floats, 3 per frame
        unsigned int  m_rotationOffset;    // into m_rotations, 4 per frame
        unsigned int  m_scaleOffset;       // into m_floats, 3 per frame
    };

    hkaAnimation() : m_duration(0.0f), m_numFrames(1), m_numberOfTransformTracks(0) {}

    // The frame pair and the fraction between them for a local time; the time is clamped to the clip.
    void getFrameAndDelta(hkReal time, int& frame, hkReal& delta) const;
    // One track at a frame pair; the fraction is 0 for an exact frame.
    void sampleTrack(int track, int frame, hkReal delta, hkQsTransform& out) const;
    // The same sample added with weight w to a weighted sum, as blendAddMul adds it, without the
    // sample itself being stored on the way.
    void sampleTrackAdd(int track, int frame, hkReal delta, hkReal w, hkQsTransform& accum) const;
    // All tracks at a local time.
    void sampleTracks(hkReal time, hkQsTransform* pTracksOut) const;
    // The root's reference frame at a time, the identity without a motion track.
    void getReferenceFrame(hkReal time, hkQsTransform& out) const;
    // Motion of the reference frame from startTime to endTime, in the frame at startTime; an end
    // before the start has wrapped once round the clip.
    void getExtractedMotionDeltaReferenceFrame(hkReal startTime, hkReal endTime, int loops, hkQsTransform& out) const;

    // Appends a track to the clip being built; the pools grow by the dynamic parts.
    int addTrack(unsigned char flags, const hkQsTransform& staticValue);

    hkReal                     m_duration; // seconds
    int                        m_numFrames;
    int                        m_numberOfTransformTracks;
    std::vector<Track>         m_tracks;
    std::vector<hkReal>        m_floats;
    std::vector<short>         m_rotations;
    std::vector<hkQsTransform> m_referenceFrames; // one per frame, or none

private:
    // A dynamic rotation between two frames, shortest path, not yet normalised; returns its squared
    // length.
    hkReal interpolateRotation(const Track& track, int frame, int next, hkReal delta, hkReal* q) const;
};

// Which bone each track drives.
class hkaAnimationBinding
{
public:
    hkaAnimationBinding() : m_animation(nullptr) {}

    hkaAnimation*      m_animation;
    std::vector<short> m_transformTrackToBoneIndices;
};



inline hkReal hkaAnimation::interpolateRotation(const Track& track, int frame, int next, hkReal delta, hkReal* q) const
{
    const short* a = &m_rotations[track.m_rotationOffset + 4 * frame];
    const short* b = &m_rotations[track.m_rotationOffset + 4 * next];
    // The common scale of the stored integers falls out in the normalisation.
    hkReal qa[4] = {(hkReal)a[0], (hkReal)a[1], (hkReal)a[2], (hkReal)a[3]};
    hkReal qb[4] = {(hkReal)b[0], (hkReal)b[1], (hkReal)b[2], (hkReal)b[3]};
    hkReal dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
    hkReal tb = dot < 0.0f ? -delta : delta;
    hkReal ta = 1.0f - delta;
    for (int i = 0; i < 4; ++i)
        q[i] = qa[i] * ta + qb[i] * tb;
    return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
}

inline void hkaAnimation::sampleTrack(int trackIndex, int frame, hkReal delta, hkQsTransform& out) const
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
        hkReal q[4];
        hkReal lengthSq = interpolateRotation(track, frame, next, delta, q);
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

inline void hkaAnimation::sampleTrackAdd(int trackIndex, int frame, hkReal delta, hkReal w, hkQsTransform& accum) const
{
    const Track& track = m_tracks[trackIndex];
    int          next = frame + 1 < m_numFrames ? frame + 1 : frame;
    hkReal*      t = accum.m_translation.m_quad;
    if (track.m_flags & DYNAMIC_TRANSLATION)
    {
        const hkReal* a = &m_floats[track.m_translationOffset + 3 * frame];
        const hkReal* b = &m_floats[track.m_translationOffset + 3 * next];
        for (int i = 0; i < 3; ++i)
            t[i] += (a[i] + (b[i] - a[i]) * delta) * w;
    }
    else
        for (int i = 0; i < 3; ++i)
            t[i] += track.m_static.m_translation.m_quad[i] * w;
    hkReal* r = accum.m_rotation.m_vec.m_quad;
    hkReal  q[4];
    hkReal  k;
    if (track.m_flags & DYNAMIC_ROTATION)
    {
        hkReal lengthSq = interpolateRotation(track, frame, next, delta, q);
        if (lengthSq > 0.0f)
            k = w / sqrtf(lengthSq);
        else
        {
            q[0] = q[1] = q[2] = 0.0f, q[3] = 1.0f;
            k = w;
        }
    }
    else
    {
        for (int i = 0; i < 4; ++i)
            q[i] = track.m_static.m_rotation.m_vec.m_quad[i];
        k = w;
    }
    // On the far hemisphere from the sum, the sample is added negated.
    if (r[0] * q[0] + r[1] * q[1] + r[2] * q[2] + r[3] * q[3] < 0.0f)
        k = -k;
    for (int i = 0; i < 4; ++i)
        r[i] += q[i] * k;
    hkReal* sc = accum.m_scale.m_quad;
    if (track.m_flags & DYNAMIC_SCALE)
    {
        const hkReal* a = &m_floats[track.m_scaleOffset + 3 * frame];
        const hkReal* b = &m_floats[track.m_scaleOffset + 3 * next];
        for (int i = 0; i < 3; ++i)
            sc[i] += (a[i] + (b[i] - a[i]) * delta) * w;
    }
    else
        for (int i = 0; i < 3; ++i)
            sc[i] += track.m_static.m_scale.m_quad[i] * w;
}
