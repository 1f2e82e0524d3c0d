#include "Engine/Entities/GameEntity.h"

#include "Engine/Audio/WavAsset.h"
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
    BXMLAsset::Type.Register();
    FontAsset::Type.Register();
    LocalizeAsset::Type.Register();
    LuaAsset::Type.Register();
    MaterialAsset::Type.Register();
    RegistryAsset::Type.Register();
    SMachineAsset::Type.Register();
    ShaderAsset::Type.Register();
    TextureAsset::Type.Register();
    WavAsset::Type.Register();
}
