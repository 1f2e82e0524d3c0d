/*
 * Keeps a third-person camera behind a focal entity, clear of geometry and, in a fight, turned
 * toward the tracked enemies. Tick fills a StateDesc from the tuning and the focal entity, blends
 * it with last tick's, lets SnapToPlayer, Transition or Roam move a base frame and a camera
 * position, then UpdateCamera aims and places the camera. m_LastStateDesc, m_LastBaseMatrix and
 * m_LastFollowCameraMatrix carry the result into the next tick, so they have to describe the same
 * moment and place. Two Havok sphere phantoms, made in Initialize, probe the world: one pushes the
 * camera off surfaces, the other chooses near or far settings.
 */
#include "Engine/Cameras/FollowCamera3D.h"

#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/CameraMath.h"
#include "Engine/Cameras/FollowCamera3DTuningEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/KeyMap.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/ClosestEntityPointCollector.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/ModelEntity.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"

#include <math.h>
#include <string.h>
#include <strings.h>

FollowCamera3D* FollowCamera3D::s_pInstance = nullptr;

namespace
{
// Lies just below kFollowLargest, so the >= test in HasCollision reads a returned largest float as
// a miss without relying on exact equality.
const float kFollowNoHit = 3.40282e38f;
const float kFollowLargest = 3.4028235e38f;

Vector FollowTranslation(const Matrix& m)
{
    Vector v;
    m.GetTranslation(&v);
    return CameraPoint(v);
}

Vector FollowTransform(const Vector& point, const Matrix& m)
{
    Vector out;
    Math::Transform(&out, CameraPoint(point), m);
    return out;
}

// For offsets and look directions: the vector is turned but not moved. Using FollowTransform on an
// offset would add the base's world position to it.
Vector FollowRotate(const Vector& direction, const Matrix& m)
{
    Vector out;
    Math::Rotate(&out, direction, m);
    return out;
}

void FollowSetTranslation(Matrix* pMatrix, const Vector& v)
{
    pMatrix->SetTranslation(CameraPoint(v));
}

// Matches on part of the entity's name. A null handle or an unloaded entity gives 0, so such a hit
// still counts as an ordinary obstacle.
int FollowIsBarrier(EntityHandle* pHandle)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return 0;
    const char* pName = pEntity->GetName();
    return strstr(pName, "AreaBarrier") != nullptr || strstr(pName, "CombatBarrier") != nullptr;
}

// Both behaviours of this file tick on the main thread only.
ClosestEntityPointCollector* FollowCollector()
{
    // Made on the first call and then shared by both proxies' queries, so results last only until
    // the next query. Each user must clear m_Found and set m_pEntityHandle before it runs one.
    static ClosestEntityPointCollector* s_pCollector =
        NewResident<ClosestEntityPointCollector>(__FILE__, __LINE__, nullptr);
    return s_pCollector;
}

RegistryBool g_FollowRenderCameraProxy("Debug\\CameraProxy", "RenderCameraProxy", false);
} // namespace

// These defaults stay in force when no tuning entity of the right type is set. FillStateDesc
// starts from them again on each call.
FollowCamera3D::StateDesc::StateDesc()
    : cameraOffset(0.0f, 10.0f, -26.0f), objectOffset(0.0f, 5.0f, 1.0f), worldObjectOffset(0.0f, 0.0f, 0.0f),
      camUp(0.0f, 1.0f, 0.0f), camLook(0.0f, 0.0f, 1.0f), camPosition(0.0f, 0.0f, 0.0f, 1.0f), maxDeadSpace(1.5f),
      minDeadSpace(1.5f), nearFarTime(2.0f), blendInTime(0.1f), collisionFilter(0.1f), fov(70.0f), posFilter(0.3f),
      lookFilter(0.3f), deltaSeconds(1.0f / 30.0f), deltaSecondsModifier(1.0f), cameraCorrect(0.25f),
      phantomRadius(5.0f), nearFarRadius(15.0f), debug(0), combatCamera(0), recommendedState(State_SnapToPlayer)
{
    objMatrix.SetIdentity();
}

// Moves the stored state rigidly from one frame to another: a point goes into the old frame
// through fromInvMatrix and out through toMatrix. A camera 26 units behind the old frame ends 26
// units behind the new one.
void FollowCamera3D::StateDesc::WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix)
{
    Math::Multiply(&objMatrix, objMatrix, fromInvMatrix);
    Math::Multiply(&objMatrix, objMatrix, toMatrix);
    Matrix camera;
    camera.Set(CameraPoint(camPosition), camLook, camUp);
    Math::Multiply(&camera, camera, fromInvMatrix);
    Math::Multiply(&camera, camera, toMatrix);
    camera.GetUp(&camUp);
    camera.GetLook(&camLook);
    camPosition = FollowTranslation(camera);
    // This is an offset from the base, not a point, so it is turned by both matrices and takes no
    // translation from them.
    worldObjectOffset = FollowRotate(FollowRotate(worldObjectOffset, fromInvMatrix), toMatrix);
}

FollowCamera3D::FollowCamera3D()
    : m_CombatCenter(kFollowLargest, kFollowLargest, kFollowLargest),
      m_DesiredCombatCenter(kFollowLargest, kFollowLargest, kFollowLargest), m_CombatCenterSet(0),
      m_CurrentSettings(Settings_Far), m_State(State_SnapToPlayer), m_NearFarTime(0.0f), m_JumpTimer(0.0f),
      m_pEntityHandle(nullptr), m_TrackedPositions(8, 8, 2147483647)
{
    m_TransitionDesc.lerpType = LerpType_Square;
    m_TransitionDesc.currentTime = 0.0f;
    m_TransitionDesc.maxTime = 0.0f;
    // Must be null before Initialize runs, because it starts by calling DestroyProxy, which takes
    // a non-null pointer for a live object.
    m_CollisionProxy.pPhantom = m_NearFarProxy.pPhantom = nullptr;
    m_CollisionProxy.pSphere = m_NearFarProxy.pSphere = nullptr;
    m_LastFollowCameraMatrix.SetIdentity();
    m_LastBaseMatrix.SetIdentity();
    m_CurrentBaseMatrix.SetIdentity();
    m_DesiredBaseMatrix.SetIdentity();
    s_pInstance = this;
}

FollowCamera3D::~FollowCamera3D()
{
    DestroyProxy(&m_CollisionProxy);
    DestroyProxy(&m_NearFarProxy);
    m_TrackedPositions.Clear();
    // A later camera may have taken over the instance pointer, so it is cleared only while it
    // still points here.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

// The proxy keeps the creation reference of both the sphere and the phantom, and DestroyProxy
// gives them back. With no world yet, the phantom is left outside and EnsureProxiesInWorld adds it
// later.
void FollowCamera3D::CreateProxy(Proxy* pProxy, float radius)
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    pProxy->pSphere = new hkpSphereShape(radius);
    hkTransform identity;
    identity.setIdentity();
    VXSetMemoryInfo(__FILE__, __LINE__);
    pProxy->pPhantom = new hkpSimpleShapePhantom(pProxy->pSphere, identity,
                                                 hkpGroupFilter::calcFilterInfo(CollisionLayer_CameraProxy, 0, 0, 0));
    HavokWorldScopedWriteLock lock;
    if (lock.GetWorld() != nullptr)
        lock.GetWorld()->addPhantom(pProxy->pPhantom);
}

