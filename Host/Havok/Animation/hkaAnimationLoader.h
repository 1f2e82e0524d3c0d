// Reads and writes the skeletal body of an "anim" file: one skeleton, one clip and its binding.
// The loader owns what it loaded; deleting it frees all of it.
//
// Layout, every number big-endian, floats IEEE single precision:
//   u32 magic 0x514D4150, u32 version 1
//   u32 numBones, 1 to MAX_BONES; per bone:
//     char name[32] holding a terminator; s16 parent, -1 or a lower bone index; u16 flags, bit 0 locks
//     the translation; reference pose in local space: f32 translation[3], rotation[4] (x, y, z, w),
//     scale[3]
//   f32 duration (seconds, finite, not negative); u32 numFrames, 1 to MAX_FRAMES, evenly spaced over
//   the duration, the first at 0 and the last at the duration; u32 numTracks, at most numBones;
//   u32 hasMotion, 0 or 1
//   per track: s16 bone, a bone index; u8 flags, bit 0 dynamic translation, bit 1 dynamic rotation,
//     bit 2 dynamic scale; u8 padding 0
//   per track, in track order: translation as 3 f32 (static) or numFrames × 3 f32 (dynamic);
//     rotation as 4 f32 (static) or numFrames × 4 s16, component × 32767 (dynamic); scale as 3 f32
//     (static) or numFrames × 3 f32 (dynamic)
//   with hasMotion: numFrames reference frames of the root, each f32 translation[3], rotation[4]
// Anything else, a short body included, is refused.
#pragma once

#include "Host/Havok/Animation/hkaAnimationContainer.h"

#include <vector>

class hkStreamReader;

class hkaAnimationLoader
{
public:
    enum : unsigned int
    {
        MAGIC = 0x514D4150u,
        VERSION = 1,
        MAX_BONES = 1024,
        MAX_FRAMES = 65536,
        READ_BUFFER_SIZE = 4096
    };

    hkaAnimationLoader() : m_pContainer(nullptr) {}
    ~hkaAnimationLoader() { delete m_pContainer; }

    // The container, or null when the data is not a valid body; a second load replaces the first.
    hkaAnimationContainer* load(hkStreamReader* pReader);
    hkaAnimationContainer* getContainer() const { return m_pContainer; }

    // The body of one skeleton and one clip, as load reads it.
    static void write(const hkaSkeleton& skeleton, const hkaAnimation& animation, const hkaAnimationBinding& binding,
                      std::vector<unsigned char>* pOut);

private:
    hkaAnimationLoader(const hkaAnimationLoader&) = delete;
    hkaAnimationLoader& operator=(const hkaAnimationLoader&) = delete;

    hkaAnimationContainer* m_pContainer;
};
