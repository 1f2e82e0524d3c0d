/*
 * Defines the static type record that ties SMachineAsset to "smachine".
 */
#include "Engine/SMachineAsset.h"

const AssetTypeDefinition<SMachineAsset> SMachineAsset::Type(AssetTypeFromName("smachine"));
