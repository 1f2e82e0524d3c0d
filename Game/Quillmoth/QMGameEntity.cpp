#include "Quillmoth/QMGameEntity.h"

#include "Engine/Audio/SoundManager.h"
#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/QMDemoCameras.h"
#include "Quillmoth/QMPresentation.h"
#include "Quillmoth/QMFootDust.h"
#include "Quillmoth/QMStrapMessage.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Entities/AttachEntity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/UI/ScaleformManager.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Entities/TimeLineEntity.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/StateMachine.h"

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
    : m_pDemoMachine(nullptr), m_PulseSeconds(0.0f), m_pMainCamera(nullptr), m_pStrapMessage(nullptr),
      m_LevelHandlersBound(0)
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
    CheckpointEntity::Register();
    TEntityTypeChannel<QMGameEntityChannel>::Instance();
}

void QMGameEntity::Initialize(const EntityDesc* pDesc)
{
    GameEntity::Initialize(pDesc);
    KeyMappings::Instance()->LoadFromFile("KeyBind_App.bxml");
    if (IViewport* pViewport = SceneManager::Instance()->AddIViewport("MainViewport"))
        pViewport->Enable(1);
    CreateMainCamera();
    LuaVM::GetInstance()->Initialize();
    WiiHBMManager::Instance.Initialize();
    WiiHBMManager::Instance.SetIsBanIconAllowed(1);
    LoadDemoLevel();
    StartDemoMachine();
    ShowStrapMessage();
    LuaVM::GetInstance()->ForceFullGarbageCollect();
}

// "MainCamera" places the view of the main viewport through its camera behaviours.
void QMGameEntity::CreateMainCamera()
{
    IViewport* pViewport = SceneManager::Instance()->GetIViewport("MainViewport");
    if (pViewport == nullptr || m_pMainCamera != nullptr)
        return;
    CameraBehaviorEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
    desc.m_AddNameToLookup = 1;
    desc.m_pCamera = pViewport->GetCamera();
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pMainCamera = new CameraBehaviorEntity;
    m_pMainCamera->Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(m_pMainCamera));
}

void QMGameEntity::DestroyMainCamera()
{
    if (m_pMainCamera == nullptr)
        return;
    // A refused removal leaves the camera in the scene: it stays alive for a later try.
    if (!SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(m_pMainCamera->GetEntityID())))
        return;
    m_pMainCamera->UnInitialize();
    SceneAsset::RemoveEntity(m_pMainCamera);
    delete m_pMainCamera;
    m_pMainCamera = nullptr;
}

// Once after boot, over the level's first seconds.
void QMGameEntity::ShowStrapMessage()
{
    if (m_pStrapMessage != nullptr)
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pStrapMessage = new QMStrapMessage;
    m_pStrapMessage->Initialize();
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: wrist-strap reminder shown\n");
}

// Between frames only: the render thread may be drawing its events.
void QMGameEntity::RemoveStrapMessage()
{
    if (m_pStrapMessage == nullptr)
        return;
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(m_pStrapMessage->GetEntityID());
    // A refused removal leaves the message in the scene: it stays alive for a later try.
    if (pHandle != nullptr && !SceneManager::Instance()->RemoveEntity(pHandle))
        return;
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: wrist-strap reminder gone after %.1f s\n",
                 m_pStrapMessage->GetShownSeconds());
    SceneAsset::RemoveEntity(m_pStrapMessage);
    m_pStrapMessage->UnInitialize();
    delete m_pStrapMessage;
    m_pStrapMessage = nullptr;
}

// The demo level's state machine: scripts that wait, then move a marker on each pulse.
void QMGameEntity::StartDemoMachine()
{
    Database* pDatabase = Core::GetDatabase();
    AssetHandle* pAsset =
        pDatabase != nullptr ? pDatabase->GetAssetHandle("DemoMachine", SMachineAsset::Type.Id, 0) : nullptr;
    if (pAsset == nullptr || !pAsset->IsAssetLoaded())
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pDemoMachine = new StateMachine;
    if (!m_pDemoMachine->Initialize(pAsset))
    {
        StopDemoMachine();
        return;
    }
    m_pDemoMachine->PostInitialize(0);
    m_pDemoMachine->Start();
    m_PulseSeconds = 0.0f;
}

