/*
 * Exercises the mechanics special to single kinds: the wood rat's howl, the pillbug's ball, the
 * rattlesnake's head bodies, and the body collision of the gila monster and Brannick. Tests drive
 * a creature by events or direct calls, then inspect its state and the shared Havok world. Many
 * compare the world's entity count with one taken earlier, so where that count is taken decides
 * what it proves. Assets lent to a CreatureWorld are declared before it, so they outlive the
 * creatures, and are set before the creature is made.
 */
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Physics/RigidBodyHierarchyComponent.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Engine/Render/ModelAsset.h"
#include "Tests/Engine/Data/LoadedAsset.h"
#include "Tests/Quillmoth/Creatures/CreatureTestSupport.h"
#include "Tools/assetconv/ModelWriter.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

using creaturetest::CreatureWorld;

namespace
{
// Rats listed with the scene's characters, as the scene lists them when it adds them.
class WoodRatTest : public ::testing::Test
{
protected:
    // Makes a rat at the given x and lists it with the scene's characters, remembering the handle
    // for TearDown. A resting rat is simply a disabled one, and that is the state a howl looks
    // for.
    WoodRatEntity* MakeRat(float x, int resting)
    {
        WoodRatEntity* p = m_World.Make<WoodRatEntity>(x, 0.0f);
        SceneManager::Instance()->GetCharacterEntityList()->Add(CreatureWorld::HandleOf(p));
        m_Listed.push_back(CreatureWorld::HandleOf(p));
        if (resting)
        {
            DebugTesting::AssertCapture capture;
            p->Enable(0);
        }
        return p;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the handles leave the
        // scene's list while the rats still exist. Otherwise the list would keep handles from a
        // finished test.
        for (EntityHandle* pHandle : m_Listed)
            SceneManager::Instance()->GetCharacterEntityList()->RemoveItem(pHandle);
    }

    CreatureWorld              m_World;
    std::vector<EntityHandle*> m_Listed;
};

int  s_SpeedUps = 0, s_FollowPaths = 0;
void OnTestSpeedUp(EntityHandle*)
{
    ++s_SpeedUps;
}
void OnTestFollowPath(EntityHandle*, EntityHandle*, int)
{
    ++s_FollowPaths;
}
} // namespace

TEST_F(WoodRatTest, AHowlCallsTheNearestRestingRatWithinFiveMetres)
{
    // Distances are measured along x from the howler. Five metres are 500 units here.
    struct CallCase
    {
        float near, far;
        int   nearCalled, farCalled;
    };
    // The first case has both rats in range and expects only the nearer one to wake. The second
    // shows that exactly 500 still counts, and the third that 501 does not.
    const CallCase kCases[] = {{300.0f, 499.0f, 1, 0}, {500.0f, 501.0f, 1, 0}, {501.0f, 600.0f, 0, 0}};
    float base = 0.0f;
    for (const CallCase& c : kCases)
    {
        WoodRatEntity* pHowler = MakeRat(base, 0);
        // The far rat is listed before the near one, so taking the first rat in range would fail
        // the first case.
        WoodRatEntity* pFar = MakeRat(base + c.far, 1);
        WoodRatEntity* pNear = MakeRat(base + c.near, 1);
        DebugTesting::AssertCapture capture;
        pHowler->GetChannel()->Send("Howl", CreatureWorld::HandleOf(pHowler));
        EXPECT_EQ(c.nearCalled, pNear->IsEnabled()) << c.near;
        EXPECT_EQ(c.farCalled, pFar->IsEnabled()) << c.far;
        // Rats of earlier cases stay in the world and the list. Moving on by 5000 keeps them out
        // of reach: the second howler stands at 5000, at least 4501 away from the first three
        // rats.
        base += 5000.0f;
    }
}

