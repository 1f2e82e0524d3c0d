/*
 * Reads a skeleton, one clip and their binding from a big-endian stream, and writes the same
 * layout back out. Both directions run through bones, clip header, track table, track values and
 * optional motion frames in that order, so a change to one needs the same change in the other.
 * Loading relies on a reader that yields zeros once it has failed, which lets the parser test for
 * failure at a few points instead of after each value. A container is built just when the whole
 * body was accepted.
 */
#include "Host/Havok/Animation/hkaAnimationLoader.h"

#include "Host/Havok/Base/StreamReader.h"

#include <math.h>
#include <string.h>

// Frees the objects first, then the pointer arrays. A binding merely points at its animation and
// doesn't delete it, so each clip is freed once, through m_animations.
hkaAnimationContainer::~hkaAnimationContainer()
{
    for (int i = 0; i < m_numBindings; ++i)
        delete m_bindings[i];
    for (int i = 0; i < m_numAnimations; ++i)
        delete m_animations[i];
    for (int i = 0; i < m_numSkeletons; ++i)
        delete m_skeletons[i];
    delete[] m_bindings;
    delete[] m_animations;
    delete[] m_skeletons;
}

namespace
{
// Big-endian reads through a fixed buffer; any short read poisons the reader.
class BodyReader
{
public:
    // A null stream starts out failed, so reads give zeros and never touch the pointer. Equal
    // positions mean an empty buffer, which makes the first read refill it.
    explicit BodyReader(hkStreamReader* pReader) : m_pReader(pReader), m_Pos(0), m_End(0), m_Ok(pReader != nullptr) {}

    bool Ok() const { return m_Ok; }

    // Copies n bytes across as many refills as needed. A stream may deliver fewer bytes than asked
    // for; just a result of zero or less counts as the end.
    bool Bytes(void* pOut, unsigned int n)
    {
        unsigned char* p = static_cast<unsigned char*>(pOut);
        while (n > 0 && m_Ok)
        {
            if (m_Pos == m_End)
            {
                int got = m_pReader->read(m_Buffer, (int)sizeof(m_Buffer));
                if (got <= 0)
                {
                    m_Ok = false;
                    break;
                }
                m_Pos = 0;
                m_End = (unsigned int)got;
            }
            unsigned int take = m_End - m_Pos < n ? m_End - m_Pos : n;
            memcpy(p, m_Buffer + m_Pos, take);
            m_Pos += take;
            p += take;
            n -= take;
        }
        // By now p and n describe the part not yet filled, so bytes already copied stay and the
        // rest become zero. Callers therefore never see uninitialised memory.
        if (!m_Ok)
            memset(p, 0, n);
        return m_Ok;
    }
    unsigned int U32()
    {
        unsigned char b[4];
        Bytes(b, 4);
        // Assembled by shifts, so the result doesn't depend on the host's byte order: bytes 0, 0,
        // 1, 2 give 258.
        return ((unsigned int)b[0] << 24) | ((unsigned int)b[1] << 16) | ((unsigned int)b[2] << 8) | b[3];
    }
    unsigned short U16()
    {
        unsigned char b[2];
        Bytes(b, 2);
        return (unsigned short)((b[0] << 8) | b[1]);
    }
    unsigned char U8()
    {
        unsigned char b = 0;
        Bytes(&b, 1);
        return b;
    }
    float F32()
    {
        unsigned int u = U32();
        float        f;
        // Copies the bit pattern; a cast would convert the integer's value instead.
        memcpy(&f, &u, 4);
        return f;
    }
    // Lets the parser reject bad content through the same path as a short read: later reads give
    // zeros and the loops testing Ok() stop.
    void Fail() { m_Ok = false; }

private:
    hkStreamReader* m_pReader;
    unsigned char   m_Buffer[hkaAnimationLoader::READ_BUFFER_SIZE];
    unsigned int    m_Pos;
    unsigned int    m_End;
    bool            m_Ok;
};

// Takes seven floats, or ten with scale, in the order translation, rotation, scale. Without scale
// the transform gets unit scale, and the last three slots of v are never read.
void ReadTransform(BodyReader& in, hkQsTransform& t, bool withScale)
{
    float v[10];
    for (int i = 0; i < (withScale ? 10 : 7); ++i)
        v[i] = in.F32();
    t.m_translation.set(v[0], v[1], v[2], 0.0f);
    t.m_rotation.m_vec.set(v[3], v[4], v[5], v[6]);
    if (withScale)
        t.m_scale.set(v[7], v[8], v[9], 0.0f);
    else
        t.m_scale.set(1.0f, 1.0f, 1.0f, 0.0f);
}

void PutU32(std::vector<unsigned char>* p, unsigned int v)
{
    p->push_back((unsigned char)(v >> 24));
    p->push_back((unsigned char)(v >> 16));
    p->push_back((unsigned char)(v >> 8));
    p->push_back((unsigned char)v);
}
void PutU16(std::vector<unsigned char>* p, unsigned int v)
{
    p->push_back((unsigned char)(v >> 8));
    p->push_back((unsigned char)v);
}
void PutF32(std::vector<unsigned char>* p, float f)
{
    unsigned int u;
    memcpy(&u, &f, 4);
    PutU32(p, u);
}
} // namespace

