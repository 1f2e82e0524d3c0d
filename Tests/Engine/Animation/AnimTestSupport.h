// Builds "anim" files for the clip tests: the header, keyframe controllers as the converter lays
// them out, or a skeletal body; and loads them into a handle without a database.
#pragma once

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Data/AssetHandle.h"
#include "Host/Havok/Animation/hkaAnimationLoader.h"
#include "Tests/Engine/Data/LoadedAsset.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

namespace animtest
{
typedef std::vector<unsigned char> Bytes;

inline void PutU32(Bytes& b, unsigned int v)
{
    b.push_back((unsigned char)(v >> 24));
    b.push_back((unsigned char)(v >> 16));
    b.push_back((unsigned char)(v >> 8));
    b.push_back((unsigned char)v);
}
inline void PutF32(Bytes& b, float f)
{
    unsigned int u;
    memcpy(&u, &f, 4);
    PutU32(b, u);
}
inline void PutText(Bytes& b, const char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        b.push_back(i < strlen(p) ? (unsigned char)p[i] : 0);
}

inline Bytes Header(unsigned int numControllers, unsigned int keyBlockSize, const char* pType,
                    unsigned int fileId = 0xFEEDBEEFu, unsigned int version = 2, unsigned int mySize = 52)
{
    Bytes b;
    PutU32(b, fileId);
    PutU32(b, version);
    PutU32(b, mySize);
    PutU32(b, numControllers);
    PutU32(b, keyBlockSize);
    PutText(b, pType, 32);
    return b;
}

// Keyframe controllers written one after another; the header is made last, from what was written.
class KeyframeWriter
{
public:
    // Keys as (time, value).
    void Float(const char* pName, const std::vector<std::pair<float, float>>& keys)
    {
        Start(0, keys.size(), pName);
        for (const auto& k : keys)
        {
            PutF32(m_Body, k.first);
            PutF32(m_Body, k.second);
        }
        m_KeyBytes += 8 * keys.size();
        if (keys.size() & 1)
        {
            for (int i = 0; i < 8; ++i)
                m_Body.push_back(0);
            m_KeyBytes += 8;
        }
    }
    // Keys as (time, x, y, z, w); kind 1 vector, 2 colour.
    void Vector(const char* pName, const std::vector<std::vector<float>>& keys, unsigned int kind = 1)
    {
        Start(kind, keys.size(), pName);
        for (const auto& k : keys)
        {
            for (int i = 1; i <= 4; ++i)
                PutF32(m_Body, k[i]);
            PutF32(m_Body, k[0]);
            for (int i = 0; i < 3; ++i)
                PutU32(m_Body, 0);
        }
        m_KeyBytes += 32 * keys.size();
    }
    // Keys as (time, px, py, pz, qx, qy, qz, qw).
    void Transform(const char* pName, const std::vector<std::vector<float>>& keys)
    {
        Start(3, keys.size(), pName);
        for (const auto& k : keys)
        {
            for (int i = 1; i <= 3; ++i)
                PutF32(m_Body, k[i]);
            PutF32(m_Body, 1.0f);
            for (int i = 4; i <= 7; ++i)
                PutF32(m_Body, k[i]);
            PutF32(m_Body, k[0]);
            for (int i = 0; i < 3; ++i)
                PutU32(m_Body, 0);
        }
        m_KeyBytes += 48 * keys.size();
    }
    void Raw(unsigned int type, unsigned int numKeys, const char* pName) { Start(type, numKeys, pName); }

    Bytes File(const char* pType = "Curve") const
    {
        Bytes b = Header(m_NumControllers, (unsigned int)m_KeyBytes, pType);
        b.insert(b.end(), m_Body.begin(), m_Body.end());
        return b;
    }
    const Bytes& Body() const { return m_Body; }
    size_t       KeyBytes() const { return m_KeyBytes; }
    unsigned int NumControllers() const { return m_NumControllers; }

private:
    void Start(unsigned int type, size_t numKeys, const char* pName)
    {
        PutU32(m_Body, type);
        PutU32(m_Body, (unsigned int)numKeys);
        PutText(m_Body, pName, 32);
        ++m_NumControllers;
    }

    Bytes        m_Body;
    size_t       m_KeyBytes = 0;
    unsigned int m_NumControllers = 0;
};

inline Bytes SkeletalFile(const hkaSkeleton& skeleton, const hkaAnimation& animation, const hkaAnimationBinding& binding)
{
    Bytes b = Header(0, 0, "Havok");
    Bytes body;
    hkaAnimationLoader::write(skeleton, animation, binding, &body);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A loaded clip with its own handle, as the database would give it.
struct LoadedAnim : LoadedAsset<AnimAsset>
{
    LoadedAnim(const Bytes& bytes, const char* pName, unsigned int packageId = 0) : LoadedAsset(bytes, pName, packageId) {}
};

// A chain of bones 0 <- 1 <- 2 ... each one unit along x from its parent.
inline void ChainSkeleton(hkaSkeleton& skeleton, int numBones)
{
    skeleton.setNumBones(numBones);
    for (int i = 0; i < numBones; ++i)
    {
        snprintf(skeleton.m_bones[i].m_name, sizeof(skeleton.m_bones[i].m_name), "Bone%02d", i);
        skeleton.m_parentIndices[i] = (short)(i - 1);
        skeleton.m_referencePose[i].m_translation.set(i == 0 ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f);
    }
}
} // namespace animtest
