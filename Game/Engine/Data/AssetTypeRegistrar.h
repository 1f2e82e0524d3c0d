// The one asset type registry: type id to the creation function of an empty asset of that type.
#pragma once

#include "Engine/Data/Asset.h"
#include "Engine/Core/Factory.h"

template <typename Key, class Base>
class AssetFactoryError;

template <>
class AssetFactoryError<long long, Asset>
{
public:
    static Asset* OnUnknownType(const long long& id);
};

typedef Factory<Asset, long long, AssetFactoryError, Asset* (*)()> AssetTypeRegistrar;

extern AssetTypeRegistrar g_AssetTypeRegistrar;