TEST_F(WoodRatTest, AnEnabledRatIsNeverCalledAndARatWithoutAPathLeavesScriptedModeAtOnce)
{
    WoodRatEntity* pHowler = MakeRat(0.0f, 0);
    // The enabled rat is much closer, 50 against 400, so the howl has to pass over it to reach the
    // resting one.
    WoodRatEntity* pAwake = MakeRat(50.0f, 0);
    WoodRatEntity* pResting = MakeRat(400.0f, 1);
    pResting->SetScriptedModeActive(1);
    DebugTesting::AssertCapture capture;
    pHowler->Howl();
    // The rat wakes, but with no call path set it does not count as called, and the scripted mode
    // switched on above is dropped straight away.
    EXPECT_EQ(1, pResting->IsEnabled());
    EXPECT_EQ(0, pResting->IsCalled());
    EXPECT_EQ(0, pResting->GetScriptedModeActive());
    EXPECT_EQ(0, pAwake->IsCalled());
}

TEST_F(WoodRatTest, ACalledRatRunsItsPathAndTheEndOfThePathEndsTheCall)
{
    WoodRatEntity* pHowler = MakeRat(0.0f, 0);
    WoodRatEntity* pResting = MakeRat(200.0f, 1);
    WoodRatEntity* pPath = MakeRat(9000.0f, 0); // any entity stands for the path here
    pResting->SetCallPath(CreatureWorld::HandleOf(pPath));
    EventSystem::Channel* pRats = TEntityTypeChannel<WoodRatEntityChannel>::Instance()->GetChannel();
    pRats->AddHandler("SpeedUp", &OnTestSpeedUp);
    pRats->AddHandler("FollowPath", &OnTestFollowPath);
    s_SpeedUps = s_FollowPaths = 0;
    DebugTesting::AssertCapture capture;
    // The end of a path the rat was not called along changes nothing.
    pResting->GetChannel()->Send("FollowPathCompleted", CreatureWorld::HandleOf(pResting));
    EXPECT_EQ(0, pResting->IsCalled());
    pHowler->Howl();
    EXPECT_EQ(1, pResting->IsCalled());
    EXPECT_EQ(0, s_FollowPaths); // queued to the frame's flush
    // The howl marks the rat as called at once, but its events wait in the queue until this flush
    // delivers them to the two handlers.
    EventSystem::Instance()->Flush();
    EXPECT_EQ(1, s_SpeedUps);
    EXPECT_EQ(1, s_FollowPaths);
    // Scripted mode is switched on by hand here, so that its fall to 0 after the path's end can be
    // seen.
    pResting->SetScriptedModeActive(1);
    pResting->GetChannel()->Send("FollowPathCompleted", CreatureWorld::HandleOf(pResting));
    EXPECT_EQ(0, pResting->IsCalled());
    EXPECT_EQ(0, pResting->GetScriptedModeActive());
    pRats->RemoveHandler("SpeedUp", &OnTestSpeedUp);
    pRats->RemoveHandler("FollowPath", &OnTestFollowPath);
}

TEST_F(WoodRatTest, StandingUpWithoutACombatPhysicsAssetChangesNothing)
{
    WoodRatEntity* pRat = MakeRat(0.0f, 0);
    ASSERT_NE(nullptr, pRat->GetProxy());
    DebugTesting::AssertCapture capture;
    pRat->GetChannel()->Send("SetUpright", CreatureWorld::HandleOf(pRat), 1);
    // The proxy's phantom must still be in the world after the request to stand up.
    EXPECT_NE(nullptr, pRat->GetProxy()->getShapePhantom()->getWorld());
}

