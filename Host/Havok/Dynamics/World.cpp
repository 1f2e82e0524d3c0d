/*
 * Runs a physics world on top of Bullet: it keeps its own lists of entities, phantoms, constraints
 * and actions, holds a reference on each member, and mirrors the first three into a Bullet world.
 * A step applies the actions, moves keyframed bodies, lets Bullet detect and solve with the
 * contact listeners called in between, then clamps velocities and deals with bodies outside the
 * world's box. Pairing and queries ask the same collision filter; Bullet remembers the pairs it
 * made, so a changed filter takes effect on them once objects are taken out and put back. Queries
 * convert to Bullet's units on the way in and back to the game's on the way out, and hand their
 * hits to a collector or an output struct.
 */
#include "Host/Havok/Dynamics/World.h"

#include "Host/Havok/Base/Error.h"
#include "Host/Havok/BulletBridge.h"
#include "Host/Havok/Collide/BulletRayQuery.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhantomGhost.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpa2.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>

#include <algorithm>

using namespace hkBullet;

// A contact point already told to the listeners carries this mark until Bullet drops it.
static int   s_ReportedMarker;
// Only the address matters, as a value no other data shares; the integer behind it is not read.
// processNewContacts treats a point whose m_userPersistentData is not null as already told.
static void* const kReported = &s_ReportedMarker;

namespace
{
// Pairs are made only where the world's filter allows them; a pair with a phantom puts the other
// object in the phantom's neighbour list.
struct GroupFilterCallback : public btOverlapFilterCallback
{
    // Set by the hkpWorld constructor before any object can be added. needBroadphaseCollision uses
    // it without a null check.
    const hkpWorld* m_pWorld = nullptr;

    // With this callback installed, Bullet no longer applies its own group and mask test, so the
    // groups given when an object is added do not decide pairing. Bullet asks when a pair is about
    // to be made, not at each step, which is why a filter change needs the objects added again.
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        hkpWorldObject* a = hkpWorldObject::fromBullet(static_cast<btCollisionObject*>(proxy0->m_clientObject));
        hkpWorldObject* b = hkpWorldObject::fromBullet(static_cast<btCollisionObject*>(proxy1->m_clientObject));
        if (a == nullptr || b == nullptr)
            return false;
        return m_pWorld->isCollisionEnabled(a->getCollisionFilterInfo(), b->getCollisionFilterInfo());
    }
};

// A pair with a phantom only feeds the phantom's overlap list: it makes no contacts in a step.
void NearCallbackWithoutPhantoms(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
    const btCollisionObject* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const btCollisionObject* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    // Returning here leaves the pair in the cache, where it keeps feeding the phantom's list,
    // while no contact manifold is made for it. upcast gives null for an object that is not a
    // ghost.
    if (btGhostObject::upcast(a) != nullptr || btGhostObject::upcast(b) != nullptr)
        return;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

// Runs the listeners between collision detection and the solver, so that a rejected point never
// reaches the solver.
class ListeningDynamicsWorld : public btDiscreteDynamicsWorld
{
public:
    // Only stores the owner. hkpWorld is still inside its own constructor when this runs, so
    // nothing may be called on it yet.
    ListeningDynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                           btConstraintSolver* solver, btCollisionConfiguration* configuration, hkpWorld* owner)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), m_pOwner(owner)
    {
    }

    void performDiscreteCollisionDetection() override
    {
        // The base call fills the contact manifolds, so it has to come first. Bullet calls this
        // method from within its step, which means that listeners run in the middle of
        // stepSimulation, before the contacts are solved.
        btDiscreteDynamicsWorld::performDiscreteCollisionDetection();
        m_pOwner->processNewContacts();
    }

    // A phantom's box is refreshed whenever it is moved, so a step leaves it alone: a phantom that
    // stays put settles in the broad phase's tree of things that do not move, where a moving body
    // meets it at little cost.
    void updateAabbs() override
    {
        for (int i = 0; i < m_collisionObjects.size(); ++i)
        {
            btCollisionObject* pObject = m_collisionObjects[i];
            // Because ghosts are passed over, code that moves a phantom must have its box
            // refreshed, as refreshInBroadPhase does. Other objects are refreshed when they are
            // active, or regardless of that while Bullet's force flag is set.
            if (btGhostObject::upcast(pObject) == nullptr && (m_forceUpdateAllAabbs || pObject->isActive()))
                updateSingleAabb(pObject);
        }
    }

private:
    hkpWorld* m_pOwner;
};

// The one filter test shared by the ray, contact and sweep queries. Rays have no body of their own
// and pass null as pSelf. An object without an hkpWorldObject behind it is refused, so callers may
// use the owner of a hit that passed here.
bool QueryAllows(const hkpWorld* pWorld, hkUint32 filterInfo, const btCollisionObject* pObject,
                 const btCollisionObject* pSelf)
{
    if (pObject == pSelf)
        return false;
    hkpWorldObject* pOwner = hkpWorldObject::fromBullet(pObject);
    return pOwner != nullptr && pWorld->isCollisionEnabled(filterInfo, pOwner->getCollisionFilterInfo());
}
}  // namespace

// Four iterations in the world's settings become eight in Bullet.
const int kBulletIterationsPerKitIteration = 2;

// The order of the members matters. The dispatcher takes the address of the configuration, and the
// world takes the addresses of the dispatcher, broad phase, solver and configuration. Members are
// built from top to bottom and destroyed from bottom to top, so the world is built last and goes
// first, while the parts it points to are still alive.
struct hkpWorldBullet
{
    btDefaultCollisionConfiguration     configuration;
    btCollisionDispatcher               dispatcher{&configuration};
    btGhostPairCallback                 phantomPairCallback;
    btDbvtBroadphase                    broadphase;
    btSequentialImpulseConstraintSolver solver;
    GroupFilterCallback                 filterCallback;
    ListeningDynamicsWorld              world;

    explicit hkpWorldBullet(hkpWorld* owner) : world(&dispatcher, &broadphase, &solver, &configuration, owner) {}
};

hkpWorldCinfo::hkpWorldCinfo()
    : m_gravity(0.0f, -9.8f, 0.0f), m_collisionTolerance(0.1f), m_solverIterations(4), m_solverTau(0.6f),
      m_solverDamp(1.0f), m_contactPointGeneration(CONTACT_POINT_REJECT_DUBIOUS),
      m_broadPhaseBorderBehaviour(BROADPHASE_BORDER_ASSERT), m_simulationType(SIMULATION_TYPE_CONTINUOUS)
{
    // Gives a box from -500 to 500 on each axis.
    setBroadPhaseWorldSize(1000.0f);
}

// The size is the full edge length of a cube centred on the origin, not its half extent. This
// fills in the settings alone; a world copies them when it is constructed.
void hkpWorldCinfo::setBroadPhaseWorldSize(hkReal size)
{
    hkReal half = size * 0.5f;
    m_broadPhaseWorldMin.set(-half, -half, -half);
    m_broadPhaseWorldMax.set(half, half, half);
}

// Splits one number into a row for the iterations and a column for tau and damping. Type 6 gives
// index 5: 5 / 3 = 1 picks 4 iterations, and 5 % 3 = 2 picks tau 0.9 and damping 1.1. The tables
// cover nine types starting at 1, so an enum that grows needs longer tables. A type out of range
// leaves the settings as they were.
void hkpWorldCinfo::setupSolverInfo(SolverType type)
{
    if (type <= SOLVER_TYPE_INVALID || type >= SOLVER_TYPE_MAX_ID)
        return;
    static const int    kIterations[] = {2, 4, 8};
    static const hkReal kTau[] = {0.3f, 0.6f, 0.9f};
    static const hkReal kDamp[] = {0.9f, 1.0f, 1.1f};
    int index = type - 1;
    m_solverIterations = kIterations[index / 3];
    m_solverTau = kTau[index % 3];
    m_solverDamp = kDamp[index % 3];
}

hkpBroadPhaseBorder::hkpBroadPhaseBorder(hkpWorld* world, hkpWorldCinfo::BroadPhaseBorderBehaviour type)
    : m_world(world), m_type(type)
{
}

void hkpBroadPhaseBorder::maxPositionExceededCallback(hkpEntity* body)
{
    // The cast relies on entities being rigid bodies, as the rest of this world does.
    hkpRigidBody* pBody = static_cast<hkpRigidBody*>(body);
    switch (m_type)
    {
    // Does not stop the program: it warns and then fixes the body as the next case does.
    // checkBorder passes over objects that Bullet holds as static.
    case hkpWorldCinfo::BROADPHASE_BORDER_ASSERT:
        HK_WARN(0x2a1c0030, "Entity left the broadphase");
        pBody->setMotionType(hkpMotion::MOTION_FIXED);
        break;
    case hkpWorldCinfo::BROADPHASE_BORDER_FIX_ENTITY:
        pBody->setMotionType(hkpMotion::MOTION_FIXED);
        break;
    case hkpWorldCinfo::BROADPHASE_BORDER_REMOVE_ENTITY:
        // With no world given, the removal is skipped. Otherwise removeEntity drops the world's
        // reference, and the body survives until this callback returns because checkBorder holds
        // one of its own.
        if (m_world != nullptr)
            m_world->removeEntity(body);
        break;
    // The body moves on and is reported again after each step for as long as it stays outside.
    case hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING:
        break;
    }
}

