/*
 * Exercises a physics world end to end: bodies, filters, rays, phantoms, listeners, the border,
 * constraints and meshes, beside a few tests that need no world. The fixture installs a message
 * recorder, builds a world with gravity along -y and attaches a group filter it keeps a pointer
 * to, so a test can change which layers meet. Bodies made by AddBox belong to the world alone,
 * while phantoms and clones are released by the test that makes them. Simulated time moves only
 * through Step, a thirtieth of a second each. Lengths are centimetres, and boxes carry a shell of
 * 0.05 that shows in many expected values.
 */
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Base/Memory.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/hkBaseSystem.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

namespace
{
const hkReal kStep = 1.0f / 30.0f;

enum
{
    LayerFloor = 1,
    LayerBox = 2,
    LayerGhost = 3,
    LayerRay = 9
};

// Records what the kit reports instead of printing it.
struct MessageRecorder : public hkError
{
    std::vector<std::string> m_messages;
    int message(Message type, int id, const char* description, const char* file, int line) override
    {
        m_messages.push_back(description);
        return 0;
    }
};

class HavokWorldTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pRecorder = new MessageRecorder();
        // Installed before the world is made, so that anything reported while it is built is
        // recorded as well.
        hkSingleton<hkError>::replaceInstance(m_pRecorder);

        hkpWorldCinfo info;
        info.m_gravity.set(0.0f, -981.00006f, 0.0f);
        info.setBroadPhaseWorldSize(10000.0f);
        info.setupSolverInfo(hkpWorldCinfo::SOLVER_TYPE_4ITERS_MEDIUM);
        info.m_broadPhaseBorderBehaviour = hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING;
        m_pWorld = new hkpWorld(info);
        // The fixture holds on to the filter after giving it to the world; tests switch layer
        // pairs through this pointer while the world is in use.
        m_pFilter = new hkpGroupFilter();
        m_pWorld->setCollisionFilter(m_pFilter);
    }
    void TearDown() override
    {
        // The recorder goes last: the world may still report while it is torn down, and it must
        // not do so into a deleted object.
        m_pFilter->removeReference();
        m_pWorld->removeReference();
        hkSingleton<hkError>::replaceInstance(nullptr);
        m_pRecorder->removeReference();
    }

    // Adds a box and hands its ownership to the world: the references from new are dropped, so the
    // pointer is good only until the body leaves the world. A fixed box gets mass 0 whatever was
    // asked for.
    hkpRigidBody* AddBox(const hkVector4& centre, const hkVector4& half, hkpMotion::MotionType motion, int layer,
                         hkReal mass = 10.0f)
    {
        hkpBoxShape*      pShape = new hkpBoxShape(half);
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
    hkpRigidBody* AddFloor(int layer = LayerFloor)
    {
        // Centre at -50 and half height 50 put the top face at y = 0, so heights in the tests read
        // as heights above the floor.
        return AddBox(hkVector4(0.0f, -50.0f, 0.0f), hkVector4(1000.0f, 50.0f, 1000.0f), hkpMotion::MOTION_FIXED, layer);
    }
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
            m_pWorld->stepDeltaTime(kStep);
    }

    MessageRecorder* m_pRecorder;
    hkpWorld*        m_pWorld;
    hkpGroupFilter*  m_pFilter;
};

// Every block a body takes through the kit's hooks goes with it, a body without a shape included:
// a block left for the whole run stays wherever the heap put it and parts the free space that later
// worlds need whole.
int  s_WorldTestBlocks = 0;
// malloc(0) may return null, which a caller could take for failure, so at least one byte is asked
// for.
void* WorldTestMalloc(int size, int) { ++s_WorldTestBlocks; return malloc(size > 0 ? (size_t)size : 1); }
void WorldTestFree(void* p) { if (p != nullptr) --s_WorldTestBlocks; free(p); }

TEST(HavokRigidBodyTest, ABodyWithoutAShapeLeavesNoBlockBehind)
{
    // The hooks are global, so the old ones are kept and put back at the end. The check in between
    // is an EXPECT, which lets the test run on to that point when it fails; an ASSERT would leave
    // the counting hooks installed.
    hkSystemMallocFunc previousMalloc = hkSystemMalloc;
    hkSystemFreeFunc   previousFree = hkSystemFree;
    hkSystemMalloc = WorldTestMalloc;
    hkSystemFree = WorldTestFree;
    s_WorldTestBlocks = 0;
    {
        hkpRigidBodyCinfo info;
        info.m_shape = nullptr;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        hkpRigidBody* pBody = new hkpRigidBody(info);
        // The only reference, so the body and its blocks are freed here; the enclosing braces also
        // end info before the count is read.
        pBody->removeReference();
    }
    EXPECT_EQ(0, s_WorldTestBlocks);
    hkSystemMalloc = previousMalloc;
    hkSystemFree = previousFree;
}

