// The demo level's scaffolding around the game root: what it logs for the program tests, its state
// machine, the time line's sector and camera cues, the chimes and the opening's views.
#include "Quillmoth/QMGameEntity.h"

#include "Engine/Audio/SoundManager.h"
#include "Engine/Cameras/CameraType.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Entities/AttachEntity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Entities/TimeLineEntity.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Script/StateMachine.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Quillmoth/QMDemoCameras.h"
#include "Quillmoth/QMFootDust.h"
#include "Quillmoth/QMStrapMessage.h"

#include <stdio.h>
#include <string.h>

#include <map>
#include <string>

// Once the demo level has started: the handlers of its time lines and movies, its chimes, machine
// and opening views.
void QMGameEntity::StartDemoExtras()
{
    // The flag makes a second call do nothing until StopDemoExtras clears it, so no handler is
    // added twice and no second state machine replaces the first.
    if (m_DemoExtras)
        return;
    m_DemoExtras = 1;
    // The three handlers are registered before the chimes are queued and the machine starts. A
    // channel that isn't there is skipped, and the rest of the setup still runs.
    EventSystem::Channel* pTimeLines = TEntityTypeChannel<TimeLineEntityChannel>::Instance()->GetChannel();
    if (pTimeLines != nullptr)
        pTimeLines->AddHandler("TimeLineEvent", &QMGameEntity::OnTimeLineEvent);
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    if (pMovies != nullptr)
        pMovies->AddHandler("UIEvent", &QMGameEntity::OnMovieUIEvent);
    EventSystem::Channel* pSectors = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    if (pSectors != nullptr)
        pSectors->AddHandler("SectorLoading", &QMGameEntity::OnSectorLoading);
    LogLiveEntities("Demo level");
    // Nothing in the level sets the chimes off: the game root rings them once, as a trigger would.
    EntityHandle* pChimes = SceneManager::Instance()->GetEntityFromLookup("Chimes");
    // A level without the chimes, or with chimes that have no entity or channel yet, just goes on
    // without ringing them.
    if (pChimes != nullptr && pChimes->m_pEntity != nullptr && pChimes->m_pEntity->GetChannel() != nullptr)
        pChimes->m_pEntity->GetChannel()->Queue("PlaySequential", pChimes);
    LogGroundUnder("PlayerStart");
    QMDemoCameras::Start();
    QMFootDust::Start();
    StartDemoMachine();
}

// Takes the extras down in the reverse of their starting order: machine, foot dust, cameras, then
// the handlers. It does nothing unless StartDemoExtras ran since the last stop.
void QMGameEntity::StopDemoExtras()
{
    if (!m_DemoExtras)
        return;
    m_DemoExtras = 0;
    // The read-outs come before any teardown, so they report the scene while the machine, dust and
    // cameras are still running.
    LogSoundListener();
    LogAttachments();
    LogMovingBodies();
    StopDemoMachine();
    QMFootDust::Stop();
    QMDemoCameras::Stop();
    // Each removal repeats the event name and method that StartDemoExtras registered. A handler
    // added there needs its counterpart here, or it stays on the channel after the demo has
    // stopped.
    EventSystem::Channel* pTimeLines = TEntityTypeChannel<TimeLineEntityChannel>::Instance()->GetChannel();
    if (pTimeLines != nullptr)
        pTimeLines->RemoveHandler("TimeLineEvent", &QMGameEntity::OnTimeLineEvent);
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    if (pMovies != nullptr)
        pMovies->RemoveHandler("UIEvent", &QMGameEntity::OnMovieUIEvent);
    EventSystem::Channel* pSectors = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    if (pSectors != nullptr)
        pSectors->RemoveHandler("SectorLoading", &QMGameEntity::OnSectorLoading);
}

// A sector the time line streams in is shown as soon as it is ready.
void QMGameEntity::OnSectorLoading(EntityHandle* pSector)
{
    // Both a null handle and a handle without an entity end up as a null pEntity, and the type
    // test keeps anything but a sector from being shown.
    Entity* pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    if (pEntity != nullptr && pEntity->IsTypeOf(SectorEntity::Type.Id))
        pEntity->Show(1);
}