// Can be called on an empty proxy and twice in a row, as UnInitialize followed by the destructor
// does: null members are skipped, and both are null on return.
void FollowCamera3D::DestroyProxy(Proxy* pProxy)
{
    HavokWorldScopedWriteLock lock;
    if (pProxy->pPhantom != nullptr)
    {
        // The phantom has to leave the world before its reference is dropped, and it goes before
        // the sphere because it uses that shape.
        if (pProxy->pPhantom->getWorld() != nullptr)
            pProxy->pPhantom->getWorld()->removePhantom(pProxy->pPhantom);
        pProxy->pPhantom->removeReference();
    }
    if (pProxy->pSphere != nullptr)
        pProxy->pSphere->removeReference();
    pProxy->pPhantom = nullptr;
    pProxy->pSphere = nullptr;
}

// The camera may be made before the level's world: its phantoms join the world once there is one.
void FollowCamera3D::EnsureProxiesInWorld()
{
    HavokWorldScopedWriteLock lock;
    if (lock.GetWorld() == nullptr)
        return;
    Proxy* pProxies[] = {&m_CollisionProxy, &m_NearFarProxy};
    // A phantom that already has a world is passed over, so calling this on each tick adds it
    // once.
    for (Proxy* pProxy : pProxies)
        if (pProxy->pPhantom != nullptr && pProxy->pPhantom->getWorld() == nullptr)
            lock.GetWorld()->addPhantom(pProxy->pPhantom);
}

// The shape belongs to a phantom the world may be using, so it is resized under the write lock.
// The early return avoids taking that lock on ticks where the radius has not changed.
void FollowCamera3D::SetProxyRadius(Proxy* pProxy, float radius)
{
    if (pProxy->pSphere == nullptr || pProxy->pSphere->getRadius() == radius)
        return;
    HavokWorldScopedWriteLock lock;
    pProxy->pSphere->setRadius(radius);
}

// Old proxies are released first, so a second Initialize does not leak them. The radii 5 and 15
// match the StateDesc defaults; Tick replaces them with the tuned ones.
int FollowCamera3D::Initialize(Camera* pCamera)
{
    DestroyProxy(&m_CollisionProxy);
    DestroyProxy(&m_NearFarProxy);
    CreateProxy(&m_CollisionProxy, 5.0f);
    CreateProxy(&m_NearFarProxy, 15.0f);
    m_TrackedPositions.Clear();
    return CameraBehavior::Initialize(pCamera);
}

void FollowCamera3D::UnInitialize()
{
    m_TrackedPositions.Clear();
    DestroyProxy(&m_CollisionProxy);
    DestroyProxy(&m_NearFarProxy);
}

// Does nothing without an entity handle, so earlier state then stays as it was.
void FollowCamera3D::Reset()
{
    if (m_pEntityHandle == nullptr)
        return;
    EnsureProxiesInWorld();
    // Has to come before FillStateDesc, which picks the near or far tuning block by this value.
    m_CurrentSettings = Settings_Far;
    FillStateDesc(0.0f, &m_LastStateDesc);
    m_LastFollowCameraMatrix = m_LastStateDesc.objMatrix;
    // Cleared before the snap because SnapToPlayer reaches CalculateCollision, which already
    // advances this timer by one step.
    m_NearFarTime = 0.0f;
    m_CurrentSettings = Settings_Far;
    SnapToPlayer(&m_LastStateDesc);
    m_JumpTimer = 0.0f;
    m_CombatCenterSet = 0;
}

int FollowCamera3D::SwitchOn(int resetToDefault, CameraBlendType blendType, float blendRate)
{
    // Read before FillStateDesc, which takes the camera's up, look and position from this matrix.
    if (m_pCamera != nullptr)
        m_pCamera->GetWorldMatrix(&m_LastFollowCameraMatrix);
    FillStateDesc(0.0f, &m_LastStateDesc);
    // The base starts with the orientation the camera has now but stands at the focal entity. The
    // state set below makes the next Tick replace it through SnapToPlayer.
    m_CurrentBaseMatrix = m_LastFollowCameraMatrix;
    m_CurrentBaseMatrix.SetTranslation(FollowTranslation(m_LastStateDesc.objMatrix));
    m_LastBaseMatrix = m_CurrentBaseMatrix;
    m_DesiredBaseMatrix = m_LastStateDesc.objMatrix;
    m_LastStateDesc.worldObjectOffset = FollowRotate(m_LastStateDesc.objectOffset, m_CurrentBaseMatrix);
    m_NearFarTime = 0.0f;
    m_CurrentSettings = Settings_Far;
    m_State = State_SnapToPlayer;
    return CameraBehavior::SwitchOn(resetToDefault, blendType, blendRate);
}

void FollowCamera3D::WarpCamera(const Matrix& fromInvMatrix, const Matrix& toMatrix)
{
    CameraBehavior::WarpCamera(fromInvMatrix, toMatrix);
    m_LastStateDesc.WarpCamera(fromInvMatrix, toMatrix);
    // Roam expresses the last camera position in the frame of m_LastBaseMatrix, so these matrices
    // and m_LastStateDesc have to be warped together. If one stayed behind, the camera would be
    // swept across the gap between the two places.
    Matrix* pMatrices[] = {&m_CurrentBaseMatrix, &m_LastBaseMatrix, &m_DesiredBaseMatrix, &m_LastFollowCameraMatrix};
    for (Matrix* pMatrix : pMatrices)
    {
        Math::Multiply(pMatrix, *pMatrix, fromInvMatrix);
        Math::Multiply(pMatrix, *pMatrix, toMatrix);
    }
}

void FollowCamera3D::ForceUpdate(const Matrix& focalPosition)
{
    m_CurrentBaseMatrix = m_LastBaseMatrix = m_DesiredBaseMatrix = m_LastFollowCameraMatrix = focalPosition;
    if (m_pEntityHandle != nullptr)
    {
        SnapToPlayer(&m_LastStateDesc);
        UpdateCamera(&m_LastStateDesc);
    }
    else if (m_pCamera != nullptr)
        m_pCamera->SetWorldMatrix(&focalPosition);
}

