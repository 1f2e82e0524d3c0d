// A clip ("anim"): a 52-byte big-endian header, then either a skeletal body (type "Havok") or the
// engine's keyframe controllers. Skeletal bodies are shared by asset name, compared without case.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

class AnimHavok;
class AnimKeyframe;
struct AnimCacheBody;

class AnimAsset : public Asset
{
public:
    enum : unsigned int
    {
        FILE_ID = 0xFEEDBEEFu,
        VERSION = 2,
        HEADER_SIZE = 52,
        TYPE_LENGTH = 32
    };

    AnimAsset() : m_pAnimHavok(nullptr), m_pAnimKeyframe(nullptr), m_pCacheBody(nullptr) {}
    ~AnimAsset() override;

    long long GetType() override { return Type.Id; }
    // 0, with nothing kept, for a bad header or body.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    AnimHavok*    GetAnimHavok() const { return m_pAnimHavok; }
    AnimKeyframe* GetAnimKeyframe() const { return m_pAnimKeyframe; }

    // Loaded bodies under the name, 0 when none; for tests and diagnostics.
    static int GetCachedRefCount(const char* pName);

    static const AssetTypeDefinition<AnimAsset> Type;

private:
    AnimHavok*    m_pAnimHavok;
    AnimKeyframe* m_pAnimKeyframe;
    // The shared skeletal body this clip was built on; null for keyframe clips.
    AnimCacheBody* m_pCacheBody;
};
