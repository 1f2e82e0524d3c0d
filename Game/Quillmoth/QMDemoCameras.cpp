#include "Quillmoth/QMDemoCameras.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/ClosestEntityPointCollector.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"
#include "Quillmoth/Creatures/EncounterManager.h"

#include <math.h>
#include <string.h>

namespace
{
const char  kPlayerName[] = "Player1";
const char* const kCrates[] = {"Falling Crate 1", "Falling Crate 2", "Falling Crate 3"};
const int   kNumCrates = sizeof(kCrates) / sizeof(kCrates[0]);

struct DemoCameraState
{
    EntityHandle*    pPlayer = nullptr;
    float            time = 0.0f;
    int              frame = 0;
    int              framesInside = 0;
    int              framesChecked = 0;
    float            crateHeight[kNumCrates] = {};
    int              crateLanded[kNumCrates] = {};
    int              crateFell[kNumCrates] = {};
    hkpSphereShape*  pProbeShape = nullptr;
    hkpShapePhantom* pProbe = nullptr;
    int              started = 0;
    int              fighting = 0;
};
DemoCameraState s_Demo;

Entity* DemoEntity(const char* pName)
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup(pName);
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

// The entity's name is not in the look-up when the level does not export it.
Entity* DemoEntityByName(const char* pName)
{
    if (Entity* pEntity = DemoEntity(pName))
        return pEntity;
    SceneManager* pScene = SceneManager::Instance();
    for (int i = 0; i < pScene->GetNumEntities(); ++i)
    {
        EntityHandle* pHandle = pScene->GetEntityByIndex(i);
        if (pHandle != nullptr && pHandle->GetEntity() != nullptr && strcmp(pHandle->GetEntity()->GetName(), pName) == 0)
            return pHandle->GetEntity();
    }
    return nullptr;
}

// A crate that was falling and now rests has landed: the view shakes once for it.
void DemoWatchCrates(float deltaSeconds)
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    for (int i = 0; i < kNumCrates; ++i)
    {
        Entity* pCrate = DemoEntityByName(kCrates[i]);
        if (pCrate == nullptr || s_Demo.crateLanded[i] || deltaSeconds <= 0.0f)
            continue;
        Vector at;
        pCrate->GetPosition(&at);
        float speed = (s_Demo.crateHeight[i] - at.GetY()) / deltaSeconds;
        if (s_Demo.frame > 1 && speed > 100.0f)
            s_Demo.crateFell[i] = 1;
        if (s_Demo.crateFell[i] && fabsf(speed) < 20.0f && pMain != nullptr)
        {
            s_Demo.crateLanded[i] = 1;
            StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: %s landed, the view shakes\n", kCrates[i]);
            pMain->DoScreenShake(Vector(8.0f, 8.0f, 4.0f), Vector(1.1f, 0.9f, 0.7f), 0.6f);
        }
        s_Demo.crateHeight[i] = at.GetY();
    }
}

// The creature of the encounter nearest the player: the one the player's own enemy search would
// pick when its sight rays see none (the level's creatures carry no combat bodies for those rays).
EntityHandle* DemoNearestInEncounter(Entity* pPlayer)
{
    EncounterManager* pEncounter = EncounterManager::Instance();
    EntityHandle*     pBest = nullptr;
    float             best = 0.0f;
    Vector            mine;
    pPlayer->GetPosition(&mine);
    for (int i = 0; i < pEncounter->GetNumEncounters(); ++i)
    {
        EntityHandle* pHandle = pEncounter->GetEncounter(i).m_pEntityHandle;
        Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
        if (pEntity == nullptr)
            continue;
        Vector theirs;
        pEntity->GetPosition(&theirs);
        float d2 = Math::MagnitudeSquared(theirs - mine);
        if (pBest == nullptr || d2 < best)
            pBest = pHandle, best = d2;
    }
    return pBest;
}