hkaAnimationContainer* hkaAnimationLoader::load(hkStreamReader* pReader)
{
    // The loader owns the container it returns, so a new load invalidates pointers from the
    // previous one, even if the new load then fails.
    delete m_pContainer;
    m_pContainer = nullptr;

    BodyReader* pIn = new BodyReader(pReader); // the buffer is too large for a loader thread's stack
    BodyReader& in = *pIn;
    hkaSkeleton*         pSkeleton = new hkaSkeleton;
    hkaAnimation*        pAnimation = new hkaAnimation;
    hkaAnimationBinding* pBinding = new hkaAnimationBinding;
    bool                 ok = false;
    // Runs once; break leads to the shared cleanup below from any depth outside the inner loops.
    do
    {
        if (in.U32() != MAGIC || in.U32() != VERSION || !in.Ok())
            break;
        unsigned int numBones = in.U32();
        // Checked before it sizes anything, so a corrupt count can't cause a huge allocation.
        if (!in.Ok() || numBones == 0 || numBones > MAX_BONES)
            break;
        pSkeleton->setNumBones((int)numBones);
        for (unsigned int i = 0; i < numBones && in.Ok(); ++i)
        {
            hkaBone& bone = pSkeleton->m_bones[i];
            in.Bytes(bone.m_name, sizeof(bone.m_name));
            short          parent = (short)in.U16();
            unsigned short flags = in.U16();
            ReadTransform(in, pSkeleton->m_referencePose[i], true);
            // The name must hold a terminator within its array. A parent must come before its
            // child, so bone 0 can only have -1, and a single pass in index order meets parents
            // first.
            if (memchr(bone.m_name, 0, sizeof(bone.m_name)) == nullptr || parent < -1 || parent >= (int)i || flags > 1)
                in.Fail();
            pSkeleton->m_parentIndices[i] = parent;
            bone.m_lockTranslation = (flags & 1) != 0;
        }
        float        duration = in.F32();
        unsigned int numFrames = in.U32();
        unsigned int numTracks = in.U32();
        unsigned int hasMotion = in.U32();
        // A zero duration is accepted, and getFrameAndDelta then stays on frame 0. At least one
        // frame is required, since sampling reads frame 0 of dynamic parts.
        if (!in.Ok() || !isfinite(duration) || duration < 0.0f || numFrames == 0 || numFrames > MAX_FRAMES ||
            numTracks > numBones || hasMotion > 1)
            break;
        pAnimation->m_duration = duration;
        pAnimation->m_numFrames = (int)numFrames;
        std::vector<unsigned char> trackFlags(numTracks);
        pBinding->m_transformTrackToBoneIndices.resize(numTracks);
        // The table for the whole clip comes before any values, so flags are kept aside until the
        // second loop. Seven is the three dynamic bits together.
        for (unsigned int t = 0; t < numTracks && in.Ok(); ++t)
        {
            short bone = (short)in.U16();
            trackFlags[t] = in.U8();
            unsigned char pad = in.U8();
            if (bone < 0 || bone >= (int)numBones || trackFlags[t] > 7 || pad != 0)
                in.Fail();
            pBinding->m_transformTrackToBoneIndices[t] = bone;
        }
        for (unsigned int t = 0; t < numTracks && in.Ok(); ++t)
        {
            unsigned char flags = trackFlags[t];
            hkQsTransform value;
            value.setIdentity();
            int                  track = pAnimation->addTrack(flags, value);
            // Stays valid for this iteration only, because the next addTrack may move the vector's
            // storage. The identity passed in is a placeholder that static parts overwrite.
            hkaAnimation::Track& rTrack = pAnimation->m_tracks[track];
            // addTrack has already grown the pool by 3 * numFrames, so these indices exist. After
            // a failed read the loop still finishes, storing zeros.
            if (flags & hkaAnimation::DYNAMIC_TRANSLATION)
                for (unsigned int k = 0; k < 3 * numFrames; ++k)
                    pAnimation->m_floats[rTrack.m_translationOffset + k] = in.F32();
            else
            {
                // Braced initialisers are evaluated left to right, which keeps the stream order.
                // As arguments to set, the reads could happen in a different order.
                float v[3] = {in.F32(), in.F32(), in.F32()};
                rTrack.m_static.m_translation.set(v[0], v[1], v[2], 0.0f);
            }
            if (flags & hkaAnimation::DYNAMIC_ROTATION)
                for (unsigned int k = 0; k < 4 * numFrames; ++k)
                    pAnimation->m_rotations[rTrack.m_rotationOffset + k] = (short)in.U16();
            else
            {
                float q[4] = {in.F32(), in.F32(), in.F32(), in.F32()};
                rTrack.m_static.m_rotation.m_vec.set(q[0], q[1], q[2], q[3]);
            }
            if (flags & hkaAnimation::DYNAMIC_SCALE)
                for (unsigned int k = 0; k < 3 * numFrames; ++k)
                    pAnimation->m_floats[rTrack.m_scaleOffset + k] = in.F32();
            else
            {
                float v[3] = {in.F32(), in.F32(), in.F32()};
                rTrack.m_static.m_scale.set(v[0], v[1], v[2], 0.0f);
            }
        }
        if (hasMotion)
        {
            hkQsTransform frame;
            for (unsigned int f = 0; f < numFrames && in.Ok(); ++f)
            {
                ReadTransform(in, frame, false);
                pAnimation->m_referenceFrames.push_back(frame);
            }
        }
        ok = in.Ok();
    } while (false);
    delete pIn;

    // No container exists yet, so the three objects are deleted one by one, and m_pContainer stays
    // null.
    if (!ok)
    {
        delete pBinding;
        delete pAnimation;
        delete pSkeleton;
        return nullptr;
    }
    // Linked once both objects are known to be kept; from here on the container owns all three.
    pBinding->m_animation = pAnimation;
    m_pContainer = new hkaAnimationContainer;
    m_pContainer->m_numSkeletons = 1;
    m_pContainer->m_skeletons = new hkaSkeleton*[1]{pSkeleton};
    m_pContainer->m_numAnimations = 1;
    m_pContainer->m_animations = new hkaAnimation*[1]{pAnimation};
    m_pContainer->m_numBindings = 1;
    m_pContainer->m_bindings = new hkaAnimationBinding*[1]{pBinding};
    return m_pContainer;
}

