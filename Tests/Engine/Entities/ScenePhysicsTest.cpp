/*
 * Runs the scene's physics against a real Havok world and checks how frame time becomes fixed
 * steps, how pauses hold that time back, and how gravity and ray casts reach the world. The
 * fixture opens a world for each test and listens on the scene's channel, so a frame's two events
 * and their delta can be compared with the step counter and the time left over. Frame stands in
 * for the engine's loop by starting and finishing physics with one delta. The last tests leave
 * physics and cover the viewports and lights that the same scene manager keeps.
 */
#include "Tests/Engine/Entities/SceneTestSupport.h"

#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Render/PointLight.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/Light.h"
#include "Engine/Render/LightContainer.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <math.h>
#include <string.h>

using namespace scenetest;
using DebugTesting::AssertCapture;

namespace
{
// The length of one physics step. Time shorter than this gathers in the scene until a whole step
// is due.
const float kStep = 1.0f / 30.0f;

// Counts the scene's physics events and the Update calls the scene makes on it.
class UpdateCountingEntity : public RecordingEntity
{
public:
    void Update() override { ++m_Updates; }
    int  m_Updates = 0;
};

// The handlers are registered with this object's address on a channel that belongs to the scene
// singleton, so they must be removed again before the fixture goes away.
class ScenePhysicsTest : public SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The size is set before InitWorld, which creates the world.
        physicstest::SetPhysicsWorldSize(10000.0f);
        HavokManager::Instance()->InitWorld();
        m_pScene = SceneManager::Instance();
        // The accumulator belongs to the singleton and could still hold time from earlier; the
        // step counts expected below need it to start at zero.
        m_pScene->ResetPhysicsDeltaSeconds();
        m_pScene->GetChannel()->AddHandler("PreTickPhysics", this, &ScenePhysicsTest::OnPreTick);
        m_pScene->GetChannel()->AddHandler("PostTickPhysics", this, &ScenePhysicsTest::OnPostTick);
    }
    void TearDown() override
    {
        // Undoes SetUp from the end: first the handlers, then the setting, then the world, and the
        // base fixture last.
        m_pScene->GetChannel()->RemoveHandler("PreTickPhysics", this, &ScenePhysicsTest::OnPreTick);
        m_pScene->GetChannel()->RemoveHandler("PostTickPhysics", this, &ScenePhysicsTest::OnPostTick);
        SetPausedSetting(false);
        HavokManager::Instance()->UnInitWorld();
        m_pScene->ResetPhysicsDeltaSeconds();
        SceneFixture::TearDown();
    }
    // Switches the registry's pause setting, which stops the scene independently of
    // SceneManager::Pause. A missing handle fails the test and leaves the helper before the null
    // pointer is used.
    static void SetPausedSetting(bool paused)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle("SceneManager", "Paused", 1);
        ASSERT_NE(nullptr, pHandle);
        pHandle->SetValue(paused);
    }
    // Both handlers write the same m_LastDelta, so after a frame it holds the delta of the "post"
    // event, while m_Events keeps the order.
    void OnPreTick(float delta) { m_Events.push_back("pre"), m_LastDelta = delta; }
    void OnPostTick(float delta) { m_Events.push_back("post"), m_LastDelta = delta; }

    // One frame of the engine's physics part.
    void Frame(float delta)
    {
        // Start and finish belong together: both get the same delta, and a single step requested
        // beforehand ends with the finish.
        m_pScene->StartPhysics(delta);
        m_pScene->FinishPhysics(delta);
    }

    // The half size reaches from the centre to each face, so a box at 200 with half 10 begins at
    // 190. The owner is the handle that ray casts report; null makes plain geometry.
    hkpRigidBody* AddBox(const hkVector4& centre, float half, hkpMotion::MotionType motion, CollisionLayer layer,
                         EntityHandle* pOwner)
    {
        return physicstest::AddWorldBox(centre, half, motion, layer, pOwner);
    }

    SceneManager*            m_pScene = nullptr;
    std::vector<std::string> m_Events;
    float                    m_LastDelta = 0.0f;
};
} // namespace