TEST(HavokGroupFilterTest, LayersSystemGroupsAndSubSystems)
{
    hkpGroupFilter filter;
    filter.disableCollisionsBetween(1, 4);
    struct Case
    {
        hkUint32 a, b;
        bool     collide;
    };
    // The arguments are layer, system group, own sub-system and the sub-system to avoid. In (5, 7,
    // 2, 1) against (5, 7, 1, 0), the first avoids sub-system 1 and the second is sub-system 1, so
    // they do not meet.
    const Case kCases[] = {
        {hkpGroupFilter::calcFilterInfo(1), hkpGroupFilter::calcFilterInfo(2), true},
        {hkpGroupFilter::calcFilterInfo(1), hkpGroupFilter::calcFilterInfo(4), false},
        {hkpGroupFilter::calcFilterInfo(4), hkpGroupFilter::calcFilterInfo(1), false},   // symmetric
        // Different system groups: layers alone decide.
        {hkpGroupFilter::calcFilterInfo(5, 1, 1, 0), hkpGroupFilter::calcFilterInfo(5, 2, 2, 1), true},
        // One group: a body never meets the sub-system it names, either way round.
        {hkpGroupFilter::calcFilterInfo(5, 7, 2, 1), hkpGroupFilter::calcFilterInfo(5, 7, 1, 0), false},
        {hkpGroupFilter::calcFilterInfo(5, 7, 1, 0), hkpGroupFilter::calcFilterInfo(5, 7, 2, 1), false},
        {hkpGroupFilter::calcFilterInfo(5, 7, 2, 1), hkpGroupFilter::calcFilterInfo(5, 7, 3, 1), true},
        // Sub-system 0 with exclusion 0 shuts a whole group off from itself.
        {hkpGroupFilter::calcFilterInfo(5, 7, 0, 0), hkpGroupFilter::calcFilterInfo(5, 7, 0, 0), false},
        // Group 0 ignores sub-systems.
        {hkpGroupFilter::calcFilterInfo(5, 0, 0, 0), hkpGroupFilter::calcFilterInfo(5, 0, 0, 0), true},
        // Inside one group the layer pair still has to be enabled.
        {hkpGroupFilter::calcFilterInfo(1, 7, 2, 5), hkpGroupFilter::calcFilterInfo(4, 7, 3, 5), false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(c.collide, filter.isCollisionEnabled(c.a, c.b)) << std::hex << c.a << " " << c.b;

    // Enabled as (4, 1) and asked as (1, 4): the order of a pair must not matter.
    filter.enableCollisionsBetween(4, 1);
    EXPECT_TRUE(filter.isLayerPairEnabled(1, 4));
    // 300 does not fit in eight bits, so it would come back changed from a group field only a byte
    // wide.
    EXPECT_EQ(9, hkpGroupFilter::getLayerFromFilterInfo(hkpGroupFilter::calcFilterInfo(9, 300, 4, 2)));
    EXPECT_EQ(300, hkpGroupFilter::getSystemGroupFromFilterInfo(hkpGroupFilter::calcFilterInfo(9, 300, 4, 2)));
}

TEST_F(HavokWorldTest, BoxFallsAndRestsOnTheFloor)
{
    AddFloor();
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 300.0f, 0.0f), hkVector4(50.0f, 50.0f, 50.0f),
                                hkpMotion::MOTION_DYNAMIC, LayerBox);
    Step(30);
    EXPECT_LT(pBox->getPosition()(1), 300.0f);
    // The bottom needs about 0.7 s to fall 250 at 981, so after the first second it has landed,
    // and these five more let the bounce die out.
    Step(150);
    // Resting: the half extent plus both convex radii above the floor's top.
    EXPECT_NEAR(50.1f, pBox->getPosition()(1), 1.0f);
    EXPECT_NEAR(0.0f, pBox->getPosition()(0), 10.0f);   // the bounce may shift it a little
    hkVector4 v = pBox->getLinearVelocity();
    EXPECT_LT(sqrtf(v(0) * v(0) + v(1) * v(1) + v(2) * v(2)), 1.0f);
}

TEST_F(HavokWorldTest, DisabledLayerPairFallsThrough)
{
    m_pFilter->disableCollisionsBetween(LayerFloor, LayerBox);
    m_pWorld->updateCollisionFilterOnWorld(HK_UPDATE_FILTER_ON_WORLD_FULL_CHECK,
                                           HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
    AddFloor();
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 100.0f, 0.0f), hkVector4(50.0f, 50.0f, 50.0f),
                                hkpMotion::MOTION_DYNAMIC, LayerBox);
    // Two seconds of free fall cover about 1960, far past the -500 that a box held by the floor
    // could not reach.
    Step(60);
    EXPECT_LT(pBox->getPosition()(1), -500.0f);
}

