#include "Engine/UI/UIManager.h"

#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"

DEFINE_ENTITY_TYPE(UIManager, "UIManager", Entity, "UIManagerEntity")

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