TEST(PillbugBall, EnablingTheBallTwiceChangesTheBodiesOnceAndDisablingBringsTheProxyBack)
{
    CreatureWorld world;
    auto*         pBug = world.Make<PillbugEntity>(0.0f, 0.0f);
    EntityHandle* pHandle = CreatureWorld::HandleOf(pBug);
    ASSERT_NE(nullptr, pBug->GetBall());
    // The ball body exists from the start but stays out of the world until the bug rolls up.
    EXPECT_EQ(nullptr, pBug->GetBall()->getWorld());
    hkpWorld* pWorld = HavokManager::Instance()->GetWorld();
    // Counted after the bug was made, so the later + 1 is the ball alone. The proxy's phantom is
    // not counted as an entity, which is why its leaving is checked separately.
    const int entities = pWorld->getNumEntities();
    DebugTesting::AssertCapture capture;
    pBug->GetChannel()->Send("EnableBall", pHandle);
    pBug->GetChannel()->Send("EnableBall", pHandle);
    EXPECT_EQ(1, pBug->IsRolledUp());
    EXPECT_EQ(entities + 1, pWorld->getNumEntities());
    EXPECT_EQ(nullptr, pBug->GetProxy()->getShapePhantom()->getWorld());
    pBug->GetChannel()->Send("DisableBall", pHandle);
    // The repeated event must neither remove a second entity nor disturb the proxy that has just
    // come back.
    pBug->GetChannel()->Send("DisableBall", pHandle);
    EXPECT_EQ(0, pBug->IsRolledUp());
    EXPECT_EQ(entities, pWorld->getNumEntities());
    EXPECT_NE(nullptr, pBug->GetProxy()->getShapePhantom()->getWorld());
}

TEST(PillbugBall, ARolledUpBugTakesTheAccumulatedForceAsAnImpulseAndEmptiesTheAccumulator)
{
    CreatureWorld world;
    auto*         pBug = world.Make<PillbugEntity>(0.0f, 0.0f);
    DebugTesting::AssertCapture capture;
    PillbugEntity::OnEnableBall(CreatureWorld::HandleOf(pBug));
    Vector push(0.05f, 0.0f, 0.0f, 0.0f);
    pBug->ApplyForce(push);
    // With the ball mass of 0.025 noted below, an impulse of 0.05 gives a speed of 2. The same
    // value applied as a force over 1/60 second would give about 0.03, so the bound of 1 tells the
    // two apart.
    pBug->OnPreTickPhysics(1.0f / 60.0f);
    // The accumulator must be empty after the tick, or the same push would be applied again on the
    // next one.
    EXPECT_EQ(0.0f, pBug->GetForces().GetX());
    Vector velocity;
    pBug->GetLinearVelocity(&velocity);
    EXPECT_GT(velocity.GetX(), 1.0f); // 0.05 on a ball of 0.025
}

TEST(PillbugBall, TheBallSitsAtThePivotOffsetInTheCharactersFrame)
{
    CreatureWorld world;
    auto*         pBug = world.Make<PillbugEntity>(0.0f, 0.0f);
    // The offset is 2 along the character's own up axis. The matrix below turns up into (-1, 0,
    // 0), so the ball moves by (-2, 0, 0) from x = 10 to x = 8. An offset left in world axes would
    // give (10, 2) instead.
    pBug->SetBallPivotOffset(Vector(0.0f, 2.0f, 0.0f, 0.0f));
    Matrix tilted;
    tilted.SetIdentity();
    tilted.SetRight(Vector(0.0f, 1.0f, 0.0f, 0.0f));
    tilted.SetUp(Vector(-1.0f, 0.0f, 0.0f, 0.0f));
    tilted.SetTranslation(Vector(10.0f, 0.0f, 0.0f, 1.0f));
    hkTransform placement;
    pBug->GetBallPlacement(tilted, &placement);
    EXPECT_NEAR(8.0f, placement.getTranslation()(0), 1e-5f);
    EXPECT_NEAR(0.0f, placement.getTranslation()(1), 1e-5f);
}