TEST_F(ScenePhysicsTest, StepsComeFromTheAccumulatorAndTheRemainderCarriesOver)
{
    // One row of the table: the deltas of successive frames, the steps expected in each of them,
    // and the time left at the end. A negative remainder means that only the upper limit is
    // checked.
    struct StepCase
    {
        std::vector<float>        deltas;
        std::vector<unsigned int> stepsPerFrame;
        float                     remainder;
    };
    // A delta of 0.1 gives two steps, not three: as floats, three steps come to slightly more than
    // 0.1, so 0.033333328 stays behind, just short of a step. Two frames of 0.02 give no step and
    // then one, leaving about 0.0067.
    const StepCase kCases[] = {
        {{0.1f}, {2}, 0.033333328f},
        {{kStep}, {1}, 0.0f},
        {{0.02f, 0.02f}, {0, 1}, 0.02f + 0.02f - kStep},
        {{kStep / 2.0f, kStep / 2.0f, kStep / 2.0f, kStep / 2.0f}, {0, 1, 0, 1}, -1.0f},
    };
    for (const StepCase& c : kCases)
    {
        m_pScene->ResetPhysicsDeltaSeconds();
        m_Events.clear();
        for (size_t i = 0; i < c.deltas.size(); ++i)
        {
            unsigned int before = m_pScene->GetPhysicsStepCount();
            Frame(c.deltas[i]);
            // The counter keeps running across frames and cases, so only its growth during this
            // frame is compared.
            EXPECT_EQ(c.stepsPerFrame[i], m_pScene->GetPhysicsStepCount() - before) << c.deltas[0] << " frame " << i;
            // The events carry the frame's own delta, not the step length or the time actually
            // simulated.
            EXPECT_EQ(c.deltas[i], m_LastDelta);
        }
        // Both events in every frame, whether or not the world stepped.
        EXPECT_EQ(2 * c.deltas.size(), m_Events.size());
        if (c.remainder >= 0.0f)
            EXPECT_EQ(c.remainder, m_pScene->GetPhysicsDeltaSeconds()) << c.deltas[0];
        else
            EXPECT_LT(m_pScene->GetPhysicsDeltaSeconds(), kStep);
    }
}

TEST_F(ScenePhysicsTest, TheWorldStepsOnlyWithTheScene)
{
    // A free body high above everything, so gravity alone can move it.
    hkpRigidBody* pBox = AddBox(hkVector4(0.0f, 500.0f, 0.0f), 10.0f, hkpMotion::MOTION_DYNAMIC,
                                CollisionLayer_EnvironmentMovable, nullptr);
    Frame(0.02f);
    // Exact equality is right here: 0.02 s is less than a step, so the world has not moved at all.
    // The second frame brings the sum to 0.04, one step is made and the box falls.
    EXPECT_EQ(500.0f, pBox->getPosition()(1));
    Frame(0.02f);
    EXPECT_LT(pBox->getPosition()(1), 500.0f);
}