TEST_F(HavokWorldTest, RayCastsHitTheNearestAllowedObject)
{
    hkpRigidBody* pNear = AddBox(hkVector4(0.0f, 0.0f, 100.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_FIXED, 4);
    hkpRigidBody* pFar = AddBox(hkVector4(0.0f, 0.0f, 300.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_FIXED, 5);

    hkpWorldRayCastInput input;
    input.m_from.set(0.0f, 0.0f, 0.0f);
    input.m_to.set(0.0f, 0.0f, 1000.0f);
    input.m_filterInfo = hkpGroupFilter::calcFilterInfo(LayerRay);
    hkpWorldRayCastOutput output;
    m_pWorld->castRay(input, output);
    ASSERT_TRUE(output.hasHit());
    EXPECT_EQ(pNear->getCollidable(), output.m_rootCollidable);
    EXPECT_NEAR(0.08995f, output.m_hitFraction, 1e-4f);   // the near face with its convex radius, at 89.95
    EXPECT_NEAR(-1.0f, output.m_normal(2), 1e-4f);

    // The filter is read by the query: the near box's layer is skipped.
    m_pFilter->disableCollisionsBetween(LayerRay, 4);
    hkpWorldRayCastOutput skipped;
    m_pWorld->castRay(input, skipped);
    ASSERT_TRUE(skipped.hasHit());
    EXPECT_EQ(pFar->getCollidable(), skipped.m_rootCollidable);

    m_pFilter->enableCollisionsBetween(LayerRay, 4);
    hkpAllRayHitCollector all;
    m_pWorld->castRay(input, all);
    // The collector is sorted before the order is checked; nothing is assumed about the order in
    // which hits arrive.
    all.sortHits();
    ASSERT_EQ(2u, all.getHits().size());
    EXPECT_EQ(pNear->getCollidable(), all.getHits()[0].m_rootCollidable);
    EXPECT_EQ(pFar->getCollidable(), all.getHits()[1].m_rootCollidable);

    hkpWorldRayCastInput nanInput = input;
    // One bad component is enough: the cast must end with no hit rather than compare its way to a
    // false one.
    nanInput.m_from(0) = NAN;
    hkpWorldRayCastOutput none;
    m_pWorld->castRay(nanInput, none);
    EXPECT_FALSE(none.hasHit());
}

TEST_F(HavokWorldTest, PhantomsReportWhatOverlapsThem)
{
    hkpRigidBody* pInside = AddBox(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_FIXED, 4);
    // Too far away to overlap; with the filtered box below, this leaves one body that may be
    // reported.
    AddBox(hkVector4(500.0f, 0.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_FIXED, 4);
    hkpRigidBody* pFiltered = AddBox(hkVector4(0.0f, 5.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_FIXED, 5);
    m_pFilter->disableCollisionsBetween(LayerGhost, 5);

    hkpBoxShape* pShape = new hkpBoxShape(hkVector4(50.0f, 50.0f, 50.0f));
    hkTransform  t;
    t.setIdentity();
    hkpCachingShapePhantom* pPhantom = new hkpCachingShapePhantom(pShape, t, hkpGroupFilter::calcFilterInfo(LayerGhost));
    pShape->removeReference();
    m_pWorld->addPhantom(pPhantom);

    hkpAllCdBodyPairCollector pairs;
    pPhantom->getPenetrations(pairs);
    ASSERT_EQ(1u, pairs.getHits().size());
    EXPECT_EQ(pPhantom->getCollidable(), pairs.getHits()[0].m_a);
    EXPECT_EQ(pInside->getCollidable(), pairs.getHits()[0].m_b);
    (void)pFiltered;

    // A phantom pushes nothing: a box dropped through it keeps falling.
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 200.0f, 300.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_DYNAMIC, 4);
    t.getTranslation().set(0.0f, 100.0f, 300.0f);
    pPhantom->setTransform(t);
    // A second of free fall is about 490, which takes the box from 200 through the phantom, now
    // between 50 and 150, to well below 0.
    Step(30);
    EXPECT_LT(pBox->getPosition()(1), 0.0f);

    // Closest points: the box 2 cm below the phantom's bottom is within a 5 cm tolerance.
    t.getTranslation().set(0.0f, 60.15f, 0.0f);
    pPhantom->setTransform(t);
    hkpCollisionInput input;
    input.m_tolerance = 5.0f;
    hkpAllCdPointCollector points;
    // The phantom's bottom is at 60.15 - 50.05 = 10.10 and the box's top at 10.05, so the gap is
    // 0.05. The filtered box reaches higher, into the phantom, but must not be reported.
    pPhantom->getClosestPoints(points, &input);
    ASSERT_TRUE(points.hasHit());
    EXPECT_EQ(pInside->getCollidable(), points.getHits()[0].m_cdBodyB.getRootCollidable());
    EXPECT_NEAR(0.0f, points.getHits()[0].getContact().getDistance(), 0.5f);
    EXPECT_NEAR(1.0f, points.getHits()[0].getContact().getNormal()(1), 1e-3f);   // from the box up to the phantom
    pPhantom->removeReference();
}

hkTransform At(hkReal x, hkReal y, hkReal z)
{
    hkTransform t;
    t.setIdentity();
    t.getTranslation().set(x, y, z);
    return t;
}

// A box phantom of half extent 50 (50.05 with its shell) at the origin.
hkpCachingShapePhantom* NewBoxPhantom(hkUint32 filterInfo)
{
    hkpBoxShape*            pShape = new hkpBoxShape(hkVector4(50.0f, 50.0f, 50.0f));
    hkpCachingShapePhantom* pPhantom = new hkpCachingShapePhantom(pShape, At(0.0f, 0.0f, 0.0f), filterInfo);
    // The phantom keeps its own hold on the shape, so the local reference can go. The caller owns
    // the phantom and must release it.
    pShape->removeReference();
    return pPhantom;
}

int CountPenetrations(hkpShapePhantom* pPhantom)
{
    // The query also clears neighbours that have parted from the phantom, so isAlone can answer
    // differently before and after a call.
    hkpAllCdBodyPairCollector pairs;
    pPhantom->getPenetrations(pairs);
    return (int)pairs.getHits().size();
}

TEST_F(HavokWorldTest, PhantomsAskOnlyTheirNeighboursAndTellShapesThatNearlyTouchApart)
{
    hkpCachingShapePhantom* pPhantom = NewBoxPhantom(hkpGroupFilter::calcFilterInfo(LayerGhost));
    m_pWorld->addPhantom(pPhantom);
    hkpBoxShape*    pBox = new hkpBoxShape(hkVector4(10.0f, 10.0f, 10.0f));   // 10.05 with its shell
    hkpSphereShape* pSphere = new hkpSphereShape(10.0f);
    const hkReal    kEdge = 50.05f;
    // Seen edge on, a square of half side 10.05 reaches 10.05 * 1.41421356, about 14.21, from its
    // centre.
    const hkReal    kTurnedCorner = 10.05f * 1.41421356f;
    const hkReal kQuarterTurn = 0.78539816f;   // about y, putting an edge forward
    struct Case
    {
        const char* what;
        hkpShape*   shape;
        hkReal      x, y, z, turn;
        bool        meets;
    };
    // Off the phantom's upright edge a turned box shows it a face: it stays clear beyond 7.1 cm along
    // each axis while its bounding box overlaps the phantom's up to 14.2 cm.
    const Case kCases[] = {
        {"box sunk 5 cm into a face", pBox, 55.0f, 0.0f, 0.0f, 0.0f, true},
        {"box 0.9 cm off a face", pBox, 61.0f, 0.0f, 0.0f, 0.0f, false},
        {"turned box's edge 1 cm in", pBox, kEdge + kTurnedCorner - 1.0f, 0.0f, 0.0f, kQuarterTurn, true},
        {"turned box facing an edge, touching it", pBox, kEdge + 6.0f, 0.0f, kEdge + 6.0f, kQuarterTurn, true},
        {"turned box facing an edge, clear of it", pBox, kEdge + 8.0f, 0.0f, kEdge + 8.0f, kQuarterTurn, false},
        {"sphere 1 cm into a face", pSphere, 59.0f, 0.0f, 0.0f, 0.0f, true},
        {"sphere 1 cm off a face", pSphere, 61.1f, 0.0f, 0.0f, 0.0f, false},
        // Off an edge the sphere's box overlaps the phantom's while the sphere itself may not.
        {"sphere over an edge, touching it", pSphere, kEdge + 7.0f, kEdge + 7.0f, 0.0f, 0.0f, true},
        {"sphere over an edge, clear of it", pSphere, kEdge + 7.3f, kEdge + 7.3f, 0.0f, 0.0f, false},
    };
    // Distances off an edge are diagonal. For the sphere of 10, offsets of 7.0 on two axes are
    // 9.90 away and touch, 7.3 are 10.32 and do not; for the turned box, 6 gives 8.49 and 8 gives
    // 11.31 against a face at 10.05.
    for (const Case& c : kCases)
    {
        hkpRigidBodyCinfo info;
        info.m_shape = c.shape;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_position.set(c.x, c.y, c.z);
        // A quaternion about y holds the sine and cosine of half the angle; 0.785 is 45 degrees,
        // and a turn of 0 gives the identity.
        info.m_rotation = hkQuaternion(0.0f, sinf(c.turn * 0.5f), 0.0f, cosf(c.turn * 0.5f));
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(4);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        m_pWorld->addEntity(pBody);
        // Checked only for the cases that meet: a shape that stays clear may still be a neighbour,
        // because its bounding box overlaps the phantom's.
        if (c.meets)
            EXPECT_FALSE(pPhantom->isAlone()) << c.what;
        EXPECT_EQ(c.meets ? 1 : 0, CountPenetrations(pPhantom)) << c.what;
        // The test keeps its reference until after the removal. The phantom must forget the body
        // at once, or the next case would count it too.
        m_pWorld->removeEntity(pBody);
        pBody->removeReference();
        EXPECT_TRUE(pPhantom->isAlone()) << c.what;
    }
    pBox->removeReference();
    pSphere->removeReference();
    m_pWorld->removePhantom(pPhantom);
    pPhantom->removeReference();
}

TEST_F(HavokWorldTest, PhantomsFollowTheirNeighboursAsObjectsComeGoMoveAndChangeFilters)
{
    m_pFilter->disableCollisionsBetween(LayerGhost, 5);
    hkpCachingShapePhantom* pPhantom = NewBoxPhantom(hkpGroupFilter::calcFilterInfo(LayerGhost));
    EXPECT_TRUE(pPhantom->isAlone());   // outside a world
    m_pWorld->addPhantom(pPhantom);
    EXPECT_TRUE(pPhantom->isAlone());

    // A body on a layer the filter keeps from the phantom is no neighbour, however deep it sits.
    hkpRigidBody* pRefused = AddBox(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_FIXED, 5);
    EXPECT_TRUE(pPhantom->isAlone());
    EXPECT_EQ(0, CountPenetrations(pPhantom));

    // A body moved in and out, by hand and by the world's steps.
    hkpRigidBody* pMover = AddBox(hkVector4(500.0f, 0.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_KEYFRAMED, 4);
    EXPECT_TRUE(pPhantom->isAlone());
    pMover->setPosition(hkVector4(40.0f, 0.0f, 0.0f));
    EXPECT_FALSE(pPhantom->isAlone());
    EXPECT_EQ(1, CountPenetrations(pPhantom));
    pMover->setPosition(hkVector4(500.0f, 0.0f, 0.0f));
    // The order matters: the count runs the query that drops the parted pair, and only then is
    // isAlone expected to be true.
    EXPECT_EQ(0, CountPenetrations(pPhantom));
    EXPECT_TRUE(pPhantom->isAlone());   // the parted pair is dropped by the query
    pMover->setLinearVelocity(hkVector4(-3000.0f, 0.0f, 0.0f));
    // 3000 over 30 is 100 a step, so five steps carry the body from 500 to the origin.
    Step(5);
    EXPECT_EQ(1, CountPenetrations(pPhantom));
    pMover->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));

    // The phantom moved away and back.
    pPhantom->setTransform(At(0.0f, 0.0f, 2000.0f));
    EXPECT_EQ(0, CountPenetrations(pPhantom));
    EXPECT_TRUE(pPhantom->isAlone());
    pPhantom->setTransform(At(pMover->getPosition()(0), 0.0f, 0.0f));
    EXPECT_EQ(1, CountPenetrations(pPhantom));

    // New filter info on the phantom: answered from the whole world until the world is told, then
    // from the neighbours it is paired with again.
    pPhantom->setTransform(At(0.0f, 0.0f, 0.0f));
    // With the mover out of reach, the only body left to count is pRefused, which has sat at the
    // origin on layer 5 all along.
    pMover->setPosition(hkVector4(500.0f, 0.0f, 0.0f));
    pPhantom->setCollisionFilterInfo(hkpGroupFilter::calcFilterInfo(LayerBox));
    EXPECT_FALSE(pPhantom->isAlone());
    EXPECT_EQ(1, CountPenetrations(pPhantom));   // the layer-5 body it may meet now
    m_pWorld->updateCollisionFilterOnPhantom(pPhantom, HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
    EXPECT_FALSE(pPhantom->isAlone());
    EXPECT_EQ(1, CountPenetrations(pPhantom));

    // A neighbour that leaves the world leaves the list.
    m_pWorld->removeEntity(pRefused);
    EXPECT_TRUE(pPhantom->isAlone());
    EXPECT_EQ(0, CountPenetrations(pPhantom));
    m_pWorld->removePhantom(pPhantom);
    EXPECT_TRUE(pPhantom->isAlone());
    pPhantom->removeReference();
}

// Turns down each contact it is told of while m_reject is set. The counters show how far contacts
// get: a rejected one is added but must not be confirmed.
struct RejectingListener : public hkpCollisionListener
{
    bool m_reject = true;
    int  m_added = 0;
    int  m_confirmed = 0;
    void contactPointAddedCallback(hkpContactPointAddedEvent& event) override
    {
        ++m_added;
        if (m_reject)
            event.m_status = HK_CONTACT_POINT_REJECT;
    }
    void contactPointConfirmedCallback(hkpContactPointConfirmedEvent& event) override
    {
        ++m_confirmed;
        EXPECT_EQ(hkpContactPointConfirmedEvent::TYPE_MANIFOLD, event.m_type);
        EXPECT_NE(event.m_collidableA, event.m_collidableB);
    }
    void contactPointRemovedCallback(hkpContactPointRemovedEvent& event) override {}
};

TEST_F(HavokWorldTest, ListenersMayRejectContacts)
{
    RejectingListener listener;
    // The listener lives on the test's stack and the world outlives the test body, so it has to be
    // removed before the test returns.
    m_pWorld->addCollisionListener(&listener);
    AddFloor();
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 100.0f, 0.0f), hkVector4(50.0f, 50.0f, 50.0f),
                                hkpMotion::MOTION_DYNAMIC, LayerBox);
    Step(45);
    EXPECT_GT(listener.m_added, 0);
    EXPECT_EQ(0, listener.m_confirmed);
    EXPECT_LT(pBox->getPosition()(1), 0.0f);   // sinks into the floor

    listener.m_reject = false;
    // Lifted clear of the floor and stopped, so the second half begins with new contacts that the
    // listener now accepts.
    pBox->setPosition(hkVector4(0.0f, 100.0f, 0.0f));
    pBox->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    Step(60);
    EXPECT_GT(listener.m_confirmed, 0);
    EXPECT_NEAR(50.1f, pBox->getPosition()(1), 1.0f);
    m_pWorld->removeCollisionListener(&listener);
}

// Adds an entry for each report, repeats included, and holds bare pointers without references.
struct CountingBorder : public hkpBroadPhaseBorder
{
    explicit CountingBorder(hkpWorld* world) : hkpBroadPhaseBorder(world, hkpWorldCinfo::BROADPHASE_BORDER_DO_NOTHING) {}
    void maxPositionExceededCallback(hkpEntity* body) override { m_bodies.push_back(body); }
    std::vector<hkpEntity*> m_bodies;
};

TEST_F(HavokWorldTest, BorderHearsOfBodiesLeavingTheWorldUntilTheyAreDealtWith)
{
    CountingBorder* pBorder = new CountingBorder(m_pWorld);
    m_pWorld->setBroadPhaseBorder(pBorder);
    // A world 10000 wide ends 5000 from the origin. At -3000 the box moves 100 in a step, so its
    // lower side is past -5000 after the first.
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, -4900.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_DYNAMIC, 4);
    pBox->setLinearVelocity(hkVector4(0.0f, -3000.0f, 0.0f));
    Step(1);
    ASSERT_EQ(1u, pBorder->m_bodies.size());
    Step(1);
    EXPECT_EQ(2u, pBorder->m_bodies.size());
    // Making the body fixed ends the reports while it stays in the world, at the place where it
    // was frozen.
    pBox->setMotionType(hkpMotion::MOTION_FIXED);
    hkVector4 frozen = pBox->getPosition();
    Step(3);
    EXPECT_EQ(2u, pBorder->m_bodies.size());
    EXPECT_EQ(frozen(1), pBox->getPosition()(1));
    EXPECT_EQ(m_pWorld, pBox->getWorld());
    m_pWorld->setBroadPhaseBorder(nullptr);
    pBorder->removeReference();
}

