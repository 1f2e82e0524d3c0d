// The physics world: its settings, one fixed step per call, membership, the collision filter, the
// contact listeners, the broad-phase border and the queries against everything in it.
//
// One world is touched by one thread at a time; markForWrite nests on the thread that holds it.
// Units are the game's (centimetres); see BulletBridge.h for how Bullet sees them.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/Action.h"
#include "Host/Havok/Dynamics/RigidBody.h"

#include <mutex>
#include <thread>
#include <vector>

class hkpCollisionFilter;
class hkpConstraintInstance;
class hkpPhantom;
class hkpPhysicsSystem;
class hkpWorld;
struct hkpWorldBullet;

enum hkpUpdateCollisionFilterOnWorldMode
{
    HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK = 0,
    HK_UPDATE_FILTER_ON_WORLD_DISABLE_ENTITY_ENTITY_COLLISIONS_ONLY = 1
};

enum hkpUpdateCollectionFilterMode
{
    HK_UPDATE_COLLECTION_FILTER_IGNORE_SHAPE_COLLECTIONS = 0,
    HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS = 1
};

enum hkpUpdateCollisionFilterOnPhantomMode
{
    HK_UPDATE_COLLISION_FILTER_ON_PHANTOM_FULL_CHECK = 0
};

class hkpWorldCinfo
{
public:
    enum SolverType
    {
        SOLVER_TYPE_INVALID = 0,
        SOLVER_TYPE_2ITERS_SOFT,
        SOLVER_TYPE_2ITERS_MEDIUM,
        SOLVER_TYPE_2ITERS_HARD,
        SOLVER_TYPE_4ITERS_SOFT,
        SOLVER_TYPE_4ITERS_MEDIUM,
        SOLVER_TYPE_4ITERS_HARD,
        SOLVER_TYPE_8ITERS_SOFT,
        SOLVER_TYPE_8ITERS_MEDIUM,
        SOLVER_TYPE_8ITERS_HARD,
        SOLVER_TYPE_MAX_ID
    };
    enum ContactPointGeneration
    {
        CONTACT_POINT_ACCEPT_ALWAYS = 0,
        CONTACT_POINT_REJECT_DUBIOUS = 1,
        CONTACT_POINT_REJECT_MANY = 2
    };
    enum BroadPhaseBorderBehaviour
    {
        BROADPHASE_BORDER_ASSERT = 0,
        BROADPHASE_BORDER_FIX_ENTITY = 1,
        BROADPHASE_BORDER_REMOVE_ENTITY = 2,
        BROADPHASE_BORDER_DO_NOTHING = 3
    };
    enum SimulationType
    {
        SIMULATION_TYPE_INVALID = 0,
        SIMULATION_TYPE_DISCRETE = 1,
        SIMULATION_TYPE_CONTINUOUS = 2,
        SIMULATION_TYPE_MULTITHREADED = 3
    };

    hkpWorldCinfo();

    // A cube of the side centred on the origin.
    void setBroadPhaseWorldSize(hkReal size);
    // Iterations 2, 4 or 8; tau 0.3, 0.6 or 0.9 and damping 0.9, 1.0 or 1.1 for soft, medium, hard.
    void setupSolverInfo(SolverType type);

    hkVector4                 m_gravity;
    hkVector4                 m_broadPhaseWorldMin;
    hkVector4                 m_broadPhaseWorldMax;
    hkReal                    m_collisionTolerance;
    int                       m_solverIterations;
    hkReal                    m_solverTau;
    hkReal                    m_solverDamp;
    ContactPointGeneration    m_contactPointGeneration;
    BroadPhaseBorderBehaviour m_broadPhaseBorderBehaviour;
    SimulationType            m_simulationType;
};

enum hkpContactPointAccept
{
    HK_CONTACT_POINT_ACCEPT = 0,
    HK_CONTACT_POINT_REJECT = 1
};

// A new contact point; a listener may reject it, and then it pushes nothing apart in this step.
class hkpContactPointAddedEvent
{
public:
    hkpContactPointAddedEvent(const hkpCdBody& a, const hkpCdBody& b, hkContactPoint* cp, hkReal projectedVelocity)
        : m_bodyA(a), m_bodyB(b), m_contactPoint(cp), m_projectedVelocity(projectedVelocity),
          m_status(HK_CONTACT_POINT_ACCEPT)
    {
    }