hkpWorld::hkpWorld(const hkpWorldCinfo& info)
    : m_bullet(nullptr), m_filter(nullptr), m_border(nullptr), m_gravity(info.m_gravity),
      m_worldMin(info.m_broadPhaseWorldMin), m_worldMax(info.m_broadPhaseWorldMax),
      m_collisionTolerance(info.m_collisionTolerance), m_borderBehaviour(info.m_broadPhaseBorderBehaviour),
      m_simulationType(info.m_simulationType), m_currentTime(0.0f), m_numKeyframed(0), m_writeDepth(0)
{
    m_bullet = new hkpWorldBullet(this);
    m_bullet->filterCallback.m_pWorld = this;
    // The filter, the ghost callback and the near callback are set before anything can be added,
    // so no pair is made without them.
    m_bullet->broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&m_bullet->filterCallback);
    // Each phantom's overlap list follows the broad phase's pairs as objects come, go and move.
    m_bullet->broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&m_bullet->phantomPairCallback);
    m_bullet->dispatcher.setNearCallback(&NearCallbackWithoutPhantoms);
    btContactSolverInfo& solverInfo = m_bullet->world.getSolverInfo();
    // Bullet's sequential impulses converge more slowly per iteration than the kit's solver: with
    // the same count a stack of four boxes at 30 Hz slides apart, with twice the count it stands.
    solverInfo.m_numIterations = kBulletIterationsPerKitIteration * info.m_solverIterations;
    // These two are passed on unscaled, unlike the iteration count above.
    solverInfo.m_tau = info.m_solverTau;
    solverInfo.m_damping = info.m_solverDamp;
    // A new world has no earlier gravity to keep, so it falls back to zero; setGravity, by
    // contrast, refuses such a vector and keeps the old one.
    if (!isFinite(m_gravity))
    {
        HK_WARN(0x2a1c0031, "World given a gravity that is not finite; it has none");
        m_gravity.setZero4();
    }
    m_bullet->world.setGravity(toPoint(m_gravity));
}

// Each loop removes the last element until the list is empty, which ends because the remove
// methods erase what they find. Constraints go before entities so that Bullet's joints are deleted
// while their bodies still exist. m_bullet is deleted last, since the removals before it still
// call into it.
hkpWorld::~hkpWorld()
{
    while (!m_actions.empty())
        removeAction(m_actions.back());
    while (!m_constraints.empty())
        removeConstraint(m_constraints.back());
    while (!m_phantoms.empty())
        removePhantom(m_phantoms.back());
    while (!m_entities.empty())
        removeEntity(m_entities.back());
    setBroadPhaseBorder(nullptr);
    if (m_filter != nullptr)
        m_filter->removeReference();
    delete m_bullet;
}