void QMGameEntity::StopDemoMachine()
{
    if (m_pDemoMachine == nullptr)
        return;
    m_pDemoMachine->Stop();
    m_pDemoMachine->UnInitialize();
    delete m_pDemoMachine;
    m_pDemoMachine = nullptr;
}

// The demo disc's level: one package of the engine's database holding one scene.
void QMGameEntity::LoadDemoLevel()
{
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase == nullptr || !pDatabase->DoesPackageExist("Engine", "DemoLevel"))
        return;
    // A world exists exactly while a level is loaded.
    HavokManager::Instance()->InitWorld();
    // The level's models and textures live on the level's heap, not on the engine's own.
    Heap* pLevelHeap = MemoryManager::Instance()->GetHeap("LevelShared");
    const char* pHeapName = pLevelHeap != nullptr ? "LevelShared" : MemoryManager::Instance()->GetCurrentHeap()->GetName();
    // The level's Flash movies are made through the scene's Flash UI while the package loads.
    ScaleformManager::Initialize();
    pDatabase->LoadPackage("Engine", "DemoLevel", pHeapName, 1, 0.0f);
    AssetHandle* pScene = pDatabase->GetAssetHandle("DemoLevel", SceneAsset::Type.Id, 0);
    if (pScene == nullptr || !pScene->IsAssetLoaded())
    {
        StatusPrintf(SU_Engine, SI_Error, "QMGameEntity: the demo level's scene did not load.\n");
        return;
    }
    SceneManager::Instance()->AddSceneAsset(pScene, 1);
    LogLiveEntities("Demo level");
    // Nothing in the level sets the chimes off: the game root rings them once, as a trigger would.
    EntityHandle* pChimes = SceneManager::Instance()->GetEntityFromLookup("Chimes");
    if (pChimes != nullptr && pChimes->m_pEntity != nullptr && pChimes->m_pEntity->GetChannel() != nullptr)
        pChimes->m_pEntity->GetChannel()->Queue("PlaySequential", pChimes);
    LogGroundUnder("PlayerStart");
    StartSectors();
    QMDemoCameras::Start();
    QMFootDust::Start();
}

void QMGameEntity::LogGroundUnder(const char* pMarkerName)
{
    SceneManager* pScene = SceneManager::Instance();
    EntityHandle* pMarker = pScene->GetEntityFromLookup(pMarkerName);
    if (pMarker == nullptr || pMarker->m_pEntity == nullptr)
        return;
    Vector start;
    pMarker->m_pEntity->GetProposedPosition(&start);
    start.SetY(start.GetY() + 100.0f);
    start.SetW(1.0f);
    Vector        hitPoint, normal;
    EntityHandle* pGround = nullptr;
    float distance = pScene->CastRay(CollisionLayer_UserRaycast, start, Vector(0.0f, -1.0f, 0.0f, 0.0f), &hitPoint, &normal,
                                     1000.0f, &pGround, "EnvironmentFixed");
    if (distance >= SceneManager::RAYCAST_MISS_DISTANCE)
        StatusPrintf(SU_Engine, SI_Warning, "Nothing under %s\n", pMarkerName);
    else
        StatusPrintf(SU_Engine, SI_Info, "Under %s: %s at height %.1f\n", pMarkerName,
                     pGround != nullptr && pGround->m_pEntity != nullptr ? pGround->m_pEntity->GetName() : "(no entity)",
                     hitPoint.GetY());
}

void QMGameEntity::LogMovingBodies()
{
    // Slower than a centimetre a second counts as resting.
    const float   kRestSpeed = 1.0f;
    SceneManager* pScene = SceneManager::Instance();
    for (int i = 0; i < pScene->GetNumEntities(); ++i)
    {
        EntityHandle*     pHandle = pScene->GetEntityByIndex(i);
        Entity*           pEntity = pHandle != nullptr ? pHandle->m_pEntity : nullptr;
        PhysicsComponent* pComponent = pEntity != nullptr ? pEntity->GetPhysicsComponent() : nullptr;
        if (pComponent == nullptr || pComponent->GetRootWorldObject() == nullptr || pComponent->GetMass() <= 0.0f)
            continue;
        Vector velocity, at;
        Matrix world;
        pComponent->GetLinearVelocity(&velocity);
        pEntity->GetWorldMatrix(&world);
        world.GetTranslation(&at);
        float speed = Math::Magnitude(velocity);
        StatusPrintf(SU_Engine, SI_Info, "%s: %s at (%.1f, %.1f, %.1f)\n", pEntity->GetName(),
                     speed < kRestSpeed ? "at rest" : "moving", at.GetX(), at.GetY(), at.GetZ());
    }
}