TEST_F(HavokWorldTest, NonFiniteInputIsRefusedWithAMessage)
{
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 100.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_DYNAMIC, 4);
    pBox->setPosition(hkVector4(NAN, 0.0f, 0.0f));
    pBox->setLinearVelocity(hkVector4(0.0f, INFINITY, 0.0f));
    m_pWorld->setGravity(hkVector4(0.0f, NAN, 0.0f));
    // One message for each refused call. The old position and gravity must still be in force, not
    // partly overwritten.
    EXPECT_EQ(3u, m_pRecorder->m_messages.size());
    EXPECT_EQ(100.0f, pBox->getPosition()(1));
    EXPECT_EQ(-981.00006f, m_pWorld->getGravity()(1));
    Step(1);
    EXPECT_TRUE(isfinite(pBox->getPosition()(1)));
}

TEST_F(HavokWorldTest, KeyframedBodiesMoveByVelocityAndPush)
{
    AddFloor();
    hkpRigidBody* pPusher = AddBox(hkVector4(-200.0f, 50.1f, 0.0f), hkVector4(50.0f, 50.0f, 50.0f), hkpMotion::MOTION_KEYFRAMED, 4);
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 50.1f, 0.0f), hkVector4(40.0f, 40.0f, 40.0f), hkpMotion::MOTION_DYNAMIC, LayerBox);
    pPusher->setLinearVelocity(hkVector4(300.0f, 0.0f, 0.0f));
    // One second at 300 takes the pusher from -200 to 100, a path that neither gravity nor the box
    // it hits may alter. Its front is then near 150, which leaves the smaller box no room at 100
    // or less.
    Step(30);
    EXPECT_NEAR(100.0f, pPusher->getPosition()(0), 0.5f);
    EXPECT_GT(pBox->getPosition()(0), 100.0f);
}