// Puts the object into Bullet alone; the lists, references and m_world belong to the callers. That
// lets the filter updates take an object out and in again without disturbing them.
void hkpWorld::addBulletObject(hkpWorldObject* object)
{
    btCollisionObject* pObject = object->getBulletObject();
    if (object->getCollidable()->m_type == hkpCollidable::BROAD_PHASE_ENTITY)
    {
        btRigidBody* pBody = static_cast<btRigidBody*>(pObject);
        m_bullet->world.addRigidBody(pBody);
        hkpRigidBody* pHkBody = static_cast<hkpRigidBody*>(object);
        // Fast bodies of the top qualities are swept so they do not pass through thin walls.
        if (m_simulationType == hkpWorldCinfo::SIMULATION_TYPE_CONTINUOUS &&
            (pHkBody->getQualityType() == HK_COLLIDABLE_QUALITY_CRITICAL ||
             pHkBody->getQualityType() == HK_COLLIDABLE_QUALITY_BULLET))
        {
            btVector3 centre;
            btScalar  radius;
            pBody->getCollisionShape()->getBoundingSphere(centre, radius);
            // Bullet sweeps the body only in a step where it moves farther than the threshold. A
            // bounding radius of 0.4 gives a threshold and a swept sphere of 0.2, so slow motion
            // keeps to the cheaper ordinary detection.
            pBody->setCcdMotionThreshold(radius * 0.5f);
            pBody->setCcdSweptSphereRadius(radius * 0.5f);
        }
    }
    else
    {
        // Remembers the filter info under which the phantom's pairs are about to be made.
        // getPenetrations trusts the phantom's neighbour list only while this equals the
        // collidable's present info, so it must be renewed each time the phantom is added.
        static_cast<hkpShapePhantom*>(object)->m_pairedFilterInfo = object->getCollisionFilterInfo();
        m_bullet->world.addCollisionObject(pObject, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
    }
}

// Branches on the same type as addBulletObject, so an object leaves by the path it came in. Bullet
// drops the object's broad phase pairs along with it.
void hkpWorld::removeBulletObject(hkpWorldObject* object)
{
    btCollisionObject* pObject = object->getBulletObject();
    if (object->getCollidable()->m_type == hkpCollidable::BROAD_PHASE_ENTITY)
        m_bullet->world.removeRigidBody(static_cast<btRigidBody*>(pObject));
    else
        m_bullet->world.removeCollisionObject(pObject);
}

void hkpWorld::refreshInBroadPhase(hkpWorldObject* object)
{
    // An object that is in no world, or in another one, has no box here to update.
    if (object->getWorld() != this)
        return;
    m_bullet->world.updateSingleAabb(object->getBulletObject());
}

// The world takes a reference of its own, so the caller may release his afterwards. An entity that
// already has a world is returned unchanged with a warning and gets no second reference.
// DO_NOT_ACTIVATE merely leaves out the activate call; it does not put the body to sleep.
hkpEntity* hkpWorld::addEntity(hkpEntity* entity, hkpEntityActivation initialActivationState)
{
    if (entity == nullptr)
        return nullptr;
    if (entity->getWorld() != nullptr)
    {
        HK_WARN(0x2a1c0032, "Entity is already in a world");
        return entity;
    }
    entity->addReference();
    entity->m_world = this;
    m_entities.push_back(entity);
    // Must mirror the test in removeEntity. The step uses the count to avoid walking the entities
    // when none of them is keyframed.
    if (static_cast<hkpRigidBody*>(entity)->getMotionType() == hkpMotion::MOTION_KEYFRAMED)
        ++m_numKeyframed;
    addBulletObject(entity);
    if (initialActivationState == HK_ENTITY_ACTIVATION_DO_ACTIVATE)
        static_cast<hkpRigidBody*>(entity)->activate();
    return entity;
}

// Returns false for an entity this world does not hold, null included, and changes nothing then.
// Otherwise the body's constraints go first, then the list entry, the Bullet object and at last
// the reference.
hkBool hkpWorld::removeEntity(hkpEntity* entity)
{
    std::vector<hkpEntity*>::iterator it = std::find(m_entities.begin(), m_entities.end(), entity);
    if (it == m_entities.end())
        return false;
    // Constraints on the entity leave with it.
    for (size_t i = m_constraints.size(); i-- > 0;)
    {
        // Walks from the end because removeConstraint erases from the same list: the elements that
        // move down are those already looked at.
        hkpConstraintInstance* pConstraint = m_constraints[i];
        if (pConstraint->getEntityA() == entity || pConstraint->getEntityB() == entity)
            removeConstraint(pConstraint);
    }
    m_entities.erase(std::find(m_entities.begin(), m_entities.end(), entity));
    if (static_cast<hkpRigidBody*>(entity)->getMotionType() == hkpMotion::MOTION_KEYFRAMED)
        --m_numKeyframed;
    removeBulletObject(entity);
    entity->m_world = nullptr;
    // This may destroy the entity, so it comes last and nothing below touches it. A caller who
    // still needs the entity must hold a reference.
    entity->removeReference();
    return true;
}

// Follows the pattern of addEntity, without activation: null gives null, and a phantom that
// already has a world is returned with a warning and no further reference.
hkpPhantom* hkpWorld::addPhantom(hkpPhantom* phantom)
{
    if (phantom == nullptr)
        return nullptr;
    if (phantom->getWorld() != nullptr)
    {
        HK_WARN(0x2a1c0033, "Phantom is already in a world");
        return phantom;
    }
    phantom->addReference();
    phantom->m_world = this;
    m_phantoms.push_back(phantom);
    addBulletObject(phantom);
    return phantom;
}

void hkpWorld::removePhantom(hkpPhantom* phantom)
{
    std::vector<hkpPhantom*>::iterator it = std::find(m_phantoms.begin(), m_phantoms.end(), phantom);
    if (it == m_phantoms.end())
        return;
    m_phantoms.erase(it);
    removeBulletObject(phantom);
    phantom->m_world = nullptr;
    // Comes last, as it may destroy the phantom; a phantom that is not in the list returns earlier
    // without losing a reference.
    phantom->removeReference();
}

// Body A has to be in this world; body B may be null, which ties A to Bullet's shared fixed body,
// but if given it must be in this world too. When the test fails, the constraint stays in the list
// without a Bullet constraint, and removeBulletConstraint copes with that.
void hkpWorld::addBulletConstraint(hkpConstraintInstance* constraint)
{
    hkpEntity* pA = constraint->getEntityA();
    hkpEntity* pB = constraint->getEntityB();
    if (pA == nullptr || pA->getWorld() != this || (pB != nullptr && pB->getWorld() != this) ||
        constraint->getData() == nullptr)
    {
        HK_WARN(0x2a1c0034, "Constraint added before its bodies; it holds nothing");
        return;
    }
    btRigidBody* pBodyA = static_cast<btRigidBody*>(pA->getBulletObject());
    btRigidBody* pBodyB = pB != nullptr ? static_cast<btRigidBody*>(pB->getBulletObject()) : &btTypedConstraint::getFixedBody();
    constraint->m_bulletConstraint = constraint->getData()->createBulletConstraint(*pBodyA, *pBodyB);
    // The false keeps collisions between the two linked bodies on; whether they collide is left to
    // the collision filter.
    m_bullet->world.addConstraint(constraint->m_bulletConstraint, false);
}

// The world deletes the Bullet constraint that the data created. It must first leave the Bullet
// world, which still follows its pointers to both bodies, and so this has to run before either
// body is destroyed. Clearing the pointer makes a second call return at once.
void hkpWorld::removeBulletConstraint(hkpConstraintInstance* constraint)
{
    if (constraint->m_bulletConstraint == nullptr)
        return;
    m_bullet->world.removeConstraint(constraint->m_bulletConstraint);
    delete constraint->m_bulletConstraint;
    constraint->m_bulletConstraint = nullptr;
}

// A constraint that already belongs to a world is returned as it is, without a warning. It enters
// the list even when its bodies are missing, so its reference is released by removeConstraint or
// the destructor in either case.
hkpConstraintInstance* hkpWorld::addConstraint(hkpConstraintInstance* constraint)
{
    if (constraint == nullptr || constraint->m_world != nullptr)
        return constraint;
    constraint->addReference();
    constraint->m_world = this;
    m_constraints.push_back(constraint);
    addBulletConstraint(constraint);
    return constraint;
}

hkBool hkpWorld::removeConstraint(hkpConstraintInstance* constraint)
{
    std::vector<hkpConstraintInstance*>::iterator it = std::find(m_constraints.begin(), m_constraints.end(), constraint);
    if (it == m_constraints.end())
        return false;
    m_constraints.erase(it);
    removeBulletConstraint(constraint);
    constraint->m_world = nullptr;
    // May destroy the constraint, so its Bullet counterpart and its world pointer are dealt with
    // before this.
    constraint->removeReference();
    return true;
}

// Actions have no Bullet counterpart; the world calls them itself at the start of each step. Null,
// or an action that already has a world, is handed back unchanged.
hkpAction* hkpWorld::addAction(hkpAction* action)
{
    if (action == nullptr || action->m_world != nullptr)
        return action;
    action->addReference();
    action->m_world = this;
    m_actions.push_back(action);
    return action;
}

void hkpWorld::removeAction(hkpAction* action)
{
    std::vector<hkpAction*>::iterator it = std::find(m_actions.begin(), m_actions.end(), action);
    if (it == m_actions.end())
        return;
    m_actions.erase(it);
    action->m_world = nullptr;
    action->removeReference();
}

// Bodies go in before constraints because addBulletConstraint refuses a constraint whose bodies
// are not yet in this world. Items already in a world are not added a second time by the add
// methods.
void hkpWorld::addPhysicsSystem(const hkpPhysicsSystem* system)
{
    for (hkpRigidBody* pBody : system->getRigidBodies())
        addEntity(pBody);
    for (hkpPhantom* pPhantom : system->getPhantoms())
        addPhantom(pPhantom);
    for (hkpConstraintInstance* pConstraint : system->getConstraints())
        addConstraint(pConstraint);
    for (hkpAction* pAction : system->getActions())
        if (pAction != nullptr)
            addAction(pAction);
}

// Runs in the reverse order of adding, so constraints let go before their bodies leave. Items that
// this world does not hold are passed over by the remove methods.
void hkpWorld::removePhysicsSystem(const hkpPhysicsSystem* system)
{
    for (hkpAction* pAction : system->getActions())
        if (pAction != nullptr)
            removeAction(pAction);
    for (hkpConstraintInstance* pConstraint : system->getConstraints())
        removeConstraint(pConstraint);
    for (hkpPhantom* pPhantom : system->getPhantoms())
        removePhantom(pPhantom);
    for (hkpRigidBody* pBody : system->getRigidBodies())
        removeEntity(pBody);
}

void hkpWorld::setGravity(const hkVector4& gravity)
{
    if (!isFinite(gravity))
    {
        HK_WARN(0x2a1c0031, "World given a gravity that is not finite; refused");
        return;
    }
    m_gravity = gravity;
    m_bullet->world.setGravity(toPoint(gravity));
}

void hkpWorld::getBroadPhaseWorldAabb(hkVector4& minOut, hkVector4& maxOut) const
{
    minOut = m_worldMin;
    maxOut = m_worldMax;
}

// Marks nest per thread: a thread that marks twice must unmark twice before another can become the
// writer. The mutex guards just the two bookkeeping fields. A second thread is warned but neither
// blocked nor counted, so this does not keep threads apart.
void hkpWorld::markForWrite()
{
    std::lock_guard<std::mutex> guard(m_markLock);
    std::thread::id me = std::this_thread::get_id();
    if (m_writeDepth == 0)
    {
        m_writer = me;
        m_writeDepth = 1;
    }
    else if (m_writer == me)
    {
        ++m_writeDepth;
    }
    else
    {
        HK_WARN(0x2a1c0035, "World marked for write by a second thread");
    }
}

void hkpWorld::unmarkForWrite()
{
    std::lock_guard<std::mutex> guard(m_markLock);
    // An unmark from a thread that is not the writer, or one too many, is ignored, so the depth
    // does not fall below zero.
    if (m_writeDepth > 0 && m_writer == std::this_thread::get_id())
    {
        if (--m_writeDepth == 0)
            m_writer = std::thread::id();
    }
}

// Gives the depth for the calling thread. Another thread reads 0 even while the world is marked.
int hkpWorld::getWriteMarkDepth() const
{
    std::lock_guard<std::mutex> guard(m_markLock);
    return m_writer == std::this_thread::get_id() ? m_writeDepth : 0;
}

// Without a filter any two objects may collide.
bool hkpWorld::isCollisionEnabled(hkUint32 infoA, hkUint32 infoB) const
{
    return m_filter == nullptr || m_filter->isCollisionEnabled(infoA, infoB);
}

// The new filter gains its reference before the old one loses its own, so setting the same filter
// again cannot destroy it in between. Without the update, pairs Bullet has already made keep the
// old filter's answer, while queries use the new filter at once.
void hkpWorld::setCollisionFilter(hkpCollisionFilter* filter, bool runUpdateCollisionFilterOnWorld,
                                  hkpUpdateCollisionFilterOnWorldMode checkBroadPhaseMode,
                                  hkpUpdateCollectionFilterMode updateShapeCollectionFilter)
{
    if (filter != nullptr)
        filter->addReference();
    if (m_filter != nullptr)
        m_filter->removeReference();
    m_filter = filter;
    if (runUpdateCollisionFilterOnWorld)
        updateCollisionFilterOnWorld(checkBroadPhaseMode, updateShapeCollectionFilter);
}

// Taking each object out of Bullet and putting it back drops its pairs, and the filter is asked
// afresh when they are made again. The world's own lists, references and keyframed count are not
// touched. The cost grows with the whole world; for one object use the entity or phantom version
// below.
void hkpWorld::updateCollisionFilterOnWorld(hkpUpdateCollisionFilterOnWorldMode mode,
                                            hkpUpdateCollectionFilterMode collectionMode)
{
    for (hkpEntity* pEntity : m_entities)
    {
        removeBulletObject(pEntity);
        addBulletObject(pEntity);
    }
    for (hkpPhantom* pPhantom : m_phantoms)
    {
        removeBulletObject(pPhantom);
        addBulletObject(pPhantom);
    }
}

void hkpWorld::updateCollisionFilterOnEntity(hkpEntity* entity, hkpUpdateCollisionFilterOnEntityMode mode,
                                             hkpUpdateCollectionFilterMode collectionMode)
{
    if (entity == nullptr || entity->getWorld() != this)
        return;
    // Makes the body's pairs anew under its present filter info. This also runs the swept
    // collision setup again, so a quality raised to CRITICAL or BULLET is noticed here.
    removeBulletObject(entity);
    addBulletObject(entity);
}

void hkpWorld::updateCollisionFilterOnPhantom(hkpPhantom* phantom, hkpUpdateCollectionFilterMode collectionMode)
{
    // Paired again from scratch under its present filter info.
    if (phantom == nullptr || phantom->getWorld() != this)
        return;
    removeBulletObject(phantom);
    // Also renews m_pairedFilterInfo, after which getPenetrations can go back to using the
    // neighbour list.
    addBulletObject(phantom);
}

// Holds a plain pointer without a reference, so a listener must be removed before it is destroyed.
// Null is ignored, and a listener added twice is still called once.
void hkpWorld::addCollisionListener(hkpCollisionListener* listener)
{
    if (listener != nullptr && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void hkpWorld::removeCollisionListener(hkpCollisionListener* listener)
{
    std::vector<hkpCollisionListener*>::iterator it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

// References are handled in the same order as for the filter. Passing null brings back the
// behaviour the world was created with, which checkBorder then applies.
void hkpWorld::setBroadPhaseBorder(hkpBroadPhaseBorder* border)
{
    if (border != nullptr)
        border->addReference();
    if (m_border != nullptr)
        m_border->removeReference();
    m_border = border;
}

// Runs inside Bullet's step, between detection and solving. Each point not yet marked is offered
// to the listeners, and is then either removed or marked and confirmed. With no listeners the
// points stay unmarked, so one added later may still hear of contacts that began before it came.
void hkpWorld::processNewContacts()
{
    if (m_listeners.empty())
        return;
    btDispatcher* pDispatcher = &m_bullet->dispatcher;
    int           numManifolds = pDispatcher->getNumManifolds();
    for (int m = 0; m < numManifolds; ++m)
    {
        btPersistentManifold*    pManifold = pDispatcher->getManifoldByIndexInternal(m);
        const btCollisionObject* pObjectA = pManifold->getBody0();
        const btCollisionObject* pObjectB = pManifold->getBody1();
        // A pair where either side gives no contact response is not solved, so its points are not
        // reported.
        if (!pObjectA->hasContactResponse() || !pObjectB->hasContactResponse())
            continue;
        // Bullet makes no new points between two resting bodies.
        if (!pObjectA->isActive() && !pObjectB->isActive())
            continue;
        hkpWorldObject* pA = hkpWorldObject::fromBullet(pObjectA);
        hkpWorldObject* pB = hkpWorldObject::fromBullet(pObjectB);
        if (pA == nullptr || pB == nullptr)
            continue;
        // Goes backwards because removeContactPoint moves the last point into the freed place;
        // that point has been visited already. Counting up would skip it.
        for (int i = pManifold->getNumContacts() - 1; i >= 0; --i)
        {
            btManifoldPoint& point = pManifold->getContactPoint(i);
            // A point farther apart than the threshold is left unmarked rather than dropped, so it
            // is offered in a later step if the surfaces come closer.
            if (point.m_userPersistentData != nullptr || point.getDistance() > pManifold->getContactProcessingThreshold())
                continue;

            // Bullet's normal points from B to A, as ours does; the point lies on B.
            hkContactPoint contact;
            contact.m_position = fromPoint(point.getPositionWorldOnB());
            contact.m_separatingNormal = fromDirection(point.m_normalWorldOnB);
            contact.m_separatingNormal(3) = point.getDistance() * kFromBullet;

            const btRigidBody* pBodyA = btRigidBody::upcast(pObjectA);
            const btRigidBody* pBodyB = btRigidBody::upcast(pObjectB);
            // The velocity of the body's surface at the contact, with the part its spin adds,
            // taken relative to the centre of mass. An object that is not a rigid body counts as
            // standing still.
            btVector3 velocityA = pBodyA != nullptr ? pBodyA->getVelocityInLocalPoint(point.getPositionWorldOnA() - pBodyA->getCenterOfMassPosition()) : btVector3(0, 0, 0);
            btVector3 velocityB = pBodyB != nullptr ? pBodyB->getVelocityInLocalPoint(point.getPositionWorldOnB() - pBodyB->getCenterOfMassPosition()) : btVector3(0, 0, 0);
            // Negative while the bodies approach, since the normal points from B to A. If A falls
            // at 2 onto a resting floor B whose normal points up, the result is -2 before
            // conversion to the game's units.
            hkReal projectedVelocity = (velocityA - velocityB).dot(point.m_normalWorldOnB) * kFromBullet;

            hkpCdBody                 bodyA(pA->getCollidable());
            hkpCdBody                 bodyB(pB->getCollidable());
            hkpContactPointAddedEvent added(bodyA, bodyB, &contact, projectedVelocity);
            // The listeners share one event, and its status is read after the last of them has
            // been called, so a rejection can still be overwritten by a later listener.
            for (size_t l = 0; l < m_listeners.size(); ++l)
                m_listeners[l]->contactPointAddedCallback(added);
            if (added.m_status == HK_CONTACT_POINT_REJECT)
            {
                // Made again, and asked again, at the next step while the bodies still touch.
                pManifold->removeContactPoint(i);
                continue;
            }
            // Set only on acceptance. Bullet carries the field along while the point persists, so
            // the listeners hear of it once and not at each step.
            point.m_userPersistentData = kReported;
            hkpContactPointConfirmedEvent confirmed(hkpContactPointConfirmedEvent::TYPE_MANIFOLD, pA->getCollidable(),
                                                    pB->getCollidable(), &contact, projectedVelocity);
            for (size_t l = 0; l < m_listeners.size(); ++l)
                m_listeners[l]->contactPointConfirmedCallback(confirmed);
        }
    }
}

// Compares each moving body's broad phase box with the world's box and passes those that stick out
// to the border, or to the default behaviour if no border is set.
void hkpWorld::checkBorder()
{
    btVector3 worldMin = toPoint(m_worldMin);
    btVector3 worldMax = toPoint(m_worldMax);
    // A callback may fix or remove entities, so the list is gathered first. The broad phase's box of
    // each body is current after the step; a body asleep outside is still reported.
    std::vector<hkpEntity*> outside;
    for (hkpEntity* pEntity : m_entities)
    {
        const btCollisionObject* pObject = pEntity->getBulletObject();
        // Static objects are not reported, so scenery may reach beyond the world's box.
        if (pObject->isStaticObject() || pObject->getBroadphaseHandle() == nullptr)
            continue;
        const btVector3& mn = pObject->getBroadphaseHandle()->m_aabbMin;
        const btVector3& mx = pObject->getBroadphaseHandle()->m_aabbMax;
        // One side poking out is enough: in a world from -500 to 500, a box from 499 to 501 on x
        // is reported although half of it is still inside. A box that exactly touches the limit is
        // not.
        if (mn.x() < worldMin.x() || mn.y() < worldMin.y() || mn.z() < worldMin.z() || mx.x() > worldMax.x() ||
            mx.y() > worldMax.y() || mx.z() > worldMax.z())
            outside.push_back(pEntity);
    }
    if (outside.empty())
        return;
    for (hkpEntity* pEntity : outside)
    {
        if (pEntity->getWorld() != this)
            continue;
        // The callback may remove the entity from the world, which drops the world's reference;
        // this one keeps the object alive until the callback has returned.
        pEntity->addReference();
        if (m_border != nullptr)
        {
            m_border->maxPositionExceededCallback(pEntity);
        }
        else if (m_borderBehaviour != hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING)
        {
            // A temporary border that lives for this call, so the default behaviour and a
            // registered border run through the same callback.
            hkpBroadPhaseBorder fallback(this, m_borderBehaviour);
            fallback.maxPositionExceededCallback(pEntity);
        }
        pEntity->removeReference();
    }
}

// One call is one Bullet step of exactly this length. The order is fixed: actions, keyframed
// motion, Bullet with its contact listeners, clamping, clock, border check. A refused time leaves
// the clock alone as well.
void hkpWorld::stepDeltaTime(hkReal deltaTime)
{
    // Written as a negated comparison so that NaN, for which any comparison is false, is refused
    // together with zero and negative times.
    if (!(deltaTime > 0.0f) || !std::isfinite(deltaTime))
    {
        HK_WARN(0x2a1c0036, "World stepped by a time that is not finite and positive; nothing moves");
        return;
    }
    hkStepInfo stepInfo;
    stepInfo.m_startTime = m_currentTime;
    stepInfo.m_endTime = m_currentTime + deltaTime;
    stepInfo.m_deltaTime = deltaTime;
    stepInfo.m_invDeltaTime = 1.0f / deltaTime;

    // Works on a copy so that an action may change m_actions without breaking the loop. One added
    // during the loop is first applied at the next step.
    std::vector<hkpAction*> actions(m_actions);
    for (hkpAction* pAction : actions)
        pAction->applyAction(stepInfo);
    if (m_numKeyframed > 0)
    {
        for (hkpEntity* pEntity : m_entities)
        {
            hkpRigidBody* pBody = static_cast<hkpRigidBody*>(pEntity);
            if (pBody->getMotionType() == hkpMotion::MOTION_KEYFRAMED)
                pBody->integrateKeyframed(deltaTime);
        }
    }

    // With 0 substeps Bullet takes the given time as a single step. Otherwise it would collect
    // time, step in fixed pieces and interpolate, and the positions would no longer match
    // m_currentTime.
    m_bullet->world.stepSimulation(deltaTime, 0, deltaTime);

    for (hkpEntity* pEntity : m_entities)
    {
        hkpRigidBody* pBody = static_cast<hkpRigidBody*>(pEntity);
        // Sleeping bodies are passed over, and the motion of fixed and keyframed ones is not the
        // solver's to limit.
        if (pBody->getBulletObject()->isActive() && !pBody->isFixedOrKeyframed())
            pBody->clampVelocities();
    }
    // Moves on before the border check, so a border callback already sees the time at the end of
    // the step.
    m_currentTime = stepInfo.m_endTime;
    checkBorder();
}

namespace
{
// The base class keeps the nearest hit and shortens the ray to it; this adds the filter and a more
// exact triangle test.
struct ClosestRayCallback : public btCollisionWorld::ClosestRayResultCallback
{
    ClosestRayCallback(const btVector3& from, const btVector3& to, const hkpWorld* world, hkUint32 info)
        : ClosestRayResultCallback(from, to), m_pWorld(world), m_filterInfo(info)
    {
        // Bullet's default convex ray test misses boxes by up to a centimetre at a few metres.
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return QueryAllows(m_pWorld, m_filterInfo, static_cast<btCollisionObject*>(proxy->m_clientObject), nullptr);
    }
    const hkpWorld* m_pWorld;
    hkUint32        m_filterInfo;
};

// Passes each hit on to the collector instead of keeping the nearest.
struct AllRayCallback : public btCollisionWorld::RayResultCallback
{
    AllRayCallback(const hkpWorld* world, hkUint32 info, hkpRayHitCollector* collector)
        : m_pWorld(world), m_filterInfo(info), m_pCollector(collector)
    {
        m_flags |= btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return QueryAllows(m_pWorld, m_filterInfo, static_cast<btCollisionObject*>(proxy->m_clientObject), nullptr);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& rayResult, bool normalInWorldSpace) override
    {
        m_collisionObject = rayResult.m_collisionObject;
        hkpWorldRayCastOutput hit;
        hit.m_hitFraction = rayResult.m_hitFraction;
        // Bullet may give the normal in the hit object's own space; only the object's rotation is
        // applied then, as a direction has no position.
        btVector3 normal = normalInWorldSpace
                               ? rayResult.m_hitNormalLocal
                               : rayResult.m_collisionObject->getWorldTransform().getBasis() * rayResult.m_hitNormalLocal;
        hit.m_normal = fromDirection(normal);
        // The owner is not null here, because needsCollision has already refused objects without
        // one.
        hit.m_rootCollidable = hkpWorldObject::fromBullet(rayResult.m_collisionObject)->getCollidable();
        m_pCollector->addRayHit(hit);
        // Returning the fraction unchanged keeps the ray at its full length, so hits behind this
        // one are still found. They reach the collector in the order Bullet meets them, which need
        // not be by distance.
        return m_closestHitFraction;
    }
    const hkpWorld*     m_pWorld;
    hkUint32            m_filterInfo;
    hkpRayHitCollector* m_pCollector;
};
}  // namespace

// On a miss, or when an end of the ray is not finite, the output is left exactly as the caller
// filled it.
void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const
{
    if (!isFinite(input.m_from) || !isFinite(input.m_to))
        return;
    btVector3          from = toPoint(input.m_from), to = toPoint(input.m_to);
    ClosestRayCallback callback(from, to, this, input.m_filterInfo);
    BulletRayQuery::Cast(m_bullet->world, from, to, callback);
    // The fraction already in the output acts as a limit. If it holds 0.4 from an earlier cast, a
    // hit at 0.6 changes nothing and one at 0.3 replaces it, so one output can gather the nearest
    // hit over several casts of the same ray.
    if (!callback.hasHit() || callback.m_closestHitFraction > output.m_hitFraction)
        return;
    output.m_hitFraction = callback.m_closestHitFraction;
    output.m_normal = fromDirection(callback.m_hitNormalWorld);
    output.m_rootCollidable = hkpWorldObject::fromBullet(callback.m_collisionObject)->getCollidable();
}

void hkpWorld::castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const
{
    if (!isFinite(input.m_from) || !isFinite(input.m_to))
        return;
    AllRayCallback callback(this, input.m_filterInfo, &collector);
    BulletRayQuery::Cast(m_bullet->world, toPoint(input.m_from), toPoint(input.m_to), callback);
}

namespace
{
// One concave child at any depth is enough, and an empty compound gives false. The answer splits
// the closest point query in two: an object that gives true is measured whole by
// TrianglePointQuery, its convex children included.
bool HoldsTriangles(const btCollisionShape* pShape)
{
    if (pShape->isConcave())
        return true;
    if (!pShape->isCompound())
        return false;
    const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pShape);
    for (int i = 0; i < pCompound->getNumChildShapes(); ++i)
        if (HoldsTriangles(pCompound->getChildShape(i)))
            return true;
    return false;
}

// Points of a query object against the world; the query object is body A, the normal points from
// the other object to it.
struct PointQueryCallback : public btCollisionWorld::ContactResultCallback
{
    PointQueryCallback(const hkpWorld* world, const hkpCollidable* query, hkReal tolerance)
        : m_pWorld(world), m_pQuery(query), m_tolerance(tolerance)
    {
        // Bullet's own cutoff, in its units; a negative tolerance becomes 0 here, while
        // m_tolerance keeps it as given and is tested again for each point.
        m_closestDistanceThreshold = tolerance > 0.0f ? tolerance * kToBullet : 0.0f;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        const btCollisionObject* pObject = static_cast<btCollisionObject*>(proxy->m_clientObject);
        // When set, these objects are left to TrianglePointQuery; looking at them here too would
        // report their points twice.
        if (m_skipTriangles && HoldsTriangles(pObject->getCollisionShape()))
            return false;
        return QueryAllows(m_pWorld, m_pQuery->m_collisionFilterInfo, pObject, m_pQuery->m_owner->getBulletObject());
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* colObj0Wrap, int, int,
                             const btCollisionObjectWrapper* colObj1Wrap, int, int) override
    {
        // Bullet may hand over the two objects in either order, so the position and the normal's
        // sign below depend on which one is the query.
        bool                     queryIsFirst = colObj0Wrap->getCollisionObject() == m_pQuery->m_owner->getBulletObject();
        const btCollisionObject* pOther = queryIsFirst ? colObj1Wrap->getCollisionObject() : colObj0Wrap->getCollisionObject();
        hkpWorldObject*          pOwner = hkpWorldObject::fromBullet(pOther);
        hkReal                   distance = cp.getDistance() * kFromBullet;
        // Strict, so a point exactly at the tolerance is dropped; the negated form drops a NaN
        // distance too.
        if (pOwner == nullptr || !(distance < m_tolerance))
            return 0.0f;
        hkpCdPoint point;
        // Takes the point on the other object's surface. Bullet's normal runs from its second
        // object to its first, so it is turned round when the query is the second.
        point.m_contact.m_position = fromPoint(queryIsFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA());
        point.m_contact.m_separatingNormal = fromDirection(queryIsFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB);
        point.m_contact.m_separatingNormal(3) = distance;
        point.m_cdBodyA = hkpCdBody(m_pQuery);
        point.m_cdBodyB = hkpCdBody(pOwner->getCollidable());
        onPoint(point);
        return 0.0f;
    }
    virtual void onPoint(const hkpCdPoint& point) = 0;

    const hkpWorld*      m_pWorld;
    const hkpCollidable* m_pQuery;
    hkReal               m_tolerance;
    bool                 m_skipTriangles = false;
};

struct ClosestPointsCallback : public PointQueryCallback
{
    ClosestPointsCallback(const hkpWorld* world, const hkpCollidable* query, hkReal tolerance, hkpCdPointCollector* c)
        : PointQueryCallback(world, query, tolerance), m_pCollector(c)
    {
    }
    void onPoint(const hkpCdPoint& point) override { m_pCollector->addCdPoint(point); }
    hkpCdPointCollector* m_pCollector;
};

struct PenetrationCallback : public PointQueryCallback
{
    // The zero sets Bullet's cutoff. getPenetrations then raises m_tolerance slightly, so that a
    // touching pair at distance 0 passes the strict comparison in addSingleResult.
    PenetrationCallback(const hkpWorld* world, const hkpCollidable* query, hkpCdBodyPairCollector* c)
        : PointQueryCallback(world, query, 0.0f), m_pCollector(c)
    {
    }
    void onPoint(const hkpCdPoint& point) override
    {
        const hkpCollidable* pOther = point.m_cdBodyB.getRootCollidable();
        // A pair of objects can yield many contact points; the collector is told of each other
        // object once per query.
        if (std::find(m_reported.begin(), m_reported.end(), pOther) != m_reported.end())
            return;
        m_reported.push_back(pOther);
        m_pCollector->addCdBodyPair(point.m_cdBodyA, point.m_cdBodyB);
    }
    hkpCdBodyPairCollector*           m_pCollector;
    std::vector<const hkpCollidable*> m_reported;
};
}  // namespace

namespace
{
// The convex shape of a query object and where it is: the shape itself, or the one convex child a
// placed shape stands for; null for anything else.
const btConvexShape* QueryConvex(const btCollisionObject* pObject, btTransform* pTransform)
{
    const btCollisionShape* pShape = pObject->getCollisionShape();
    *pTransform = pObject->getWorldTransform();
    // A child offset by (0, 1, 0) ends up one unit along the object's own y axis, because the
    // child's transform is applied inside the object's. With two or more children the compound
    // stays as it is, and the result is null.
    if (pShape->isCompound() && static_cast<const btCompoundShape*>(pShape)->getNumChildShapes() == 1)
    {
        const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pShape);
        *pTransform = *pTransform * pCompound->getChildTransform(0);
        pShape = pCompound->getChildShape(0);
    }
    return pShape->isConvex() ? static_cast<const btConvexShape*>(pShape) : nullptr;
}

// Closest points of a convex query against shapes that hold triangles. Bullet's own query looks only
// at triangles whose boxes meet the query's box, so a shape hovering just above a floor of triangles
// finds nothing; here every triangle within the tolerance is measured, one pair at a time.
struct TrianglePointQuery : public btTriangleCallback, public btBroadphaseAabbCallback
{
    const hkpWorld*      m_pWorld;
    const hkpCollidable* m_pQuery;
    hkpCdPointCollector* m_pCollector;
    const btConvexShape* m_pConvex;
    btTransform          m_convexTransform;
    btScalar             m_tolerance;   // Bullet's units
    // The query shape's box in the world, not yet grown; visit and getClosestPoints each add the
    // tolerance themselves.
    btVector3            m_worldMin, m_worldMax;
    // The object and part being looked at.
    hkpWorldObject*      m_pOwner = nullptr;
    // Set by visit just before it walks a concave part, because Bullet's triangle callback hands
    // over bare vertices in that part's own space.
    btTransform          m_partTransform;
    btScalar             m_partMargin = 0.0f;

    // Called for each object whose broad phase box meets the grown query box. The HoldsTriangles
    // test is the opposite of the one in PointQueryCallback, so an object is measured by one of
    // the two passes and not by both.
    bool process(const btBroadphaseProxy* proxy) override
    {
        const btCollisionObject* pObject = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (!HoldsTriangles(pObject->getCollisionShape()) ||
            !QueryAllows(m_pWorld, m_pQuery->m_collisionFilterInfo, pObject, m_pQuery->m_owner->getBulletObject()))
            return true;
        m_pOwner = hkpWorldObject::fromBullet(pObject);
        if (m_pOwner != nullptr)
            visit(pObject->getCollisionShape(), pObject->getWorldTransform());
        return true;
    }

    // Descends through nested compounds, multiplying the transforms on the way, until it reaches
    // concave parts, whose triangles are listed, or convex ones, which are measured directly.
    void visit(const btCollisionShape* pShape, const btTransform& transform)
    {
        if (pShape->isCompound())
        {
            const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pShape);
            for (int i = 0; i < pCompound->getNumChildShapes(); ++i)
                visit(pCompound->getChildShape(i), transform * pCompound->getChildTransform(i));
        }
        else if (pShape->isConcave())
        {
            // The query's box in the shape's own space, grown by the tolerance.
            btVector3 localMin, localMax;
            // Moving the box into a rotated space encloses it in a larger one, so extra triangles
            // may be listed but none in reach is lost; the distance tests sort them out.
            btTransformAabb(m_worldMin, m_worldMax, 0.0f, transform.inverse(), localMin, localMax);
            btVector3 grow(m_tolerance, m_tolerance, m_tolerance);
            m_partTransform = transform;
            m_partMargin = pShape->getMargin();
            static_cast<const btConcaveShape*>(pShape)->processAllTriangles(this, localMin - grow, localMax + grow);
        }
        else if (pShape->isConvex())
        {
            measure(static_cast<const btConvexShape*>(pShape), transform);
        }
    }

    void processTriangle(btVector3* triangle, int, int) override
    {
        // measureSphere returns true when it has dealt with the triangle, even if that one was too
        // far to report. False sends the triangle on to the general solver.
        if (m_pConvex->getShapeType() == SPHERE_SHAPE_PROXYTYPE && measureSphere(triangle))
            return;
        btTriangleShape shape(triangle[0], triangle[1], triangle[2]);
        // Gives the triangle its mesh's margin, so that distances agree with those the mesh itself
        // would have.
        shape.setMargin(m_partMargin);
        measure(&shape, m_partTransform);
    }

    // A sphere's core is its centre, so the distance between the cores is the centre's distance to
    // the triangle: the answer the general solver converges to, found directly. A centre on the
    // triangle itself is left to the solver's penetration case.
    bool measureSphere(const btVector3* triangle)
    {
        btVector3 a = m_partTransform * triangle[0], b = m_partTransform * triangle[1], c = m_partTransform * triangle[2];
        btVector3 centre = m_convexTransform.getOrigin();
        btVector3 nearest = ClosestOnTriangle(centre, a, b, c);
        btVector3 away = centre - nearest;
        btScalar  core = away.length();
        // With the centre on the triangle there is no direction to divide out; the negated test
        // also catches NaN.
        if (!(core > SIMD_EPSILON))
            return false;
        btVector3 normal = away / core;
        // A sphere's margin in Bullet is its radius. A centre 0.6 above the triangle, with radius
        // 0.5 and a mesh margin of 0.04, gives 0.6 - 0.5 - 0.04 = 0.06; a negative result means
        // overlap.
        btScalar  distance = core - m_pConvex->getMargin() - m_partMargin;
        if (!(distance < m_tolerance))
            return true;
        hkpCdPoint point;
        // Lies on the triangle's surface as thickened by its margin, matching the distance above.
        point.m_contact.m_position = fromPoint(nearest + normal * m_partMargin);
        point.m_contact.m_separatingNormal = fromDirection(normal);
        point.m_contact.m_separatingNormal(3) = distance * kFromBullet;
        point.m_cdBodyA = hkpCdBody(m_pQuery);
        point.m_cdBodyB = hkpCdBody(m_pOwner->getCollidable());
        m_pCollector->addCdPoint(point);
        return true;
    }

    // The point of triangle abc nearest to p, by the region of the triangle p projects into.
    static btVector3 ClosestOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
    {
        btVector3 ab = b - a, ac = c - a, ap = p - a;
        btScalar  d1 = ab.dot(ap), d2 = ac.dot(ap);
        // The corners are tested before the edges and the edges before the face, so the divisions
        // further down are reached only when p belongs to that region.
        if (d1 <= 0.0f && d2 <= 0.0f)
            return a;
        btVector3 bp = p - b;
        btScalar  d3 = ab.dot(bp), d4 = ac.dot(bp);
        if (d3 >= 0.0f && d4 <= d3)
            return b;
        btScalar vc = d1 * d4 - d3 * d2;
        // d1 and -d3 share out the edge. For a at x = 0, b at x = 4 and p at x = 1 below the edge,
        // d1 = 4 and d3 = -12, so 4 / 16 = 0.25 leads to x = 1.
        if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
            return a + ab * (d1 / (d1 - d3));
        btVector3 cp = p - c;
        btScalar  d5 = ab.dot(cp), d6 = ac.dot(cp);
        if (d6 >= 0.0f && d5 <= d6)
            return c;
        btScalar vb = d5 * d2 - d1 * d6;
        if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
            return a + ac * (d2 / (d2 - d6));
        btScalar va = d3 * d6 - d5 * d4;
        if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
            return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        btScalar sum = va + vb + vc;
        // A triangle of no area: its longest edge stands for it.
        if (!(sum > 0.0f))
        {
            // Each edge is measured as a segment, with t held between 0 and 1, and the nearest of
            // the three points wins. An edge of no length gives t = 0 and so its first corner,
            // which avoids a division by zero.
            btVector3 ends[3][2] = {{a, b}, {b, c}, {c, a}};
            btVector3 best = a;
            btScalar  bestSq = BT_LARGE_FLOAT;
            for (const btVector3* pEdge : ends)
            {
                btVector3 e = pEdge[1] - pEdge[0];
                btScalar  lengthSq = e.length2();
                btScalar  t = lengthSq > 0.0f ? btClamped((p - pEdge[0]).dot(e) / lengthSq, btScalar(0.0f), btScalar(1.0f)) : 0.0f;
                btVector3 q = pEdge[0] + e * t;
                if ((p - q).length2() < bestSq)
                    bestSq = (p - q).length2(), best = q;
            }
            return best;
        }
        // p projects inside the face: v and w are the weights of b and c, and a takes the rest.
        // The sum is above zero here, as the case before has returned.
        btScalar v = vb / sum, w = vc / sum;
        return a + ab * v + ac * w;
    }

    // Measures the query shape against one convex shape or triangle and reports at most one point.
    // Both transforms are in the world.
    void measure(const btConvexShape* pOther, const btTransform& otherTransform)
    {
        btGjkEpaSolver2::sResults results;
        btVector3 guess = otherTransform.getOrigin() - m_convexTransform.getOrigin();
        // The solver needs a direction to start from, and shapes with the same origin give none,
        // so the x axis stands in.
        if (guess.length2() < SIMD_EPSILON)
            guess.setValue(1.0f, 0.0f, 0.0f);
        btVector3 normal, onOther;
        btScalar  distance;
        // Between the cores first; their margins lie around them.
        if (btGjkEpaSolver2::Distance(m_pConvex, m_convexTransform, pOther, otherTransform, guess, results) &&
            results.distance > SIMD_EPSILON)
        {
            // From the other shape toward the query, because the first witness lies on the query's
            // core. Cores 0.10 apart with margins of 0.04 each give a distance of 0.02, and the
            // reported point moves out from the other core by its margin.
            normal = (results.witnesses[0] - results.witnesses[1]) / results.distance;
            distance = results.distance - m_pConvex->getMargin() - pOther->getMargin();
            onOther = results.witnesses[1] + normal * pOther->getMargin();
        }
        else if (btGjkEpaSolver2::Penetration(m_pConvex, m_convexTransform, pOther, otherTransform, guess, results, true))
        {
            // This result's normal is in the query shape's own space and has to be rotated into
            // the world. The true passed above makes the solver include the margins, so they are
            // not subtracted again.
            normal = m_convexTransform.getBasis() * results.normal;
            distance = results.distance;
            onOther = results.witnesses[1];
        }
        else
        {
            return;
        }
        // Besides the range test this drops a normal that is NaN or nearly zero, which could not
        // be normalised.
        if (!(distance < m_tolerance) || !(normal.length2() > 0.5f))
            return;
        hkpCdPoint point;
        point.m_contact.m_position = fromPoint(onOther);
        point.m_contact.m_separatingNormal = fromDirection(normal.normalized());
        point.m_contact.m_separatingNormal(3) = distance * kFromBullet;
        point.m_cdBodyA = hkpCdBody(m_pQuery);
        point.m_cdBodyB = hkpCdBody(m_pOwner->getCollidable());
        m_pCollector->addCdPoint(point);
    }
};
}  // namespace

// Works in two passes: Bullet's contact test, then TrianglePointQuery for objects that hold
// triangles. The second needs a single convex query shape; without one, the first pass takes those
// objects as well. Points arrive in no order of distance.
void hkpWorld::getClosestPoints(const hkpCollidable* collA, const hkpCollisionInput* input,
                                hkpCdPointCollector& collector) const
{
    if (collA == nullptr || collA->m_owner == nullptr)
        return;
    hkReal tolerance = input != nullptr ? input->m_tolerance : m_collisionTolerance;
    btCollisionObject* pObject = collA->m_owner->getBulletObject();
    ClosestPointsCallback callback(this, collA, tolerance, &collector);
    btTransform        convexTransform;
    const btConvexShape* pConvex = QueryConvex(pObject, &convexTransform);
    // Has to be set before contactTest, which asks needsCollision for each candidate.
    callback.m_skipTriangles = pConvex != nullptr;
    m_bullet->world.contactTest(pObject, callback);
    if (pConvex == nullptr)
        return;

    TrianglePointQuery triangles;
    triangles.m_pWorld = this;
    triangles.m_pQuery = collA;
    triangles.m_pCollector = &collector;
    triangles.m_pConvex = pConvex;
    triangles.m_convexTransform = convexTransform;
    triangles.m_tolerance = tolerance > 0.0f ? tolerance * kToBullet : 0.0f;
    // Uses the transform QueryConvex gave, which includes the offset of a placed child, and not
    // the object's own.
    pConvex->getAabb(convexTransform, triangles.m_worldMin, triangles.m_worldMax);
    btVector3 grow(triangles.m_tolerance, triangles.m_tolerance, triangles.m_tolerance);
    // The stored boxes are compared with the grown box, so an object hovering within the tolerance
    // is still visited.
    m_bullet->broadphase.aabbTest(triangles.m_worldMin - grow, triangles.m_worldMax + grow, triangles);
}

namespace
{
// Overlapping shapes report a distance of zero or less; touching counts.
const hkReal kPenetrationTolerance = 1e-4f;

// Whether one pair of objects penetrates, by the narrow phase a query against the world runs.
struct PairPenetrationCallback : public btCollisionWorld::ContactResultCallback
{
    bool m_found = false;

    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override
    {
        // The distance is converted first because the tolerance is in the game's units.
        if (cp.getDistance() * kFromBullet < kPenetrationTolerance)
            m_found = true;
        return 0.0f;
    }
};

// Two boxes (Bullet keeps the margin inside the extents) meet unless an axis separates them: the
// three faces of each and the nine edge pairs. Near-parallel edges get a small epsilon.
bool BoxesMeet(const btBoxShape* pA, const btTransform& a, const btBoxShape* pB, const btTransform& b, btScalar slack)
{
    const btVector3  ea = pA->getHalfExtentsWithMargin();
    const btVector3  eb = pB->getHalfExtentsWithMargin();
    const btMatrix3x3& ra = a.getBasis();
    const btMatrix3x3& rb = b.getBasis();
    const btVector3  d = b.getOrigin() - a.getOrigin();
    btScalar r[3][3], absR[3][3], t[3];
    for (int i = 0; i < 3; ++i)
    {
        const btVector3 axisA = ra.getColumn(i);
        for (int j = 0; j < 3; ++j)
        {
            // Expresses B's axes in A's frame, as t does for the offset between the centres. The
            // tests below then need just these numbers and no more vectors.
            r[i][j] = axisA.dot(rb.getColumn(j));
            // Two parallel edges have a cross product of zero length, so both sides of that test
            // come out near zero; the small surplus keeps rounding from reporting a gap that is
            // not there.
            absR[i][j] = btFabs(r[i][j]) + 1e-6f;
        }
        t[i] = axisA.dot(d);
    }
    // Two aligned cubes with half extents of 0.5 whose centres are 1.2 apart on x fail at once:
    // 1.2 is more than 0.5 + 0.5, so they do not meet.
    for (int i = 0; i < 3; ++i)
        if (btFabs(t[i]) > ea[i] + eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2] + slack)
            return false;
    for (int j = 0; j < 3; ++j)
        if (btFabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]) >
            ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j] + eb[j] + slack)
            return false;
    for (int i = 0; i < 3; ++i)
    {
        // The other two axes in cyclic order. The components of the cross product of A's axis i
        // and B's axis j come from these, so the axis itself is never built.
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            btScalar  ra2 = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            btScalar  rb2 = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (btFabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]) > ra2 + rb2 + slack)
                return false;
        }
    }
    return true;
}