void FollowCamera3D::Tick(float deltaSeconds)
{
    ProfilerTimer_Scope timer("FollowCamera3D");
    Entity* pFocal = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    // With no live focal entity there is nothing to follow: just the base behaviour ticks, and the
    // follow state is kept for when an entity is back.
    if (pFocal == nullptr)
    {
        CameraBehavior::Tick(deltaSeconds);
        return;
    }
    EnsureProxiesInWorld();
    {
        ProfilerTimer_Scope keymap("Keymap");
        KeyMap* pCorrect = KeyMappings::Instance()->FindKeyMapAction("FollowCamera3D_Correct");
        if (!m_IgnoreInputs && pCorrect != nullptr && pCorrect->WasKeyPressed(VIDevice_Any, 0) &&
            !SceneManager::Instance()->IsUIPaused())
        {
            m_TransitionDesc.currentTime = 0.0f;
            m_TransitionDesc.maxTime = m_LastStateDesc.cameraCorrect;
            m_TransitionDesc.lerpType = LerpType_Square;
            // Transition blends away from this frame. Pressing the action again during a
            // transition therefore restarts the blend from wherever the base has got to, not from
            // the first start.
            m_LastBaseMatrix = m_CurrentBaseMatrix;
            m_State = State_Transition;
            StatusPrintf(SU_Engine, SI_Info, "FollowCamera3D: re-centring behind %s\n", pFocal->GetName());
        }
    }
    StateDesc desc;
    {
        ProfilerTimer_Scope states("GetStates");
        FillStateDesc(deltaSeconds, &desc);
        // blendInTime is used as a fraction per tick, not as seconds. As the old side is last
        // tick's blended result, a change eases in: with 0.1, a field of view going from 70 to 50
        // reads 68, then 66.2.
        BlendStateDesc(&desc, m_LastStateDesc, desc, desc.blendInTime);
        SetProxyRadius(&m_CollisionProxy, desc.phantomRadius);
        SetProxyRadius(&m_NearFarProxy, desc.nearFarRadius);
    }
    g_FollowRenderCameraProxy = desc.debug != 0;
    // The handlers change this to ask for another state. Roam leaves it alone, so roaming goes on
    // until the action key or SwitchOn changes m_State.
    desc.recommendedState = m_State;
    {
        ProfilerTimer_Scope state("DoState");
        switch (m_State)
        {
        case State_SnapToPlayer: SnapToPlayer(&desc); break;
        case State_Transition: Transition(&desc); break;
        default: Roam(&desc); break;
        }
        m_State = desc.recommendedState;
    }
    {
        ProfilerTimer_Scope update("UpdateCamera");
        UpdateCamera(&desc);
        // Stored after UpdateCamera, which writes the final look and up vectors into desc.
        m_LastStateDesc = desc;
    }
    CameraBehavior::Tick(deltaSeconds);
}

// Gathers one tick's input: tuning values, positions to keep in view, the focal entity's frame and
// the camera's last placement. It also rebuilds m_TrackedPositions, which the combat code reads
// later in the same tick.
void FollowCamera3D::FillStateDesc(float deltaSeconds, StateDesc* pDesc)
{
    m_TrackedPositions.Clear();
    *pDesc = StateDesc();
    Entity* pTuning = m_pCurrentTuning != nullptr ? m_pCurrentTuning->GetEntity() : nullptr;
    if (pTuning != nullptr && pTuning->IsTypeOf(FollowCamera3DTuningEntity::Type.Id))
    {
        FollowCamera3DTuningEntity*           pFollowTuning = static_cast<FollowCamera3DTuningEntity*>(pTuning);
        const FollowCamera3DTuningEntityDesc* pTunings = pFollowTuning->GetFollowTunings();
        const FollowCamera3DTuningEntityDesc::FollowCamera3DSettingsDesc& block =
            m_CurrentSettings == Settings_Near ? pTunings->m_Near : pTunings->m_Far;
        pDesc->fov = block.m_FOV;
        pDesc->cameraOffset = block.m_CameraOffset;
        pDesc->cameraCorrect = block.m_CameraCorrect;
        pDesc->objectOffset = block.m_LookPointOffset;
        pDesc->maxDeadSpace = block.m_MaxDeadSpace;
        pDesc->minDeadSpace = block.m_MinDeadSpace;
        pDesc->posFilter = block.m_PositionFilter;
        pDesc->lookFilter = block.m_LookFilter;
        pDesc->blendInTime = block.m_BlendInTime;
        pDesc->phantomRadius = block.m_PhantomRadius;
        pDesc->nearFarRadius = pTunings->m_NearFarRadius;
        pDesc->nearFarTime = pTunings->m_NearFarTime;
        pDesc->collisionFilter = pTunings->m_CollisionFilter;
        pDesc->combatCamera = pTunings->m_CombatCamera;
        pDesc->debug = pTunings->m_Debug;
        const ContainerList<EntityHandle*>& tracked = pFollowTuning->GetTrackedEntities();
        for (int i = 0; i < tracked.GetSize(); ++i)
        {
            // An enemy unloaded since it joined the fight is passed over.
            Entity* pEnemy = tracked.Get(i) != nullptr ? tracked.Get(i)->GetEntity() : nullptr;
            if (pEnemy == nullptr || !CameraCharacter::IsCharacter(pEnemy))
                continue;
            if (pEnemy->IsVisible() == 1 && !CameraCharacter::IsFalling(pEnemy))
            {
                Vector position;
                pEnemy->GetPosition(&position);
                m_TrackedPositions.Add(CameraPoint(position));
            }
        }
    }
    Entity* pFocal = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    if (pFocal != nullptr)
    {
        Vector position;
        pFocal->GetPosition(&position);
        // The focal entity is in the list too, so the combat tests ask for more than one entry:
        // two entries mean one tracked enemy passed the checks above.
        m_TrackedPositions.Add(CameraPoint(position));
    }
    // A step below 1/30 s is raised to 1/30 s, including the 0 that Reset and SwitchOn pass in.
    // The jump, near/far and transition timers run on this value.
    pDesc->deltaSeconds = deltaSeconds > 0.033333335f ? deltaSeconds : 0.033333335f;
    pDesc->deltaSecondsModifier = 30.0f * pDesc->deltaSeconds;
    if (pDesc->deltaSecondsModifier > 1.0f)
        pDesc->deltaSecondsModifier = 1.0f;
    pDesc->posFilter *= pDesc->deltaSecondsModifier;
    pDesc->lookFilter *= pDesc->deltaSecondsModifier;
    if (pFocal != nullptr)
    {
        pFocal->GetWorldMatrix(&pDesc->objMatrix);
        // A scaled model still gives a unit frame to follow.
        pDesc->objMatrix.SetOrthonormalize();
        pDesc->worldObjectOffset = FollowTranslation(pDesc->objMatrix);
    }
    else
    {
        pDesc->objMatrix.SetIdentity();
        pDesc->worldObjectOffset = Vector(0.0f, 0.0f, 0.0f);
    }
    // The tick starts from where the camera was last placed, not from the defaults. Roam and
    // Transition use this position as the start of their collision sweep.
    m_LastFollowCameraMatrix.GetUp(&pDesc->camUp);
    m_LastFollowCameraMatrix.GetLook(&pDesc->camLook);
    pDesc->camPosition = FollowTranslation(m_LastFollowCameraMatrix);
}