// Appends to pOut without clearing it and checks nothing. Data that breaks the limits in load is
// still written, but is then refused on reading.
void hkaAnimationLoader::write(const hkaSkeleton& skeleton, const hkaAnimation& animation,
                               const hkaAnimationBinding& binding, std::vector<unsigned char>* pOut)
{
    PutU32(pOut, MAGIC);
    PutU32(pOut, VERSION);
    PutU32(pOut, (unsigned int)skeleton.m_numBones);
    for (int i = 0; i < skeleton.m_numBones; ++i)
    {
        // Zero-filled, with one byte held back, so the terminator that load looks for is there
        // even when a long name is cut.
        char name[hkaBone::MAX_NAME_LENGTH] = {};
        strncpy(name, skeleton.m_bones[i].m_name, sizeof(name) - 1);
        pOut->insert(pOut->end(), name, name + sizeof(name));
        // A root's -1 goes out as 0xFFFF, and the cast to short in load turns it back into -1.
        PutU16(pOut, (unsigned short)skeleton.m_parentIndices[i]);
        PutU16(pOut, skeleton.m_bones[i].m_lockTranslation ? 1 : 0);
        const hkQsTransform& t = skeleton.m_referencePose[i];
        for (int k = 0; k < 3; ++k)
            PutF32(pOut, t.m_translation.m_quad[k]);
        for (int k = 0; k < 4; ++k)
            PutF32(pOut, t.m_rotation.m_vec.m_quad[k]);
        for (int k = 0; k < 3; ++k)
            PutF32(pOut, t.m_scale.m_quad[k]);
    }
    PutF32(pOut, animation.m_duration);
    PutU32(pOut, (unsigned int)animation.m_numFrames);
    PutU32(pOut, (unsigned int)animation.m_numberOfTransformTracks);
    // Load expects one motion frame per clip frame when this is 1, so m_referenceFrames must be
    // empty or hold exactly m_numFrames entries.
    PutU32(pOut, animation.m_referenceFrames.empty() ? 0u : 1u);
    for (int t = 0; t < animation.m_numberOfTransformTracks; ++t)
    {
        PutU16(pOut, (unsigned short)binding.m_transformTrackToBoneIndices[t]);
        pOut->push_back(animation.m_tracks[t].m_flags);
        // Padding that brings each table entry to four bytes; load rejects a value other than
        // zero.
        pOut->push_back(0);
    }
    unsigned int frames = (unsigned int)animation.m_numFrames;
    for (int t = 0; t < animation.m_numberOfTransformTracks; ++t)
    {
        const hkaAnimation::Track& track = animation.m_tracks[t];
        if (track.m_flags & hkaAnimation::DYNAMIC_TRANSLATION)
            for (unsigned int k = 0; k < 3 * frames; ++k)
                PutF32(pOut, animation.m_floats[track.m_translationOffset + k]);
        else
            for (int k = 0; k < 3; ++k)
                PutF32(pOut, track.m_static.m_translation.m_quad[k]);
        // Dynamic rotations go out as their stored 16-bit patterns, so saving and loading again
        // loses no further precision. Static ones stay full floats.
        if (track.m_flags & hkaAnimation::DYNAMIC_ROTATION)
            for (unsigned int k = 0; k < 4 * frames; ++k)
                PutU16(pOut, (unsigned short)animation.m_rotations[track.m_rotationOffset + k]);
        else
            for (int k = 0; k < 4; ++k)
                PutF32(pOut, track.m_static.m_rotation.m_vec.m_quad[k]);
        if (track.m_flags & hkaAnimation::DYNAMIC_SCALE)
            for (unsigned int k = 0; k < 3 * frames; ++k)
                PutF32(pOut, animation.m_floats[track.m_scaleOffset + k]);
        else
            for (int k = 0; k < 3; ++k)
                PutF32(pOut, track.m_static.m_scale.m_quad[k]);
    }
    // Seven floats per frame, matching the read without scale; a scale in these frames is dropped
    // and comes back as one.
    for (const hkQsTransform& frame : animation.m_referenceFrames)
    {
        for (int k = 0; k < 3; ++k)
            PutF32(pOut, frame.m_translation.m_quad[k]);
        for (int k = 0; k < 4; ++k)
            PutF32(pOut, frame.m_rotation.m_vec.m_quad[k]);
    }
}
