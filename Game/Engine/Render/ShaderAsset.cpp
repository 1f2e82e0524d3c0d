/*
 * Defines the "shader" asset type and the shared shader colours, which start as opaque black.
 */
#include "Engine/Render/ShaderAsset.h"

const AssetTypeDefinition<ShaderAsset> ShaderAsset::Type(AssetTypeFromName("shader"));

ShaderAsset::GlobalConstants ShaderAsset::m_sGlobalConstants = {Vector(0.0f, 0.0f, 0.0f, 1.0f),
                                                                Vector(0.0f, 0.0f, 0.0f, 1.0f)};