TEST_F(ScenePhysicsTest, APausedSceneSendsNothingUpdatesNothingAndKeepsItsTime)
{
    // Built by hand rather than with Spawn, because the test needs its own class with the Update
    // counter.
    UpdateCountingEntity* pEntity = new UpdateCountingEntity;
    {
        RecordingEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "counter");
        pEntity->Initialize(&desc);
        m_pScene->AddEntity(SceneAsset::AddEntity(pEntity));
        m_Spawned.push_back(pEntity);
    }
    Frame(0.02f);
    // Update came once although 0.02 s is too short for a step, so it follows frames and not
    // physics steps.
    EXPECT_EQ(1, pEntity->m_Updates);
    // The 0.02 s waiting for the next step; a paused frame may neither spend nor add to it.
    float carried = m_pScene->GetPhysicsDeltaSeconds();

    struct PauseCase
    {
        const char* name;
        void (*pause)(SceneManager*, int);
    };
    // The three Pause sources and the registry setting are put behind one signature, so the loop
    // can switch each on and off alike.
    const PauseCase kPauses[] = {
        {"game", [](SceneManager* p, int on) { p->Pause(on, 0, 0); }},
        {"ui", [](SceneManager* p, int on) { p->Pause(on, 1, 0); }},
        {"system", [](SceneManager* p, int on) { p->Pause(on, 0, 1); }},
        {"setting", [](SceneManager*, int on) { SetPausedSetting(on != 0); }},
    };
    for (const PauseCase& c : kPauses)
    {
        m_Events.clear();
        c.pause(m_pScene, 1);
        unsigned int steps = m_pScene->GetPhysicsStepCount();
        // Unpaused, this frame would bring the carried time to 0.12 s and make three steps, so a
        // pause that leaked would show in the counter.
        Frame(0.1f);
        EXPECT_TRUE(m_Events.empty()) << c.name;
        EXPECT_EQ(1, pEntity->m_Updates) << c.name;
        EXPECT_EQ(steps, m_pScene->GetPhysicsStepCount()) << c.name;
        EXPECT_EQ(carried, m_pScene->GetPhysicsDeltaSeconds()) << c.name;
        // Released before the next round, so each source is shown to stop the scene by itself.
        c.pause(m_pScene, 0);
    }

    // A single step runs one frame's physics, then the scene is paused again.
    m_Events.clear();
    m_pScene->SingleStep();
    unsigned int steps = m_pScene->GetPhysicsStepCount();
    // The carried 0.02 s plus one step length is enough for one step but not for two, so exactly
    // one is expected.
    Frame(kStep);
    EXPECT_EQ(1u, m_pScene->GetPhysicsStepCount() - steps);
    EXPECT_EQ(2u, m_Events.size());
    EXPECT_EQ(2, pEntity->m_Updates);
    // The finish of the previous frame ended the single step, and the scene is paused though no
    // source was switched on here. Events, updates and steps must all stand still.
    Frame(kStep);
    EXPECT_EQ(2u, m_Events.size());
    EXPECT_EQ(1u, m_pScene->GetPhysicsStepCount() - steps);
    // Clears the pause that the single step left behind.
    m_pScene->Pause(0, 0, 0);
}

TEST_F(ScenePhysicsTest, ANonFiniteDeltaIsNotStepped)
{
    // Leaves 0.02 s waiting, so there is a known value that a bad delta could spoil.
    Frame(0.02f);
    unsigned int steps = m_pScene->GetPhysicsStepCount();
    // Neither value may enter the accumulator: an infinite sum stays infinite however many steps
    // are taken off, and a sum with NaN stays NaN, so no later frame could recover.
    Frame(INFINITY);
    Frame(NAN);
    EXPECT_EQ(steps, m_pScene->GetPhysicsStepCount());
    EXPECT_EQ(0.02f, m_pScene->GetPhysicsDeltaSeconds());
    Frame(0.02f);
    // 0.02 s before and 0.02 s after the refused frames make one step, as if those frames had not
    // been.
    EXPECT_EQ(steps + 1, m_pScene->GetPhysicsStepCount());
}

TEST_F(ScenePhysicsTest, StackedBoxesSettleOnTheFloorAndStay)
{
    // Centred at -500 with half size 500, so the floor's top face lies at height 0.
    AddBox(hkVector4(0.0f, -500.0f, 0.0f), 500.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, nullptr);
    std::vector<hkpRigidBody*> boxes;
    for (int i = 0; i < 4; ++i)
        boxes.push_back(AddBox(hkVector4(0.0f, 40.0f + 45.0f * i, 0.0f), 20.0f, hkpMotion::MOTION_DYNAMIC,
                               CollisionLayer_EnvironmentMovable, nullptr));
    // 150 frames of one step each are five seconds, time for the boxes to fall and come to rest.
    for (int frame = 0; frame < 150; ++frame)
        Frame(kStep);
    std::vector<float> rest;
    for (int i = 0; i < 4; ++i)
    {
        // Each box on the one below: 40 cm apart, the first on the floor.
        EXPECT_NEAR(20.0f + 40.0f * i, boxes[i]->getPosition()(1), 2.0f) << i;
        EXPECT_NEAR(0.0f, boxes[i]->getPosition()(0), 2.0f) << i;
        // The settled height is kept so that the next five seconds are compared with where each
        // box really lies, not with the ideal height. This tells slow sinking or creeping apart
        // from a small resting offset.
        rest.push_back(boxes[i]->getPosition()(1));
    }
    for (int frame = 0; frame < 150; ++frame)
        Frame(kStep);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(rest[i], boxes[i]->getPosition()(1), 0.5f) << i;
        // A box can be near its place while still bouncing through it, so the vertical speed is
        // checked too.
        EXPECT_NEAR(0.0f, boxes[i]->getLinearVelocity()(1), 1.0f) << i;
    }
}

