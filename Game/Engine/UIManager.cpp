/*
 * Gives the manager a fresh entity ID, then registers it with the scene asset and the scene
 * manager.
 */
#include "Engine/UIManager.h"

#include "Engine/EntityDesc.h"
#include "Engine/SceneAsset.h"
#include "Engine/SceneManager.h"

UIManager::UIManager()
{
}

UIManager::~UIManager()
{
}

int UIManager::Initialize()
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    Entity::Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(this));
    return 1;
}