void FollowCamera3D::BlendStateDesc(StateDesc* pDesc, const StateDesc& oldDesc, const StateDesc& newDesc, float t)
{
    // Works on a copy because Tick passes the same object as pDesc and newDesc. Fields not blended
    // below, such as the proxy radii and the combat flag, switch to the new values at once.
    StateDesc result = newDesc;
    result.cameraOffset = oldDesc.cameraOffset + (newDesc.cameraOffset - oldDesc.cameraOffset) * t;
    result.objectOffset = oldDesc.objectOffset + (newDesc.objectOffset - oldDesc.objectOffset) * t;
    result.fov = Math::Lerp(oldDesc.fov, newDesc.fov, t);
    result.maxDeadSpace = Math::Lerp(oldDesc.maxDeadSpace, newDesc.maxDeadSpace, t);
    result.minDeadSpace = Math::Lerp(oldDesc.minDeadSpace, newDesc.minDeadSpace, t);
    result.cameraCorrect = Math::Lerp(oldDesc.cameraCorrect, newDesc.cameraCorrect, t);
    result.posFilter = Math::Lerp(oldDesc.posFilter, newDesc.posFilter, t);
    result.lookFilter = Math::Lerp(oldDesc.lookFilter, newDesc.lookFilter, t);
    *pDesc = result;
}

// Drops the smoothing: the three base frames become the focal entity's frame and the camera goes
// straight to the spot CalculateCollision picks.
void FollowCamera3D::SnapToPlayer(StateDesc* pStateDesc)
{
    m_CurrentBaseMatrix = m_LastBaseMatrix = m_DesiredBaseMatrix = pStateDesc->objMatrix;
    // A first guess, needed before CalculateCollision because its first pass casts a ray from
    // camPosition to each candidate.
    pStateDesc->camPosition = FollowTransform(pStateDesc->cameraOffset, m_CurrentBaseMatrix);
    Matrix cameraMatrix;
    CalculateCollision(&cameraMatrix, pStateDesc);
    pStateDesc->camPosition = FollowTranslation(cameraMatrix);
    // Turned by the chosen candidate's matrix rather than the base, so the look offset matches the
    // side the camera ended up on.
    pStateDesc->worldObjectOffset = FollowRotate(pStateDesc->objectOffset, cameraMatrix);
    pStateDesc->recommendedState = State_Roam;
}

// Swings the base from the frame saved at the key press to the one behind the focal entity over
// maxTime seconds, then hands over to Roam.
void FollowCamera3D::Transition(StateDesc* pStateDesc)
{
    Vector start = pStateDesc->camPosition;
    // The start frame is carried along by the distance the focal entity moved since last tick.
    // Without it, the blend would drag the base back toward the place where the key was pressed.
    Vector carried = FollowTranslation(m_LastBaseMatrix) + FollowTranslation(pStateDesc->objMatrix) -
                     FollowTranslation(m_LastStateDesc.objMatrix);
    FollowSetTranslation(&m_LastBaseMatrix, carried);
    m_DesiredBaseMatrix = pStateDesc->objMatrix;
    if (pStateDesc->combatCamera && m_TrackedPositions.GetSize() > 1)
        ModifyDesiredMatrixForCombat();

    float maxTime = m_TransitionDesc.maxTime;
    float c = m_TransitionDesc.currentTime;
    c = c < 0.0f ? 0.0f : (c > maxTime ? maxTime : c);
    // A zero duration gives t = 1, so the move completes in a single tick and nothing is divided
    // by zero.
    float t = maxTime > 0.0f ? c / maxTime : 1.0f;
    switch (m_TransitionDesc.lerpType)
    {
    case LerpType_Linear: break;
    case LerpType_InvSquare: t = t > 0.0f ? 1.0f / ((1.0f / t) * (1.0f / t)) : 0.0f; break;
    default: t = t * t; break;
    }
    Math::Lerp(&m_CurrentBaseMatrix, m_LastBaseMatrix, m_DesiredBaseMatrix, t, t);

    Matrix cameraMatrix;
    CalculateCollision(&cameraMatrix, pStateDesc);
    pStateDesc->camPosition = FollowTranslation(cameraMatrix);
    Vector target = FollowRotate(pStateDesc->objectOffset, cameraMatrix);
    pStateDesc->worldObjectOffset = m_LastStateDesc.worldObjectOffset + (target - m_LastStateDesc.worldObjectOffset) * t;
    // The output may be the same vector as the end position, since RunContinuousCollision writes
    // it as its last step.
    RunContinuousCollision(&pStateDesc->camPosition, start, pStateDesc->camPosition);
    if (m_TransitionDesc.currentTime >= maxTime)
    {
        // Roam reads m_LastBaseMatrix as the previous tick's base, so it must stop meaning the
        // blend's start before the state changes.
        m_LastBaseMatrix = m_DesiredBaseMatrix = m_CurrentBaseMatrix;
        pStateDesc->recommendedState = State_Roam;
    }
    // Advanced after the test above, so the first tick runs at t = 0 and the last one at t = 1.
    // With 0.25 s and steps of 1/30 s the clock reads 0, 0.033 and so on up to 0.267, and the
    // ninth tick finishes.
    m_TransitionDesc.currentTime += pStateDesc->deltaSeconds;
}

