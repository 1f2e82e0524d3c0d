/*
 * Builds and tears down the physics world and supplies the shapes, phantoms and cloned systems
 * that go into it. Initialize sets the kit's allocation hooks, InitWorld creates the world with
 * its filter, border and listener, and UnInitWorld releases them in a fixed order. During a step
 * the listener resolves both bodies of a contact to entity handles and passes them to replaceable
 * dispatch functions. Bodies that leave the broad phase are only queued then, and FinishPhysics
 * freezes them afterwards.
 */
#include "Engine/Physics/HavokManager.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Math/Volume.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokErrorHandler.h"
#include "Engine/Physics/HavokMultithreadingUtil.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/VXHavokMemory.h"
#include "Engine/Core/Core.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Host/Havok/Animation/ChunkCache.h"
#include "Host/Havok/Animation/hkQsTransformOps.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeleton.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/hkBaseSystem.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace
{
const int   kStackSize = 262144;
const float kGravityY = -981.00006f;   // -9.81 × 100 in single precision: world units are centimetres

EntityHandle* OwnerOf(const hkpCollidable* pCollidable)
{
    hkpWorldObject* pObject = hkGetWorldObject(pCollidable);
    // Bodies without the property yield null, which callers take as belonging to no entity.
    if (pObject == nullptr || !pObject->hasProperty(EntityHandleProperty))
        return nullptr;
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

// Copied out: the identifier may be a temporary.
const char* NameOf(EntityHandle* pHandle, char* pBuffer, unsigned long bufferSize)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    VXCopy(pBuffer, pEntity != nullptr ? pEntity->GetEntityID().GetString() : "", bufferSize);
    return pBuffer;
}

// The named heap when the heap table has one; otherwise the caller's (tools and tests run without
// a heap table, and a scope would warn at every block).
struct HeapScope
{
    explicit HeapScope(const char* pName) : m_Pushed(false)
    {
        Heap* pHeap = MemoryManager::Instance()->GetHeap(pName);
        if (pHeap != nullptr)
        {
            MemoryManager::Instance()->PushHeap(pHeap);
            m_Pushed = true;
        }
    }
    ~HeapScope()
    {
        // Pops only what the constructor pushed; an unconditional pop would remove the caller's
        // own heap when the named one is absent.
        if (m_Pushed)
            MemoryManager::Instance()->PopHeap();
    }
    bool m_Pushed;
};
}  // namespace

BroadphaseBorder::BroadphaseBorder(hkpWorld* pWorld)
    : hkpBroadPhaseBorder(pWorld, hkpWorldCinfo::BROADPHASE_BORDER_ASSERT), m_OutOfBounds(10, 0, 0x7FFFFFFF),
      m_pWorld(pWorld)
{
}

BroadphaseBorder::~BroadphaseBorder()
{
    // Bodies queued but never flushed still carry the reference taken in the callback, so it is
    // given back here.
    for (int i = 0; i < m_OutOfBounds.GetSize(); ++i)
        m_OutOfBounds[i]->removeReference();
    m_OutOfBounds.Clear();
}

void BroadphaseBorder::maxPositionExceededCallback(hkpEntity* pEntity)
{
    // A body is queued once however often it is reported, so it holds exactly one reference for
    // Flush to release. Once the list is full, further bodies are ignored and no reference is
    // taken for them.
    if (m_OutOfBounds.GetSize() >= MAX_OUT_OF_BOUNDS || m_OutOfBounds.Contains(pEntity))
        return;
    // Held until the flush: a handler between the step and the flush may remove the body.
    pEntity->addReference();
    m_OutOfBounds.Add(pEntity);
}

void BroadphaseBorder::Flush()
{
    if (m_OutOfBounds.GetSize() == 0)
        return;
    // Changing a motion type alters the world, so the write lock is held over the whole pass.
    m_pWorld->markForWrite();
    for (int i = 0; i < m_OutOfBounds.GetSize(); ++i)
    {
        hkpRigidBody* pBody = static_cast<hkpRigidBody*>(m_OutOfBounds[i]);
        // A body taken out of the world since it was queued is not frozen, but its reference is
        // still released below.
        if (pBody->getWorld() == m_pWorld)
        {
            // Fixed motion stops the body from travelling further out. An ownerless body is frozen
            // without a message.
            pBody->setMotionType(hkpMotion::MOTION_FIXED, HK_ENTITY_ACTIVATION_DO_ACTIVATE,
                                 HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK);
            EntityHandle* pOwner = OwnerOf(pBody->getCollidable());
            char name[64];
            if (pOwner != nullptr)
                VX_ASSERT(0, "Entity (%s) left broad phase border", NameOf(pOwner, name, sizeof(name)));
        }
        // Comes after the last use of the body, since this may be the reference that keeps it
        // alive.
        pBody->removeReference();
    }
    m_pWorld->unmarkForWrite();
    m_OutOfBounds.Clear();
}