    const hkpCdBody&      m_bodyA;
    const hkpCdBody&      m_bodyB;
    hkContactPoint*       m_contactPoint;
    hkReal                m_projectedVelocity;   // closing speed along the normal, cm/s
    hkpContactPointAccept m_status;
};

// A contact point that was accepted and takes part in the step.
class hkpContactPointConfirmedEvent
{
public:
    enum Type
    {
        TYPE_TOI = 0,
        TYPE_EXPAND_MANIFOLD = 1,
        TYPE_MANIFOLD = 2
    };

    hkpContactPointConfirmedEvent(Type type, const hkpCollidable* a, const hkpCollidable* b, const hkContactPoint* cp,
                                  hkReal projectedVelocity)
        : m_collidableA(a), m_collidableB(b), m_contactPoint(cp), m_projectedVelocity(projectedVelocity), m_type(type)
    {
    }
    bool isToi() const { return m_type == TYPE_TOI; }

    const hkpCollidable*  m_collidableA;
    const hkpCollidable*  m_collidableB;
    const hkContactPoint* m_contactPoint;
    hkReal                m_projectedVelocity;
    Type                  m_type;
};

class hkpContactPointRemovedEvent
{
};
class hkpContactProcessEvent
{
};

// Called from inside stepDeltaTime, on the stepping thread.
class hkpCollisionListener
{
public:
    virtual ~hkpCollisionListener() {}
    virtual void contactPointAddedCallback(hkpContactPointAddedEvent& event) = 0;
    virtual void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) = 0;
    virtual void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) = 0;
    virtual void contactProcessCallback(hkpContactProcessEvent& event) {}
};

// Told, after each step, of every moving entity whose box reaches outside the world's broad-phase
// cube, for as long as it stays outside and moving; what it does decides the entity's fate.
class hkpBroadPhaseBorder : public hkReferencedObject
{
public:
    hkpBroadPhaseBorder(hkpWorld* world,
                        hkpWorldCinfo::BroadPhaseBorderBehaviour type = hkpWorldCinfo::BROADPHASE_BORDER_ASSERT);
    virtual void maxPositionExceededCallback(hkpEntity* body);

protected:
    hkpWorld*                                 m_world;
    hkpWorldCinfo::BroadPhaseBorderBehaviour m_type;
};

class hkpCollisionDispatcher
{
};

class hkpAgentRegisterUtil
{
public:
    // Bullet knows every pair of shapes already.
    static void registerAllAgents(hkpCollisionDispatcher* dispatcher) {}
};

class hkpWorld : public hkReferencedObject
{
public:
    explicit hkpWorld(const hkpWorldCinfo& info);
    // Releases everything still in the world.
    ~hkpWorld() override;

    // One step of exactly deltaTime: actions, keyframed bodies, collision, contact callbacks,
    // solver, border. A delta that is not finite and positive steps nothing.
    void stepDeltaTime(hkReal deltaTime);

