#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/SimplexSolver.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Base/Error.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

namespace
{
const hkReal kProxyStep = 1.0f / 60.0f;
const hkReal kProxyRadius = 20.0f;
const hkReal kProxyHalfSegment = 30.0f;   // capsule 100 cm tall
const hkReal kProxyHalfHeight = kProxyHalfSegment + kProxyRadius;

enum
{
    ProxyTestLayerWorld = 1,
    ProxyTestLayerProxy = 6,
    ProxyTestLayerBody = 2
};

struct ProxyMessageRecorder : public hkError
{
    std::vector<std::string> m_messages;
    int message(Message type, int id, const char* description, const char* file, int line) override
    {
        m_messages.push_back(description);
        return 0;
    }
};

hkReal Dot3(const hkVector4& a, const hkVector4& b) { return a(0) * b(0) + a(1) * b(1) + a(2) * b(2); }

class CharacterProxyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRecorder = new ProxyMessageRecorder();
        hkSingleton<hkError>::replaceInstance(m_pRecorder);
        hkpWorldCinfo info;
        info.m_gravity.set(0.0f, -981.00006f, 0.0f);
        info.setBroadPhaseWorldSize(100000.0f);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING;
        m_pWorld = new hkpWorld(info);
        m_pFilter = new hkpGroupFilter();
        m_pWorld->setCollisionFilter(m_pFilter);
    }
    void TearDown() override
    {
        for (hkpCharacterProxy* pProxy : m_proxies)
            pProxy->removeReference();
        m_pFilter->removeReference();
        m_pWorld->removeReference();
        hkSingleton<hkError>::replaceInstance(nullptr);
        m_pRecorder->removeReference();
    }

    hkpRigidBody* AddBox(const hkVector4& centre, const hkVector4& half, hkpMotion::MotionType motion = hkpMotion::MOTION_FIXED,
                         hkReal mass = 10.0f, int layer = ProxyTestLayerWorld)
    {
        hkpBoxShape*      pShape = new hkpBoxShape(half, 0.0f);
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_mass = motion == hkpMotion::MOTION_FIXED ? 0.0f : mass;
        info.m_motionType = motion;
        info.m_position = centre;
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(layer);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pShape->removeReference();
        m_pWorld->addEntity(pBody);
        pBody->removeReference();
        return pBody;
    }

    // An axis-aligned box of triangles (its six faces, outward winding does not matter to queries).
    hkpRigidBody* AddMeshBox(const hkVector4& centre, const hkVector4& half)
    {
        std::vector<hkVector4> vertices;
        for (int i = 0; i < 8; ++i)
            vertices.push_back(hkVector4(centre(0) + ((i & 1) ? half(0) : -half(0)),
                                         centre(1) + ((i & 2) ? half(1) : -half(1)),
                                         centre(2) + ((i & 4) ? half(2) : -half(2))));
        const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        std::vector<hkpSimpleMeshShape::Triangle> triangles;
        for (const int* f : kFaces)
        {
            triangles.push_back({f[0], f[1], f[2]});
            triangles.push_back({f[0], f[2], f[3]});
        }
        hkpSimpleMeshShape* pShape =
            new hkpSimpleMeshShape(vertices.data(), (int)vertices.size(), triangles.data(), (int)triangles.size(), 0.0f);
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position.setZero4();
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(ProxyTestLayerWorld);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pShape->removeReference();
        m_pWorld->addEntity(pBody);
        pBody->removeReference();
        return pBody;
    }

    hkpRigidBody* AddWorldBox(bool mesh, const hkVector4& centre, const hkVector4& half)
    {
        return mesh ? AddMeshBox(centre, half) : AddBox(centre, half);
    }

    // A capsule proxy standing along Y with its centre at the position; the settings the program uses.
    hkpCharacterProxy* AddProxy(const hkVector4& position, hkReal strength = 1000000.0f)
    {
        hkpCapsuleShape* pShape = new hkpCapsuleShape(hkVector4(0.0f, kProxyHalfSegment, 0.0f),
                                                      hkVector4(0.0f, -kProxyHalfSegment, 0.0f), kProxyRadius);
        hkTransform t;
        t.setIdentity();
        t.m_translation = position;
        hkpSimpleShapePhantom* pPhantom =
            new hkpSimpleShapePhantom(pShape, t, hkpGroupFilter::calcFilterInfo(ProxyTestLayerProxy));
        pShape->removeReference();
        m_pWorld->addPhantom(pPhantom);
        hkpCharacterProxyCinfo cinfo;
        cinfo.m_position = position;
        cinfo.m_dynamicFriction = 0.5f;
        cinfo.m_staticFriction = 0.0f;
        cinfo.m_up.set(0.0f, 1.0f, 0.0f);
        cinfo.m_maxSlope = 1.5707964f;
        cinfo.m_characterMass = 0.0f;
        cinfo.m_characterStrength = strength;
        cinfo.m_shapePhantom = pPhantom;
        hkpCharacterProxy* pProxy = new hkpCharacterProxy(cinfo);
        pPhantom->removeReference();
        m_proxies.push_back(pProxy);
        return pProxy;
    }

    void Integrate(hkpCharacterProxy* pProxy, int steps, hkReal step = kProxyStep)
    {
        hkStepInfo info;
        info.m_startTime = 0.0f;
        info.m_endTime = step;
        info.m_deltaTime = step;
        info.m_invDeltaTime = 1.0f / step;
        hkpAllCdPointCollector start, cast;
        for (int i = 0; i < steps; ++i)
            pProxy->integrateWithCollectors(info, m_pWorld->getGravity(), start, cast);
    }

    // The proxy's nearest distance to anything in the world (negative inside).
    hkReal Clearance(hkpCharacterProxy* pProxy)
    {
        hkpAllCdPointCollector points;
        hkpCollisionInput      input;
        input.m_tolerance = 100.0f;
        pProxy->getShapePhantom()->getClosestPoints(points, &input);
        hkReal nearest = 100.0f;
        for (const hkpCdPoint& p : points.getHits())
            nearest = fminf(nearest, p.m_contact.getDistance());
        return nearest;
    }

    ProxyMessageRecorder*           m_pRecorder;
    hkpWorld*                       m_pWorld;
    hkpGroupFilter*                 m_pFilter;
    std::vector<hkpCharacterProxy*> m_proxies;
};

