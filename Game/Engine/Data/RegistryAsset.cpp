/*
 * Merges a package's settings stream into the registry singleton and always reports success.
 */
#include "Engine/Data/RegistryAsset.h"

#include "Engine/Data/Registry.h"

const AssetTypeDefinition<RegistryAsset> RegistryAsset::Type(AssetTypeFromName("registry"));

int RegistryAsset::Load(IInputStream* pInputStream)
{
    Registry::Instance()->Load(pInputStream);
    return 1;
}