// The normal state. It eases the base after the focal entity, carries the camera along with the
// base, then corrects the camera for distance and collisions. Order matters: each later step
// starts from the position the earlier one left.
void FollowCamera3D::Roam(StateDesc* pStateDesc)
{
    Vector start = pStateDesc->camPosition;
    Matrix inverse = Math::IdentityMatrix;
    Math::Inverse(&inverse, m_LastBaseMatrix);
    // Camera and look offset are stored relative to the previous base, so that applying them to
    // the new base below makes the camera turn and move with it.
    Vector localCamera = FollowTransform(m_LastStateDesc.camPosition, inverse);
    Vector localLook = FollowRotate(m_LastStateDesc.worldObjectOffset, inverse);

    int     stealth = 0;
    Entity* pFocal = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    if (pFocal != nullptr && CameraCharacter::IsCharacter(pFocal))
    {
        // Set to 0.2 s while the jump state lasts, then runs down to 0, so the taller dead space
        // outlives the jump by a moment and the base does not lurch on landing.
        m_JumpTimer = m_JumpTimer - pStateDesc->deltaSeconds > 0.0f ? m_JumpTimer - pStateDesc->deltaSeconds : 0.0f;
        const char* pState = CameraCharacter::GetStateName(pFocal);
        if (pState != nullptr)
        {
            if (strcasecmp(pState, "jump") == 0)
                m_JumpTimer = 0.2f;
            else if (strcasecmp(pState, "StealthBury") == 0 || strcasecmp(pState, "StealthBuried") == 0 ||
                     strcasecmp(pState, "StealthEmerge") == 0)
                stealth = 1;
        }
    }

    Vector basePos;
    // The base may lie up to 1 unit from the focal entity on each axis before it is moved, but 10
    // below it in a jump. On a 4-unit jump the base stays put; outside a jump it would be raised
    // by 3.
    FilterPosition(&basePos, FollowTranslation(m_CurrentBaseMatrix), pStateDesc->objMatrix,
                   Vector(1.0f, m_JumpTimer > 0.0f ? 10.0f : 1.0f, 1.0f), Vector(1.0f, 1.0f, 1.0f));
    m_DesiredBaseMatrix = pStateDesc->objMatrix;
    FollowSetTranslation(&m_DesiredBaseMatrix, basePos);

    float lookFilter = pStateDesc->lookFilter, posFilter = pStateDesc->posFilter;
    int   combat = pStateDesc->combatCamera && m_TrackedPositions.GetSize() > 1;
    Vector desiredLook, currentLook, currentUp;
    m_DesiredBaseMatrix.GetLook(&desiredLook);
    m_CurrentBaseMatrix.GetLook(&currentLook);
    m_CurrentBaseMatrix.GetUp(&currentUp);
    if (!combat)
    {
        // Negative when the focal entity looks downward relative to the base. That amount is added
        // to both filters, capped at 1: a filter of 0.3 with a = -0.5 becomes 0.8, so the base
        // follows faster downhill.
        float a = Math::DotProduct(desiredLook, currentUp);
        a = a < 0.0f ? a : 0.0f;
        lookFilter = lookFilter - a < 1.0f ? lookFilter - a : 1.0f;
        posFilter = posFilter - a < 1.0f ? posFilter - a : 1.0f;
        // The base turns just when it also has to move. At 0.3 units the square is 0.09, under
        // 0.1, and turning stops; at 0.5 units turning runs at a quarter of its rate, and from 1
        // unit on in full. Turning on the spot therefore does not swing the camera.
        float d2 = Math::MagnitudeSquared(FollowTranslation(m_DesiredBaseMatrix) - FollowTranslation(m_CurrentBaseMatrix));
        if (d2 >= 0.1f)
            lookFilter *= CalculateLookFilterModifier(desiredLook, currentLook, d2 / 1.0f);
        else
            lookFilter = 0.0f;
        Math::Lerp(&m_CurrentBaseMatrix, m_CurrentBaseMatrix, m_DesiredBaseMatrix, lookFilter, posFilter);
        // Makes the next fight start from a fresh centre instead of easing over from the old one.
        m_CombatCenterSet = 0;
    }
    else
    {
        Vector oldLook = desiredLook;
        ModifyDesiredMatrixForCombat();
        m_DesiredBaseMatrix.GetLook(&desiredLook);
        // The further the direction to the fight lies from where the focal entity faces, the
        // slower the base turns to it; straight behind gives no turn.
        lookFilter *= CalculateLookFilterModifier(oldLook, desiredLook, 1.0f);
        Math::Lerp(&m_CurrentBaseMatrix, m_CurrentBaseMatrix, m_DesiredBaseMatrix, lookFilter, posFilter);
    }

    // Leash and snap of the base.
    Vector delta = FollowTranslation(m_DesiredBaseMatrix) - FollowTranslation(m_CurrentBaseMatrix);
    // Also keeps the division by dist below away from zero.
    if (Math::MagnitudeSquared(delta) > 0.001f)
    {
        float  dist = Math::Magnitude(delta);
        Vector dir = delta * (1.0f / dist);
        Vector base = FollowTranslation(m_CurrentBaseMatrix);
        // The leash: beyond maxDeadSpace the base is pulled until exactly that far away. With 1.5
        // and a distance of 2 it moves 0.5.
        if (dist > pStateDesc->maxDeadSpace)
            base = base + dir * (dist - pStateDesc->maxDeadSpace);
        // Close enough to snap: dir * dist lands on the desired position. dist is still the value
        // from before the leash, so minDeadSpace must not exceed maxDeadSpace or both moves would
        // apply.
        if (dist < pStateDesc->minDeadSpace)
            base = base + dir * dist;
        FollowSetTranslation(&m_CurrentBaseMatrix, base);
    }

    Vector basePosition = FollowTranslation(m_CurrentBaseMatrix);
    Vector candidate = FollowTransform(localCamera, m_CurrentBaseMatrix);
    // If something stands between the carried position and the base, the camera keeps last tick's
    // position as its starting point instead.
    if (!HasCollision(candidate, basePosition))
        pStateDesc->camPosition = candidate;
    pStateDesc->worldObjectOffset = FollowRotate(localLook, m_CurrentBaseMatrix);

    Vector toBase = basePosition - pStateDesc->camPosition;
    if (Math::MagnitudeSquared(toBase) > 0.001f)
    {
        // Measures how far ahead the base lies along the view and moves the camera forward by the
        // excess. With the default offset (0, 10, -26), about 27.86 long, and a dead space of 1.5,
        // a base 32 ahead moves the camera about 2.64.
        float along = Math::DotProduct(pStateDesc->camLook, toBase);
        float accepted = Math::Magnitude(pStateDesc->cameraOffset);
        if (along > accepted + pStateDesc->maxDeadSpace)
            pStateDesc->camPosition =
                pStateDesc->camPosition + pStateDesc->camLook * (along - (accepted + pStateDesc->maxDeadSpace));
    }

    // A fraction per tick, used for easing both the camera position and the look offset.
    float f = pStateDesc->collisionFilter;
    if (!combat)
    {
        Matrix cameraMatrix;
        CalculateCollision(&cameraMatrix, pStateDesc);
        pStateDesc->camPosition = pStateDesc->camPosition + (FollowTranslation(cameraMatrix) - pStateDesc->camPosition) * f;
        Vector look = FollowRotate(pStateDesc->objectOffset, cameraMatrix);
        pStateDesc->worldObjectOffset = pStateDesc->worldObjectOffset + (look - pStateDesc->worldObjectOffset) * f;
        RunContinuousCollision(&pStateDesc->camPosition, start, pStateDesc->camPosition);
    }
    else
    {
        // In a fight the camera heads for the plain offset without trying the eight candidates.
        // CalculateCollision is not called here, so the near/far timer stands still as well.
        Vector target = FollowTransform(pStateDesc->cameraOffset, m_CurrentBaseMatrix);
        pStateDesc->camPosition = pStateDesc->camPosition + (target - pStateDesc->camPosition) * f;
        int    hit = RunContinuousCollision(&pStateDesc->camPosition, start, pStateDesc->camPosition);
        // When the sweep ends in contact, the look offset eases toward zero, so the view settles
        // on the base itself.
        Vector look = hit ? Vector(0.0f, 0.0f, 0.0f) : FollowRotate(pStateDesc->objectOffset, m_CurrentBaseMatrix);
        pStateDesc->worldObjectOffset = pStateDesc->worldObjectOffset + (look - pStateDesc->worldObjectOffset) * f;
    }
    // During the three stealth states named above, a blocked view of the focal entity does not
    // pull the camera in.
    if (!stealth)
        SnapCameraIfNeeded(pStateDesc);
    m_LastBaseMatrix = m_CurrentBaseMatrix;
}

