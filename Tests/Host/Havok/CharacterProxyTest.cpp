/*
 * Drives the character proxy and the simplex solver behind it through small scenes built by hand,
 * and checks where the proxy ends up, what velocity is left and what its listeners hear. The
 * fixture owns a fresh world for each test, adds boxes, triangle meshes and capsule proxies to it,
 * and steps a proxy through its collectors. The solver tests skip the world and hand planes
 * straight to the solver. Distances are in centimetres, Y is up, and a proxy moves only when a
 * test integrates it, separately from the world's own step.
 */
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
// One proxy step in seconds. A speed of 200 cm/s therefore covers about 3.3 cm per step, which is
// how the step counts in the tests turn into distances.
const hkReal kProxyStep = 1.0f / 60.0f;
const hkReal kProxyRadius = 20.0f;
const hkReal kProxyHalfSegment = 30.0f;   // capsule 100 cm tall
// 30 + 20 = 50, the distance from the capsule's centre to its foot. A proxy resting on a floor
// whose top is y = 0 has its centre near y = 50, so most height checks compare against this.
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
    // The description is copied into a string, so the record does not depend on how long the
    // caller keeps its buffer.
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
    // The recorder is installed before the world is built, so messages raised during construction
    // reach it too. PushesTheBodiesItWalksIntoWithinItsStrength calls this again by hand, so it
    // must build everything from nothing and not rely on earlier state.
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
    // Proxies go first, while the world and filter still exist, and the recorder goes last, after
    // it has been taken out of the singleton. The list of proxies keeps its old pointers, so a
    // test that calls this by hand must clear the list before the next teardown.
    void TearDown() override
    {
        for (hkpCharacterProxy* pProxy : m_proxies)
            pProxy->removeReference();
        m_pFilter->removeReference();
        m_pWorld->removeReference();
        hkSingleton<hkError>::replaceInstance(nullptr);
        m_pRecorder->removeReference();
    }

    // Builds a box body and gives it to the world. The returned pointer is borrowed: the local
    // reference is dropped once the world has the body, so the pointer is good only while the body
    // stays in the world.
    hkpRigidBody* AddBox(const hkVector4& centre, const hkVector4& half, hkpMotion::MotionType motion = hkpMotion::MOTION_FIXED,
                         hkReal mass = 10.0f, int layer = ProxyTestLayerWorld)
    {
        hkpBoxShape*      pShape = new hkpBoxShape(half, 0.0f);
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        // A fixed body gets mass 0 whatever the caller passes, so the mass argument matters only
        // for moving boxes.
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
        // The bits of i choose the sign on each axis: bit 0 for x, bit 1 for y, bit 2 for z.
        // Corner 5 (binary 101) is +x, -y, +z. The face table below depends on this numbering.
        for (int i = 0; i < 8; ++i)
            vertices.push_back(hkVector4(centre(0) + ((i & 1) ? half(0) : -half(0)),
                                         centre(1) + ((i & 2) ? half(1) : -half(1)),
                                         centre(2) + ((i & 4) ? half(2) : -half(2))));
        // Each row walks around one face corner by corner, so neighbours in the row share an edge.
        // Row {0, 1, 3, 2} is the face at -z. If two entries were swapped so that the path crossed
        // the face, the split below would no longer cover it.
        const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        std::vector<hkpSimpleMeshShape::Triangle> triangles;
        for (const int* f : kFaces)
        {
            // The quad is cut along the diagonal from f[0] to f[2], which gives twelve triangles
            // for the whole box.
            triangles.push_back({f[0], f[1], f[2]});
            triangles.push_back({f[0], f[2], f[3]});
        }
        hkpSimpleMeshShape* pShape =
            new hkpSimpleMeshShape(vertices.data(), (int)vertices.size(), triangles.data(), (int)triangles.size(), 0.0f);
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_mass = 0.0f;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        // The vertices already hold world coordinates, so the body sits at the origin. Setting the
        // centre here as well would shift the box twice.
        info.m_position.setZero4();
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(ProxyTestLayerWorld);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        pShape->removeReference();
        m_pWorld->addEntity(pBody);
        pBody->removeReference();
        return pBody;
    }

    // Gives the same solid either as a box or as triangles, so one set of expectations can be run
    // against both kinds of shape.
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
        // The start position is given twice, once in the phantom's transform and once here, and
        // the two must agree.
        cinfo.m_position = position;
        cinfo.m_dynamicFriction = 0.5f;
        cinfo.m_staticFriction = 0.0f;
        cinfo.m_up.set(0.0f, 1.0f, 0.0f);
        // Half of pi, a slope limit of 90 degrees.
        cinfo.m_maxSlope = 1.5707964f;
        cinfo.m_characterMass = 0.0f;
        cinfo.m_characterStrength = strength;
        cinfo.m_shapePhantom = pPhantom;
        hkpCharacterProxy* pProxy = new hkpCharacterProxy(cinfo);
        pPhantom->removeReference();
        m_proxies.push_back(pProxy);
        return pProxy;
    }

    // Runs the proxy alone for a number of equal steps; bodies in the world do not move meanwhile.
    // Velocity is not set again between steps, so whatever a collision takes away stays lost for
    // the rest of the call. Tests that want a steady push set the velocity and ask for one step at
    // a time.
    void Integrate(hkpCharacterProxy* pProxy, int steps, hkReal step = kProxyStep)
    {
        hkStepInfo info;
        info.m_startTime = 0.0f;
        info.m_endTime = step;
        info.m_deltaTime = step;
        // A step of 0 makes this infinite and a step of NaN makes it NaN;
        // OutsideAWorldOrWithBadInputItStaysPut passes both on purpose.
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
        // Only points within 100 cm are asked for, and the search below starts from the same
        // number, so a result of 100 means nothing was found nearer. Anything beyond that cannot
        // be told apart.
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
        // The second room is centred 5000 cm away. Each room reaches 1000 cm either side of its
        // centre, so the two never touch and the first proxy cannot disturb the second.
        const hkReal x0 = mesh ? 5000.0f : 0.0f;
        AddWorldBox(mesh, hkVector4(x0, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));          // floor, top 0
        AddWorldBox(mesh, hkVector4(x0, 100.0f, 150.0f), hkVector4(1000.0f, 100.0f, 50.0f));         // face z = 100
        AddWorldBox(mesh, hkVector4(x0 + 350.0f, 100.0f, 0.0f), hkVector4(50.0f, 100.0f, 1000.0f));  // face x = 300
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(x0, kProxyHalfHeight + 0.05f, 0.0f));

        // Diagonally into the wall: the proxy reaches it, then slides along it.
        pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 200.0f));
        // One second of movement. From z = 0 the capsule's side meets the wall when its centre is
        // at z = 80, after about 0.4 s, and the rest of the time is spent sliding. Without
        // friction it would end near x0 + 200; the loose bounds below leave room for the speed
        // that friction takes.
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

        // The wall and its friction have eaten part of the first velocity, so the full diagonal is
        // set again. Four seconds are then enough to reach the second wall, where the centre stops
        // 20 cm short of both faces.
        pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 200.0f));
        Integrate(pProxy, 240);
        p = pProxy->getPosition();
        EXPECT_NEAR(x0 + 300.0f - kProxyRadius, p(0), 0.2f);
        EXPECT_NEAR(100.0f - kProxyRadius, p(2), 0.2f);
        EXPECT_NEAR(kProxyHalfHeight, p(1), 0.2f);
        EXPECT_GE(Clearance(pProxy), -0.01f);
    }
}

