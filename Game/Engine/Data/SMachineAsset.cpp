/*
 * Defines the type object whose id SMachineAsset returns from GetType.
 */
#include "Engine/Data/SMachineAsset.h"

const AssetTypeDefinition<SMachineAsset> SMachineAsset::Type(AssetTypeFromName("smachine"));
