// Owner of the level's physics world: its memory and error routing, settings, collision filter,
// contact listener and broad-phase border; the user ray layers; shapes and phantoms from volumes
// and copies of loaded physics systems.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Host/Havok/Dynamics/World.h"

class EntityHandle;
class Matrix;
class Volume;
class hkQsTransform;
class hkaDefaultChunkCache;
class hkaPose;
class hkaSkeleton;
class hkpGroupFilter;
class hkpPhysicsSystem;
class hkpShape;
class hkpShapePhantom;

// Freezes entities that leave the world's volume and reports them, at most ten between flushes;
// a body left over is heard of again at the next step.
class BroadphaseBorder : public hkpBroadPhaseBorder
{
public:
    explicit BroadphaseBorder(hkpWorld* pWorld);
    ~BroadphaseBorder() override;

    void maxPositionExceededCallback(hkpEntity* pEntity) override;
    void Flush();

    int GetNumOutOfBounds() const { return m_OutOfBounds.GetSize(); }

private:
    enum { MAX_OUT_OF_BOUNDS = 10 };
    ContainerList<hkpEntity*> m_OutOfBounds;   // each holds a reference until the flush
    hkpWorld*                 m_pWorld;
};

// Hands each contact to both entities it joins; entities may reject a new contact.
class CollisionListener : public hkpCollisionListener
{
public:
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override;
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override;
    void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) override {}
    void contactProcessCallback(hkpContactProcessEvent& event) override {}
};

class HavokManager
{
public:
    // How the listener reaches an entity: called on the entity of pSelf with the other side. By
    // default the entity's own FireCollisionTestEvent / FireCollisionDetectedEvent.
    typedef void (*CollisionTestFunction)(EntityHandle* pSelf, EntityHandle* pOther, hkpContactPointAddedEvent* pEvent);
    typedef void (*CollisionDetectedFunction)(EntityHandle* pSelf, EntityHandle* pOther,
                                              hkpContactPointConfirmedEvent* pEvent);

    static HavokManager* Instance();

    hkpWorld*         GetWorld() const { return m_pWorld; }
    hkpGroupFilter*   GetCollisionFilter() const { return m_pCollisionFilter; }
    BroadphaseBorder* GetBorder() const { return m_pBorder; }
    // For the animation clips' sampling; lives with the world.
    hkaDefaultChunkCache* GetChunkCache() const { return m_pChunkCache; }

    // Once at engine start-up: the counters and the kit's system hooks.
    void Initialize();
    // Per front end or level; a second InitWorld without UnInitWorld does nothing, as does an
    // UnInitWorld without a world.
    void InitWorld();
    void UnInitWorld();
    // Once per frame after the steps.
    void FinishPhysics();
    // Inside the world write lock, before a ray on UserRaycast: that layer's row becomes the list.
    void SetUserRaycastLayers(const char* pLayers);

    // Replaces the dispatch to entities (tools and tests listen in); null restores it.
    void SetCollisionDispatch(CollisionTestFunction testFunction, CollisionDetectedFunction detectedFunction);
    static void FireCollisionTestEvent(EntityHandle* pSelf, EntityHandle* pOther, hkpContactPointAddedEvent* pEvent);
    static void FireCollisionDetectedEvent(EntityHandle* pSelf, EntityHandle* pOther,
                                           hkpContactPointConfirmedEvent* pEvent);
    CollisionTestFunction     GetCollisionTestFunction() const { return m_CollisionTestFunction; }
    CollisionDetectedFunction GetCollisionDetectedFunction() const { return m_CollisionDetectedFunction; }

    // A new shape (the caller holds its creation reference), or null for an unknown volume shape.
    static hkpShape* GetShapeFromVolume(const Volume* pVolume);
    // A new phantom outside the world, owned by the entity when one is given; null (asserting) for
    // an unknown volume shape.
    static hkpShapePhantom* GetPhantomFromVolume(const Volume* pVolume, const Matrix* pWorldMatrix,
                                                 const EntityHandle* pOwner, unsigned int collisionFilterInfo);
    // A copy whose bodies, phantoms, constraints and actions are new; the caller owns it.
    static hkpPhysicsSystem* ClonePhysicsSystem(hkpPhysicsSystem* pOldSystem);
    // Debug lines: each bone to its parent in the colour, and its axes in red, green and blue, as
    // long as size times the bone's length (clamped to 0.1..10; 1 for a root).
    static void DrawPose(const hkaPose& pose, const hkQsTransform& worldFromModel, unsigned int color, float size);
    static void DrawPose(const hkQsTransform* pTransforms, const hkaSkeleton* pSkeleton,
                         const hkQsTransform& worldFromModel, unsigned int color, float size);

private:
    HavokManager();

    hkpWorld*                 m_pWorld;
    hkpGroupFilter*           m_pCollisionFilter;
    hkaDefaultChunkCache*     m_pChunkCache;
    BroadphaseBorder*         m_pBorder;
    CollisionListener*        m_pCollisionListener;
    char*                     m_pStackBuffer;
    char                      m_LastUserRaycastLayersSet[256];
    CollisionTestFunction     m_CollisionTestFunction;
    CollisionDetectedFunction m_CollisionDetectedFunction;
};
