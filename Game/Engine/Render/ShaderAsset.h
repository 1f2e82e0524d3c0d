// A shader package entry ("shader"): it only makes the name exist in the database. The class also
// holds the global constants the shaders read.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Math/Vector.h"

class ShaderAsset : public Asset
{
public:
    struct GlobalConstants
    {
        Vector m_AmbientColor;   // r, g, b, a in 0..1
        Vector m_ShadowColor;
    };

    ShaderAsset() {}
    ~ShaderAsset() override {}

    long long GetType() override { return Type.Id; }
    int       Load(IInputStream* pInputStream) override { return 1; }
    void      Unload() override {}

    // Nothing to map on this console.
    static void MapGlobalRegisters() {}

    static GlobalConstants m_sGlobalConstants;

    static const AssetTypeDefinition<ShaderAsset> Type;
};
