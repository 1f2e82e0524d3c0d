/*
 * Passes a "registry" asset's stream to the shared registry, then returns 1.
 */
#include "Engine/RegistryAsset.h"

#include "Engine/Registry.h"

const AssetTypeDefinition<RegistryAsset> RegistryAsset::Type(AssetTypeFromName("registry"));

int RegistryAsset::Load(IInputStream* pInputStream)
{
    Registry::Instance()->Load(pInputStream);
    return 1;
}