// Each row is solved on its own and checked twice: the velocity that comes out, and which plane,
// if any, the solver gave up. The rows isolate one rule at a time, so a failure names the rule
// that changed.
TEST(SimplexSolverTest, NearestVelocityThatKeepsThePlanes)
{
    struct SolveCase
    {
        const char* name;
        float       wanted[3];
        float       planes[3][8];   // normal x, y, z, distance, surface velocity x, y, z, priority
        int         numPlanes;
        float       staticFriction, dynamicFriction;
        float       expected[3];
        int         dropped;   // index of the plane given up, or -1
    };
    const float dt = 0.1f;
    // Values left out of a row are zero, so {0, 1, 0, 0} is a resting floor with no surface
    // velocity and priority 0. The far plane shows the distance rule: 10 - 0.05 = 9.95 cm may be
    // covered in 0.1 s, so -200 is cut to -99.5. Deep inside, half of 1 cm in 0.1 s gives 5;
    // barely inside, half of 0.01 cm gives only 0.05, so the recovery speed of 1 is used instead.
    const SolveCase kCases[] = {
        {"no planes", {10, -20, 30}, {}, 0, 0, 0, {10, -20, 30}, -1},
        {"leaving a floor", {10, 20, 0}, {{0, 1, 0, 0}}, 1, 0, 0.5f, {10, 20, 0}, -1},
        {"into a floor", {100, -50, 0}, {{0, 1, 0, 0}}, 1, 0, 0, {100, 0, 0}, -1},
        {"into a corner of two walls", {100, 0, 100}, {{-1, 0, 0, 0}, {0, 0, -1, 0}}, 2, 0, 0, {0, 0, 0}, -1},
        {"along a crease", {100, -100, 50}, {{0, 1, 0, 0}, {-1, 0, 0, 0}}, 2, 0, 0, {0, 0, 50}, -1},
        {"into three planes", {-5, -5, -5}, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 3, 0, 0, {0, 0, 0}, -1},
        // A plane 10 cm away may be approached by all but the keep distance within the step.
        {"toward a far plane", {0, -200, 0}, {{0, 1, 0, 10}}, 1, 0, 0, {0, -99.5f, 0}, -1},
        // A rising platform lifts what stands on it.
        {"on a rising surface", {0, 0, 0}, {{0, 1, 0, 0, 0, 8, 0}}, 1, 0, 0, {0, 8, 0}, -1},
        // Surfaces faster than the solver's limit count as moving at the limit (10).
        {"on a fast surface", {0, 0, 0}, {{0, 1, 0, 0, 0, 50, 0}}, 1, 0, 0, {0, 10, 0}, -1},
        // Inside by 1 cm: pushed out by half the depth within the step, more than the recovery speed.
        {"deep inside", {0, 0, 0}, {{0, 1, 0, -1}}, 1, 0, 0, {0, 5, 0}, -1},
        {"barely inside", {0, 0, 0}, {{0, 1, 0, -0.01f}}, 1, 0, 0, {0, 1, 0}, -1},
        // Pressed into the floor at 100 with friction 0.5: the slide loses 50.
        {"dynamic friction", {100, -100, 0}, {{0, 1, 0, 0}}, 1, 0, 0.5f, {50, 0, 0}, -1},
        {"static friction holds", {100, -100, 0}, {{0, 1, 0, 0}}, 1, 2.0f, 0.5f, {0, 0, 0}, -1},
        // Squeezed between two surfaces entered from both sides: the lower priority gives way.
        {"conflict", {0, 0, 0}, {{0, 1, 0, -1, 0, 0, 0, 2}, {0, -1, 0, -1, 0, 0, 0, 1}}, 2, 0, 0, {0, 5, 0}, 1},
    };
    for (const SolveCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        hkpSurfaceConstraintInfo planes[3];
        // Only the first numPlanes rows are real. The remaining rows of the table are zeros and
        // have no normal.
        for (int i = 0; i < c.numPlanes; ++i)
        {
            const float* p = c.planes[i];
            planes[i].m_plane.set(p[0], p[1], p[2], p[3]);
            planes[i].m_velocity.set(p[4], p[5], p[6]);
            planes[i].m_staticFriction = c.staticFriction;
            planes[i].m_dynamicFriction = c.dynamicFriction;
            planes[i].m_priority = (int)p[7];
        }
        hkpSimplexSolverInput input;
        input.m_velocity.set(c.wanted[0], c.wanted[1], c.wanted[2]);
        input.m_deltaTime = dt;
        // The expected velocities in the table are worked out from this distance, the recovery
        // speed, the surface limit and dt. Changing one of them means working those rows out
        // again.
        input.m_keepDistance = 0.05f;
        input.m_penetrationRecoverySpeed = 1.0f;
        input.m_maxSurfaceVelocity = 10.0f;
        input.m_constraints = planes;
        input.m_numConstraints = c.numPlanes;
        input.m_maxConstraints = 3;
        hkpSurfaceConstraintInteraction interactions[3];
        hkpSimplexSolverOutput          output;
        // The caller supplies this array, and it needs an entry for each plane because the
        // statuses are read back by plane index.
        output.m_planeInteractions = interactions;
        hkSimplexSolverSolve(input, output);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(c.expected[k], output.m_velocity(k), 0.01f) << k;
        // Both directions are checked: the named plane must be dropped and the others must not be.
        // With dropped at -1 no index matches, so a dropped plane fails the row.
        for (int i = 0; i < c.numPlanes; ++i)
            EXPECT_EQ(i == c.dropped, interactions[i].m_status == hkpSurfaceConstraintInteraction::HK_STATUS_DROPPED)
                << i;
    }
}

