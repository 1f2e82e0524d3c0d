// What queries and contacts hand back: collidables (the shape of a world object with its filter
// info), bodies, contact points, and the collectors that receive them.
#pragma once

#include "Host/Havok/Base/BaseTypes.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Math.h"

#include <vector>

class hkpShape;
class hkpWorldObject;

class hkpCollidable
{
public:
    // The kind of the owner, as the broad phase knows it.
    enum BroadPhaseType
    {
        BROAD_PHASE_INVALID = 0,
        BROAD_PHASE_ENTITY = 1,
        BROAD_PHASE_PHANTOM = 2,
        BROAD_PHASE_BORDER = 3
    };

    hkpCollidable() : m_shape(nullptr), m_owner(nullptr), m_type(BROAD_PHASE_INVALID), m_collisionFilterInfo(0) {}

    const hkpShape* getShape() const { return m_shape; }
    void*           getOwner() const { return m_owner; }
    int             getType() const { return m_type; }
    hkUint32        getCollisionFilterInfo() const { return m_collisionFilterInfo; }
    void            setCollisionFilterInfo(hkUint32 info) { m_collisionFilterInfo = info; }

    const hkpShape* m_shape;
    hkpWorldObject* m_owner;
    int             m_type;
    hkUint32        m_collisionFilterInfo;
};

// The world object that owns a collidable; a phantom when the collidable is of the phantom kind.
hkpWorldObject* hkGetWorldObject(const hkpCollidable* collidable);
class hkpPhantom;
class hkpRigidBody;
hkpPhantom*   hkGetPhantom(const hkpCollidable* collidable);
hkpRigidBody* hkGetRigidBody(const hkpCollidable* collidable);

// A body taking part in a query or contact; queries report whole objects, so its root is itself.
class hkpCdBody
{
public:
    explicit hkpCdBody(const hkpCollidable* root = nullptr) : m_root(root) {}
    const hkpCollidable* getRootCollidable() const { return m_root; }
    const hkpShape*      getShape() const { return m_root != nullptr ? m_root->getShape() : nullptr; }

    const hkpCollidable* m_root;
};

// Position, and the separating normal pointing from body B to body A with the distance in w
// (negative when they overlap).
class hkContactPoint
{
public:
    const hkVector4& getPosition() const { return m_position; }
    const hkVector4& getNormal() const { return m_separatingNormal; }
    const hkVector4& getSeparatingNormal() const { return m_separatingNormal; }
    hkReal           getDistance() const { return m_separatingNormal(3); }
    void             setPosition(const hkVector4& p) { m_position = p; }
    void             setSeparatingNormal(const hkVector4& n) { m_separatingNormal = n; }

    hkVector4 m_position;
    hkVector4 m_separatingNormal;
};

class hkpCdPoint
{
public:
    const hkContactPoint& getContact() const { return m_contact; }

    hkContactPoint m_contact;
    hkpCdBody      m_cdBodyA;
    hkpCdBody      m_cdBodyB;
};

class hkpCdPointCollector
{
public:
    hkpCdPointCollector() { reset(); }
    virtual ~hkpCdPointCollector() {}

    virtual void addCdPoint(const hkpCdPoint& point) = 0;
    virtual void reset() { m_earlyOutDistance = 3.40282e38f; }
    hkReal       getEarlyOutDistance() const { return m_earlyOutDistance; }

    hkReal m_earlyOutDistance;
};

class hkpAllCdPointCollector : public hkpCdPointCollector
{
public:
    void addCdPoint(const hkpCdPoint& point) override { m_hits.push_back(point); }
    void reset() override
    {
        m_hits.clear();
        hkpCdPointCollector::reset();
    }
    const std::vector<hkpCdPoint>& getHits() const { return m_hits; }
    int                            getNumHits() const { return (int)m_hits.size(); }
    bool                           hasHit() const { return !m_hits.empty(); }
    // Nearest first.
    void sortHits();

private:
    std::vector<hkpCdPoint> m_hits;
};