// Once after boot, over the level's first seconds.
void QMGameEntity::ShowStrapMessage()
{
    // The pointer doubles as the "already showing" mark. RemoveStrapMessage sets it back to null
    // only when the removal went through.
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
    // The scene is asked by the message's own ID. No handle means the scene doesn't hold it, so
    // there is nothing to take out and the cleanup below goes ahead.
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(m_pStrapMessage->GetEntityID());
    // A refused removal leaves the message in the scene: it stays alive for a later try.
    if (pHandle != nullptr && !SceneManager::Instance()->RemoveEntity(pHandle))
        return;
    // The shown time is read from the message itself, so this line has to stay ahead of the
    // delete.
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: wrist-strap reminder gone after %.1f s\n",
                 m_pStrapMessage->GetShownSeconds());
    // The message leaves the scene first, then the SceneAsset, and is uninitialised and freed
    // last, so neither is left holding a deleted entity.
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
    // A level without this asset, or with one not yet loaded, runs without a machine:
    // m_pDemoMachine stays null and StopDemoMachine has nothing to do.
    if (pAsset == nullptr || !pAsset->IsAssetLoaded())
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pDemoMachine = new StateMachine;
    if (!m_pDemoMachine->Initialize(pAsset))
    {
        // A failed start goes through the normal teardown, which frees the machine and leaves
        // m_pDemoMachine null instead of pointing at one that never ran.
        StopDemoMachine();
        return;
    }
    m_pDemoMachine->PostInitialize(0);
    m_pDemoMachine->Start();
}

// Callable at any time: without a machine it returns at once. Otherwise the machine is stopped,
// uninitialised and freed, in that order, and the pointer is cleared so that a second call is
// harmless.
void QMGameEntity::StopDemoMachine()
{
    if (m_pDemoMachine == nullptr)
        return;
    m_pDemoMachine->Stop();
    m_pDemoMachine->UnInitialize();
    delete m_pDemoMachine;
    m_pDemoMachine = nullptr;
}

// Casts a ray straight down from above the named marker and logs what it meets and at what height.
// A marker that is missing or has no entity is passed over without a message.
void QMGameEntity::LogGroundUnder(const char* pMarkerName)
{
    SceneManager* pScene = SceneManager::Instance();
    EntityHandle* pMarker = pScene->GetEntityFromLookup(pMarkerName);
    if (pMarker == nullptr || pMarker->m_pEntity == nullptr)
        return;
    Vector start;
    pMarker->m_pEntity->GetProposedPosition(&start);
    // Starting 100 units above the marker lets the ray meet ground that lies level with the marker
    // or slightly over it. A marker at height 20 gives a ray that starts at 120.
    start.SetY(start.GetY() + 100.0f);
    // W is 1 because this is a point; the direction passed to the cast has W 0.
    start.SetW(1.0f);
    Vector        hitPoint, normal;
    EntityHandle* pGround = nullptr;
    float distance = pScene->CastRay(CollisionLayer_UserRaycast, start, Vector(0.0f, -1.0f, 0.0f, 0.0f), &hitPoint, &normal,
                                     1000.0f, &pGround, "EnvironmentFixed");
    // The returned distance tells a hit from a miss, so hitPoint and pGround are read only in the
    // hit branch. A hit can still come without an entity, hence the "(no entity)" text.
    if (distance >= SceneManager::RAYCAST_MISS_DISTANCE)
        StatusPrintf(SU_Engine, SI_Warning, "Nothing under %s\n", pMarkerName);
    else
        StatusPrintf(SU_Engine, SI_Info, "Under %s: %s at height %.1f\n", pMarkerName,
                     pGround != nullptr && pGround->m_pEntity != nullptr ? pGround->m_pEntity->GetName() : "(no entity)",
                     hitPoint.GetY());
}

// Walks the whole scene and logs whether each body with mass is at rest, and where it is, so a log
// shows if the physics has settled.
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
        // Entities without physics, without a root body or with no mass are skipped, as they would
        // only fill the log with things that can't fall.
        if (pComponent == nullptr || pComponent->GetRootWorldObject() == nullptr || pComponent->GetMass() <= 0.0f)
            continue;
        Vector velocity, at;
        Matrix world;
        pComponent->GetLinearVelocity(&velocity);
        pEntity->GetWorldMatrix(&world);
        world.GetTranslation(&at);
        // Only the length of the velocity counts, not its direction. The test below is strict: 0.9
        // is logged as at rest, exactly 1.0 as moving.
        float speed = Math::Magnitude(velocity);
        StatusPrintf(SU_Engine, SI_Info, "%s: %s at (%.1f, %.1f, %.1f)\n", pEntity->GetName(),
                     speed < kRestSpeed ? "at rest" : "moving", at.GetX(), at.GetY(), at.GetZ());
    }
}

// The level's movies ask the game for things by name; the demo answers by saying what it heard.
void QMGameEntity::OnMovieUIEvent(EntityHandle* pMovie, const char* pEventName)
{
    Entity* pEntity = pMovie != nullptr ? pMovie->GetEntity() : nullptr;
    StatusPrintf(SU_Engine, SI_Info, "UI event %s from %s\n", pEventName != nullptr ? pEventName : "",
                 pEntity != nullptr ? pEntity->GetName() : "?");
}