// A creature joining the player's encounter gives the view to the combat camera, framing the player
// and the nearest enemy, unless a region holds the view; once the encounter is over the view goes
// back to the camera the triggers chose. The other behaviours a script switches to on the way (the
// aim, the climb, the sparring view) keep their turn.
void DemoWatchEncounter()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    Entity*               pPlayer = s_Demo.pPlayer != nullptr ? s_Demo.pPlayer->GetEntity() : nullptr;
    if (pMain == nullptr || pPlayer == nullptr || !pPlayer->IsTypeOf(CharacterEntity::Type.Id))
        return;
    CharacterEntity* pCharacter = static_cast<CharacterEntity*>(pPlayer);
    CombatCamera*    pCombat = static_cast<CombatCamera*>(pMain->GetBehavior(CameraType_Combat));
    const int        fighting = EncounterManager::Instance()->GetNumEncounters() > 0;
    const int        current = pMain->GetCurrentBehavior();
    if (fighting && !s_Demo.fighting && pCombat != nullptr)
    {
        EntityHandle* pEnemy = pCharacter->FindNearestEnemy(1, 1, 1);
        if (pEnemy == nullptr)
        {
            pEnemy = DemoNearestInEncounter(pPlayer);
            pCharacter->SetTargetedEnemy(pEnemy);
        }
        Entity* pEnemyEntity = pEnemy != nullptr ? pEnemy->GetEntity() : nullptr;
        StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: %s meets %s, the combat camera frames the two\n", kPlayerName,
                     pEnemyEntity != nullptr ? pEnemyEntity->GetName() : "nobody");
        if (pEnemyEntity != nullptr && current != CameraType_Combat && current != CameraType_Region)
        {
            pCombat->SetCharacterEntity(s_Demo.pPlayer);
            pMain->SetCurrentBehavior(CameraType_Combat, 1, BlendType_Filtered, 0.4f);
        }
    }
    else if (!fighting && s_Demo.fighting)
        StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: the encounter is over\n");
    // Checked every tick: a behaviour that handed the view back to the combat camera after the fight
    // does not keep it there.
    if (!fighting && pMain->GetCurrentBehavior() == CameraType_Combat)
        pMain->SetCurrentBehavior(CameraTriggerEntity::s_LastTriggeredCameraType, 1, BlendType_Filtered, 0.4f);
    s_Demo.fighting = fighting;
}

// Once a second: where the level's lookout stands and where its body is, which its animation
// carries along.
void DemoWatchLookout()
{
    Entity* pEntity = DemoEntity("Lookout");
    if (pEntity == nullptr || !pEntity->IsTypeOf(ModelEntity::Type.Id))
        return;
    PhysicsComponent* pBody = static_cast<ModelEntity*>(pEntity)->GetPhysicsComponent();
    if (pBody == nullptr)
        return;
    Vector at, body;
    pEntity->GetPosition(&at);
    Matrix bodyMatrix;
    pBody->GetPhysicsMatrix(&bodyMatrix);
    bodyMatrix.GetTranslation(&body);
    StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: Lookout at (%.0f, %.0f, %.0f), its body at (%.0f, %.0f, %.0f)\n",
                 at.GetX(), at.GetY(), at.GetZ(), body.GetX(), body.GetY(), body.GetZ());
}

// The view inside a wall, a crate or the ground counts as a frame inside geometry.
void DemoProbeCamera()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    Camera*               pCamera = pMain != nullptr ? pMain->GetCamera() : nullptr;
    if (pCamera == nullptr || s_Demo.pProbe == nullptr)
        return;
    Vector position;
    pCamera->GetPosition(&position);
    ClosestEntityPointCollector collector(s_Demo.pPlayer);
    {
        HavokWorldScopedWriteLock lock;
        if (lock.GetWorld() == nullptr)
            return;
        if (s_Demo.pProbe->getWorld() == nullptr)
            lock.GetWorld()->addPhantom(s_Demo.pProbe);
        s_Demo.pProbe->setPosition(hkVector4(position.GetX(), position.GetY(), position.GetZ()));
        s_Demo.pProbe->getClosestPoints(collector);
    }
    ++s_Demo.framesChecked;
    for (int i = 0; i < collector.m_Found.GetSize(); ++i)
        if (collector.m_Found[i].m_Distance < 0.0f)
        {
            ++s_Demo.framesInside;
            StatusPrintf(SU_Engine, SI_Warning, "QMDemoCameras: the view is inside %s at (%.1f, %.1f, %.1f)\n",
                         collector.m_Found[i].m_pEntityHandle->GetEntity() != nullptr
                             ? collector.m_Found[i].m_pEntityHandle->GetEntity()->GetName() : "?",
                         position.GetX(), position.GetY(), position.GetZ());
            break;
        }
}