TEST(SimplexSolverTest, AgreesWithProjectionOntoTheKeptPlanes)
{
    // Without friction the solution is the projection of the wanted velocity onto the intersection
    // of the half-spaces the planes keep; Dykstra's alternating projections reach it slowly but surely.
    unsigned seed = 12345u;
    // A small generator with a fixed seed, so each run tries the same planes and a failing trial
    // number can be repeated. Unsigned overflow wraps by definition, and sixteen of the middle
    // bits are scaled so that both lo and hi can come up. Adding or removing a call changes every
    // value drawn after it.
    auto next = [&seed](float lo, float hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * ((seed >> 8) & 0xffff) / 65535.0f;
    };
    const float dt = 0.1f, keep = 0.05f;
    int         worst = -1;
    float       worstError = 0.0f;
    for (int trial = 0; trial < 300; ++trial)
    {
        // Cycles through 2 to 6 planes; trial 4 gives 6, the size of the arrays here.
        const int                numPlanes = 2 + trial % 5;
        hkpSurfaceConstraintInfo planes[6];
        float                    n[6][3], b[6];
        for (int i = 0; i < numPlanes; ++i)
        {
            float x = next(-1, 1), y = next(-1, 1), z = next(-1, 1);
            float length = sqrtf(x * x + y * y + z * z);
            // A very short vector would give a poor direction once divided by its length, or a
            // division by zero, so the X axis stands in for it. The reference solution below
            // relies on unit normals.
            if (length < 0.1f)
                x = 1.0f, y = z = 0.0f, length = 1.0f;
            n[i][0] = x / length, n[i][1] = y / length, n[i][2] = z / length;
            float distance = next(keep, 5.0f);
            planes[i].m_plane.set(n[i][0], n[i][1], n[i][2], distance);
            // The lowest speed along the normal that still ends the step at the keep distance. At
            // distance 2.05 this is -(2.05 - 0.05) / 0.1 = -20. Since distance is drawn from keep
            // upwards the bound is never positive, so the half-spaces always share at least the
            // zero velocity and a nearest point exists.
            b[i] = -(distance - keep) / dt;   // zero velocity keeps every plane
        }
        float wanted[3] = {next(-100, 100), next(-100, 100), next(-100, 100)};
        hkpSimplexSolverInput input;
        input.m_velocity.set(wanted[0], wanted[1], wanted[2]);
        input.m_deltaTime = dt;
        input.m_keepDistance = keep;
        input.m_constraints = planes;
        input.m_numConstraints = numPlanes;
        hkpSimplexSolverOutput output;
        hkSimplexSolverSolve(input, output);

        float v[3] = {wanted[0], wanted[1], wanted[2]}, corrections[6][3] = {};
        // Each plane keeps its own correction, which is added back before that plane is projected
        // onto again. Without the corrections the loop would still reach a velocity that all the
        // planes allow, but not necessarily the one nearest to the wanted velocity.
        for (int sweep = 0; sweep < 3000; ++sweep)
            for (int i = 0; i < numPlanes; ++i)
            {
                float y[3] = {v[0] + corrections[i][0], v[1] + corrections[i][1], v[2] + corrections[i][2]};
                float r = b[i] - (n[i][0] * y[0] + n[i][1] * y[1] + n[i][2] * y[2]);
                // Positive only when the velocity falls short of the plane's bound. A velocity
                // already on the allowed side stays as it is, since the plane limits approach and
                // does not pull.
                float s = r > 0.0f ? r : 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    float projected = y[k] + s * n[i][k];
                    // What the projection took out, which is -s times the normal, or zero if the
                    // plane did not act this time.
                    corrections[i][k] = y[k] - projected;
                    v[k] = projected;
                }
            }
        float error = 0.0f;
        for (int k = 0; k < 3; ++k)
            error = fmaxf(error, fabsf(v[k] - output.m_velocity(k)));
        // Only the largest difference over all trials is kept, with its trial number, so a single
        // message at the end says where to look.
        if (error > worstError)
        {
            worstError = error;
            worst = trial;
        }
    }
    EXPECT_LT(worstError, 0.05f) << "trial " << worst << " error " << worstError;
}

TEST(SimplexSolverTest, PlanesThatAreNotPlanesAreLeftOut)
{
    hkpSurfaceConstraintInfo planes[3];
    planes[0].m_plane.set(0.0f, 0.0f, 0.0f, 0.0f);              // no normal
    planes[1].m_plane.set(NAN, 1.0f, 0.0f, 0.0f);
    // The normal is good here, but the distance is not finite. The wanted velocity heads into this
    // plane at 2, so a solver that used the normal alone could change it.
    planes[2].m_plane.set(0.0f, 1.0f, 0.0f, INFINITY);
    hkpSimplexSolverInput input;
    // Three different values, so that the checks below show each component coming through
    // unchanged and in its own place.
    input.m_velocity.set(1.0f, -2.0f, 3.0f);
    input.m_deltaTime = 0.1f;
    input.m_constraints = planes;
    input.m_numConstraints = 3;
    hkpSimplexSolverOutput output;
    hkSimplexSolverSolve(input, output);
    EXPECT_FLOAT_EQ(1.0f, output.m_velocity(0));
    EXPECT_FLOAT_EQ(-2.0f, output.m_velocity(1));
    EXPECT_FLOAT_EQ(3.0f, output.m_velocity(2));
}

