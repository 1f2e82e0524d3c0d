#include "Quillmoth/QMDemoCameras.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/BasicCollision.h"
#include "Engine/Physics/ClosestEntityPointCollector.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"

#include <math.h>
#include <string.h>

namespace
{
const char  kWalkerName[] = "Wuson";
// The walk goes by frames, not seconds, so that a run of a given length always ends in the same
// place; it starts once the opening views have played.
const int   kWalkStartFrame = 120;
const float kWalkStep = 30.0f;   // centimetres a frame
// Out of the meadow, through the burrow's mouth and back into the open.
const float kRoute[][2] = {{-150.0f, -480.0f}, {450.0f, -150.0f}, {800.0f, 0.0f}, {1000.0f, 60.0f},
                           {700.0f, 250.0f},   {300.0f, 350.0f}};
const int   kRouteLength = sizeof(kRoute) / sizeof(kRoute[0]);
const char* const kCrates[] = {"Falling Crate 1", "Falling Crate 2", "Falling Crate 3"};
const int   kNumCrates = sizeof(kCrates) / sizeof(kCrates[0]);

struct DemoCameraState
{
    EntityHandle*    pWalker = nullptr;
    Matrix           walkerStart;
    float            time = 0.0f;
    float            walked = 0.0f;
    int              frame = 0;
    int              framesInside = 0;
    int              framesChecked = 0;
    float            crateHeight[kNumCrates] = {};
    int              crateLanded[kNumCrates] = {};
    int              crateFell[kNumCrates] = {};
    hkpSphereShape*  pProbeShape = nullptr;
    hkpShapePhantom* pProbe = nullptr;
    int              started = 0;
};
DemoCameraState s_Demo;

int DemoIsWalker(Entity* pEntity)
{
    return s_Demo.pWalker != nullptr && pEntity != nullptr && s_Demo.pWalker->GetEntity() == pEntity;
}

const CameraCharacterQueries kDemoWalkerQueries = {&DemoIsWalker, &DemoIsWalker, nullptr, nullptr};

void DemoMoveWalker(float deltaSeconds);

// The figure's anim tree places it from its own last place during the scene tick; the walk is laid
// over that after the physics step, before every entity's Update makes it current.
void DemoOnPostTickPhysics(float deltaSeconds)
{
    DemoMoveWalker(deltaSeconds);
}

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

// Where the route puts the walker after the distance walked, and which way it faces.
void DemoRoutePoint(float distance, Vector* pPosition, Vector* pDirection)
{
    for (int i = 0; i + 1 < kRouteLength; ++i)
    {
        float dx = kRoute[i + 1][0] - kRoute[i][0], dz = kRoute[i + 1][1] - kRoute[i][1];
        float length = sqrtf(dx * dx + dz * dz);
        *pDirection = Vector(dx / length, 0.0f, dz / length);
        if (distance <= length || i + 2 == kRouteLength)
        {
            float t = distance < length ? distance / length : 1.0f;
            *pPosition = Vector(kRoute[i][0] + dx * t, 0.0f, kRoute[i][1] + dz * t, 1.0f);
            return;
        }
        distance -= length;
    }
}

void DemoMoveWalker(float deltaSeconds)
{
    Entity* pWalker = s_Demo.pWalker != nullptr ? s_Demo.pWalker->GetEntity() : nullptr;
    if (pWalker == nullptr)
        return;
    if (s_Demo.frame >= kWalkStartFrame && deltaSeconds > 0.0f)
        s_Demo.walked += kWalkStep;
    Vector position, direction;
    DemoRoutePoint(s_Demo.walked, &position, &direction);
    // The figure keeps its size; only its heading and place change.
    Vector up;
    s_Demo.walkerStart.GetUp(&up);
    float  scale = Math::Magnitude(up);
    Vector right;
    Math::CrossProduct(&right, Vector(0.0f, 1.0f, 0.0f), direction);
    Matrix m(right * scale, Vector(0.0f, scale, 0.0f), direction * scale, position);
    pWalker->SetProposedWorldMatrix(&m);

    // The character proxy reports the trigger phantoms it touches; the walker has no proxy, so it
    // reports itself to the camera triggers that hold it.
    ContainerList<EntityHandle*> triggers(8, 8, 2147483647);
    SceneManager::Instance()->GetEntityByType(CameraTriggerEntity::Type.Id, &triggers);
    for (int i = 0; i < triggers.GetSize(); ++i)
    {
        Entity* pEntity = triggers.Get(i)->GetEntity();
        if (pEntity == nullptr)
            continue;
        CameraTriggerEntity* pTrigger = static_cast<CameraTriggerEntity*>(pEntity);
        Vector center(0.0f, 0.0f, 0.0f, 1.0f), half = pTrigger->GetTriggerComponent()->GetDebugVolume().GetExtents();
        if (BasicCollision::PointInOBB(&position, &center, &half, pTrigger->GetWorldMatrix()))
            pTrigger->GetTriggerComponent()->AddToIntersectingQueue(s_Demo.pWalker);
    }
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

// The view inside a wall, a crate or the ground counts as a frame inside geometry.
void DemoProbeCamera()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    Camera*               pCamera = pMain != nullptr ? pMain->GetCamera() : nullptr;
    if (pCamera == nullptr || s_Demo.pProbe == nullptr)
        return;
    Vector position;
    pCamera->GetPosition(&position);
    ClosestEntityPointCollector collector(s_Demo.pWalker);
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
} // namespace

namespace QMDemoCameras
{
void Start()
{
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    Entity*               pWalker = DemoEntity(kWalkerName);
    if (pMain == nullptr || pWalker == nullptr)
        return;
    s_Demo = DemoCameraState();
    s_Demo.pWalker = SceneAsset::GetEntityHandle(pWalker->GetEntityID());
    pWalker->GetWorldMatrix(&s_Demo.walkerStart);
    s_Demo.started = 1;
    CameraCharacter::SetQueries(&kDemoWalkerQueries);
    VXSetMemoryInfo(__FILE__, __LINE__);
    s_Demo.pProbeShape = new hkpSphereShape(1.0f);
    hkTransform identity;
    identity.setIdentity();
    VXSetMemoryInfo(__FILE__, __LINE__);
    s_Demo.pProbe = new hkpSimpleShapePhantom(s_Demo.pProbeShape, identity,
                                              hkpGroupFilter::calcFilterInfo(CollisionLayer_CameraProxy, 0, 0, 0));
    DemoMoveWalker(0.0f);
    if (EventSystem::Channel* pScene = SceneManager::Instance()->GetChannel())
        pScene->AddHandler("PostTickPhysics", &DemoOnPostTickPhysics);
    StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: the follow camera follows %s\n", kWalkerName);
    // As a level start does: every behaviour reset, then the follow camera at once.
    pMain->SetFocalEntity(s_Demo.pWalker);
    pMain->ResetBehaviors();
    pMain->ForceSetCurrentBehavior(CameraType_Follow3D);
}

void Tick(float deltaSeconds)
{
    if (!s_Demo.started)
        return;
    s_Demo.time += deltaSeconds;
    ++s_Demo.frame;
    DemoWatchCrates(deltaSeconds);
    // The view is placed by the behaviours' first tick, after this one.
    if (s_Demo.frame > 1)
        DemoProbeCamera();
    CameraBehaviorEntity* pMain = CameraBehaviorEntity::GetInstance();
    if (pMain != nullptr && (s_Demo.frame % 30) == 0 && pMain->GetCamera() != nullptr)
    {
        Vector at, walker(0.0f, 0.0f, 0.0f);
        pMain->GetCamera()->GetPosition(&at);
        if (s_Demo.pWalker != nullptr && s_Demo.pWalker->GetEntity() != nullptr)
            s_Demo.pWalker->GetEntity()->GetPosition(&walker);
        StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: frame %d, view %s at (%.0f, %.0f, %.0f), %s at (%.0f, %.0f, %.0f)\n",
                     s_Demo.frame, CameraBehaviorEntity::GetBehaviorName(pMain->GetCurrentBehavior()), at.GetX(),
                     at.GetY(), at.GetZ(), kWalkerName, walker.GetX(), walker.GetY(), walker.GetZ());
    }
}

void Stop()
{
    if (!s_Demo.started)
        return;
    if (EventSystem::Channel* pScene = SceneManager::Instance()->GetChannel())
        pScene->RemoveHandler("PostTickPhysics", &DemoOnPostTickPhysics);
    StatusPrintf(SU_Engine, SI_Info, "QMDemoCameras: the view was inside geometry on %d of %d frames\n",
                 s_Demo.framesInside, s_Demo.framesChecked);
    if (CameraCharacter::GetQueries() == &kDemoWalkerQueries)
        CameraCharacter::SetQueries(nullptr);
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