TEST_F(ScenePhysicsTest, GravityIsTheWorlds)
{
    m_pScene->SetGravity(Vector(0.0f, -121.03f, 0.0f));
    EXPECT_EQ(-121.03f, m_pScene->GetPhysicsWorld()->getGravity()(1));
    // Gravity is stored in the world and not in the scene, so closing the world loses the value
    // set above.
    HavokManager::Instance()->UnInitWorld();
    EXPECT_EQ(nullptr, m_pScene->GetPhysicsWorld());
    m_pScene->SetGravity(Vector(0.0f, -1.0f, 0.0f));   // no world: nothing to set
    HavokManager::Instance()->InitWorld();
    // The new world starts with its own default; neither -121.03 nor the -1 set while no world
    // existed has carried over.
    EXPECT_EQ(-981.00006f, m_pScene->GetPhysicsWorld()->getGravity()(1));
}

TEST_F(ScenePhysicsTest, RaysFindTheNearestEntityAndEachEntityOnce)
{
    // Bare handles with no entity behind them are enough, since the ray casts are judged only by
    // which handle address comes back.
    EntityHandle a(EntityID::Create()), b(EntityID::Create());
    // Along +z from the origin: a wall of no entity, A twice, then B; all beyond x = 500 is empty.
    AddBox(hkVector4(0.0f, 0.0f, 100.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, nullptr);
    AddBox(hkVector4(0.0f, 0.0f, 200.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentMovable, &a);
    AddBox(hkVector4(0.0f, 0.0f, 300.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentMovable, &a);
    AddBox(hkVector4(0.0f, 0.0f, 400.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentMovable, &b);
    const Vector origin(0.0f, 0.0f, 0.0f, 1.0f);
    const Vector alongZ(0.0f, 0.0f, 1.0f, 0.0f);

    // The result says whether anything was hit, not how many: it is 1 here with two entities on
    // the ray, and 1 again further down where only the wall is reached.
    EXPECT_EQ(1, m_pScene->CastRayToEntityList(CollisionLayer_UserRaycast, origin, alongZ, 1000.0f, "All"));
    Vector        at;
    float         distance = 0.0f;
    EntityHandle* pHit = m_pScene->GetNextEntityFromRayCast(&at, &distance);
    // The wall at 90 is nearer but has no owner, so the first entity handed out is A at 200 - 10 =
    // 190. Its second box is passed over and B follows at 390.
    EXPECT_EQ(&a, pHit);
    EXPECT_NEAR(190.0f, distance, 0.5f);
    EXPECT_NEAR(190.0f, at.GetZ(), 0.5f);
    EXPECT_EQ(&b, m_pScene->GetNextEntityFromRayCast(&at, &distance));
    EXPECT_NEAR(390.0f, distance, 0.5f);
    // Marks the output, so the check after the list has run out can show that an empty answer
    // leaves it alone.
    at.Set(7.0f, 7.0f, 7.0f);
    EXPECT_EQ(nullptr, m_pScene->GetNextEntityFromRayCast(&at, &distance));
    EXPECT_EQ(nullptr, m_pScene->GetNextEntityFromRayCast(&at, &distance));
    EXPECT_EQ(7.0f, at.GetX());

    // The closest hit is the wall, which belongs to no entity; the movable layer alone skips it.
    EntityHandle* pEntity = &b;
    hkpRigidBody* pBody = nullptr;
    Vector        normal;
    float d = m_pScene->CastRay(CollisionLayer_UserRaycast, origin, alongZ, &at, &normal, 1000.0f, &pEntity, "All", &pBody);
    EXPECT_NEAR(90.0f, d, 0.5f);
    EXPECT_EQ(nullptr, pEntity);
    EXPECT_NE(nullptr, pBody);
    // The ray travels along +z and meets the face turned towards it, so the normal points back
    // along -z.
    EXPECT_NEAR(-1.0f, normal.GetZ(), 1e-3f);
    d = m_pScene->CastRay(CollisionLayer_UserRaycast, origin, alongZ, &at, &normal, 1000.0f, &pEntity,
                          "EnvironmentMovable", &pBody);
    EXPECT_NEAR(190.0f, d, 0.5f);
    EXPECT_EQ(&a, pEntity);

    // Only geometry of no entity: a hit, but no entity to hand out.
    EXPECT_EQ(1, m_pScene->CastRayToEntityList(CollisionLayer_UserRaycast, origin, alongZ, 150.0f, "All"));
    EXPECT_EQ(nullptr, m_pScene->GetNextEntityFromRayCast(&at, &distance));
    // Nothing at all.
    const Vector alongX(1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(0, m_pScene->CastRayToEntityList(CollisionLayer_UserRaycast, origin, alongX, 1000.0f, "All"));
    float fraction = 5.0f;
    hkVector4 worldNormal;
    Vector end = origin + alongX * 1000.0f;
    // This overload takes an end point instead of a direction and a length. On a miss it returns
    // false and leaves the fraction at the value set before.
    EXPECT_FALSE(m_pScene->CastRay(CollisionLayer_UserRaycast, origin, end, &fraction, &worldNormal, nullptr, "All"));
    EXPECT_EQ(5.0f, fraction);
}

TEST_F(ScenePhysicsTest, RaysFromNotANumberAreRefused)
{
    AddBox(hkVector4(0.0f, 0.0f, 100.0f), 10.0f, hkpMotion::MOTION_FIXED, CollisionLayer_EnvironmentFixed, nullptr);
    const Vector alongZ(0.0f, 0.0f, 1.0f, 0.0f);
    const Vector bad(NAN, 0.0f, 0.0f, 1.0f);
    AssertCapture capture;
    // The outputs start with recognisable values, so a refused ray that wrote to them would be
    // noticed.
    Vector        hit(1.0f, 2.0f, 3.0f);
    Vector        normal(4.0f, 5.0f, 6.0f);
    float d = m_pScene->CastRay(CollisionLayer_EnvironmentFixed, bad, alongZ, &hit, &normal, 1000.0f);
    // Compares the bits of the returned distance, so it must be this exact value and not merely a
    // large one.
    EXPECT_EQ(0x7F7FFFEEu, *reinterpret_cast<const unsigned int*>(&d));
    EXPECT_EQ(1.0f, hit.GetX());
    EXPECT_EQ(4.0f, normal.GetX());
    float     fraction = 2.0f;
    hkVector4 worldNormal;
    // Here the start is valid and the end is not, which has to be reported as a bad "to" vector.
    EXPECT_FALSE(m_pScene->CastRay(CollisionLayer_EnvironmentFixed, Vector(0.0f, 0.0f, 0.0f, 1.0f), bad, &fraction,
                                   &worldNormal));
    EXPECT_EQ(0, m_pScene->CastRayToEntityList(CollisionLayer_UserRaycast, bad, alongZ, 1000.0f, "All"));
    EXPECT_EQ(2.0f, fraction);
    std::vector<DebugTesting::CapturedAssert> reports = capture.GetReports();
    // Three refused casts give three reports in call order: "from", "to", "from". The count is
    // asserted before they are read by index.
    ASSERT_EQ(3u, reports.size());
    EXPECT_EQ("Trying to cast rays with NAN 'from' Vector", reports[0].message);
    EXPECT_EQ("Trying to cast rays with NAN 'to' Vector", reports[1].message);
    EXPECT_EQ("FALSE", reports[1].condition);
    EXPECT_EQ("Trying to cast rays with NAN 'from' Vector", reports[2].message);
}

// The scene makes no viewport of its own: "MainViewport" is the game root's.
TEST_F(ScenePhysicsTest, InitializeLeavesTheMainViewportToTheGame)
{
    // Ends what the fixture set up, so the count below shows only what a fresh Initialize creates.
    m_pScene->Uninitialize();
    m_pScene->Initialize();
    EXPECT_EQ(0u, m_pScene->GetNumViewports());
    EXPECT_EQ(nullptr, m_pScene->GetIViewport("MainViewport"));
    m_pScene->Uninitialize();
}

TEST_F(ScenePhysicsTest, ViewportsAreNamedOnceAndAtMostFive)
{
    // Captures for the whole test, because part of what is checked is which refusals raise an
    // assert and which stay silent.
    AssertCapture capture;
    m_pScene->Uninitialize();
    IViewport* pMain = m_pScene->AddIViewport("MainViewport");
    ASSERT_NE(nullptr, pMain);
    EXPECT_STREQ("MainViewport", pMain->GetName());
    EXPECT_NE(nullptr, pMain->GetCamera());
    // A name already in use gives null and adds nothing. Like the lookup of an unknown name, it
    // raises no assert, as the empty capture below confirms.
    EXPECT_EQ(nullptr, m_pScene->AddIViewport("MainViewport"));
    EXPECT_EQ(1u, m_pScene->GetNumViewports());
    EXPECT_EQ(pMain, m_pScene->GetIViewport("MainViewport"));
    EXPECT_EQ(nullptr, m_pScene->GetIViewport("Unknown"));
    EXPECT_EQ(0u, capture.GetCount());

    const char* kNames[] = {"Second", "Third", "Fourth", "Fifth"};
    for (const char* pName : kNames)
        EXPECT_NE(nullptr, m_pScene->AddIViewport(pName));
    // Five slots are taken: the main viewport and four more. The sixth is refused with an assert
    // and must not be found by name afterwards.
    EXPECT_EQ(nullptr, m_pScene->AddIViewport("Sixth"));
    EXPECT_EQ(5u, m_pScene->GetNumViewports());
    EXPECT_EQ(nullptr, m_pScene->GetIViewport("Sixth"));
    EXPECT_STREQ("Fifth", m_pScene->GetIViewport(4u)->GetName());
    // Index 4 is the last valid one. Looking up by an index out of range asserts, unlike looking
    // up by an unknown name, so this is the second report.
    EXPECT_EQ(nullptr, m_pScene->GetIViewport(5u));
    std::vector<DebugTesting::CapturedAssert> reports = capture.GetReports();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("Maximum viewports exceeded for SceneManager", reports[0].message);
    EXPECT_EQ("m_NumViewports < SCENEMANAGER_MAX_VIEWPORTS", reports[0].condition);
    EXPECT_EQ("Index out of range", reports[1].message);

    // Shutting down drops the viewports by count and by name, so the next start begins with none.
    m_pScene->Uninitialize();
    EXPECT_EQ(0u, m_pScene->GetNumViewports());
    EXPECT_EQ(nullptr, m_pScene->GetIViewport("MainViewport"));
}

TEST_F(ScenePhysicsTest, LightsAreListedOnceAndRemovedWithTheLastTakingTheirPlace)
{
    m_pScene->Initialize();
    PointLight one, two, three;
    m_pScene->AddLight(&one);
    // Adding a light that is already listed changes nothing, so four calls leave three lights.
    m_pScene->AddLight(&one);
    m_pScene->AddLight(&two);
    m_pScene->AddLight(&three);
    EXPECT_EQ(3, m_pScene->GetNumLights());
    m_pScene->RemoveLight(&one);
    ASSERT_EQ(2, m_pScene->GetNumLights());
    // Removal does not keep the order: the last light fills the gap, so one, two, three becomes
    // three, two. Code that removes while walking by index must look at the same index again.
    EXPECT_EQ(&three, m_pScene->GetLight(0));
    EXPECT_EQ(&two, m_pScene->GetLight(1));
    // Removing a light that is no longer listed has no effect on the others.
    m_pScene->RemoveLight(&one);
    EXPECT_EQ(2, m_pScene->GetNumLights());
    // The scene holds the addresses of these local lights, so they are taken out before the test
    // ends and the objects go.
    m_pScene->RemoveLight(&two);
    m_pScene->RemoveLight(&three);
    EXPECT_EQ(0, m_pScene->GetNumLights());
    m_pScene->Uninitialize();
}