TEST(RattlesnakeHead, TheHeadBodyGoesInOnceAndOutOnceAndTheGroundBodyStaysIn)
{
    CreatureWorld world;
    hkpWorld*     pWorld = HavokManager::Instance()->GetWorld();
    // Counted before the snake exists, so before + 1 is its ground body, which is in the world
    // from the start, and before + 2 adds the head body.
    const int     before = pWorld->getNumEntities();
    auto*         pSnake = world.Make<RattlesnakeEntity>(0.0f, 0.0f);
    EXPECT_EQ(before + 1, pWorld->getNumEntities());
    EXPECT_NE(nullptr, pSnake->GetGroundHitHeadSphere()->getWorld());
    EXPECT_EQ(nullptr, pSnake->GetHeadSphere()->getWorld());
    // Switching off a body that is already out must change nothing.
    pSnake->EnableHeadSphere(0);
    EXPECT_EQ(before + 1, pWorld->getNumEntities());
    pSnake->EnableHeadSphere(1);
    pSnake->EnableHeadSphere(1);
    EXPECT_EQ(before + 2, pWorld->getNumEntities());
    // A value other than 0 or 1 counts as on, and since the body is already in, the count stays.
    pSnake->EnableHeadSphere(2);
    EXPECT_EQ(before + 2, pWorld->getNumEntities());
    // The snake is destroyed with both bodies in the world, and must take both out.
    world.Destroy(pSnake);
    EXPECT_EQ(before, pWorld->getNumEntities());
}

namespace
{
// A rig of two bones: the root at the model's origin, and "RTL_Head" at (10, 5, 0) turned a quarter
// about z, so that its first axis points along the model's y.
std::vector<unsigned char> SnakeRig()
{
    ModelWriter::Model   model;
    ModelWriter::Surface surface;
    // A single triangle with corners at (0, 0, 0), (1, 0, 0) and (0, 1, 0), each bound fully to
    // the root bone.
    surface.vertices.resize(3);
    surface.vertices[1].position[0] = 1.0f;
    surface.vertices[2].position[1] = 1.0f;
    for (ModelWriter::Vertex& v : surface.vertices)
        v.bones[0] = 0, v.weights[0] = 1.0f;
    surface.indices = {0, 1, 2};
    model.surfaces.push_back(surface);
    model.bones.resize(2);
    model.bones[0].name = "RTL_Root";
    model.bones[1].name = "RTL_Head";
    model.bones[1].parent = 0;
    // Model space to bone space: the inverse of the bone's place.
    const float toBone[3][4] = {{0, 1, 0, -5}, {-1, 0, 0, 10}, {0, 0, 1, 0}};
    // The rows can be checked by hand: the bone's place (10, 5, 0) maps to (0, 0, 0), and (10, 9,
    // 0) maps to (4, 0, 0), four units along the bone's first axis.
    memcpy(model.bones[1].matrix, toBone, sizeof(toBone));
    std::string file, error;
    EXPECT_EQ(1, ModelWriter::Write(model, &file, &error)) << error;
    return std::vector<unsigned char>(file.begin(), file.end());
}
} // namespace

// Both head bodies follow the head bone of the snake's own rig, four units along the bone's first
// axis, not along the world's x.
TEST(RattlesnakeHead, TheHeadBodiesSitFourUnitsAlongTheHeadBonesFirstAxis)
{
    // The registrar is shared by the tests of the process, so the type is registered only if no
    // one has done it yet.
    if (!g_AssetTypeRegistrar.IsRegistered(ModelAsset::Type.Id))
        ModelAsset::Type.Register();
    LoadedAsset<ModelAsset> rig(SnakeRig(), "SnakeRig", 1);
    ASSERT_TRUE(rig.loaded);
    CreatureWorld world;
    // The world keeps a pointer to the rig's handle, so it is set before Make and the rig is
    // declared before the world.
    world.m_pModel = &rig.handle;
    auto* pSnake = world.Make<RattlesnakeEntity>(40.0f, 0.0f);
    ASSERT_EQ(1, pSnake->HasBone("RTL_Head"));
    {
        DebugTesting::AssertCapture capture;
        pSnake->Tick(1.0f / 30.0f);
    }
    Vector bone;
    pSnake->GetBoneMatrix("RTL_Head", nullptr).GetTranslation(&bone);
    // The snake stands at x = 40 and the head bone is at (10, 5, 0) in the model, which gives (50,
    // 5).
    EXPECT_NEAR(50.0f, bone.GetX(), 1e-4f);
    EXPECT_NEAR(5.0f, bone.GetY(), 1e-4f);
    for (hkpRigidBody* pBody : {pSnake->GetHeadSphere(), pSnake->GetGroundHitHeadSphere()})
    {
        ASSERT_NE(nullptr, pBody);
        Vector at;
        at = pBody->getPosition();
        EXPECT_NEAR(50.0f, at.GetX(), 1e-3f);
        // Four units along the bone's first axis, which points along y, turn (50, 5) into (50, 9).
        // Following the world's x would give (54, 5).
        EXPECT_NEAR(9.0f, at.GetY(), 1e-3f);
        EXPECT_NEAR(0.0f, at.GetZ(), 1e-3f);
    }
}