// Aims at the base plus the look offset, with the base's up vector. In debug mode the real camera
// is left where it is and the follow camera's frame is drawn instead, so it can be watched from
// outside.
void FollowCamera3D::UpdateCamera(StateDesc* pDesc)
{
    Vector lookPoint = FollowTranslation(m_CurrentBaseMatrix) + pDesc->worldObjectOffset;
    CameraNormalize(&pDesc->camLook, lookPoint - pDesc->camPosition);
    m_CurrentBaseMatrix.GetUp(&pDesc->camUp);
    if (!pDesc->debug)
    {
        if (m_pCamera == nullptr)
            return;
        m_pCamera->SetOrientation(pDesc->camLook, pDesc->camUp);
        m_pCamera->SetPosition(CameraPoint(pDesc->camPosition));
        // A tuning block without a field of view keeps the one the camera has.
        if (pDesc->fov > 0.0f)
            m_pCamera->SetFOV(Math::DegreesToRadians(pDesc->fov));
        // Read back from the camera so that the next tick starts from the placement it really has.
        m_pCamera->GetWorldMatrix(&m_LastFollowCameraMatrix);
        return;
    }
    // Since the camera is not moved in debug mode, the frame is built here from the description.
    // Otherwise the next FillStateDesc would start from a stale position.
    m_LastFollowCameraMatrix.Set(CameraPoint(pDesc->camPosition), pDesc->camLook, pDesc->camUp);
    DebugGraphics* pDebug = Core::GetDebugGraphics();
    if (pDebug == nullptr)
        return;
    const Matrix* pFrames[] = {&m_CurrentBaseMatrix, &m_LastFollowCameraMatrix};
    for (const Matrix* pFrame : pFrames)
    {
        Vector origin = FollowTranslation(*pFrame), axis;
        const unsigned int colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
        for (int i = 0; i < 3; ++i)
        {
            pFrame->GetRow((unsigned int)i, &axis);
            Vector end = origin + axis * 8.0f;
            pDebug->SetColor(colors[i]);
            pDebug->RenderVector(&origin, &end);
        }
    }
    Vector half(0.5f, 0.5f, 0.5f);
    pDebug->SetColor(0xFFFF0000);
    pDebug->RenderBox(&lookPoint, &half);
    Vector origin = FollowTranslation(m_LastFollowCameraMatrix);
    pDebug->SetColor(0xFF0000FF);
    pDebug->RenderBox(&origin, &half);
    if (m_CollisionProxy.pPhantom != nullptr)
        CollisionRenderer::RenderShapePhantom(m_CollisionProxy.pPhantom, 0xFFFFFFFF);
    pDebug->SetColor(0xFF0000FF);
    for (int i = 0; i < m_TrackedPositions.GetSize(); ++i)
    {
        Vector p = m_TrackedPositions.Get(i);
        pDebug->RenderBox(&p, &half);
    }
}

// Clamps center to a box around the object, in the object's own axes. Both dead spaces are given
// as positive sizes; minDeadSpace is negated for the lower side. A center already inside comes
// back unmoved.
void FollowCamera3D::FilterPosition(Vector* pFiltered, const Vector& center, const Matrix& objectMatrix,
                                    const Vector& minDeadSpace, const Vector& maxDeadSpace)
{
    Matrix inverse = Math::IdentityMatrix;
    Math::Inverse(&inverse, objectMatrix);
    Vector local = FollowTransform(center, inverse);
    float  c[3] = {local.GetX(), local.GetY(), local.GetZ()};
    float  lo[3] = {-minDeadSpace.GetX(), -minDeadSpace.GetY(), -minDeadSpace.GetZ()};
    float  hi[3] = {maxDeadSpace.GetX(), maxDeadSpace.GetY(), maxDeadSpace.GetZ()};
    for (int i = 0; i < 3; ++i)
    {
        if (c[i] < lo[i])
            c[i] = lo[i];
        if (c[i] > hi[i])
            c[i] = hi[i];
    }
    *pFiltered = FollowTransform(Vector(c[0], c[1], c[2], 1.0f), objectMatrix);
}

// Gives 0 to 1 from two unit vectors: (dot + 1) * 0.75, capped at 1, then scaled by the capped
// distance. Same direction gives 1, a right angle 0.75, opposite 0. An entity running straight at
// the camera thus does not make it whip round.
float FollowCamera3D::CalculateLookFilterModifier(const Vector& currentLook, const Vector& desiredLook,
                                                  float distanceModifier)
{
    float amount = Math::DotProduct(currentLook, desiredLook) + 1.0f;
    if (amount < 1.0f + -0.95f)
        amount = 0.0f;
    amount = 1.5f * (amount * 0.5f);
    if (amount > 1.0f)
        amount = 1.0f;
    if (distanceModifier > 1.0f)
        distanceModifier = 1.0f;
    return amount * distanceModifier;
}

// Builds eight camera frames around the base, in order of preference: 0 is the full offset, 1 the
// same side with z cut to three quarters and tilted 45 degrees, then pairs at 90, -90 and 180
// degrees. Odd ones are tilted; index 5, for example, is the tilted one at -90.
void FollowCamera3D::CalculatePoints(const StateDesc* pDesc, Matrix* pPoints, int numPoints)
{
    VX_ASSERT(8 == numPoints, "Not enough points passed in");
    Vector o = pDesc->cameraOffset;
    Vector s(o.GetX(), o.GetY(), o.GetZ() * 0.75f, 1.0f);
    Matrix rx, ry[3];
    Math::RotationX(&rx, Math::DegreesToRadians(45.0f));
    Math::RotationY(&ry[0], Math::DegreesToRadians(90.0f));
    Math::RotationY(&ry[1], Math::DegreesToRadians(-90.0f));
    Math::RotationY(&ry[2], Math::DegreesToRadians(180.0f));
    for (int i = 0; i < numPoints && i < 8; ++i)
    {
        // The offset is a translation applied before the rotations, so they swing the point around
        // the base instead of turning it in place.
        Matrix m(CameraPoint(i == 0 ? o : s));
        if (i > 0 && (i % 2) == 1)
            Math::Multiply(&m, m, rx);
        if (i >= 2)
            Math::Multiply(&m, m, ry[(i - 2) / 2]);
        Math::Multiply(&pPoints[i], m, m_CurrentBaseMatrix);
    }
    if (pDesc->debug && Core::GetDebugGraphics() != nullptr)
    {
        Vector half(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < numPoints && i < 8; ++i)
        {
            Vector p = FollowTranslation(pPoints[i]);
            Core::GetDebugGraphics()->SetColor((i % 2) == 1 ? 0xFF00FFFF : 0xFFFFFFFF);
            Core::GetDebugGraphics()->RenderBox(&p, &half);
        }
    }
}

