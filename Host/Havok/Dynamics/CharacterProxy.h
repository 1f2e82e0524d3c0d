// The character proxy: a shape phantom that the program drives by velocity and that slides along
// whatever it touches instead of entering it. Each integration gathers the surfaces near the phantom
// as planes, solves for the velocity that keeps out of them, sweeps the phantom along it, and turns
// every new surface met on the way into one more plane, up to the cast iterations. It pushes the
// bodies it walks into and tells its listeners about other proxies and bodies it touches.
//
// Units are the game's (centimetres, seconds); the defaults below are the ones the program relies
// on. The proxy is moved by the program alone, never by the world's step.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/Action.h"
#include "Host/Havok/Dynamics/SimplexSolver.h"

#include <vector>

class hkpCharacterProxy;
class hkpRigidBody;
class hkpShapePhantom;

// A body (not fixed) the proxy touched in one integration.
struct hkpCharacterObjectInteractionEvent
{
    hkVector4     m_position;
    hkVector4     m_normal;              // from the body toward the character; w = distance
    hkReal        m_projectedVelocity;   // relative velocity along the normal, as contact events give it (< 0 closing)
    hkReal        m_timestep;
    hkReal        m_objectMassInv;       // 0 for a keyframed body
    hkpRigidBody* m_body;
};

// What the proxy does to that body; a listener may change it.
struct hkpCharacterObjectInteractionResult
{
    hkVector4 m_objectImpulse;     // applied at m_impulsePosition once the listeners have seen it
    hkVector4 m_impulsePosition;
};

// Told during integrateWithCollectors, after the proxy has moved. A listener may remove bodies, the
// proxy or other proxies from the world, or release them: the proxy keeps what it still needs alive.
class hkpCharacterProxyListener
{
public:
    virtual ~hkpCharacterProxyListener() {}

    // Before the planes are solved; a listener may add planes to input, up to its m_maxConstraints.
    virtual void processConstraintsCallback(const hkpCharacterProxy* proxy, const std::vector<hkpCdPoint>& manifold,
                                            hkpSimplexSolverInput& input)
    {
    }
    // Once per other proxy touched in one integration, with the nearest point.
    virtual void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                              const hkContactPoint& contact)
    {
    }
    // Once per body touched in one integration, with the nearest point; fixed bodies are not reported.
    virtual void objectInteractionCallback(hkpCharacterProxy* proxy, const hkpCharacterObjectInteractionEvent& input,
                                           hkpCharacterObjectInteractionResult& output)
    {
    }
};

class hkpCharacterProxyCinfo
{
public:
    hkpCharacterProxyCinfo();

    hkVector4 m_position;   // not applied: the phantom stays where its owner put it
    hkVector4 m_velocity;
    hkReal    m_dynamicFriction;
    hkReal    m_staticFriction;
    hkReal    m_keepContactTolerance;   // surfaces this far beyond the keep distance count as touched
    hkVector4 m_up;
    hkReal    m_extraUpStaticFriction;
    hkReal    m_extraDownStaticFriction;
    hkpShapePhantom* m_shapePhantom;      // the proxy keeps a reference
    hkReal    m_keepDistance;           // gap kept between the shape and what it touches
    hkReal    m_contactAngleSensitivity;   // higher tells apart surfaces whose normals differ less
    int       m_userPlanes;               // room for planes that listeners add
    hkReal    m_maxCharacterSpeedForSolver;   // surfaces moving faster are solved as moving this fast
    hkReal    m_characterStrength;      // the largest force the character pushes bodies with
    hkReal    m_characterMass;          // its weight on the bodies it stands on; 0 weighs nothing
    hkReal    m_maxSlope;               // steeper floors are walls (radians from up)
    hkReal    m_penetrationRecoverySpeed;
    int       m_maxCastIterations;
    bool      m_refreshManifoldInCheckSupport;   // kept with the settings; the proxy has no support check
};

class hkpCharacterProxy : public hkReferencedObject
{
public:
    explicit hkpCharacterProxy(const hkpCharacterProxyCinfo& info);
    ~hkpCharacterProxy() override;

    // Moves the phantom by its velocity over stepInfo.m_deltaTime against the world it is in (a
    // phantom in no world stays put). The start collector receives the points near the phantom before
    // it moves, the cast collector each sweep's hits; the proxy empties both before it fills them and
    // reacts only to the points they keep. Gravity gives the character its weight on what it stands
    // on; the velocity is the caller's to accelerate. Afterwards the velocity has lost what the
    // surfaces took from it.
    void integrateWithCollectors(const hkStepInfo& stepInfo, const hkVector4& gravity,
                                 hkpAllCdPointCollector& startPointCollector, hkpAllCdPointCollector& castCollector);

    const hkVector4& getLinearVelocity() const { return m_velocity; }
    // Not finite: refused.
    void             setLinearVelocity(const hkVector4& velocity);
    hkVector4        getPosition() const;
    void             setPosition(const hkVector4& position);
    hkpShapePhantom* getShapePhantom() const { return m_shapePhantom; }

    // The points kept by the last integration's start collector.
    const std::vector<hkpCdPoint>& getManifold() const { return m_manifold; }

    // A listener is held once; the proxy does not own it.
    void addCharacterProxyListener(hkpCharacterProxyListener* listener);
    void removeCharacterProxyListener(hkpCharacterProxyListener* listener);

    // The proxy whose phantom this is, or null.
    static hkpCharacterProxy* fromPhantom(const hkpShapePhantom* phantom);

    hkReal    m_dynamicFriction;
    hkReal    m_staticFriction;
    hkReal    m_keepContactTolerance;
    hkVector4 m_up;
    hkReal    m_extraUpStaticFriction;
    hkReal    m_extraDownStaticFriction;
    hkReal    m_keepDistance;
    hkReal    m_contactAngleSensitivity;
    int       m_userPlanes;
    hkReal    m_maxCharacterSpeedForSolver;
    hkReal    m_characterStrength;
    hkReal    m_characterMass;
    hkReal    m_maxSlope;
    hkReal    m_penetrationRecoverySpeed;
    int       m_maxCastIterations;
    bool      m_refreshManifoldInCheckSupport;

private:
    // A proxy or body touched in this integration, told to the listeners once it has moved.
    struct Interaction
    {
        hkpCdPoint         m_point;
        hkpCharacterProxy* m_pOtherProxy;
        hkpRigidBody*      m_pBody;
    };

    void addPlaneFromPoint(const hkpCdPoint& point, int fromCast);
    // The plane already standing for the surface of a point, or -1; a swept point (with the move it
    // was swept along) must also lie on that plane.
    int  findPlane(const hkpCdPoint& point, const hkVector4* pMove) const;
    void solve(hkReal deltaTime, bool recover, hkVector4* pVelocityOut);
    void noteInteraction(const hkpCdPoint& point);
    void fireInteractions(hkReal deltaTime, const hkVector4& gravity, const hkVector4& wanted);

    hkVector4        m_velocity;
    hkpShapePhantom* m_shapePhantom;

    std::vector<hkpCharacterProxyListener*> m_listeners;
    std::vector<hkpCdPoint>                 m_manifold;
    // Kept between integrations so that a step allocates nothing once they have grown.
    std::vector<hkpSurfaceConstraintInfo>        m_constraints;
    std::vector<hkpSurfaceConstraintInfo>        m_solveScratch;
    std::vector<hkpSurfaceConstraintInteraction> m_planeInteractions;
    std::vector<const hkpCollidable*>            m_planeOwners;
    std::vector<Interaction>                     m_interactions;
};