TEST(RattlesnakeHead, WithoutAPlayerTheFilterStaysAtTheIdentity)
{
    CreatureWorld world;
    auto*         pSnake = world.Make<RattlesnakeEntity>(40.0f, 0.0f);
    {
        DebugTesting::AssertCapture capture;
        pSnake->Tick(1.0f / 30.0f);
    }
    const Matrix m = pSnake->GetFilteredEnemyMatrix();
    Vector       at;
    m.GetTranslation(&at);
    // The snake itself stands at x = 40, so a 0 here shows that the filter did not pick up the
    // snake's own place.
    EXPECT_EQ(0.0f, at.GetX());
    EXPECT_TRUE(pSnake->GetFilteredEnemyPosition() == at);
}

TEST(BodyCollision, AGilaMonsterWithoutACombatAssetIsAPlainCharacterWithItsProxyOnItsOwnLayer)
{
    CreatureWorld world;
    auto*         pGila = world.Make<GilaMonsterEntity>(0.0f, 0.0f);
    EXPECT_EQ(nullptr, pGila->GetBodyHierarchy());
    ASSERT_NE(nullptr, pGila->GetProxy());
    hkpShapePhantom* pPhantom = pGila->GetProxy()->getShapePhantom();
    // The whole filter value is compared, so the layer must be right and the other three fields
    // must be zero.
    EXPECT_EQ(hkpGroupFilter::calcFilterInfo(CollisionLayer_Aux2, 0, 0, 0), pPhantom->getCollisionFilterInfo());
    DebugTesting::AssertCapture capture;
    // The phantom's pointer was taken earlier and is used throughout: disabling takes it out of
    // the world without destroying it, and enabling puts the same one back.
    pGila->DisableProxies();
    EXPECT_EQ(nullptr, pPhantom->getWorld());
    pGila->EnableProxies();
    EXPECT_NE(nullptr, pPhantom->getWorld());
}

TEST(BodyCollision, TheHumansVelocityIsItsLastDisplacementAndItRunsWithoutAShotgun)
{
    CreatureWorld world;
    auto*         pHuman = world.Make<BrannickEntity>(0.0f, 0.0f);
    DebugTesting::AssertCapture capture;
    Matrix moved = *pHuman->GetWorldMatrix();
    Vector at;
    moved.GetTranslation(&at);
    // The proposed place differs by (3, 0, -4), and Update makes it current. The velocity is
    // expected to be that same displacement, not divided by any frame time.
    moved.SetTranslation(Vector(at.GetX() + 3.0f, at.GetY(), at.GetZ() - 4.0f, 1.0f));
    pHuman->SetProposedWorldMatrix(&moved);
    pHuman->Update();
    Vector velocity;
    pHuman->GetLinearVelocity(&velocity);
    EXPECT_NEAR(3.0f, velocity.GetX(), 1e-4f);
    EXPECT_NEAR(-4.0f, velocity.GetZ(), 1e-4f);
    // Nothing is checked after this call; it just has to return when there is no shotgun.
    pHuman->UpdateShotty();
    // A bone nobody knows is reported, and the root's place is given.
    Matrix bone = pHuman->GetProposedBoneMatrixNoAnimtree("BRN_NoSuchBone");
    // An assertion that stops the test, because back() on an empty list of reports would be
    // undefined.
    ASSERT_FALSE(capture.GetReports().empty());
    EXPECT_NE(std::string::npos, capture.GetReports().back().message.find("Bone with name (BRN_NoSuchBone) not found"));
    Vector boneAt;
    bone.GetTranslation(&boneAt);
    // The variable at holds the place before the move, so the 3 is added again to get the root's
    // place.
    EXPECT_NEAR(at.GetX() + 3.0f, boneAt.GetX(), 1e-3f);
}