TEST_F(HavokWorldTest, PropertiesAndClonesKeepTheOwner)
{
    hkpRigidBody* pBox = AddBox(hkVector4(1.0f, 2.0f, 3.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_DYNAMIC, 4);
    int owner = 0;
    pBox->addProperty(6000, &owner);
    pBox->setName("crate");
    EXPECT_TRUE(pBox->hasProperty(6000));
    EXPECT_FALSE(pBox->hasProperty(6001));
    EXPECT_EQ(nullptr, pBox->getProperty(6001).getPtr());

    hkpRigidBody* pClone = pBox->clone();
    // A clone starts outside any world and its reference belongs to the test. Shape and property
    // pointer are shared with the source, while the collidable is its own.
    EXPECT_EQ(nullptr, pClone->getWorld());
    EXPECT_EQ(&owner, pClone->getProperty(6000).getPtr());
    EXPECT_STREQ("crate", pClone->getName());
    EXPECT_EQ(pBox->getCollisionFilterInfo(), pClone->getCollisionFilterInfo());
    EXPECT_EQ(pBox->getShape(), pClone->getShape());
    EXPECT_NEAR(3.0f, pClone->getPosition()(2), 1e-4f);
    EXPECT_EQ(hkGetRigidBody(pClone->getCollidable()), pClone);
    EXPECT_EQ(nullptr, hkGetPhantom(pClone->getCollidable()));
    pClone->removeReference();
}

TEST_F(HavokWorldTest, ConstraintsHoldBodiesAndLeaveWithThem)
{
    hkpRigidBody* pA = AddBox(hkVector4(0.0f, 500.0f, 0.0f), hkVector4(10.0f, 10.0f, 10.0f), hkpMotion::MOTION_DYNAMIC, 4);
    hkpBallAndSocketConstraintData* pData = new hkpBallAndSocketConstraintData();
    hkTransform world;
    world.setIdentity();
    // The null second body stands for the world, so an identity transform is its frame. The pivot
    // lies 20 above the box's centre, which should therefore stay at 500, where a free box would
    // drop about 490 in the second.
    pData->setInWorldSpace(pA->getTransform(), world, hkVector4(0.0f, 520.0f, 0.0f));
    hkpConstraintInstance* pConstraint = new hkpConstraintInstance(pA, nullptr, pData);
    m_pWorld->addConstraint(pConstraint);
    Step(30);
    EXPECT_NEAR(500.0f, pA->getPosition()(1), 2.0f);   // hangs from the world
    // Removing the body takes its constraint out as well. The test still holds the constraint, so
    // it can see that the owner has been cleared.
    m_pWorld->removeEntity(pA);
    EXPECT_EQ(nullptr, pConstraint->getOwner());
    pConstraint->removeReference();
    pData->removeReference();
}

TEST_F(HavokWorldTest, MeshesKeepOnlyTrianglesInsideTheirVertices)
{
    const hkVector4 vertices[] = {hkVector4(-100.0f, 0.0f, -100.0f), hkVector4(100.0f, 0.0f, -100.0f),
                                  hkVector4(-100.0f, 0.0f, 100.0f), hkVector4(100.0f, 0.0f, 100.0f)};
    // With four vertices, valid indices are 0 to 3: the third triangle names 4 and the fourth -1,
    // so both are dropped, under a single message.
    const hkpSimpleMeshShape::Triangle triangles[] = {{0, 2, 1}, {1, 2, 3}, {1, 2, 4}, {-1, 0, 1}};
    hkpSimpleMeshShape* pMesh = new hkpSimpleMeshShape(vertices, 4, triangles, 4);
    EXPECT_EQ(2, pMesh->getNumTriangles());
    EXPECT_EQ(1u, m_pRecorder->m_messages.size());

    hkpRigidBodyCinfo info;
    info.m_shape = pMesh;
    info.m_motionType = hkpMotion::MOTION_FIXED;
    info.m_mass = 0.0f;
    info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(LayerFloor);
    hkpRigidBody* pGround = new hkpRigidBody(info);
    m_pWorld->addEntity(pGround);
    pGround->removeReference();
    pMesh->removeReference();

    hkpWorldRayCastInput input;
    // At (50, 50) the ray falls in the second triangle, since x + z is above 0. It meets y = 0
    // after 100 of its 200, a fraction of 0.5.
    input.m_from.set(50.0f, 100.0f, 50.0f);
    input.m_to.set(50.0f, -100.0f, 50.0f);
    input.m_filterInfo = hkpGroupFilter::calcFilterInfo(LayerRay);
    hkpWorldRayCastOutput output;
    m_pWorld->castRay(input, output);
    ASSERT_TRUE(output.hasHit());
    EXPECT_NEAR(0.5f, output.m_hitFraction, 1e-3f);
    EXPECT_NEAR(1.0f, fabsf(output.m_normal(1)), 1e-4f);

    // A mesh with no usable triangle collides with nothing.
    const hkpSimpleMeshShape::Triangle bad[] = {{0, 1, 9}};
    hkpSimpleMeshShape* pEmpty = new hkpSimpleMeshShape(vertices, 4, bad, 1);
    EXPECT_EQ(0, pEmpty->getNumTriangles());
    pEmpty->removeReference();
}

TEST_F(HavokWorldTest, ClosestPointsMeasureTrianglesNearTheQuery)
{
    // A floor of two triangles at y = 0, and the same floor standing as a wall (face x = 0, facing -x)
    // through a transform shape, each beneath a capsule at several gaps.
    const hkVector4 vertices[] = {hkVector4(-500.0f, 0.0f, -500.0f), hkVector4(500.0f, 0.0f, -500.0f),
                                  hkVector4(-500.0f, 0.0f, 500.0f), hkVector4(500.0f, 0.0f, 500.0f)};
    const hkpSimpleMeshShape::Triangle triangles[] = {{0, 2, 1}, {1, 2, 3}};
    hkpSimpleMeshShape* pMesh = new hkpSimpleMeshShape(vertices, 4, triangles, 2, 0.0f);
    hkTransform standUp;
    standUp.setIdentity();
    // Each column is where one mesh axis lands; z is left as it was, so this is a quarter turn
    // about z.
    standUp.m_rotation.m_col[0].set(0.0f, 1.0f, 0.0f);    // mesh x -> world y
    standUp.m_rotation.m_col[1].set(-1.0f, 0.0f, 0.0f);   // mesh up -> world -x
    // Puts the wall 5000 along x, far beyond the floor's edge at 500, so a probe at one never
    // finds the other.
    standUp.m_translation.set(5000.0f, 0.0f, 0.0f);
    hkpTransformShape* pWall = new hkpTransformShape(pMesh, standUp);
    for (const hkpShape* pShape : {static_cast<const hkpShape*>(pMesh), static_cast<const hkpShape*>(pWall)})
    {
        hkpRigidBodyCinfo info;
        info.m_shape = pShape;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_mass = 0.0f;
        info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(LayerFloor);
        hkpRigidBody* pBody = new hkpRigidBody(info);
        m_pWorld->addEntity(pBody);
        pBody->removeReference();
    }
    pWall->removeReference();
    pMesh->removeReference();

    // Reaches 30 + 20 = 50 up and down but only 20 sideways; those are the offsets that turn a gap
    // into a position below.
    hkpCapsuleShape* pCapsule = new hkpCapsuleShape(hkVector4(0.0f, 30.0f, 0.0f), hkVector4(0.0f, -30.0f, 0.0f), 20.0f);
    struct GapCase
    {
        bool   wall;
        hkReal gap;     // between the capsule and the triangles; negative inside
        bool   found;   // within the tolerance of 10
    };
    // Each gap is tried against floor and wall. 12 lies beyond the tolerance of 10 and must give
    // nothing, while -2 is an overlap and must come back as a negative distance.
    const GapCase kGaps[] = {{false, 0.05f, true}, {false, 3.0f, true}, {false, -2.0f, true}, {false, 12.0f, false},
                             {true, 0.05f, true},  {true, 3.0f, true},  {true, -2.0f, true},  {true, 12.0f, false}};
    for (const GapCase& c : kGaps)
    {
        SCOPED_TRACE(testing::Message() << (c.wall ? "wall " : "floor ") << c.gap);
        hkTransform t;
        t.setIdentity();
        if (c.wall)
            t.m_translation.set(5000.0f - 20.0f - c.gap, 0.0f, 0.0f);
        else
            t.m_translation.set(0.0f, 50.0f + c.gap, 0.0f);
        hkpSimpleShapePhantom* pProbe = new hkpSimpleShapePhantom(pCapsule, t, hkpGroupFilter::calcFilterInfo(LayerRay));
        m_pWorld->addPhantom(pProbe);
        hkpCollisionInput input;
        input.m_tolerance = 10.0f;
        hkpAllCdPointCollector points;
        pProbe->getClosestPoints(points, &input);
        m_pWorld->removePhantom(pProbe);
        pProbe->removeReference();
        if (!c.found)
        {
            EXPECT_FALSE(points.hasHit());
            continue;
        }
        ASSERT_TRUE(points.hasHit());
        // Several points may come back; sorting puts the nearest first, and only that one is
        // checked.
        points.sortHits();
        const hkContactPoint& contact = points.getHits()[0].m_contact;
        EXPECT_NEAR(c.gap, contact.getDistance(), 0.01f);
        // The normal runs from the triangles to the capsule: up from the floor, toward -x from the
        // wall. The position is the point on the triangles.
        EXPECT_NEAR(c.wall ? -1.0f : 0.0f, contact.getSeparatingNormal()(0), 1e-3f);
        EXPECT_NEAR(c.wall ? 0.0f : 1.0f, contact.getSeparatingNormal()(1), 1e-3f);
        EXPECT_NEAR(c.wall ? 5000.0f : 0.0f, contact.getPosition()(c.wall ? 0 : 1), 0.01f);
    }
    pCapsule->removeReference();
}

TEST_F(HavokWorldTest, LinearCastsReportTheFractionOfThePath)
{
    AddBox(hkVector4(0.0f, 0.0f, 300.0f), hkVector4(50.0f, 50.0f, 50.0f), hkpMotion::MOTION_FIXED, 4);
    hkpSphereShape* pSphere = new hkpSphereShape(10.0f);
    hkTransform     t;
    t.setIdentity();
    hkpSimpleShapePhantom* pProbe = new hkpSimpleShapePhantom(pSphere, t, hkpGroupFilter::calcFilterInfo(LayerRay));
    pSphere->removeReference();
    m_pWorld->addPhantom(pProbe);

    hkpLinearCastInput input;
    input.m_to.set(0.0f, 0.0f, 1000.0f);
    hkpClosestCdPointCollector hit;
    hkpAllCdPointCollector     start;
    // For a linear cast the contact's distance holds the fraction of the path, not a length. The
    // start collector takes overlaps at the beginning of the path, of which there are none.
    m_pWorld->linearCast(pProbe->getCollidable(), input, hit, &start);
    ASSERT_TRUE(hit.hasHit());
    // The sphere's front touches the box's near face (249.95) after 239.95 of 1000.
    EXPECT_NEAR(0.23995f, hit.getHit().getContact().getDistance(), 2e-3f);
    EXPECT_NEAR(-1.0f, hit.getHit().getContact().getNormal()(2), 1e-3f);
    EXPECT_FALSE(start.hasHit());

    m_pFilter->disableCollisionsBetween(LayerRay, 4);
    // Emptied first, or the earlier hit could still be there and hasHit would prove nothing.
    hit.reset();
    m_pWorld->linearCast(pProbe->getCollidable(), input, hit);
    EXPECT_FALSE(hit.hasHit());
    pProbe->removeReference();
}

TEST_F(HavokWorldTest, ListAndTransformShapesPlaceTheirChildren)
{
    hkpSphereShape* pSphere = new hkpSphereShape(10.0f);
    hkTransform     offset;
    offset.setIdentity();
    offset.getTranslation().set(100.0f, 0.0f, 0.0f);
    hkpTransformShape* pMoved = new hkpTransformShape(pSphere, offset);
    const hkpShape*    children[] = {pSphere, pMoved};
    hkpListShape*      pList = new hkpListShape(children, 2);
    pMoved->removeReference();
    pSphere->removeReference();
    EXPECT_EQ(2, pList->getNumChildShapes());

    hkTransform identity;
    identity.setIdentity();
    hkVector4 mn, mx;
    pList->getAabb(identity, 0.0f, mn, mx);
    // The bounds span both children: -10 from the sphere in place, 100 + 10 from the moved one.
    EXPECT_NEAR(-10.0f, mn(0), 1e-3f);
    EXPECT_NEAR(110.0f, mx(0), 1e-3f);
    pList->removeReference();
}

TEST(HavokBaseSystemTest, StartAndQuitMayComeTwice)
{
    hkMemory*       pMemory = new hkMemory();
    hkThreadMemory* pThreadMemory = new hkThreadMemory(pMemory, 16);
    hkBaseSystem::init(pMemory, pThreadMemory, nullptr, nullptr);
    hkBaseSystem::init(pMemory, pThreadMemory, nullptr, nullptr);
    EXPECT_TRUE(hkBaseSystem::isInitialized());
    char* pStack = hkAllocate<char>(262144, HK_MEMORY_CLASS_BASE);
    ASSERT_NE(nullptr, pStack);
    // Touches the last byte, which shows the block is there to its full length.
    pStack[262143] = 1;
    hkBaseSystem::quit();
    hkDeallocate(pStack);   // the block keeps its memory alive past the quit
    hkBaseSystem::quit();
    EXPECT_FALSE(hkBaseSystem::isInitialized());
    // The test's own references go last, the thread memory before the memory it was built on.
    pThreadMemory->removeReference();
    pMemory->removeReference();
}
}  // namespace