TEST_F(CharacterProxyTest, StepsUpALowLedgeButNotAHighOne)
{
    // A capsule of radius 20 rides up the edge of a ledge while the edge meets its rounded foot
    // steeply enough for the slide to beat the friction; above that it stops, and a ledge higher
    // than the foot is a wall.
    struct LedgeCase
    {
        hkReal height;
        bool   climbs;
    };
    // With the foot's sphere centred 20 cm up, an edge at height 6 is met along a normal of about
    // 0.7 up and 0.71 sideways. The slide keeps 0.7 of the push and friction takes 0.5 * 0.71 =
    // 0.36, so it climbs. At height 16 the figures are 0.2 against 0.49, so it stops. The two
    // sides balance near 11 cm, and the chosen heights stay clear of that.
    const LedgeCase kLedges[] = {{2.0f, true}, {6.0f, true}, {16.0f, false}, {40.0f, false}};
    hkReal z = 0.0f;
    for (const LedgeCase& c : kLedges)
    {
        SCOPED_TRACE(c.height);
        // Each case has its own strip, 200 cm wide and 400 cm from the next, because proxies from
        // earlier cases stay in the world.
        AddBox(hkVector4(0.0f, -50.0f, z), hkVector4(1000.0f, 50.0f, 100.0f));
        AddBox(hkVector4(300.0f, c.height * 0.5f, z), hkVector4(100.0f, c.height * 0.5f, 100.0f));   // face x = 200
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, z));
        // At 200 cm/s, 120 steps cover at most 400 cm, and the ledge runs from x = 200 to x = 400.
        // A proxy that climbs is therefore still on top of it at the end.
        for (int i = 0; i < 120; ++i)
        {
            // Set again for each step, as the edge takes speed away and a single push would fade
            // before the climb was over.
            pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 0.0f));
            Integrate(pProxy, 1);
        }
        hkVector4 p = pProxy->getPosition();
        if (c.climbs)
        {
            EXPECT_GT(p(0), 250.0f);
            EXPECT_NEAR(c.height + kProxyHalfHeight, p(1), 0.3f);
        }
        else
        {
            EXPECT_LT(p(0), 200.0f);
            // A stopped proxy may still have ridden a little way up the edge, so this asks only
            // that it stayed below half the ledge.
            EXPECT_LT(p(1), kProxyHalfHeight + c.height * 0.5f);
        }
        EXPECT_GE(Clearance(pProxy), -0.01f);
        z += 400.0f;
    }
}

TEST_F(CharacterProxyTest, SeesFloorWallAndCeilingAsPlanesFacingIt)
{
    // A corridor of triangles: floor top 0, wall face x = 100, ceiling face y = 300.
    AddMeshBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    AddMeshBox(hkVector4(150.0f, 150.0f, 0.0f), hkVector4(50.0f, 150.0f, 1000.0f));
    AddMeshBox(hkVector4(0.0f, 350.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    // A character on a wall or ceiling stands with its axis along the surface's normal.
    struct SurfaceCase
    {
        const char* name;
        hkVector4   centre;
        bool        lying;   // capsule axis along X
        hkVector4   normal;
    };
    const SurfaceCase kSurfaces[] = {
        {"floor", hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f), false, hkVector4(0.0f, 1.0f, 0.0f)},
        {"wall", hkVector4(100.0f - kProxyHalfHeight - 0.05f, 150.0f, 0.0f), true, hkVector4(-1.0f, 0.0f, 0.0f)},
        {"ceiling", hkVector4(0.0f, 300.0f - kProxyHalfHeight - 0.05f, 0.0f), false, hkVector4(0.0f, -1.0f, 0.0f)},
    };
    for (const SurfaceCase& c : kSurfaces)
    {
        SCOPED_TRACE(c.name);
        hkpCharacterProxy* pProxy = AddProxy(c.centre);
        hkTransform        t;
        t.setIdentity();
        if (c.lying)
        {
            // Turns the capsule a quarter turn about Z: local Y, its long axis, now points along
            // X, and local X points along -Y. The minus sign keeps this a rotation and not a
            // mirror image. The third column stays as the identity left it.
            t.m_rotation.m_col[0].set(0.0f, -1.0f, 0.0f);
            t.m_rotation.m_col[1].set(1.0f, 0.0f, 0.0f);
        }
        t.m_translation = c.centre;
        // AddProxy creates the capsule upright, so the turned transform is put on its phantom
        // afterwards, before the first step.
        pProxy->getShapePhantom()->setTransform(t);
        // Pressed toward the surface it stands on.
        pProxy->setLinearVelocity(hkVector4(-c.normal(0) * 50.0f, -c.normal(1) * 50.0f, -c.normal(2) * 50.0f));
        Integrate(pProxy, 5);
        ASSERT_FALSE(pProxy->getManifold().empty());
        int facing = 0;
        for (const hkpCdPoint& point : pProxy->getManifold())
        {
            const hkVector4& n = point.m_contact.getSeparatingNormal();
            // A dot product of 0.999 allows about 2.6 degrees of tilt. Other planes may be in the
            // manifold as well, so the test looks for at least one that faces the proxy squarely,
            // and checks the gap only on those.
            if (Dot3(n, c.normal) > 0.999f)
            {
                ++facing;
                EXPECT_NEAR(0.05f, point.m_contact.getDistance(), 0.02f);
            }
        }
        EXPECT_GT(facing, 0);
        EXPECT_NEAR(0.0f, Dot3(pProxy->getLinearVelocity(), c.normal), 0.01f);
        // Compares the place along the surface normal only. Five steps at 50 cm/s would have moved
        // the proxy about 4 cm if the surface had not held it.
        EXPECT_NEAR(0.0f, Dot3(pProxy->getPosition(), c.normal) - Dot3(c.centre, c.normal), 0.05f);
        // The cases share one corridor, so this capsule is taken out before the next one arrives.
        // The proxy itself stays in m_proxies and is released in TearDown.
        m_pWorld->removePhantom(pProxy->getShapePhantom());
    }
}

TEST_F(CharacterProxyTest, WalksFromTheFloorUpTheWallOntoTheCeiling)
{
    // The corridor of triangles again; the character turns its axis onto each surface it walks onto,
    // the way the program reorients the proxy, and presses into that surface as it walks.
    AddMeshBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));    // floor top 0
    AddMeshBox(hkVector4(350.0f, 150.0f, 0.0f), hkVector4(50.0f, 150.0f, 1000.0f));   // wall face x = 300
    AddMeshBox(hkVector4(0.0f, 350.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));    // ceiling face y = 300
    hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f));
    struct Leg
    {
        const char* name;
        bool        lying;       // axis along X, as on the wall
        hkVector4   velocity;
        hkVector4   normal;      // of the surface it ends on
        int         axis;        // the coordinate that ends where expected
        hkReal      expected;
    };
    // The first two legs end with the capsule's side against the new surface, since its axis still
    // belongs to the old one, so the centre stops one radius away at 280. On the last leg the axis
    // points at the ceiling and the centre is a half height away, at 250.
    const Leg kLegs[] = {
        {"over the floor into the wall", false, hkVector4(250.0f, -20.0f, 0.0f), hkVector4(-1.0f, 0.0f, 0.0f), 0,
         300.0f - kProxyRadius},
        {"up the wall into the ceiling", true, hkVector4(20.0f, 250.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f), 1,
         300.0f - kProxyRadius},
        {"back along the ceiling", false, hkVector4(-250.0f, 20.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f), 1,
         300.0f - kProxyHalfHeight},
    };
    for (const Leg& leg : kLegs)
    {
        SCOPED_TRACE(leg.name);
        hkTransform t = pProxy->getShapePhantom()->getTransform();
        t.setIdentity();
        // The proxy turns on the spot. At x = 280 the lying capsule reaches x = 330, which is 30
        // cm inside the wall, so each turn also relies on the proxy working its way out during the
        // steps that follow.
        if (leg.lying)
        {
            t.m_rotation.m_col[0].set(0.0f, -1.0f, 0.0f);
            t.m_rotation.m_col[1].set(1.0f, 0.0f, 0.0f);
        }
        t.m_translation = pProxy->getPosition();
        pProxy->getShapePhantom()->setTransform(t);
        // A second and a half at 250 cm/s is about 375 cm, more than any leg needs. It also
        // carries the last leg from near the wall to well past x = 0.
        for (int i = 0; i < 90; ++i)
        {
            pProxy->setLinearVelocity(leg.velocity);
            Integrate(pProxy, 1);
        }
        EXPECT_NEAR(leg.expected, pProxy->getPosition()(leg.axis), 0.3f);
        EXPECT_GE(Clearance(pProxy), -0.01f);
        bool facing = false;
        for (const hkpCdPoint& point : pProxy->getManifold())
            facing = facing || Dot3(point.m_contact.getSeparatingNormal(), leg.normal) > 0.999f;
        EXPECT_TRUE(facing);
    }
    // Along the ceiling it left the wall behind.
    EXPECT_LT(pProxy->getPosition()(0), 0.0f);
}