void CollisionListener::contactPointAddedCallback(hkpContactPointAddedEvent& event)
{
    // Whatever the handlers allocate comes from the Engine heap if there is one; the scope
    // restores the previous heap on every return.
    HeapScope scope("Engine");
    EntityHandle* pA = OwnerOf(event.m_bodyA.getRootCollidable());
    EntityHandle* pB = OwnerOf(event.m_bodyB.getRootCollidable());
    // Both sides need an owner: a contact between an entity and an ownerless body is reported to
    // neither.
    if (pA == nullptr || pB == nullptr)
        return;
    HavokManager::CollisionTestFunction fire = HavokManager::Instance()->GetCollisionTestFunction();
    // Each entity is told once with itself as the first argument, but the event is the same object
    // both times. In the second call the receiver's own body is therefore m_bodyB, and a change
    // the first handler makes to the event is visible to the second.
    fire(pA, pB, &event);
    fire(pB, pA, &event);
}

void CollisionListener::contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event)
{
    HeapScope scope("Engine");
    EntityHandle* pA = OwnerOf(event.m_collidableA);
    EntityHandle* pB = OwnerOf(event.m_collidableB);
    if (pA == nullptr || pB == nullptr)
        return;
    // Same double dispatch as for added points: the receiver comes first while the event keeps its
    // order of A and B.
    HavokManager::CollisionDetectedFunction fire = HavokManager::Instance()->GetCollisionDetectedFunction();
    fire(pA, pB, &event);
    fire(pB, pA, &event);
}

// An owner whose entity is gone (unloaded between the step's contacts) hears nothing.
void HavokManager::FireCollisionTestEvent(EntityHandle* pSelf, EntityHandle* pOther, hkpContactPointAddedEvent* pEvent)
{
    Entity* pEntity = pSelf->GetEntity();
    if (pEntity != nullptr)
        pEntity->FireCollisionTestEvent(pOther, pEvent);
}

void HavokManager::FireCollisionDetectedEvent(EntityHandle* pSelf, EntityHandle* pOther,
                                              hkpContactPointConfirmedEvent* pEvent)
{
    Entity* pEntity = pSelf->GetEntity();
    if (pEntity != nullptr)
        pEntity->FireCollisionDetectedEvent(pOther, pEvent);
}

HavokManager::HavokManager()
    : m_pWorld(nullptr), m_pCollisionFilter(nullptr), m_pChunkCache(nullptr), m_pBorder(nullptr), m_pCollisionListener(nullptr),
      m_pStackBuffer(nullptr), m_CollisionTestFunction(FireCollisionTestEvent),
      m_CollisionDetectedFunction(FireCollisionDetectedEvent)
{
    m_LastUserRaycastLayersSet[0] = '\0';
}

HavokManager* HavokManager::Instance()
{
    static HavokManager s_Instance;
    return &s_Instance;
}

void HavokManager::Initialize()
{
    HeapScope scope("Havok");
    CreateHavokMemoryCounters();
    hkSystemMalloc = VXSystemAlloc;
    hkSystemFree = VXSystemFree;
}