namespace
{
template <class F>
void BindHandler(EventSystem::Channel* pChannel, const char* pName, F pFunc, int bind)
{
    if (pChannel == nullptr)
        return;
    if (bind)
        pChannel->AddHandler(pName, pFunc);
    else
        pChannel->RemoveHandler(pName, pFunc);
}
} // namespace

// Type-wide handlers: they would act on every time line and sector of the process, so they go with
// the level that bound them, and an engine started again binds them again.
void QMGameEntity::BindLevelHandlers(int bind)
{
    if (m_LevelHandlersBound == bind)
        return;
    m_LevelHandlersBound = bind;
    EventSystem::Channel* pTimeLines = TEntityTypeChannel<TimeLineEntityChannel>::Instance()->GetChannel();
    BindHandler(pTimeLines, "TimeLineEvent", &QMGameEntity::OnTimeLineEvent, bind);
    EventSystem::Channel* pSectors = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    BindHandler(pSectors, "SectorLoading", &QMGameEntity::OnSectorLoading, bind);
    BindHandler(pSectors, "SectorLoadBlockRequest", &QMGameEntity::OnSectorLoadBlockRequest, bind);
    BindHandler(pSectors, "SectorLoaded", &QMGameEntity::OnSectorLoaded, bind);
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    BindHandler(pMovies, "UIEvent", &QMGameEntity::OnMovieUIEvent, bind);
    QMPresentation::Bind(GetChannel(), bind);
}

// The level's movies ask the game for things by name; the demo answers by saying what it heard.
void QMGameEntity::OnMovieUIEvent(EntityHandle* pMovie, const char* pEventName)
{
    Entity* pEntity = pMovie != nullptr ? pMovie->GetEntity() : nullptr;
    StatusPrintf(SU_Engine, SI_Info, "UI event %s from %s\n", pEventName != nullptr ? pEventName : "",
                 pEntity != nullptr ? pEntity->GetName() : "?");
}

void QMGameEntity::StartSectors()
{
    BindLevelHandlers(1);
    EntityHandle* pStart = SceneManager::Instance()->GetEntityFromLookup("Meadow");
    Entity*       pEntity = pStart != nullptr ? pStart->GetEntity() : nullptr;
    if (pEntity != nullptr && pEntity->IsTypeOf(SectorEntity::Type.Id))
        static_cast<SectorEntity*>(pEntity)->Load(0.0f);
}

// "LoadSector" and "UnloadSector" with the sector's name: the level's time lines stream sectors.
// "CutToCamera" and "BlendToCamera" with a camera entity's name show its view, at once or gliding
// over two seconds and holding it; "EndCamera" ends that view and hands the view back.
void QMGameEntity::OnTimeLineEvent(EntityHandle*, const char* pVerb, const char* pNoun)
{
    if (pVerb == nullptr || pNoun == nullptr)
        return;
    int cut = strcmp(pVerb, "CutToCamera") == 0, blend = strcmp(pVerb, "BlendToCamera") == 0;
    int end = strcmp(pVerb, "EndCamera") == 0;
    if (cut || blend || end)
    {
        EntityHandle* pCamera = SceneManager::Instance()->GetEntityFromLookup(pNoun);
        Entity*       pCameraEntity = pCamera != nullptr ? pCamera->GetEntity() : nullptr;
        if (pCameraEntity == nullptr || !pCameraEntity->IsTypeOf(CameraEntity::Type.Id) ||
            pCameraEntity->GetChannel() == nullptr)
            return;
        StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: %s %s\n", pVerb, pNoun);
        if (end)
            pCameraEntity->GetChannel()->Send("Stop", pCamera);
        else if (cut)
            pCameraEntity->GetChannel()->Send("Start", pCamera, 1);
        else
            pCameraEntity->GetChannel()->Send("StartBlendedWithDuration", pCamera, -1.0f, 1, (int)BlendType_Linear, 0.5f);
        return;
    }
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
    EntityHandle*  pPopup = GetTRCPopupMovie();
    UIFlashEntity* pMovie = pPopup != nullptr ? ENTITY_FROM_HANDLE(pPopup, UIFlashEntity) : nullptr;
    if (pMovie == nullptr)
        return 0;
    // The popup keeps playing through the system-message pause it puts the level in.
    pMovie->Play();
    pMovie->SetVariableString("message", pMessageID != nullptr ? pMessageID : "");
    pMovie->Invoke("ShowMessage");
    SceneManager::Instance()->Pause(1, 0, 1);
    return 1;
}