namespace
{
// A creature with a combat physics asset: its body hierarchy's bodies are in the world, on the body
// layer, beside its proxy on its own layer; the proxies take them out and bring them back, and the
// creature leaves nothing in the world when it goes.
template <class Kind>
void ExpectBodyHierarchyFollowsTheProxies()
{
    // The helper serves several kinds, so the class name is attached to each failure message.
    SCOPED_TRACE(Kind::Type.ClassName);
    if (!g_AssetTypeRegistrar.IsRegistered(PhysicsAsset::Type.Id))
        PhysicsAsset::Type.Register();
    // The asset is declared before the world, which keeps a pointer to its handle, and so it is
    // destroyed after the world. Its chain has three bodies, the source of each 3 below.
    physicstest::LoadedPhysics combat(physicstest::Write(physicstest::Ragdoll(3)), "CombatChain");
    ASSERT_TRUE(combat.loaded);
    CreatureWorld world;
    world.m_pCombatPhysics = &combat.handle;
    hkpWorld*  pWorld = HavokManager::Instance()->GetWorld();
    const int  before = pWorld->getNumEntities();
    auto*      pKind = world.Make<Kind>(0.0f, 0.0f);
    RigidBodyHierarchyComponent* pHierarchy = pKind->GetBodyHierarchy();
    ASSERT_NE(nullptr, pHierarchy);
    ASSERT_NE(nullptr, pHierarchy->GetSystem());
    // A reference into the hierarchy's system, not a copy, so it must not be used once the
    // creature is destroyed.
    const std::vector<hkpRigidBody*>& bodies = pHierarchy->GetSystem()->getRigidBodies();
    ASSERT_EQ(3u, bodies.size());
    EXPECT_EQ(before + 3, pWorld->getNumEntities());
    for (hkpRigidBody* pBody : bodies)
    {
        EXPECT_EQ(pWorld, pBody->getWorld());
        // Just the layer is compared for the bodies, while the proxy's filter value below is
        // compared whole.
        EXPECT_EQ((int)CollisionLayer_Aux1, hkpGroupFilter::getLayerFromFilterInfo(pBody->getCollisionFilterInfo()));
    }
    hkpShapePhantom* pPhantom = pKind->GetProxy()->getShapePhantom();
    EXPECT_EQ(hkpGroupFilter::calcFilterInfo(CollisionLayer_Aux2, 0, 0, 0), pPhantom->getCollisionFilterInfo());
    DebugTesting::AssertCapture capture;
    pKind->DisableProxies();
    EXPECT_EQ(before, pWorld->getNumEntities());
    // The body still exists after leaving the world, so it can be asked and answers with no world.
    EXPECT_EQ(nullptr, bodies[0]->getWorld());
    pKind->EnableProxies();
    EXPECT_EQ(before + 3, pWorld->getNumEntities());
    // Destroyed while its bodies are in the world, so the last count shows that the creature
    // removes them itself.
    world.Destroy(pKind);
    EXPECT_EQ(before, pWorld->getNumEntities());
}
} // namespace

TEST(BodyCollision, TheCombatAssetsBodiesStandOnTheBodyLayerAndComeAndGoWithTheProxies)
{
    // A failed ASSERT in the helper returns from the helper alone, so the second kind is still
    // tested.
    ExpectBodyHierarchyFollowsTheProxies<GilaMonsterEntity>();
    ExpectBodyHierarchyFollowsTheProxies<BrannickEntity>();
}
