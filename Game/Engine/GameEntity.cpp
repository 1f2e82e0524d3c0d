/*
 * Keeps the pointer behind Instance() in step with the object's lifetime and registers the
 * engine's asset classes through their static Type objects. Construction publishes the object and
 * destruction withdraws it. RegisterTypes is virtual, so a derived class can extend the list.
 */
#include "Engine/GameEntity.h"

#include "Engine/BXMLAsset.h"
#include "Engine/FontAsset.h"
#include "Engine/LocalizeAsset.h"
#include "Engine/LuaAsset.h"
#include "Engine/MaterialAsset.h"
#include "Engine/RegistryAsset.h"
#include "Engine/SMachineAsset.h"
#include "Engine/ShaderAsset.h"
#include "Engine/TextureAsset.h"

GameEntity* GameEntity::s_pInstance = nullptr;

GameEntity::GameEntity()
{
    s_pInstance = this;
}

GameEntity::~GameEntity()
{
    // A later instance may have replaced this one; its pointer must survive the older object's
    // destruction.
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
}