// Picks a camera frame from the eight candidates and, as a side effect, advances the near/far
// timer. Callers should therefore run it once per tick; the settings it chooses are read by the
// next FillStateDesc.
void FollowCamera3D::CalculateCollision(Matrix* pPosition, StateDesc* pStateDesc)
{
    Matrix points[8];
    CalculatePoints(pStateDesc, points, 8);
    Vector base = FollowTranslation(m_CurrentBaseMatrix);
    int    chosen = -1;
    // First choice: the focal entity is visible from the candidate and the straight path from the
    // present camera position to it is clear.
    for (int i = 0; i < 8 && chosen < 0; ++i)
    {
        Vector p = FollowTranslation(points[i]);
        if (!HasCameraCollision(p) && !HasCollision(pStateDesc->camPosition, p))
            chosen = i;
    }
    // Next, a candidate with a clear line to the base, even if the camera cannot travel there
    // directly.
    for (int i = 0; i < 8 && chosen < 0; ++i)
        if (!HasCollision(FollowTranslation(points[i]), base))
            chosen = i;
    // Last, one that merely sees part of the focal entity. If that fails too, candidate 0 is used.
    for (int i = 0; i < 8 && chosen < 0; ++i)
        if (!HasCameraCollision(FollowTranslation(points[i])))
            chosen = i;
    *pPosition = points[chosen < 0 ? 0 : chosen];

    if (m_NearFarProxy.pPhantom == nullptr || m_NearFarProxy.pSphere == nullptr ||
        !(m_NearFarProxy.pSphere->getRadius() > 0.000001f))
        return;
    int found = 0;
    {
        HavokWorldScopedWriteLock lock;
        hkVector4                 at(base.GetX(), base.GetY(), base.GetZ());
        m_NearFarProxy.pPhantom->setPosition(at);
        ClosestEntityPointCollector* pCollector = FollowCollector();
        pCollector->m_Found.Clear();
        pCollector->m_pEntityHandle = nullptr;
        m_NearFarProxy.pPhantom->getClosestPoints(*pCollector);
        Vector up;
        m_CurrentBaseMatrix.GetUp(&up);
        for (int i = 0; i < pCollector->m_Found.GetSize() && !found; ++i)
        {
            const ClosestEntityPoint& contact = pCollector->m_Found[i];
            Entity* pEntity = contact.m_pEntityHandle != nullptr ? contact.m_pEntityHandle->GetEntity() : nullptr;
            if (pEntity == nullptr || CameraCharacter::IsCharacter(pEntity) ||
                pEntity->IsTypeOf(EntityTypeDefinitionBase::GetListedId("AnimatedModelEntity")))
                continue;
            // Contacts below the plane through the base do not count, so the ground under the
            // focal entity does not by itself select the near settings.
            if (Math::DotProduct(contact.m_Position - base, up) >= 0.0f)
                found = 1;
        }
    }
    // Works as a delay both ways. With nearFarTime 2, Near needs the timer to reach 2 and Far
    // needs it back at 0; in between the setting stays, so brief contacts do not make the camera
    // flip.
    m_NearFarTime += found ? pStateDesc->deltaSeconds : -pStateDesc->deltaSeconds;
    if (m_NearFarTime >= pStateDesc->nearFarTime)
        m_CurrentSettings = Settings_Near;
    else if (m_NearFarTime <= 0.0f)
        m_CurrentSettings = Settings_Far;
    if (pStateDesc->debug)
        CollisionRenderer::RenderShapePhantom(m_NearFarProxy.pPhantom, found ? 0xFF0000FF : 0xFFFFFFFF);
    // Keeping the timer within 0 to nearFarTime bounds the way back: after ten seconds beside a
    // wall, two clear seconds still suffice for Far.
    if (m_NearFarTime < 0.0f)
        m_NearFarTime = 0.0f;
    if (m_NearFarTime > pStateDesc->nearFarTime)
        m_NearFarTime = pStateDesc->nearFarTime;
}

// Casts from startPoint to endPoint and returns 1 on a hit. pCollisionPoint may be null and is
// written only on a hit, so a caller can preset it.
int FollowCamera3D::HasCollision(const Vector& startPoint, const Vector& endPoint, Vector* pCollisionPoint)
{
    Vector along = endPoint - startPoint;
    along.SetW(0.0f);
    float lengthSq = Math::MagnitudeSquared(along);
    // Points closer than 0.01 count as unobstructed, which also prevents a division by zero below.
    if (lengthSq < 0.0001f)
        return 0;
    float  length = Math::Sqrt(lengthSq);
    Vector dir = along * (1.0f / length);
    Vector hit(0.0f, 0.0f, 0.0f, 1.0f);
    EntityHandle* pHit = nullptr;
    float result = SceneManager::Instance()->CastRay(CollisionLayer_UserRaycast, CameraPoint(startPoint), dir, &hit,
                                                     nullptr, length, &pHit, "EnvironmentFixed");
    if (result >= kFollowNoHit)
        return 0;
    // If the ray meets a barrier entity, the path is reported as clear, so these volumes do not
    // hold the camera back.
    if (FollowIsBarrier(pHit))
        return 0;
    if (pCollisionPoint != nullptr)
        *pCollisionPoint = CameraPoint(hit);
    return 1;
}

// Tells whether the focal entity is hidden from cameraPoint: rays from five points on it must all
// be blocked, and one clear ray is enough to return 0. On 0, pCollisionPoint is left unwritten.
int FollowCamera3D::HasCameraCollision(const Vector& cameraPoint, Vector* pCollisionPoint)
{
    Entity* pFocal = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    Vector  center(0.0f, 0.0f, 0.0f, 1.0f), half(0.0f, 0.0f, 0.0f);
    Matrix  world = Math::IdentityMatrix;
    if (pFocal != nullptr)
    {
        pFocal->GetWorldMatrix(&world);
        if (pFocal->IsTypeOf(ModelEntity::Type.Id))
            static_cast<ModelEntity*>(pFocal)->GetBoundingBox(&center, &half);
    }
    // Pulls the corner samples in toward the middle. Half sizes of 2 and 1 in x and z give samples
    // 0.5 and 0.25 from the centre, at local height 0. Without a model box, the five samples fall
    // on the entity's origin.
    half = half * 0.25f;
    Vector samples[5] = {
        CameraPoint(center),
        Vector(center.GetX() + half.GetX(), 0.0f, center.GetZ() + half.GetZ(), 1.0f),
        Vector(center.GetX() + half.GetX(), 0.0f, center.GetZ() - half.GetZ(), 1.0f),
        Vector(center.GetX() - half.GetX(), 0.0f, center.GetZ() + half.GetZ(), 1.0f),
        Vector(center.GetX() - half.GetX(), 0.0f, center.GetZ() - half.GetZ(), 1.0f),
    };
    Vector hits[5];
    for (int i = 0; i < 5; ++i)
    {
        Vector sample = FollowTransform(samples[i], world);
        hits[i] = sample;
        if (!HasCollision(sample, cameraPoint, &hits[i]))
            return 0;
    }
    if (pCollisionPoint != nullptr)
    {
        // The rays run outward from the entity, so of the five blocking points the one closest to
        // the camera is returned, which keeps the later snap as short as possible.
        int   nearest = 0;
        float best = Math::MagnitudeSquared(hits[0] - cameraPoint);
        for (int i = 1; i < 5; ++i)
        {
            float d = Math::MagnitudeSquared(hits[i] - cameraPoint);
            if (d < best)
                best = d, nearest = i;
        }
        *pCollisionPoint = hits[nearest];
    }
    return 1;
}

// Last resort when the focal entity is fully hidden: puts the camera past the blocking point, one
// proxy radius nearer to the entity. With the hit 8 units away and a radius of 5, it moves 13.
void FollowCamera3D::SnapCameraIfNeeded(StateDesc* pStateDesc)
{
    Vector hit;
    if (!HasCameraCollision(pStateDesc->camPosition, &hit))
        return;
    Vector dir(0.0f, 0.0f, 0.0f);
    if (CameraNormalize(&dir, hit - pStateDesc->camPosition))
        pStateDesc->camPosition = CameraPoint(hit + dir * pStateDesc->phantomRadius);
}