// "LoadSector" and "UnloadSector" with the sector's name: the level's time lines stream sectors.
// "CutToCamera" and "BlendToCamera" with a camera entity's name show its view, at once or gliding
// over two seconds and holding it; "EndCamera" ends that view and hands the view back.
void QMGameEntity::OnTimeLineEvent(EntityHandle*, const char* pVerb, const char* pNoun)
{
    // Both strings go to strcmp or a name lookup below, so an event lacking either is dropped
    // here.
    if (pVerb == nullptr || pNoun == nullptr)
        return;
    // At most one of the three is set, since one verb can't equal two names. Any other verb falls
    // through to the sector part.
    int cut = strcmp(pVerb, "CutToCamera") == 0, blend = strcmp(pVerb, "BlendToCamera") == 0;
    int end = strcmp(pVerb, "EndCamera") == 0;
    if (cut || blend || end)
    {
        EntityHandle* pCamera = SceneManager::Instance()->GetEntityFromLookup(pNoun);
        Entity*       pCameraEntity = pCamera != nullptr ? pCamera->GetEntity() : nullptr;
        // The noun must name a loaded camera with a channel. Otherwise the cue is dropped without
        // a log line, so a missing line points to a wrong name or an unloaded camera.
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
    // The verb becomes the sector's own event name: "LoadSector" sends "Load", "UnloadSector"
    // sends "Unload". An unknown verb gives null, which leaves pSector and pEntity null too and
    // ends at the test below, so pEvent is set wherever it is logged or sent.
    const char* pEvent = strcmp(pVerb, "LoadSector") == 0 ? "Load" : strcmp(pVerb, "UnloadSector") == 0 ? "Unload" : nullptr;
    EntityHandle* pSector = pEvent != nullptr ? SceneManager::Instance()->GetEntityFromLookup(pNoun) : nullptr;
    Entity*       pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(SectorEntity::Type.Id) || pEntity->GetChannel() == nullptr)
        return;
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: %s sector %s\n", pEvent, pNoun);
    pEntity->GetChannel()->Send(pEvent, pSector);
}

// Counts the scene's entities by type and logs one line under the given heading, such as "Demo
// level: 3 entities live: A 2, B 1". The map keeps the types in alphabetical order, so two logs
// compare easily.
void QMGameEntity::LogLiveEntities(const char* pWhat)
{
    SceneManager*              pScene = SceneManager::Instance();
    std::map<std::string, int> counts;
    int                        live = 0;
    for (int i = 0; i < pScene->GetNumEntities(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntityByIndex(i);
        // The root's debug read-out is no part of any scene.
        if (GetQMInstance()->IsDebugLabel(pHandle))
            continue;
        // A handle without an entity adds to the total but to no type, so the total can exceed the
        // sum of the counts.
        ++live;
        if (pHandle != nullptr && pHandle->m_pEntity != nullptr)
            ++counts[pHandle->m_pEntity->GetTypeName()];
    }
    std::string line;
    for (const auto& entry : counts)
        line += (line.empty() ? "" : ", ") + entry.first + " " + std::to_string(entry.second);
    StatusPrintf(SU_Engine, SI_Info, "%s: %d entities live: %s\n", pWhat, live, line.c_str());
}

// Logs the listener's position beside the main camera's, so the two can be compared, and whether
// the sound manager has ticked at all.
void QMGameEntity::LogSoundListener()
{
    SoundManager* pSound = Core::GetSoundManager();
    if (pSound == nullptr)
        return;
    const Vector& at = pSound->GetListenerPosition();
    // Starting from identity gives the log a defined position, the origin, should the call below
    // write nothing.
    Matrix        camera(Math::IdentityMatrix);
    SoundManager::GetMainCameraMatrix(&camera);
    Vector eye;
    camera.GetTranslation(&eye);
    StatusPrintf(SU_Engine, SI_Info, "SoundManager: %s, listener at (%.1f, %.1f, %.1f), main camera at (%.1f, %.1f, %.1f)\n",
                 pSound->GetLastTickTimestamp() > 0.0f ? "ticked" : "never ticked", at.GetX(), at.GetY(), at.GetZ(),
                 eye.GetX(), eye.GetY(), eye.GetZ());
}

// Logs the world position of everything attached to each AttachEntity, together with the bone it
// rides on.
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
            // An attachment slot may hold no handle, or one whose entity isn't loaded; only riders
            // that are present are logged.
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