    // The world takes a reference on what it holds and releases it on removal.
    hkpEntity* addEntity(hkpEntity* entity, hkpEntityActivation initialActivationState = HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    hkBool     removeEntity(hkpEntity* entity);
    hkpPhantom* addPhantom(hkpPhantom* phantom);
    void        removePhantom(hkpPhantom* phantom);
    hkpConstraintInstance* addConstraint(hkpConstraintInstance* constraint);
    hkBool                 removeConstraint(hkpConstraintInstance* constraint);
    hkpAction* addAction(hkpAction* action);
    void       removeAction(hkpAction* action);
    void       addPhysicsSystem(const hkpPhysicsSystem* system);
    void       removePhysicsSystem(const hkpPhysicsSystem* system);

    int getNumEntities() const { return (int)m_entities.size(); }
    int getNumPhantoms() const { return (int)m_phantoms.size(); }

    const hkVector4& getGravity() const { return m_gravity; }
    // Not finite: refused.
    void setGravity(const hkVector4& gravity);
    hkReal getCollisionTolerance() const { return m_collisionTolerance; }
    void   getBroadPhaseWorldAabb(hkVector4& minOut, hkVector4& maxOut) const;

    void markForWrite();
    void unmarkForWrite();
    // Depth of the marks held by the calling thread.
    int  getWriteMarkDepth() const;

    void setCollisionFilter(hkpCollisionFilter* filter, bool runUpdateCollisionFilterOnWorld = true,
                            hkpUpdateCollisionFilterOnWorldMode checkBroadPhaseMode = HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                            hkpUpdateCollectionFilterMode updateShapeCollectionFilter = HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
    const hkpCollisionFilter* getCollisionFilter() const { return m_filter; }
    void updateCollisionFilterOnWorld(hkpUpdateCollisionFilterOnWorldMode mode, hkpUpdateCollectionFilterMode collectionMode);
    void updateCollisionFilterOnEntity(hkpEntity* entity, hkpUpdateCollisionFilterOnEntityMode mode,
                                       hkpUpdateCollectionFilterMode collectionMode);
    void updateCollisionFilterOnPhantom(hkpPhantom* phantom, hkpUpdateCollectionFilterMode collectionMode);
    // True when the filter lets the two infos meet (always without a filter).
    bool isCollisionEnabled(hkUint32 infoA, hkUint32 infoB) const;

    void addCollisionListener(hkpCollisionListener* listener);
    void removeCollisionListener(hkpCollisionListener* listener);

    // The world keeps a reference on the border; null removes it.
    void                 setBroadPhaseBorder(hkpBroadPhaseBorder* border);
    hkpBroadPhaseBorder* getBroadPhaseBorder() const { return m_border; }

    hkpCollisionDispatcher* getCollisionDispatcher() { return &m_dispatcher; }

    // Queries. Ray: closest hit, or every hit into the collector; rays with points that are not
    // finite report nothing.
    void castRay(const hkpWorldRayCastInput& input, hkpWorldRayCastOutput& output) const;
    void castRay(const hkpWorldRayCastInput& input, hkpRayHitCollector& collector) const;
    // Sweeps a convex collidable from where it is to input.m_to; each hit's distance is the
    // fraction of the path. The start collector gets the points within the start tolerance.
    void linearCast(const hkpCollidable* collA, const hkpLinearCastInput& input, hkpCdPointCollector& castCollector,
                    hkpCdPointCollector* startCollector = nullptr) const;
    void getClosestPoints(const hkpCollidable* collA, const hkpCollisionInput* input,
                          hkpCdPointCollector& collector) const;
    void getPenetrations(const hkpCollidable* collA, const hkpCollisionInput* input,
                         hkpCdBodyPairCollector& collector) const;

    // The stand-in's own.
    void processNewContacts();
    void refreshInBroadPhase(hkpWorldObject* object);

private:
    void addBulletObject(hkpWorldObject* object);
    void removeBulletObject(hkpWorldObject* object);
    void addBulletConstraint(hkpConstraintInstance* constraint);
    void removeBulletConstraint(hkpConstraintInstance* constraint);
    void checkBorder();

    hkpWorldBullet*                      m_bullet;
    std::vector<hkpEntity*>              m_entities;
    std::vector<hkpPhantom*>             m_phantoms;
    std::vector<hkpConstraintInstance*>  m_constraints;
    std::vector<hkpAction*>              m_actions;
    std::vector<hkpCollisionListener*>   m_listeners;
    hkpCollisionFilter*                  m_filter;
    hkpBroadPhaseBorder*                 m_border;
    hkpCollisionDispatcher               m_dispatcher;
    hkVector4                            m_gravity;
    hkVector4                            m_worldMin;
    hkVector4                            m_worldMax;
    hkReal                               m_collisionTolerance;
    hkpWorldCinfo::BroadPhaseBorderBehaviour m_borderBehaviour;
    hkpWorldCinfo::SimulationType        m_simulationType;
    hkReal                               m_currentTime;
    int                                  m_numKeyframed;

    mutable std::mutex m_markLock;
    std::thread::id    m_writer;
    int                m_writeDepth;
};