// Moves the proxy sphere in short steps so a fast camera cannot jump through a thin wall. The
// return value tells whether the final step touched something, not whether an earlier one did. A
// move under about 0.003 units leaves the camera at the start.
int FollowCamera3D::RunContinuousCollision(Vector* pAdjustedPosition, const Vector& startPosition,
                                           const Vector& endPosition)
{
    Vector position = CameraPoint(startPosition);
    int    result = 0;
    float  r = m_CollisionProxy.pSphere != nullptr ? m_CollisionProxy.pSphere->getRadius() : 0.0f;
    Vector move = endPosition - startPosition;
    move.SetW(0.0f);
    float moveSq = Math::MagnitudeSquared(move);
    if (r > 0.000001f && moveSq > 0.00001f)
    {
        float  distance = Math::Sqrt(moveSq);
        Vector dir = move * (1.0f / distance);
        // A quarter radius keeps successive spheres well overlapped. With radius 5 the step is
        // 1.25, so a 3-unit move takes two whole steps and a last one of 0.5.
        float  step = 0.25f * r;
        float  exact = distance / step;
        int    whole = (int)floorf(exact);
        for (int i = 0; i < whole; ++i)
        {
            // Goes on from the corrected position in the original direction, so a camera pressed
            // against a wall slides along it.
            position = position + dir * step;
            result = AdjustForProxyCollision(&position, position);
        }
        position = position + dir * (step * (exact - (float)whole));
        result = AdjustForProxyCollision(&position, position);
    }
    *pAdjustedPosition = position;
    return result;
}

// Places the proxy sphere at position and pushes it out of what it overlaps. Input and output may
// be the same vector, as in RunContinuousCollision, because the result is written at the end.
int FollowCamera3D::AdjustForProxyCollision(Vector* pAdjustedPosition, const Vector& position)
{
    Vector adjusted = CameraPoint(position);
    int    result = 0;
    if (m_CollisionProxy.pPhantom != nullptr && m_CollisionProxy.pSphere != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        hkVector4                 at(position.GetX(), position.GetY(), position.GetZ());
        m_CollisionProxy.pPhantom->setPosition(at);
        ClosestEntityPointCollector* pCollector = FollowCollector();
        pCollector->m_Found.Clear();
        pCollector->m_pEntityHandle = m_pEntityHandle;
        m_CollisionProxy.pPhantom->getClosestPoints(*pCollector);
        float r = m_CollisionProxy.pSphere->getRadius();
        for (int i = 0; i < pCollector->m_Found.GetSize(); ++i)
        {
            const ClosestEntityPoint& contact = pCollector->m_Found[i];
            if (FollowIsBarrier(contact.m_pEntityHandle))
                continue;
            // Measured from the position as already pushed, so several contacts on one wall do not
            // add up. With radius 5, a contact at distance 3 pushes 2; a second at the same point
            // then measures 5 and adds nothing.
            Vector away = adjusted - CameraPoint(contact.m_Position);
            away.SetW(0.0f);
            float dist = Math::Magnitude(away);
            // A point within the query's tolerance but clear of the sphere is no contact: pushing by
            // r - dist there would pull the camera onto the wall. Touching counts, with no push.
            if (dist > r + 0.001f)
                continue;
            Vector dir(0.0f, 0.0f, 0.0f);
            // A contact exactly at the sphere's centre gives no direction to push in and is
            // skipped.
            if (!CameraNormalize(&dir, away))
                continue;
            if (dist < r)
                adjusted = adjusted + dir * (r - dist);
            result = 1;
        }
    }
    *pAdjustedPosition = adjusted;
    return result;
}

// Box around the tracked positions within radius of the focal entity. It starts inverted so that
// the first point sets both corners; the focal entity's own entry is in the list, so a tick with
// one has at least that point.
void FollowCamera3D::GetWorldBounds(Vector* pMin, Vector* pMax, float radius)
{
    *pMin = Vector(kFollowLargest, kFollowLargest, kFollowLargest, 1.0f);
    *pMax = Vector(-kFollowLargest, -kFollowLargest, -kFollowLargest, 1.0f);
    Vector  focal(0.0f, 0.0f, 0.0f, 1.0f);
    Entity* pFocal = m_pEntityHandle != nullptr ? m_pEntityHandle->GetEntity() : nullptr;
    if (pFocal != nullptr)
        pFocal->GetPosition(&focal);
    for (int i = 0; i < m_TrackedPositions.GetSize(); ++i)
    {
        Vector p = m_TrackedPositions.Get(i);
        if (Math::MagnitudeSquared(p - focal) > radius * radius)
            continue;
        Math::Min(pMin, *pMin, p);
        Math::Max(pMax, *pMax, p);
    }
}

// Turns the desired base toward the middle of the fight, leaving its position and up vector alone.
// Expects at least two tracked positions, as both callers check.
void FollowCamera3D::ModifyDesiredMatrixForCombat()
{
    Vector lo, hi;
    GetWorldBounds(&lo, &hi, 100.0f);
    Vector center = CameraPoint((lo + hi) * 0.5f);
    // How far the centre must shift before it is taken up, growing with the number of enemies. One
    // enemy gives 0 and is followed directly; three give 24 units, so one of them moving about
    // does not steer the camera.
    float  hysteresis = 12.0f * (float)(m_TrackedPositions.GetSize() - 2);
    if (m_CombatCenterSet == 0 || Math::MagnitudeSquared(m_DesiredCombatCenter - center) > hysteresis * hysteresis)
        m_DesiredCombatCenter = center;
    // With two or more enemies, the centre in use closes a tenth of the gap per call. At the start
    // of a fight, or against a single enemy, it jumps to the target.
    if (m_CombatCenterSet == 1 && m_TrackedPositions.GetSize() > 2)
        m_CombatCenter = m_CombatCenter + (m_DesiredCombatCenter - m_CombatCenter) * 0.1f;
    else
    {
        m_CombatCenter = m_DesiredCombatCenter;
        m_CombatCenterSet = 1;
    }
    Matrix inverse = Math::IdentityMatrix;
    Math::Inverse(&inverse, m_DesiredBaseMatrix);
    Vector local = FollowRotate(m_CombatCenter - FollowTranslation(m_DesiredBaseMatrix), inverse);
    // Flattened in the base's own frame, so the new look stays square to the base's up vector and
    // height differences do not tilt it.
    local.SetY(0.0f);
    Vector look;
    // With the centre almost straight above or below the base there is no usable direction, so the
    // last base's look is kept.
    if (Math::MagnitudeSquared(local) > 0.001f)
    {
        CameraNormalize(&local, local);
        look = FollowRotate(local, m_DesiredBaseMatrix);
    }
    else
        m_LastBaseMatrix.GetLook(&look);
    Vector up;
    m_DesiredBaseMatrix.GetUp(&up);
    m_DesiredBaseMatrix.SetOrientation(look, up);
}
