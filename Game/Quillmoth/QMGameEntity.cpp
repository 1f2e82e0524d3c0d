#include "Quillmoth/QMGameEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Entities/TimeLineEntity.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Memory/MemoryManager.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

DEFINE_ENTITY_TYPE(QMGameEntity, "QMGameEntity", GameEntity, "None")

// The one root entity of the program; constructed before main so the engine finds it.
static QMGameEntity s_QMGameEntity;

QMGameEntityChannel::QMGameEntityChannel()
    : TEntityTypeChannel<QMGameEntityChannel>(TEntityTypeChannel<GameEntityChannel>::Instance())
{
}

QMGameEntity::QMGameEntity()
{
    m_pGameEntity = this;
    m_Language = Language_English;
}

EntityTypeChannel* QMGameEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<QMGameEntityChannel>::Instance();
}

void QMGameEntity::RegisterTypes()
{
    GameEntity::RegisterTypes();
    TEntityTypeChannel<QMGameEntityChannel>::Instance();
}

void QMGameEntity::Initialize(const EntityDesc* pDesc)
{
    GameEntity::Initialize(pDesc);
    KeyMappings::Instance()->LoadFromFile("KeyBind_App.bxml");
    LoadDemoLevel();
}

// The demo disc's level: one package of the engine's database holding one scene.
void QMGameEntity::LoadDemoLevel()
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase == nullptr || !pDatabase->DoesPackageExist("Engine", "DemoLevel"))
        return;
    pDatabase->LoadPackage("Engine", "DemoLevel", MemoryManager::Instance()->GetCurrentHeap()->GetName(), 1, 0.0f);
    AssetHandle* pScene = pDatabase->GetAssetHandle("DemoLevel", SceneAsset::Type.Id, 0);
    if (pScene == nullptr || !pScene->IsAssetLoaded())
    {
        StatusPrintf(SU_Engine, SI_Error, "QMGameEntity: the demo level's scene did not load.\n");
        return;
    }
    SceneManager::Instance()->AddSceneAsset(pScene, 1);
    LogLiveEntities("Demo level");
    StartSectors();
}

void QMGameEntity::StartSectors()
{
    // The handlers outlive an engine restart in the same process: bound once.
    static bool s_Bound = false;
    if (!s_Bound)
    {
        s_Bound = true;
        EventSystem::Channel* pTimeLines = TEntityTypeChannel<TimeLineEntityChannel>::Instance()->GetChannel();
        if (pTimeLines != nullptr)
            pTimeLines->AddHandler("TimeLineEvent", &QMGameEntity::OnTimeLineEvent);
        EventSystem::Channel* pSectors = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
        if (pSectors != nullptr)
        {
            pSectors->AddHandler("SectorLoading", &QMGameEntity::OnSectorLoading);
            pSectors->AddHandler("SectorLoadBlockRequest", &QMGameEntity::OnSectorLoadBlockRequest);
            pSectors->AddHandler("SectorLoaded", &QMGameEntity::OnSectorLoaded);
        }
    }
    EntityHandle* pStart = SceneManager::Instance()->GetEntityFromLookup("Meadow");
    Entity*       pEntity = pStart != nullptr ? pStart->GetEntity() : nullptr;
    if (pEntity != nullptr && pEntity->IsTypeOf(SectorEntity::Type.Id))
        static_cast<SectorEntity*>(pEntity)->Load(0.0f);
}

// "LoadSector" and "UnloadSector" with the sector's name: the level's time lines stream sectors.
void QMGameEntity::OnTimeLineEvent(EntityHandle*, const char* pVerb, const char* pNoun)
{
    if (pVerb == nullptr || pNoun == nullptr)
        return;
    const char* pEvent = strcmp(pVerb, "LoadSector") == 0 ? "Load" : strcmp(pVerb, "UnloadSector") == 0 ? "Unload" : nullptr;
    EntityHandle* pSector = pEvent != nullptr ? SceneManager::Instance()->GetEntityFromLookup(pNoun) : nullptr;
    Entity*       pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(SectorEntity::Type.Id) || pEntity->GetChannel() == nullptr)
        return;
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: %s sector %s\n", pEvent, pNoun);
    pEntity->GetChannel()->Send(pEvent, pSector);
}

// A sector that starts loading is shown as soon as it is ready.
void QMGameEntity::OnSectorLoading(EntityHandle* pSector)
{
    Entity* pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    if (pEntity != nullptr && pEntity->IsTypeOf(SectorEntity::Type.Id))
        pEntity->Show(1);
}

void QMGameEntity::OnSectorLoadBlockRequest(EntityHandle*)
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr)
        pDatabase->SetLoaderNormalPriority();
}

void QMGameEntity::OnSectorLoaded(EntityHandle* pSector)
{
    Entity* pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    char    what[96];
    snprintf(what, sizeof(what), "Sector %s", pEntity != nullptr ? pEntity->GetName() : "?");
    LogLiveEntities(what);
}

void QMGameEntity::LogLiveEntities(const char* pWhat)
{
    SceneManager*              pScene = SceneManager::Instance();
    std::map<std::string, int> counts;
    for (int i = 0; i < pScene->GetNumEntities(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntityByIndex(i);
        if (pHandle != nullptr && pHandle->m_pEntity != nullptr)
            ++counts[pHandle->m_pEntity->GetTypeName()];
    }
    std::string line;
    for (const auto& entry : counts)
        line += (line.empty() ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
    StatusPrintf(SU_Engine, SI_Info, "%s: %d entities live: %s\n", pWhat, pScene->GetNumEntities(), line.c_str());
}

int QMGameEntity::ShowTRCMessage(const char* pMessageID)
{
    StatusPrintf(SU_Engine, SI_Warning, "System message %s\n", pMessageID != nullptr ? pMessageID : "");
    return 0;
}

int QMGameEntity::HideTRCMessage(const char*)
{
    return 0;
}

void QMGameEntity::Tick(float deltaSeconds)
{
    GameEntity::Tick(deltaSeconds);
}

void QMGameEntity::RenderSafeUpdate()
{
    GameEntity::RenderSafeUpdate();
}

void QMGameEntity::UnInitialize()
{
    GameEntity::UnInitialize();
}