TEST_F(CharacterProxyTest, SlidesAlongAWallAndStopsInTheCorner)
{
    // The same room of boxes and of triangles, side by side.
    for (bool mesh : {false, true})
    {
        SCOPED_TRACE(mesh ? "mesh" : "boxes");
        const hkReal x0 = mesh ? 5000.0f : 0.0f;
        AddWorldBox(mesh, hkVector4(x0, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));          // floor, top 0
        AddWorldBox(mesh, hkVector4(x0, 100.0f, 150.0f), hkVector4(1000.0f, 100.0f, 50.0f));         // face z = 100
        AddWorldBox(mesh, hkVector4(x0 + 350.0f, 100.0f, 0.0f), hkVector4(50.0f, 100.0f, 1000.0f));  // face x = 300
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(x0, kProxyHalfHeight + 0.05f, 0.0f));

        // Diagonally into the wall: the proxy reaches it, then slides along it.
        pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 200.0f));
        Integrate(pProxy, 60);
        hkVector4 p = pProxy->getPosition();
        EXPECT_NEAR(100.0f - kProxyRadius, p(2), 0.2f);
        EXPECT_GT(p(0), x0 + 120.0f);
        EXPECT_LT(p(0), x0 + 300.0f - kProxyRadius);
        EXPECT_NEAR(kProxyHalfHeight, p(1), 0.2f);
        // What went into the wall is gone from the velocity; what slides along it is left.
        EXPECT_NEAR(0.0f, pProxy->getLinearVelocity()(2), 1.0f);
        EXPECT_GT(pProxy->getLinearVelocity()(0), 10.0f);
        EXPECT_GE(Clearance(pProxy), -0.01f);

        pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 200.0f));
        Integrate(pProxy, 240);
        p = pProxy->getPosition();
        EXPECT_NEAR(x0 + 300.0f - kProxyRadius, p(0), 0.2f);
        EXPECT_NEAR(100.0f - kProxyRadius, p(2), 0.2f);
        EXPECT_NEAR(kProxyHalfHeight, p(1), 0.2f);
        EXPECT_GE(Clearance(pProxy), -0.01f);
    }
}
}  // namespace