// Each case gets its own floor, and the lowest point reached is followed as well as the final one,
// so a proxy that dips through the floor and comes back still fails.
TEST_F(CharacterProxyTest, FallsAndLands)
{
    struct FallCase
    {
        const char* name;
        bool        mesh;
        hkReal      height;       // of the capsule's foot above the floor
        hkReal      startSpeed;   // downward
    };
    const FallCase kFalls[] = {
        {"onto boxes", false, 200.0f, 0.0f},
        {"onto triangles", true, 200.0f, 0.0f},
        {"fast onto a thin floor", false, 50.0f, 6000.0f},   // 100 cm a step against a floor 2 cm thick
    };
    hkReal x = 0.0f;
    for (const FallCase& c : kFalls)
    {
        SCOPED_TRACE(c.name);
        AddWorldBox(c.mesh, hkVector4(x, -1.0f, 0.0f), hkVector4(200.0f, 1.0f, 200.0f));
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(x, c.height + kProxyHalfHeight, 0.0f));
        pProxy->setLinearVelocity(hkVector4(0.0f, -c.startSpeed, 0.0f));
        hkReal lowest = 1e9f;
        // Two seconds. A fall of 200 cm takes about 0.64 s, which leaves time to land and settle.
        for (int i = 0; i < 120; ++i)
        {
            // The caller accelerates the proxy; the floor takes the speed when it lands.
            hkVector4 v = pProxy->getLinearVelocity();
            // Gravity is added to the velocity left by the previous step, so this works only
            // because integration writes back what the floor removed. Otherwise the speed would go
            // on growing while the proxy stood still.
            v(1) += m_pWorld->getGravity()(1) * kProxyStep;
            pProxy->setLinearVelocity(v);
            Integrate(pProxy, 1);
            lowest = fminf(lowest, pProxy->getPosition()(1));
        }
        EXPECT_NEAR(kProxyHalfHeight + 0.05f, pProxy->getPosition()(1), 0.1f);
        // In the fast case the foot starts 50 cm up and would travel 100 cm in the first step,
        // ending well below the 2 cm floor. Testing only the end position would miss the floor, so
        // this check depends on the path being swept.
        EXPECT_GT(lowest, kProxyHalfHeight - 0.01f);
        // The allowance is one step of gravity, 981 / 60 = 16.35 cm/s, plus a small margin,
        // because that much is added just before each step.
        EXPECT_NEAR(0.0f, pProxy->getLinearVelocity()(1), -m_pWorld->getGravity()(1) * kProxyStep + 0.1f);
        x += 1000.0f;
    }
}

