#include "Engine/Entities/GameEntity.h"

#include "Engine/Data/BXMLAsset.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/Data/LocalizeAsset.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Data/RegistryAsset.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/TextureAsset.h"

GameEntity* GameEntity::s_pInstance = nullptr;

namespace
{
// The table outlives the engine: a second start-up in one process finds the first one's types.
template <class T> void RegisterOnce(const AssetTypeDefinition<T>& type)
{
    if (!g_AssetTypeRegistrar.IsRegistered(type.Id))
        type.Register();
}
} // namespace

GameEntity::GameEntity()
{
    s_pInstance = this;
}

GameEntity::~GameEntity()
{
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

// Asset classes register in alphabetical order; classes of subsystems still to come join them here.
void GameEntity::RegisterTypes()
{
    RegisterOnce(BXMLAsset::Type);
    RegisterOnce(FontAsset::Type);
    RegisterOnce(LocalizeAsset::Type);
    RegisterOnce(LuaAsset::Type);
    RegisterOnce(MaterialAsset::Type);
    RegisterOnce(RegistryAsset::Type);
    RegisterOnce(SMachineAsset::Type);
    RegisterOnce(ShaderAsset::Type);
    RegisterOnce(TextureAsset::Type);
}