// Only whether the two shapes meet: boxes by their axes, other convex shapes by the distance of their
// cores against their margins (without the penetration depth a contact needs), the rest by the
// world's own narrow phase.
bool ObjectsPenetrate(btCollisionWorld& world, btCollisionObject* pA, btCollisionObject* pB)
{
    const btCollisionShape* pShapeA = pA->getCollisionShape();
    const btCollisionShape* pShapeB = pB->getCollisionShape();
    const btScalar          slack = kPenetrationTolerance * kToBullet;
    if (pShapeA->getShapeType() == BOX_SHAPE_PROXYTYPE && pShapeB->getShapeType() == BOX_SHAPE_PROXYTYPE)
        return BoxesMeet(static_cast<const btBoxShape*>(pShapeA), pA->getWorldTransform(),
                         static_cast<const btBoxShape*>(pShapeB), pB->getWorldTransform(), slack);
    // The shapes are used with their objects' own transforms, so a compound, even one with a
    // single convex child, does not come this way but goes to contactPairTest.
    if (pShapeA->isConvex() && pShapeB->isConvex())
    {
        const btConvexShape*      pConvexA = static_cast<const btConvexShape*>(pShapeA);
        const btConvexShape*      pConvexB = static_cast<const btConvexShape*>(pShapeB);
        btGjkEpaSolver2::sResults results;
        btVector3                 guess = pB->getWorldTransform().getOrigin() - pA->getWorldTransform().getOrigin();
        if (guess.length2() < SIMD_EPSILON)
            guess.setValue(1.0f, 0.0f, 0.0f);
        if (btGjkEpaSolver2::Distance(pConvexA, pA->getWorldTransform(), pConvexB, pB->getWorldTransform(), guess,
                                      results))
            return results.distance - pConvexA->getMargin() - pConvexB->getMargin() < slack;
        // Overlapping cores mean the shapes meet whatever their margins. If the solver failed for
        // another reason, nothing is concluded and the narrow phase below decides.
        if (results.status == btGjkEpaSolver2::sResults::Penetrating)
            return true;
    }
    PairPenetrationCallback callback;
    world.contactPairTest(pA, pB, callback);
    return callback.m_found;
}
}  // namespace