TEST_F(CharacterProxyTest, StartingInsideGeometryIsPushedOut)
{
    struct InsideCase
    {
        const char* name;
        bool        mesh;
        hkReal      depth;   // of the capsule's foot below the floor's top
    };
    const InsideCase kInside[] = {{"a little, boxes", false, 0.5f},
                                  {"deep, boxes", false, 15.0f},
                                  {"deep, triangles", true, 15.0f}};
    hkReal x = 0.0f;
    for (const InsideCase& c : kInside)
    {
        SCOPED_TRACE(c.name);
        AddWorldBox(c.mesh, hkVector4(x, -50.0f, 0.0f), hkVector4(200.0f, 50.0f, 200.0f));
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(x, kProxyHalfHeight - c.depth, 0.0f));
        // Confirms that the scene really starts at the intended depth; otherwise a proxy that was
        // never inside would pass the rest.
        ASSERT_LT(Clearance(pProxy), -c.depth + 0.1f);
        Integrate(pProxy, 30);   // half a second
        EXPECT_GE(Clearance(pProxy), -0.01f);
        EXPECT_NEAR(kProxyHalfHeight, pProxy->getPosition()(1), 0.2f);
        // The push out does not stay in the velocity.
        EXPECT_NEAR(0.0f, pProxy->getLinearVelocity()(1), 0.01f);
        x += 1000.0f;
    }
}

// Records what the proxy tells; may act on it the way the program does.
struct RecordingProxyListener : public hkpCharacterProxyListener
{
    struct CharacterContact
    {
        hkpCharacterProxy* proxy;
        hkpCharacterProxy* other;
        hkContactPoint     contact;
    };
    std::vector<CharacterContact>                   m_characters;
    std::vector<hkpCharacterObjectInteractionEvent> m_objects;
    bool                                            m_zeroImpulse = false;
    bool                                            m_removeBody = false;
    // Must be set before m_removeBody is used, because the callback removes the body through it.
    hkpWorld*                                       m_pWorld = nullptr;

    void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                      const hkContactPoint& contact) override
    {
        m_characters.push_back({proxy, otherProxy, contact});
    }
    void objectInteractionCallback(hkpCharacterProxy* proxy, const hkpCharacterObjectInteractionEvent& input,
                                   hkpCharacterObjectInteractionResult& output) override
    {
        // Stored before anything else happens, so the event is on record even when the body is
        // removed just below. The copied event keeps the body's pointer, which may no longer be
        // valid afterwards.
        m_objects.push_back(input);
        if (m_zeroImpulse)
            output.m_objectImpulse.setZero4();
        // A body with no world has already been removed, so a repeated report does not remove it
        // twice.
        if (m_removeBody && input.m_body->getWorld() != nullptr)
            m_pWorld->removeEntity(input.m_body);   // the world held the last reference
    }
};

TEST_F(CharacterProxyTest, TellsOfOtherProxiesAndStopsAtThem)
{
    AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    hkpCharacterProxy* pA = AddProxy(hkVector4(-100.0f, kProxyHalfHeight + 0.05f, 0.0f));
    hkpCharacterProxy* pB = AddProxy(hkVector4(100.0f, kProxyHalfHeight + 0.05f, 0.0f));
    RecordingProxyListener listener;
    pA->addCharacterProxyListener(&listener);
    pB->addCharacterProxyListener(&listener);
    // The capsules start with 160 cm between their sides and close at 300 cm/s, so they meet after
    // about 32 of the 90 steps and spend the rest pushing against each other.
    for (int i = 0; i < 90; ++i)
    {
        pA->setLinearVelocity(hkVector4(150.0f, 0.0f, 0.0f));
        pB->setLinearVelocity(hkVector4(-150.0f, 0.0f, 0.0f));
        // The two are stepped in turn, so B already sees A at its new place. Each must stop for
        // the other on its own step, which is why both directions are counted below.
        Integrate(pA, 1);
        Integrate(pB, 1);
    }
    // They meet and neither passes into the other.
    EXPECT_GE(pB->getPosition()(0) - pA->getPosition()(0), 2.0f * kProxyRadius);
    EXPECT_LT(pB->getPosition()(0) - pA->getPosition()(0), 2.0f * kProxyRadius + 0.5f);
    ASSERT_FALSE(listener.m_characters.empty());
    int fromA = 0, fromB = 0;
    for (const RecordingProxyListener::CharacterContact& c : listener.m_characters)
    {
        ASSERT_TRUE((c.proxy == pA && c.other == pB) || (c.proxy == pB && c.other == pA));
        // The normal points from the other proxy to the one told.
        const hkReal toward = c.proxy == pA ? -1.0f : 1.0f;
        EXPECT_NEAR(toward, c.contact.getSeparatingNormal()(0), 0.01f);
        EXPECT_LT(c.contact.getDistance(), 0.2f);
        (c.proxy == pA ? fromA : fromB)++;
    }
    EXPECT_GT(fromA, 0);
    EXPECT_GT(fromB, 0);
    // Once per other proxy per integration.
    EXPECT_LE((int)listener.m_characters.size(), 2 * 90);
    EXPECT_TRUE(listener.m_objects.empty());   // the fixed floor is not reported
}

