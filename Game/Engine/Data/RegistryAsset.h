// A settings document inside a package ("registry"): loading merges its values into the registry,
// where they stay for the rest of the run, also after the package is unloaded.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"

class RegistryAsset : public Asset
{
public:
    RegistryAsset() {}
    ~RegistryAsset() override {}

    long long GetType() override { return Type.Id; }
    // The registry reports a document it cannot read; the asset itself keeps nothing to fail on.
    int       Load(IInputStream* pInputStream) override;
    void      Unload() override {}

    static const AssetTypeDefinition<RegistryAsset> Type;
};