// Reports each object that overlaps the query. A phantom in this world is tested against its
// stored neighbours; for other queries the whole broad phase is searched. Although the method is
// const, the short path may take outdated pairs out of Bullet's cache.
void hkpWorld::getPenetrations(const hkpCollidable* collA, const hkpCollisionInput* input,
                               hkpCdBodyPairCollector& collector) const
{
    if (collA == nullptr || collA->m_owner == nullptr)
        return;
    btCollisionObject* pSelf = collA->m_owner->getBulletObject();
    btGhostObject*     pPhantom = btGhostObject::upcast(pSelf);
    // The neighbour list is usable only for a phantom that is in this world, has a broad phase
    // proxy, and whose pairs were made under the present filter info. A changed info could allow
    // objects that were never paired, so such a query takes the full search.
    if (pPhantom == nullptr || collA->m_owner->getWorld() != this || pSelf->getBroadphaseHandle() == nullptr ||
        static_cast<hkpShapePhantom*>(collA->m_owner)->m_pairedFilterInfo != collA->m_collisionFilterInfo)
    {
        PenetrationCallback callback(this, collA, &collector);
        callback.m_tolerance = kPenetrationTolerance;
        m_bullet->world.contactTest(pSelf, callback);
        return;
    }

    // Only the phantom's broad-phase neighbours can overlap it: the same candidates as a query of the
    // whole tree, whose boxes meet the phantom's box as it is now. The broad phase drops a pair whose
    // boxes have parted only a few at a time, and only when the world steps, so the query drops those
    // it meets.
    btDbvtProxy*   pSelfProxy = static_cast<btDbvtProxy*>(pSelf->getBroadphaseHandle());
    btVector3      selfMin, selfMax;
    pSelf->getCollisionShape()->getAabb(pSelf->getWorldTransform(), selfMin, selfMax);
    // The exact box at the phantom's present place. The boxes in the broad phase tree are larger,
    // as it adds room for movement, so this one discards more candidates.
    ATTRIBUTE_ALIGNED16(btDbvtVolume) bounds = btDbvtVolume::FromMM(selfMin, selfMax);
    btAlignedObjectArray<btCollisionObject*>& neighbours = pPhantom->getOverlappingPairs();
    // Has no increment in the header, because removing a pair moves the last neighbour into place
    // i, which must then be looked at as well.
    for (int i = 0; i < neighbours.size();)
    {
        btCollisionObject* pOther = neighbours[i];
        btDbvtProxy*       pOtherProxy = static_cast<btDbvtProxy*>(pOther->getBroadphaseHandle());
        if (pOtherProxy == nullptr)
        {
            ++i;
            continue;
        }
        if (!Intersect(pSelfProxy->leaf->volume, pOtherProxy->leaf->volume))
        {
            // Takes the neighbour out of the list: the last one moves to its place.
            const int before = neighbours.size();
            m_bullet->broadphase.getOverlappingPairCache()->removeOverlappingPair(pSelfProxy, pOtherProxy,
                                                                                 &m_bullet->dispatcher);
            // If the removal did not shorten the list, i moves on; otherwise the loop would stay
            // at the same neighbour for ever.
            if (neighbours.size() == before)
                ++i;
            continue;
        }
        ++i;
        // Cheap tests come before the shape test. The filter is asked again with the present info,
        // since the other object's info may have changed after the pair was made.
        if (!Intersect(pOtherProxy->leaf->volume, bounds) ||
            !QueryAllows(this, collA->m_collisionFilterInfo, pOther, pSelf))
            continue;
        if (ObjectsPenetrate(m_bullet->world, pSelf, pOther))
            collector.addCdBodyPair(hkpCdBody(collA), hkpCdBody(hkpWorldObject::fromBullet(pOther)->getCollidable()));
    }
}