TEST_F(CharacterProxyTest, PushesTheBodiesItWalksIntoWithinItsStrength)
{
    struct PushCase
    {
        const char* name;
        hkReal      strength;
        bool        zeroImpulse;   // the listener takes the impulse away
        bool        moves;
    };
    const PushCase kPushes[] = {
        {"strong", 1000000.0f, false, true},
        {"weak", 0.0f, false, false},
        {"impulse taken away", 1000000.0f, true, false},
    };
    for (const PushCase& c : kPushes)
    {
        SCOPED_TRACE(c.name);
        // Each case needs an unmoved crate, so the whole world is rebuilt inside the test. The
        // calls leave one world standing at the end, which matches the teardown the framework runs
        // afterwards.
        TearDown();
        // TearDown has released these proxies but left their pointers in the list. Without this
        // line the next teardown would release them a second time.
        m_proxies.clear();
        SetUp();
        AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
        hkpRigidBody* pCrate =
            AddBox(hkVector4(100.0f, 25.0f, 0.0f), hkVector4(25.0f, 25.0f, 25.0f), hkpMotion::MOTION_DYNAMIC, 10.0f,
                   ProxyTestLayerBody);
        // The world takes one step before crateStart is read, so any settling on the floor is not
        // counted as a push.
        m_pWorld->stepDeltaTime(1.0f / 30.0f);
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f), c.strength);
        RecordingProxyListener listener;
        listener.m_zeroImpulse = c.zeroImpulse;
        pProxy->addCharacterProxyListener(&listener);
        const hkReal crateStart = pCrate->getPosition()(0);
        for (int i = 0; i < 60; ++i)
        {
            pProxy->setLinearVelocity(hkVector4(100.0f, 0.0f, 0.0f));
            // Two proxy steps of 1/60 s match one world step of 1/30 s, so the proxy and the crate
            // go through the same amount of time.
            Integrate(pProxy, 2);
            m_pWorld->stepDeltaTime(1.0f / 30.0f);
        }
        ASSERT_FALSE(listener.m_objects.empty());
        // The first event describes the crate before it has been pushed: its near face is still at
        // 100 - 25 = 75, and its inverse mass is 1 / 10. The list no longer grows here, so the
        // reference stays valid.
        const hkpCharacterObjectInteractionEvent& e = listener.m_objects.front();
        EXPECT_EQ(pCrate, e.m_body);
        EXPECT_NEAR(-1.0f, e.m_normal(0), 0.01f);
        EXPECT_NEAR(75.0f, e.m_position(0), 0.5f);
        EXPECT_LT(e.m_projectedVelocity, -50.0f);   // closing, as contact events count it
        EXPECT_FLOAT_EQ(0.1f, e.m_objectMassInv);
        EXPECT_FLOAT_EQ(kProxyStep, e.m_timestep);
        if (c.moves)
        {
            EXPECT_GT(pCrate->getPosition()(0), crateStart + 30.0f);
            EXPECT_GT(pProxy->getPosition()(0), 30.0f);
        }
        else
        {
            EXPECT_NEAR(crateStart, pCrate->getPosition()(0), 0.5f);
            // When the crate does not give way it acts as a wall, and the centre stops at 75 - 20
            // = 55.
            EXPECT_LT(pProxy->getPosition()(0), 75.0f - kProxyRadius + 0.1f);
        }
    }
}

TEST_F(CharacterProxyTest, ABodyRemovedByAListenerIsNotPushed)
{
    AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    hkpRigidBody* pCrate = AddBox(hkVector4(60.0f, 25.0f, 0.0f), hkVector4(25.0f, 25.0f, 25.0f),
                                  hkpMotion::MOTION_DYNAMIC, 10.0f, ProxyTestLayerBody);
    hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f));
    RecordingProxyListener listener;
    listener.m_removeBody = true;
    listener.m_pWorld = m_pWorld;
    pProxy->addCharacterProxyListener(&listener);
    pProxy->setLinearVelocity(hkVector4(300.0f, 0.0f, 0.0f));
    // The gap to the crate is 60 - 25 - 20 = 15 cm and each step covers 5 cm, so the crate is
    // reached early and several steps remain in which a second report would show up.
    Integrate(pProxy, 10);
    // Told once, then gone: the proxy kept it alive through the callback and pushed nothing freed.
    ASSERT_EQ(1u, listener.m_objects.size());
    // Only the pointer values are compared. The crate left the world inside the callback, so
    // neither pointer may be followed any more.
    EXPECT_EQ(pCrate, listener.m_objects[0].m_body);
    // Just the floor is left.
    EXPECT_EQ(1, m_pWorld->getNumEntities());
}

// Releases the proxy from inside its own callback, the way an owner deleted by a script would.
struct ReleasingProxyListener : public hkpCharacterProxyListener
{
    // Points at the owner's own variable, not at the proxy, so the callback can clear it and the
    // owner can see that its proxy is gone.
    hkpCharacterProxy** m_ppOwned = nullptr;
    int                 m_calls = 0;
    void characterInteractionCallback(hkpCharacterProxy* proxy, hkpCharacterProxy* otherProxy,
                                      const hkContactPoint& contact) override
    {
        ++m_calls;
        // Once the variable has been cleared this no longer matches, so a further callback cannot
        // release the proxy again.
        if (*m_ppOwned == proxy)
        {
            // The phantom is reached through the proxy, so it has to leave the world before the
            // proxy's reference is given up. In the opposite order the proxy might already be
            // gone.
            proxy->getShapePhantom()->getWorld()->removePhantom(proxy->getShapePhantom());
            proxy->removeReference();
            *m_ppOwned = nullptr;
        }
    }
};

TEST_F(CharacterProxyTest, AProxyReleasedByItsListenerFinishesItsStep)
{
    AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    hkpCharacterProxy* pA = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f));
    // Leaves a gap of 0.1 cm between the two capsules. At 100 cm/s the first step covers about 1.7
    // cm, so the callback is certain to come within the single step below.
    hkpCharacterProxy* pB = AddProxy(hkVector4(2.0f * kProxyRadius + 0.1f, kProxyHalfHeight + 0.05f, 0.0f));
    // A was added first, so it is at the front of the list. Leaving it there would make TearDown
    // release a proxy that the listener has already released.
    m_proxies.erase(m_proxies.begin());   // the listener owns A now
    hkpCharacterProxy*     pOwned = pA;
    ReleasingProxyListener listener;
    listener.m_ppOwned = &pOwned;
    pA->addCharacterProxyListener(&listener);
    pA->setLinearVelocity(hkVector4(100.0f, 0.0f, 0.0f));
    Integrate(pA, 1);
    EXPECT_EQ(1, listener.m_calls);
    EXPECT_EQ(nullptr, pOwned);
    // Only B's phantom remains; A's was removed in the callback.
    EXPECT_EQ(1, m_pWorld->getNumPhantoms());
    (void)pB;
}

// Keeps every point but those of one object, as the program's collector passes through triggers
// and the entities a character must not collide with.
struct DroppingCollector : public hkpAllCdPointCollector
{
    const hkpWorldObject* m_pIgnored = nullptr;
    // Counts the points held back, so a test can tell that the wall was met and ignored and not
    // merely missed.
    int                   m_dropped = 0;
    void addCdPoint(const hkpCdPoint& point) override
    {
        // The point is dropped by not passing it to the base class, so it never enters the list of
        // hits.
        if (hkGetWorldObject(point.m_cdBodyB.getRootCollidable()) == m_pIgnored)
        {
            ++m_dropped;
            return;
        }
        hkpAllCdPointCollector::addCdPoint(point);
    }
};