void HavokManager::InitWorld()
{
    // A repeated call keeps the existing world; UnInitWorld must run before a new one can be
    // built.
    if (m_pWorld != nullptr)
        return;
    HeapScope scope("Havok");

    VXHavokMemory*  pMemory = new VXHavokMemory();
    hkThreadMemory* pThreadMemory = new hkThreadMemory(pMemory, 16);
    hkBaseSystem::init(pMemory, pThreadMemory, HavokErrorHandler::HavokError, nullptr);
    // The base system keeps its own references, so the creating ones are dropped here;
    // pThreadMemory is still used below on the strength of that.
    pThreadMemory->removeReference();
    pMemory->removeReference();

    HavokErrorHandler* pErrorHandler = new HavokErrorHandler();
    hkSingleton<hkError>::replaceInstance(pErrorHandler);
    // From here the singleton's reference keeps the handler alive, and the two calls that follow
    // rely on it.
    pErrorHandler->removeReference();
    // With these two ids disabled, HavokErrorHandler::message drops their messages before
    // formatting them.
    pErrorHandler->setEnabled(0xF0FF0080, false);
    pErrorHandler->setEnabled(0xAD67FA3A, false);

    hkaDefaultChunkCacheCinfo cacheInfo;
    cacheInfo.addCachePool(10240, 1, 1);
    m_pChunkCache = new hkaDefaultChunkCache(cacheInfo);

    // Scratch space of 256 KB (262144 bytes) for the kit's temporary allocations on this thread.
    // The thread memory only points into it, so the buffer has to stay until UnInitWorld frees it.
    m_pStackBuffer = hkAllocate<char>(kStackSize, HK_MEMORY_CLASS_BASE);
    pThreadMemory->setStackArea(m_pStackBuffer, kStackSize);

    // Required, no default: a missing setting is the registry's assertion, and the world then has
    // no volume, so every moving body is frozen and reported.
    float           worldSize = 0.0f;
    RegistryHandle* pWorldSize = Registry::Instance()->GetHandle("Game", "PhysicsWorldSize", 1);
    if (pWorldSize != nullptr)
        pWorldSize->GetValue(&worldSize);

    hkpWorldCinfo info;
    info.m_gravity.set(0.0f, kGravityY, 0.0f, 0.0f);
    info.setBroadPhaseWorldSize(worldSize);
    info.setupSolverInfo(hkpWorldCinfo::SOLVER_TYPE_4ITERS_MEDIUM);
    info.m_contactPointGeneration = hkpWorldCinfo::CONTACT_POINT_REJECT_MANY;
    // The kit creates no border of its own, because BroadphaseBorder is installed below.
    info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING;
    info.m_simulationType = hkpWorldCinfo::SIMULATION_TYPE_CONTINUOUS;
    m_pWorld = new hkpWorld(info);

    {
        // Setting the border, filter and listener changes the world, so all of it happens under
        // the write lock; the enclosing block gives the lock up before multithreading starts.
        HavokWorldScopedWriteLock lock;
        m_pBorder = new BroadphaseBorder(m_pWorld);
        m_pWorld->setBroadPhaseBorder(m_pBorder);
        // The world now holds the border, so m_pBorder is a plain pointer that is valid only as
        // long as the world is. The filter below is handed over in the same way.
        m_pBorder->removeReference();

        // Agents have to be registered before bodies are added, or the dispatcher has nothing to
        // collide their shape pairs with.
        hkpAgentRegisterUtil::registerAllAgents(m_pWorld->getCollisionDispatcher());

        hkpGroupFilter* pFilter = new hkpGroupFilter();
        int                       numPairs = 0;
        const CollisionLayerPair* pPairs = GetDisabledCollisionLayerPairs(&numPairs);
        // Disabling works in both directions, so the table needs each pair only once.
        for (int i = 0; i < numPairs; ++i)
            pFilter->disableCollisionsBetween(pPairs[i].m_A, pPairs[i].m_B);
        m_pWorld->setCollisionFilter(pFilter, true, HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                                     HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
        pFilter->removeReference();
        m_pCollisionFilter = pFilter;

        // The listener is not handed over to the world; UnInitWorld deletes it.
        m_pCollisionListener = new CollisionListener();
        m_pWorld->addCollisionListener(m_pCollisionListener);

        // No visual debugger exists on this host; the setting and its port stay for the day one does.
        RegistryHandle* pDebugger = Registry::Instance()->GetHandle("Debug", "EnableHavokDebugger", 0);
        bool            enableDebugger = false;
        if (pDebugger != nullptr)
            pDebugger->GetValue(&enableDebugger);
        if (enableDebugger)
            StatusPrintf(SU_Engine, SI_Warning, "HavokManager: no physics visual debugger on this host (port 25001)\n");
    }

    HavokMultithreadingUtil::Instance.initMultithreading(m_pWorld);
    // A new filter starts from the disabled-pair table, so the layer list remembered from an
    // earlier world no longer describes it.
    m_LastUserRaycastLayersSet[0] = '\0';
}

void HavokManager::UnInitWorld()
{
    if (m_pWorld == nullptr)
        return;
    // Threading stops first, while the world it was started with still exists.
    HavokMultithreadingUtil::Instance.quitMultithreading();

    // The lock is taken for the destruction and has no matching unmark, because the world is gone
    // after the release.
    m_pWorld->markForWrite();
    m_pWorld->removeReference();
    // The world owned the filter and the border, so these pointers are only cleared, not released.
    m_pCollisionFilter = nullptr;
    m_pBorder = nullptr;
    m_pWorld = nullptr;

    hkDeallocate(m_pStackBuffer);
    m_pStackBuffer = nullptr;
    // Deleted only after the world has been released, since the world kept a pointer to it.
    delete m_pCollisionListener;
    m_pCollisionListener = nullptr;
    m_pChunkCache->removeReference();
    m_pChunkCache = nullptr;

    hkSingleton<hkError>::replaceInstance(nullptr);
    // Comes last: the buffer, cache and error handler above are given back while the kit's memory
    // system is still running.
    hkBaseSystem::quit();
}

void HavokManager::FinishPhysics()
{
    // Meant for after the step, because Flush takes the world's write lock. Without a world there
    // is no border and nothing happens.
    if (m_pBorder != nullptr)
        m_pBorder->Flush();
}

void HavokManager::SetUserRaycastLayers(const char* pLayers)
{
    if (m_pCollisionFilter == nullptr)
        return;
    // Compares the text, not the set of layers, so repeating the same list skips the filter work
    // while a reordered list is applied again.
    if (strcmp(pLayers != nullptr ? pLayers : "", m_LastUserRaycastLayersSet) == 0)
        return;
    // Every layer is set one way or the other, so nothing is left over from the previous list:
    // "Trigger,Projectiles" enables layers 4 and 11 and disables the other 15. The list also
    // overrides the disabled-pair table, so "All" lets user raycasts meet triggers.
    for (int layer = CollisionLayer_EnvironmentFixed; layer < CollisionLayer_NumLayers; ++layer)
    {
        if (LayerListIncludes(pLayers, (CollisionLayer)layer))
            m_pCollisionFilter->enableCollisionsBetween(CollisionLayer_UserRaycast, layer);
        else
            m_pCollisionFilter->disableCollisionsBetween(CollisionLayer_UserRaycast, layer);
    }
    VXCopy(m_LastUserRaycastLayersSet, pLayers != nullptr ? pLayers : "", sizeof(m_LastUserRaycastLayersSet));
}

void HavokManager::SetCollisionDispatch(CollisionTestFunction testFunction, CollisionDetectedFunction detectedFunction)
{
    // Null brings back the default dispatch, so neither pointer is ever null and the listener can
    // call them unchecked.
    m_CollisionTestFunction = testFunction != nullptr ? testFunction : FireCollisionTestEvent;
    m_CollisionDetectedFunction = detectedFunction != nullptr ? detectedFunction : FireCollisionDetectedEvent;
}

hkpShape* HavokManager::GetShapeFromVolume(const Volume* pVolume)
{
    // Dimensions are full sizes, while the kit takes half extents and radii: a box of 200 x 100 x
    // 40 gets half extents 100, 50 and 20. The new shape carries one reference, which the caller
    // must release; a shape kind not listed gives null.
    const Vector& d = pVolume->GetDimensions();
    hkVector4     top(0.0f, 0.5f * d.GetY(), 0.0f);
    hkVector4     bottom(0.0f, -0.5f * d.GetY(), 0.0f);
    switch (pVolume->GetShape())
    {
    case ShapeType_Cube:
    case ShapeType_Box:
        return new hkpBoxShape(hkVector4(0.5f * d.GetX(), 0.5f * d.GetY(), 0.5f * d.GetZ()), 0.05f);
    case ShapeType_Sphere:
        // Only X counts for a sphere, as it does for the radius of the capsule and cylinder.
        return new hkpSphereShape(0.5f * d.GetX());
    case ShapeType_Capsule:
        // The two points are the ends of the capsule's inner segment, and the round caps lie
        // beyond them: Y = 100 and X = 40 give points at +50 and -50 with radius 20, so 140 from
        // tip to tip.
        return new hkpCapsuleShape(top, bottom, 0.5f * d.GetX());
    case ShapeType_Cylinder:
        return new hkpCylinderShape(top, bottom, 0.5f * d.GetX(), 0.05f);
    }
    return nullptr;
}

hkpShapePhantom* HavokManager::GetPhantomFromVolume(const Volume* pVolume, const Matrix* pWorldMatrix,
                                                   const EntityHandle* pOwner, unsigned int collisionFilterInfo)
{
    hkpShape*   pShape = GetShapeFromVolume(pVolume);
    hkTransform transform;
    // Without a matrix the phantom sits at the origin, unrotated.
    if (pWorldMatrix != nullptr)
        Math::MatrixToHkTransform(&transform, *pWorldMatrix);
    else
        transform.setIdentity();

    hkpShapePhantom* pPhantom = nullptr;
    if (pShape != nullptr)
    {
        ShapeType shape = pVolume->GetShape();
        // The simple phantom works out each query afresh, while the caching one keeps collision
        // agents between queries; spheres and capsules get the simple kind.
        if (shape == ShapeType_Sphere || shape == ShapeType_Capsule)
            pPhantom = new hkpSimpleShapePhantom(pShape, transform, collisionFilterInfo);
        else
            pPhantom = new hkpCachingShapePhantom(pShape, transform, collisionFilterInfo);
        // The phantom holds its own reference, so dropping this one leaves it as the shape's only
        // owner.
        pShape->removeReference();
    }
    // This is the property OwnerOf reads back. Only the pointer is stored, so the handle must
    // outlive the phantom; without an owner the phantom raises no entity events.
    if (pOwner != nullptr && pPhantom != nullptr)
        pPhantom->addProperty(EntityHandleProperty, const_cast<EntityHandle*>(pOwner));
    VX_ASSERT(pPhantom, "Failed to create ShapePhantom.");
    return pPhantom;
}

hkpPhysicsSystem* HavokManager::ClonePhysicsSystem(hkpPhysicsSystem* pOldSystem)
{
    // Copies in dependency order: bodies and phantoms first, then the constraints and actions that
    // must point at the copies instead of the originals. The caller receives the new system with
    // one reference to release.
    hkpPhysicsSystem* pNewSystem = new hkpPhysicsSystem();
    pNewSystem->setName(pOldSystem->getName());
    pNewSystem->setUserData(pOldSystem->getUserData());

    const std::vector<hkpRigidBody*>& oldBodies = pOldSystem->getRigidBodies();
    for (hkpRigidBody* pBody : oldBodies)
    {
        hkpRigidBody* pClone = pBody->clone();
        pNewSystem->addRigidBody(pClone);
        // The system keeps its own reference to each part added, so the cloning reference is
        // dropped every time.
        pClone->removeReference();
    }
    const std::vector<hkpPhantom*>& oldPhantoms = pOldSystem->getPhantoms();
    for (hkpPhantom* pPhantom : oldPhantoms)
    {
        hkpPhantom* pClone = pPhantom->clone();
        pNewSystem->addPhantom(pClone);
        pClone->removeReference();
    }

    const std::vector<hkpRigidBody*>& newBodies = pNewSystem->getRigidBodies();
    const std::vector<hkpPhantom*>&   newPhantoms = pNewSystem->getPhantoms();
    // Clones were added in the order of the originals, so the same index finds the counterpart: a
    // constraint between old bodies 2 and 0 joins new bodies 2 and 0. Anything outside the old
    // system, null included, maps to null.
    auto newBodyFor = [&](const hkpEntity* pOld) -> hkpEntity* {
        for (size_t i = 0; i < oldBodies.size(); ++i)
            if (oldBodies[i] == pOld)
                return newBodies[i];
        return nullptr;
    };
    auto newPhantomFor = [&](const hkpPhantom* pOld) -> hkpPhantom* {
        for (size_t i = 0; i < oldPhantoms.size(); ++i)
            if (oldPhantoms[i] == pOld)
                return newPhantoms[i];
        return nullptr;
    };

    for (hkpConstraintInstance* pConstraint : pOldSystem->getConstraints())
    {
        // Only the constraint instance is copied. Its constraint data stays shared with the
        // original, so changing that data affects both systems.
        hkpConstraintInstance* pClone = pConstraint->clone(newBodyFor(pConstraint->getEntityA()),
                                                           newBodyFor(pConstraint->getEntityB()),
                                                           hkpConstraintInstance::CLONE_INSTANCES_ONLY);
        pNewSystem->addConstraint(pClone);
        pClone->removeReference();
    }

    for (hkpAction* pAction : pOldSystem->getActions())
    {
        if (pAction == nullptr)
        {
            // Null entries are kept so that action indices agree between the two systems.
            pNewSystem->addAction(nullptr);
            continue;
        }
        std::vector<hkpEntity*>  entities, mappedEntities;
        std::vector<hkpPhantom*> phantoms, mappedPhantoms;
        pAction->getEntities(entities);
        pAction->getPhantoms(phantoms);
        for (hkpEntity* pEntity : entities)
        {
            hkpEntity* pNew = newBodyFor(pEntity);
            VX_ASSERT(pNew != nullptr, "An action names a body outside its physics system");
            // Pushed even when null, because the action matches the mapped list to its own by
            // position.
            mappedEntities.push_back(pNew);
        }
        for (hkpPhantom* pPhantom : phantoms)
        {
            hkpPhantom* pNew = newPhantomFor(pPhantom);
            VX_ASSERT(pNew != nullptr, "An action names a phantom outside its physics system");
            mappedPhantoms.push_back(pNew);
        }
        hkpAction* pClone = pAction->clone(mappedEntities, mappedPhantoms);
        pNewSystem->addAction(pClone);
        // An action may return no clone; the null still takes its slot above but has no reference
        // to drop.
        if (pClone != nullptr)
            pClone->removeReference();
    }
    return pNewSystem;
}

void HavokManager::DrawPose(const hkaPose& pose, const hkQsTransform& worldFromModel, unsigned int color, float size)
{
    DrawPose(pose.getPoseModelSpace(), pose.getSkeleton(), worldFromModel, color, size);
}

void HavokManager::DrawPose(const hkQsTransform* pTransforms, const hkaSkeleton* pSkeleton,
                            const hkQsTransform& worldFromModel, unsigned int color, float size)
{
    DebugGraphics* pGraphics = Core::GetDebugGraphics();
    if (pGraphics == nullptr || pTransforms == nullptr || pSkeleton == nullptr)
        return;
    static const unsigned int kAxisColors[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // The transforms are in model space, so one multiplication by worldFromModel places a bone
    // without walking its parents. The array must hold at least this many entries.
    int numBones = pSkeleton->m_numBones;
    for (int bone = 0; bone < numBones; ++bone)
    {
        hkQsTransform world;
        hkQsTransformOps::setMul(world, worldFromModel, pTransforms[bone]);
        Vector position;
        position = world.m_translation;
        // Marks the position as a point, whatever the translation carried in its fourth component.
        position.SetW(1.0f);

        float length = 1.0f;
        // A bone beyond the end of the parent array counts as a root: it gets no link line and
        // keeps the length of 1.
        int   parent = bone < (int)pSkeleton->m_parentIndices.size() ? pSkeleton->m_parentIndices[bone] : -1;
        if (parent >= 0 && parent < numBones)
        {
            hkQsTransform parentWorld;
            hkQsTransformOps::setMul(parentWorld, worldFromModel, pTransforms[parent]);
            Vector parentPosition;
            parentPosition = parentWorld.m_translation;
            parentPosition.SetW(1.0f);
            pGraphics->SetColor(color);
            pGraphics->RenderVector(&position, &parentPosition);
            Vector d = parentPosition - position;
            length = sqrtf(d.GetX() * d.GetX() + d.GetY() * d.GetY() + d.GetZ() * d.GetZ());
            // Keeps the axes visible on tiny bones and modest on long ones: with size 0.5, a bone
            // 25 long is clamped to 10 and gets axes 5 long, while one of zero length gets 0.05.
            length = length < 0.1f ? 0.1f : length > 10.0f ? 10.0f : length;
        }

        hkReal rotation[4];
        // Combines the rotations alone, so scale in the transforms does not stretch the axes.
        hkQsTransformOps::quatMul(rotation, worldFromModel.m_rotation.m_vec.m_quad, pTransforms[bone].m_rotation.m_vec.m_quad);
        for (int axis = 0; axis < 3; ++axis)
        {
            hkReal unit[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            hkReal rotated[4];
            // Each pass turns one unit axis into world space and draws it from the joint: X red, Y
            // green, Z blue.
            unit[axis] = 1.0f;
            hkQsTransformOps::quatRotate(rotated, rotation, unit);
            float  reach = size * length;
            Vector end(position.GetX() + rotated[0] * reach, position.GetY() + rotated[1] * reach,
                       position.GetZ() + rotated[2] * reach, 1.0f);
            pGraphics->SetColor(kAxisColors[axis]);
            pGraphics->RenderVector(&position, &end);
        }
    }
}