class hkpClosestCdPointCollector : public hkpCdPointCollector
{
public:
    void addCdPoint(const hkpCdPoint& point) override
    {
        if (!m_hasHit || point.m_contact.getDistance() < m_hit.m_contact.getDistance())
        {
            m_hit = point;
            m_hasHit = true;
            m_earlyOutDistance = point.m_contact.getDistance();
        }
    }
    void reset() override
    {
        m_hasHit = false;
        hkpCdPointCollector::reset();
    }
    bool              hasHit() const { return m_hasHit; }
    const hkpCdPoint& getHit() const { return m_hit; }

private:
    hkpCdPoint m_hit;
    bool       m_hasHit = false;
};

class hkpCdBodyPairCollector
{
public:
    hkpCdBodyPairCollector() { reset(); }
    virtual ~hkpCdBodyPairCollector() {}

    virtual void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) = 0;
    virtual void reset() { m_earlyOut = false; }
    bool         getEarlyOut() const { return m_earlyOut; }

    bool m_earlyOut;
};

class hkpAllCdBodyPairCollector : public hkpCdBodyPairCollector
{
public:
    struct Pair
    {
        const hkpCollidable* m_a;
        const hkpCollidable* m_b;
    };
    void addCdBodyPair(const hkpCdBody& bodyA, const hkpCdBody& bodyB) override
    {
        m_hits.push_back(Pair{bodyA.getRootCollidable(), bodyB.getRootCollidable()});
    }
    void reset() override
    {
        m_hits.clear();
        hkpCdBodyPairCollector::reset();
    }
    const std::vector<Pair>& getHits() const { return m_hits; }

private:
    std::vector<Pair> m_hits;
};

// Queries take the input with the tolerance; null means the world's own.
struct hkpCollisionInput
{
    hkReal m_tolerance;
};

struct hkpWorldRayCastInput
{
    hkpWorldRayCastInput() : m_filterInfo(0), m_enableShapeCollectionFilter(false) {}

    hkVector4 m_from;
    hkVector4 m_to;
    hkUint32  m_filterInfo;
    hkBool    m_enableShapeCollectionFilter;
};

class hkpWorldRayCastOutput
{
public:
    hkpWorldRayCastOutput() { reset(); }
    void reset()
    {
        m_hitFraction = 1.0f;
        m_normal.setZero4();
        m_rootCollidable = nullptr;
    }
    bool hasHit() const { return m_rootCollidable != nullptr; }

    hkReal               m_hitFraction;   // 0 at from, 1 at to
    hkVector4            m_normal;        // world space
    const hkpCollidable* m_rootCollidable;
};

class hkpRayHitCollector
{
public:
    virtual ~hkpRayHitCollector() {}
    virtual void addRayHit(const hkpWorldRayCastOutput& hit) = 0;
};

class hkpAllRayHitCollector : public hkpRayHitCollector
{
public:
    void addRayHit(const hkpWorldRayCastOutput& hit) override { m_hits.push_back(hit); }
    void reset() { m_hits.clear(); }
    const std::vector<hkpWorldRayCastOutput>& getHits() const { return m_hits; }
    // Nearest first.
    void sortHits();

private:
    std::vector<hkpWorldRayCastOutput> m_hits;
};

class hkpClosestRayHitCollector : public hkpRayHitCollector
{
public:
    void addRayHit(const hkpWorldRayCastOutput& hit) override
    {
        if (!m_hit.hasHit() || hit.m_hitFraction < m_hit.m_hitFraction)
            m_hit = hit;
    }
    void                         reset() { m_hit.reset(); }
    bool                         hasHit() const { return m_hit.hasHit(); }
    const hkpWorldRayCastOutput& getHit() const { return m_hit; }

private:
    hkpWorldRayCastOutput m_hit;
};

// A collidable swept from where it is to m_to; hits report the fraction of the path as distance.
struct hkpLinearCastInput
{
    hkpLinearCastInput() : m_maxExtraPenetration(0.0f), m_startPointTolerance(0.1f) {}

    hkVector4 m_to;
    hkReal    m_maxExtraPenetration;
    hkReal    m_startPointTolerance;
};