TEST_F(CharacterProxyTest, ReactsOnlyToThePointsItsCollectorsKeep)
{
    AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    hkpRigidBody* pWall = AddBox(hkVector4(100.0f, 100.0f, 0.0f), hkVector4(10.0f, 100.0f, 200.0f));
    struct DropCase
    {
        const char* name;
        bool        dropWall;
        bool        passes;
    };
    const DropCase kDrops[] = {{"wall kept", false, false}, {"wall dropped", true, true}};
    for (const DropCase& c : kDrops)
    {
        SCOPED_TRACE(c.name);
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f));
        DroppingCollector  start, cast;
        // Both collectors ignore the same body, since points reach the proxy through each of them.
        // In the kept case the pointer is null, so the wall's points go through to the base class.
        start.m_pIgnored = cast.m_pIgnored = c.dropWall ? pWall : nullptr;
        hkStepInfo info;
        info.m_deltaTime = kProxyStep;
        info.m_invDeltaTime = 1.0f / kProxyStep;
        // A second and a half at 200 cm/s is about 300 cm, enough to go through the wall, which
        // spans x = 90 to 110, and well past the 200 checked below.
        for (int i = 0; i < 90; ++i)
        {
            pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 0.0f));
            pProxy->integrateWithCollectors(info, m_pWorld->getGravity(), start, cast);
        }
        if (c.passes)
        {
            EXPECT_GT(pProxy->getPosition()(0), 200.0f);
            EXPECT_GT(start.m_dropped + cast.m_dropped, 0);
        }
        else
        {
            EXPECT_NEAR(90.0f - kProxyRadius, pProxy->getPosition()(0), 0.2f);
        }
        // Still on the floor either way.
        EXPECT_NEAR(kProxyHalfHeight, pProxy->getPosition()(1), 0.2f);
        // Both cases start from the same place, so the first capsule has to go before the second
        // is added.
        m_pWorld->removePhantom(pProxy->getShapePhantom());
    }
}

// Stands an invisible wall at x = 100 in the proxy's way, as many times as asked.
struct WallPlaneListener : public hkpCharacterProxyListener
{
    int m_copies = 1;
    int m_room = 0;
    void processConstraintsCallback(const hkpCharacterProxy* proxy, const std::vector<hkpCdPoint>& manifold,
                                    hkpSimplexSolverInput& input) override
    {
        // Read before anything is added, so it shows how many free places a listener is given.
        // Each callback overwrites the value, and the test sees the last one.
        m_room = input.m_maxConstraints - input.m_numConstraints;
        hkVector4 p = const_cast<hkpCharacterProxy*>(proxy)->getPosition();
        // The second condition keeps the writes inside the constraint array: with ten copies asked
        // for, the loop ends when the array is full.
        for (int i = 0; i < m_copies && input.m_numConstraints < input.m_maxConstraints; ++i)
        {
            hkpSurfaceConstraintInfo& plane = input.m_constraints[input.m_numConstraints++];
            // The slot is reset to defaults first, so nothing it held earlier is mixed into the
            // plane.
            plane = hkpSurfaceConstraintInfo();
            // The distance is measured from the capsule's side, not its centre, and worked out
            // again from the present position at each callback. With the centre at 0 it is 80, and
            // at 79.95 it is down to 0.05. The normal points back towards the proxy.
            plane.m_plane.set(-1.0f, 0.0f, 0.0f, 100.0f - kProxyRadius - p(0));
            plane.m_priority = 3;
        }
    }
};

// Runs once with a single plane and once with more copies than fit. Identical planes must not
// change where the proxy stops, so both runs share the same expectations.
TEST_F(CharacterProxyTest, ListenersAddPlanesUpToTheUserPlanes)
{
    AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f));
    for (int copies : {1, 10})
    {
        SCOPED_TRACE(copies);
        hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, kProxyHalfHeight + 0.05f, 0.0f));
        WallPlaneListener  listener;
        listener.m_copies = copies;
        pProxy->addCharacterProxyListener(&listener);
        for (int i = 0; i < 60; ++i)
        {
            pProxy->setLinearVelocity(hkVector4(200.0f, 0.0f, 0.0f));
            Integrate(pProxy, 1);
        }
        EXPECT_EQ(4, listener.m_room);
        // The centre stops at 100 - 20 = 80, less the 0.05 that the proxy keeps from a surface.
        EXPECT_NEAR(100.0f - kProxyRadius - 0.05f, pProxy->getPosition()(0), 0.1f);
        m_pWorld->removePhantom(pProxy->getShapePhantom());
    }
}

TEST_F(CharacterProxyTest, OutsideAWorldOrWithBadInputItStaysPut)
{
    hkpCharacterProxy* pProxy = AddProxy(hkVector4(0.0f, 100.0f, 0.0f));
    pProxy->setLinearVelocity(hkVector4(NAN, 0.0f, 0.0f));
    // The NaN is not taken over, and the velocity still reads as zero.
    EXPECT_FLOAT_EQ(0.0f, pProxy->getLinearVelocity()(0));
    // A good velocity is set before the bad steps, so an unchanged position shows that the steps
    // were refused and not that there was nothing to move.
    pProxy->setLinearVelocity(hkVector4(100.0f, 0.0f, 0.0f));
    Integrate(pProxy, 1, 0.0f);
    Integrate(pProxy, 1, NAN);
    EXPECT_FLOAT_EQ(0.0f, pProxy->getPosition()(0));
    // From here the phantom has no world to be moved in, so ten ordinary steps with the same
    // velocity must leave the position alone.
    m_pWorld->removePhantom(pProxy->getShapePhantom());
    Integrate(pProxy, 10);
    EXPECT_FLOAT_EQ(0.0f, pProxy->getPosition()(0));
    // The link from phantom to proxy does not depend on being in a world.
    EXPECT_EQ(pProxy, hkpCharacterProxy::fromPhantom(pProxy->getShapePhantom()));
}
}  // namespace
