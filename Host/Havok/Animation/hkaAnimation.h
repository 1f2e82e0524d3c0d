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
};

// Which bone each track drives.
class hkaAnimationBinding
{
public:
    hkaAnimationBinding() : m_animation(nullptr) {}

    hkaAnimation*      m_animation;
    std::vector<short> m_transformTrackToBoneIndices;
};