// Where the view is, which behaviour placed it, and where the player stands and faces: once a second
// and for the last picture of the level.
void DemoReportView(const char* pWhen)
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    if (pMain == nullptr || pMain->GetCamera() == nullptr)
        return;
    Vector at, player(0.0f, 0.0f, 0.0f), facing(0.0f, 0.0f, 0.0f), look(0.0f, 0.0f, 0.0f);
    pMain->GetCamera()->GetPosition(&at);
    pMain->GetCamera()->GetDirection(&look);
    if (s_Demo.pPlayer != nullptr && s_Demo.pPlayer->GetEntity() != nullptr)
    {
        Entity* pPlayer = s_Demo.pPlayer->GetEntity();
        pPlayer->GetPosition(&player);
        Matrix world = Math::IdentityMatrix;
        pPlayer->GetWorldMatrix(&world);
        world.GetLook(&facing);
    }
    StatusPrintf(SU_Engine, SI_Info,
                 "QMDemoCameras: %s %d, view %s at (%.0f, %.0f, %.0f), %s at (%.0f, %.0f, %.0f), facing "
                 "(%.2f, %.2f, %.2f), the view looks along (%.2f, %.2f, %.2f)\n",
                 pWhen, s_Demo.frame, CameraBehaviorEntity::GetBehaviorName(pMain->GetCurrentBehavior()), at.GetX(),
                 at.GetY(), at.GetZ(), kPlayerName, player.GetX(), player.GetY(), player.GetZ(), facing.GetX(),
                 facing.GetY(), facing.GetZ(), look.GetX(), look.GetY(), look.GetZ());
}
} // namespace

namespace QMDemoCameras
{
void Start()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    Entity*               pPlayer = DemoEntity(kPlayerName);
    if (pMain == nullptr || pPlayer == nullptr)
        return;
    s_Demo = DemoCameraState();
    s_Demo.pPlayer = SceneAsset::GetEntityHandle(pPlayer->GetEntityID());
    s_Demo.started = 1;
    VXSetMemoryInfo(__FILE__, __LINE__);
    s_Demo.pProbeShape = new hkpSphereShape(1.0f);
    hkTransform identity;
    identity.setIdentity();
    VXSetMemoryInfo(__FILE__, __LINE__);
    s_Demo.pProbe = new hkpSimpleShapePhantom(s_Demo.pProbeShape, identity,
                                              hkpGroupFilter::calcFilterInfo(CollisionLayer_CameraProxy, 0, 0, 0));
    CameraBehavior* pFollow = pMain->GetBehavior(CameraType_Follow3D);
    EntityHandle*   pFocal = pFollow != nullptr ? pFollow->GetFocalEntity() : nullptr;
    StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: the follow camera follows %s\n",
                 pFocal != nullptr && pFocal->GetEntity() != nullptr ? pFocal->GetEntity()->GetName() : "nobody");
}

void Tick(float deltaSeconds)
{
    if (!s_Demo.started)
        return;
    s_Demo.time += deltaSeconds;
    ++s_Demo.frame;
    DemoWatchCrates(deltaSeconds);
    DemoWatchEncounter();
    // The view is placed by the behaviours' first tick, after this one.
    if (s_Demo.frame > 1)
        DemoProbeCamera();
    if ((s_Demo.frame % 30) == 0)
    {
        DemoReportView("frame");
        DemoWatchLookout();
    }
}

void Stop()
{
    if (!s_Demo.started)
        return;
    DemoReportView("last frame");
    StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: the view was inside geometry on %d of %d frames\n",
                 s_Demo.framesInside, s_Demo.framesChecked);
    {
        HavokWorldScopedWriteLock lock;
        if (s_Demo.pProbe != nullptr)
        {
            if (s_Demo.pProbe->getWorld() != nullptr)
                s_Demo.pProbe->getWorld()->removePhantom(s_Demo.pProbe);
            s_Demo.pProbe->removeReference();
        }
        if (s_Demo.pProbeShape != nullptr)
            s_Demo.pProbeShape->removeReference();
    }
    s_Demo = DemoCameraState();
}
} // namespace QMDemoCameras