namespace
{
// Collects the hits of a swept shape, leaving out the query object itself and what the filter
// refuses.
struct LinearCastCallback : public btCollisionWorld::ConvexResultCallback
{
    LinearCastCallback(const hkpWorld* world, const hkpCollidable* query, hkpCdPointCollector* collector)
        : m_pWorld(world), m_pQuery(query), m_pCollector(collector)
    {
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override
    {
        return QueryAllows(m_pWorld, m_pQuery->m_collisionFilterInfo,
                           static_cast<btCollisionObject*>(proxy->m_clientObject), m_pQuery->m_owner->getBulletObject());
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
    {
        hkpWorldObject* pOwner = hkpWorldObject::fromBullet(result.m_hitCollisionObject);
        if (pOwner == nullptr)
            return m_closestHitFraction;
        btVector3 normal = normalInWorldSpace
                               ? result.m_hitNormalLocal
                               : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        hkpCdPoint point;
        // Taken as a world position without any transform, unlike the normal, which may need the
        // object's rotation.
        point.m_contact.m_position = fromPoint(result.m_hitPointLocal);
        point.m_contact.m_separatingNormal = fromDirection(normal);
        // For a cast, w holds the fraction of the way travelled, not a distance: 0.25 means the
        // shape touches after a quarter of the sweep.
        point.m_contact.m_separatingNormal(3) = result.m_hitFraction;
        point.m_cdBodyA = hkpCdBody(m_pQuery);
        point.m_cdBodyB = hkpCdBody(pOwner->getCollidable());
        m_pCollector->addCdPoint(point);
        // As in AllRayCallback, the unchanged fraction keeps the sweep at full length, so objects
        // behind the first hit are reported too.
        return m_closestHitFraction;
    }
    const hkpWorld*      m_pWorld;
    const hkpCollidable* m_pQuery;
    hkpCdPointCollector* m_pCollector;
};
}  // namespace

// Sweeps the object's shape from where it stands to input.m_to and reports hits to castCollector.
// The object itself is not moved.
void hkpWorld::linearCast(const hkpCollidable* collA, const hkpLinearCastInput& input,
                          hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const
{
    if (collA == nullptr || collA->m_owner == nullptr || !isFinite(input.m_to))
        return;
    btCollisionObject*      pObject = collA->m_owner->getBulletObject();
    const btCollisionShape* pShape = pObject->getCollisionShape();
    btTransform             from = pObject->getWorldTransform();
    // Starts as a copy, so the rotation stays the same over the sweep and only the origin changes.
    btTransform             to = from;
    to.setOrigin(toPoint(input.m_to));
    // A convex shape placed off its object's origin (a capsule beside it) sweeps as itself.
    if (pShape->isCompound() && static_cast<const btCompoundShape*>(pShape)->getNumChildShapes() == 1 &&
        static_cast<const btCompoundShape*>(pShape)->getChildShape(0)->isConvex())
    {
        const btCompoundShape* pCompound = static_cast<const btCompoundShape*>(pShape);
        // Both ends receive the child's offset, so input.m_to still means the place of the
        // object's origin and not that of the child.
        from = from * pCompound->getChildTransform(0);
        to = to * pCompound->getChildTransform(0);
        pShape = pCompound->getChildShape(0);
    }
    if (!pShape->isConvex())
    {
        HK_WARN(0x2a1c0037, "Linear cast of a shape that is not convex; nothing is swept");
        return;
    }
    if (startCollector != nullptr)
    {
        hkpCollisionInput startInput;
        startInput.m_tolerance = input.m_startPointTolerance;
        // Closest points at the starting place, with a tolerance of their own and a real distance
        // in w. They are delivered before any hit of the sweep, and not at all when the shape was
        // refused above.
        getClosestPoints(collA, &startInput, *startCollector);
    }
    LinearCastCallback callback(this, collA, &castCollector);
    m_bullet->world.convexSweepTest(static_cast<const btConvexShape*>(pShape), from, to, callback,
                                    input.m_maxExtraPenetration * kToBullet);
}
