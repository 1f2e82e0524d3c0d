// A Lua script ("lua"): the asset keeps nothing itself; the Lua host compiles the script and keeps the
// chunk under the asset's name, one reference per handle, until the asset unloads.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

class AssetHandle;

class LuaAsset : public Asset
{
public:
    enum : unsigned int
    {
        // Far above any real script; a count beyond it is refused before anything is allocated.
        MAX_SCRIPT_SIZE = 16u * 1024u * 1024u,
        // The buffer grows by this much as bytes arrive, so a false count costs no more than the data.
        READ_STEP = 64u * 1024u
    };

    LuaAsset() : m_HasChunk(0) {}
    ~LuaAsset() override {}

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override;

    static const AssetTypeDefinition<LuaAsset> Type;

private:
    // Two packages may load the same script: an asset gives back only the reference it took.
    int m_HasChunk;
};