EntityHandle* QMGameEntity::GetTRCPopupMovie()
{
    SceneManager* pScene = SceneManager::Instance();
    return pScene != nullptr ? pScene->GetEntityFromLookup("TRCPopup") : nullptr;
}

int QMGameEntity::HideTRCMessage(const char*)
{
    return 0;
}

void QMGameEntity::Tick(float deltaSeconds)
{
    GameEntity::Tick(deltaSeconds);
    QMDemoCameras::Tick(deltaSeconds);
    QMFootDust::Tick(deltaSeconds);
    if (m_pDemoMachine == nullptr)
        return;
    m_pDemoMachine->Tick(deltaSeconds);
    m_PulseSeconds += deltaSeconds;
    if (m_PulseSeconds >= 0.5f)
    {
        m_PulseSeconds = 0.0f;
        if (EventSystem::BaseChannel* pScript = EventSystem::Instance()->FindChannel("Script"))
            pScript->Send("Test");
    }
}

void QMGameEntity::RenderSafeUpdate()
{
    GameEntity::RenderSafeUpdate();
    if (m_pStrapMessage != nullptr && !m_pStrapMessage->IsShown())
        RemoveStrapMessage();
}

void QMGameEntity::LogSoundListener()
{
    SoundManager* pSound = Core::GetSoundManager();
    if (pSound == nullptr)
        return;
    const Vector& at = pSound->GetListenerPosition();
    Matrix        camera(Math::IdentityMatrix);
    SoundManager::GetMainCameraMatrix(&camera);
    Vector eye;
    camera.GetTranslation(&eye);
    StatusPrintf(SU_Engine, SI_Info, "SoundManager: %s, listener at (%.1f, %.1f, %.1f), main camera at (%.1f, %.1f, %.1f)\n",
                 pSound->GetLastTickTimestamp() > 0.0f ? "ticked" : "never ticked", at.GetX(), at.GetY(), at.GetZ(),
                 eye.GetX(), eye.GetY(), eye.GetZ());
}

void QMGameEntity::LogAttachments()
{
    SceneManager* pScene = SceneManager::Instance();
    for (int i = 0; i < pScene->GetNumEntities(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntityByIndex(i);
        Entity*       pEntity = pHandle != nullptr ? pHandle->m_pEntity : nullptr;
        if (pEntity == nullptr || !pEntity->IsTypeOf(AttachEntity::Type.Id))
            continue;
        AttachEntity* pAttach = static_cast<AttachEntity*>(pEntity);
        for (int a = 0; a < pAttach->GetNumAttached(); ++a)
        {
            EntityHandle* pRiderHandle = pAttach->GetAttached(a).pEntityHandle;
            Entity*       pRider = pRiderHandle != nullptr ? pRiderHandle->GetEntity() : nullptr;
            if (pRider == nullptr)
                continue;
            Matrix world;
            pRider->GetWorldMatrix(&world);
            Vector at;
            world.GetTranslation(&at);
            StatusPrintf(SU_Engine, SI_Info, "%s: %s at (%.2f, %.2f, %.2f) on bone %s\n", pAttach->GetName(),
                         pRider->GetName(), at.GetX(), at.GetY(), at.GetZ(),
                         pAttach->GetBoneName() != nullptr ? pAttach->GetBoneName() : "(none)");
        }
    }
}

void QMGameEntity::UnInitialize()
{
    LogSoundListener();
    LogAttachments();
    LogMovingBodies();
    RemoveStrapMessage();
    StopDemoMachine();
    QMFootDust::Stop();
    QMDemoCameras::Stop();
    DestroyMainCamera();
    LuaVM::GetInstance()->UnInitialize();
    BindLevelHandlers(0);
    GameEntity::UnInitialize();
    HavokManager::Instance()->UnInitWorld();
    ScaleformManager::Release();
}
