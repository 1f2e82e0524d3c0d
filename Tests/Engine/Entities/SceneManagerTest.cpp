/*
 * Drives the scene manager singleton through whole frames and checks which entities it reaches, in
 * what order and with what time delta. Most tests spawn recording entities, call Tick with a time
 * and a clamp, and compare the text lines those entities leave in a shared journal; others read
 * counts, indices, type lists and name lookups directly. Changes to the set are made both between
 * frames and from inside an entity's own tick, because the two follow different rules. The scene,
 * the registry setting and the journal outlive a single step, so tests clear the journal before a
 * measured frame and keep m_Spawned in line with what still exists.
 */
#include "Tests/Engine/Entities/SceneTestSupport.h"

#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <algorithm>
#include <functional>

using namespace scenetest;

namespace
{
class SceneManagerTest : public SceneFixture
{
protected:
    // The setting lives in the registry, not in the fixture, so a test that ended while it was on
    // would leave later scenes paused. It is cleared before the base class takes its own part
    // down.
    void TearDown() override
    {
        SetPausedSetting(false);
        SceneFixture::TearDown();
    }
    // Writes the registry's pause switch, a separate source from SceneManager::Pause. The
    // assertion returns only from this helper, so a missing handle fails the test without a null
    // access, and the caller carries on.
    static void SetPausedSetting(bool paused)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle("SceneManager", "Paused", 1);
        ASSERT_NE(nullptr, pHandle);
        pHandle->SetValue(paused);
    }
    // The names of the test entities in tick order.
    static std::string Order()
    {
        std::string order;
        // Walks the scene by index, which follows tick order. Entities of other types may share
        // the scene, so they are filtered out by type id and the expected strings need to name
        // only the test's own. Each handle must be bound, since its entity is read without a
        // check.
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumEntities(); ++i)
        {
            Entity* pEntity = pScene->GetEntityByIndex(i)->m_pEntity;
            if (pEntity->GetEntityType() == RecordingEntity::Type.Id)
                order += std::string(order.empty() ? "" : " ") + pEntity->GetName();
        }
        return order;
    }
};
} // namespace

// Spawning order and tick order differ on purpose: "zero" comes last but sorts first, while the
// three entities of order 2 must stay in the sequence in which they were added.
TEST_F(SceneManagerTest, EqualTickOrdersKeepTheirAddingOrderAndDependenciesMoveOnlyTheDriven)
{
    Spawn("one", 1.0f);
    Spawn("twoA", 2.0f);
    Spawn("twoB", 2.0f);
    Spawn("twoC", 2.0f);
    Spawn("zero", 0.0f);
    EXPECT_EQ("zero one twoA twoB twoC", Order());

    struct DependencyCase { float driver, driven, expected; };
    // A driven entity at or before its driver is moved to the driver's order plus one; one already
    // behind it stays. So 5 and 3 give 6, 5 and 5 give 6, but 5 and 7 remain 7.
    const DependencyCase kCases[] = {{5.0f, 3.0f, 6.0f}, {5.0f, 7.0f, 7.0f}, {5.0f, 5.0f, 6.0f}};
    for (const DependencyCase& c : kCases)
    {
        RecordingEntity* pDriver = Spawn("driver", c.driver);
        RecordingEntity* pDriven = Spawn("driven", c.driven);
        SceneManager::Instance()->CreateDependency(HandleOf(pDriver), HandleOf(pDriven));
        EXPECT_EQ(c.expected, pDriven->GetTickOrder()) << c.driver << " " << c.driven;
        // The same string holds for all three cases, which also shows that making the dependency
        // left the five other entities where they were.
        EXPECT_EQ("zero one twoA twoB twoC driver driven", Order());
        Despawn(pDriver);
        Despawn(pDriven);
        // Despawn leaves the pointers in m_Spawned. The pair was added last, so cutting two
        // entries drops exactly the destroyed ones, and the next round starts with the original
        // five.
        m_Spawned.resize(m_Spawned.size() - 2);
    }
    // Both ends of the index range are checked: one below the first entry and one past the last
    // give null.
    EXPECT_EQ(nullptr, SceneManager::Instance()->GetEntityByIndex(-1));
    EXPECT_EQ(nullptr, SceneManager::Instance()->GetEntityByIndex(SceneManager::Instance()->GetNumEntities()));
}

// The first entity's tick takes out a later one and adds another whose order, 2.5, lies between
// the removed entity and the last. The added one would therefore have its turn in this very frame
// if additions took effect at once.
TEST_F(SceneManagerTest, AnEntityRemovedDuringTheTickIsNotTickedAndOneAddedWaitsForTheNextFrame)
{
    RecordingEntity* pFirst = Spawn("first", 1.0f);
    RecordingEntity* pVictim = Spawn("victim", 2.0f);
    Spawn("last", 3.0f);
    // Made by code but not yet in the scene.
    RecordingEntity*    pLate = new RecordingEntity;
    RecordingEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strcpy(desc.m_Name, "late");
    desc.m_TickOrder = 2.5f;
    pLate->Initialize(&desc);
    // This yields a handle for the entity but does not put it in the scene; that happens when the
    // first entity's tick uses m_pAddOnTick.
    EntityHandle* pLateHandle = SceneAsset::AddEntity(pLate);

    pFirst->m_pRemoveOnTick = HandleOf(pVictim);
    pFirst->m_pAddOnTick = pLateHandle;
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_EQ((std::vector<std::string>{"tick first 0.100", "tick last 0.100"}), Lines("tick"));

    // The hooks must be cleared before the second frame, or the first entity would remove the
    // victim and add the late one again, and a handle already in the scene is refused.
    pFirst->m_pRemoveOnTick = nullptr;
    pFirst->m_pAddOnTick = nullptr;
    Journal().clear();
    // Only 0.05 s have passed since the first frame, so entities that ticked then report 0.050,
    // below the clamp of 0.1.
    SceneManager::Instance()->Tick(1.05f, 0.1f);
    // Never ticked before: the time since the start is clamped.
    EXPECT_EQ((std::vector<std::string>{"tick first 0.050", "tick late 0.100", "tick last 0.050"}), Lines("tick"));

    // The victim is out of the scene but still bound; the late one is made a spawned entity to clean up.
    pVictim->UnInitialize();
    SceneAsset::RemoveEntity(pVictim);
    delete pVictim;
    // The victim was spawned second, so it sits at index 1. Its entry has to go because the object
    // has just been deleted.
    m_Spawned.erase(m_Spawned.begin() + 1);
    m_Spawned.push_back(pLate);
}

// An owner whose removal the scene refused (the renderer was drawing) may still unbind and delete
// its entity: the scene reaches entities through their handles and passes over the unbound one.
TEST_F(SceneManagerTest, AnEntityUnboundWhileItsPlaceIsStillInTheSceneIsNotTicked)
{
    Spawn("kept", 1.0f);
    RecordingEntity* pGone = Spawn("gone", 2.0f);
    // The handle is fetched while the entity still exists; it is all that remains to name the
    // scene's entry after the delete.
    EntityHandle*    pHandle = HandleOf(pGone);
    pGone->UnInitialize();
    // Unbinding by hand leaves the scene's entry in place with nothing behind it, which is the
    // state under test.
    pHandle->m_pEntity = nullptr;
    delete pGone;
    m_Spawned.pop_back();
    Journal().clear();
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_EQ((std::vector<std::string>{"tick kept 0.100"}), Lines("tick"));
    // Removal works from the handle alone, so the leftover entry can be taken out though its
    // entity is gone.
    SceneManager::Instance()->RemoveEntity(pHandle);
}

// Each frame ticks the set as it stands when the frame begins, whatever changed between frames.
TEST_F(SceneManagerTest, EachFrameTicksTheSetAsItStandsAfterChangesBetweenFrames)
{
    RecordingEntity* pA = Spawn("a", 1.0f);
    RecordingEntity* pB = Spawn("b", 2.0f);
    RecordingEntity* pC = Spawn("c", 3.0f);
    RecordingEntity* pD = Spawn("d", 5.0f);
    SceneManager*    pScene = SceneManager::Instance();
    // Time moves on by 0.05 s after each frame, so every call of the helper below is a new moment
    // for the entities.
    float            now = 1.0f;
    // The names ticked by one frame, in order.
    auto frame = [&]() {
        Journal().clear();
        pScene->Tick(now, 0.1f);
        now += 0.05f;
        std::string names;
        // Cuts the name out of a line such as "tick a 0.100": the name starts at position 5, the
        // next space is at 6, so one character is taken.
        for (const std::string& line : Lines("tick "))
            names += (names.empty() ? "" : " ") + line.substr(5, line.find(' ', 5) - 5);
        return names;
    };
    EXPECT_EQ("a b c d", frame());
    EXPECT_EQ("a b c d", frame());
    // The driver "c" has order 3, so "a" moves from 1 to 4 and lands between "c" and "d", which
    // has 5.
    pScene->CreateDependency(HandleOf(pC), HandleOf(pA));
    EXPECT_EQ("b c a d", frame());
    pScene->RemoveEntity(HandleOf(pB));
    EXPECT_EQ("c a d", frame());
    EXPECT_EQ("c a d", frame());
    // "b" kept its order of 2 while it was out, so it returns to the front rather than to the end.
    pScene->AddEntity(HandleOf(pB));
    EXPECT_EQ("b c a d", frame());
    // Taken out and destroyed between frames: the next frame never reaches it.
    Despawn(pD);
    // The entity no longer exists, so its pointer must leave the list that cleanup walks.
    m_Spawned.erase(std::find(m_Spawned.begin(), m_Spawned.end(), pD));
    EXPECT_EQ("b c a", frame());
}

// Removals between ticks are seen at once by every way of walking the set.
TEST_F(SceneManagerTest, RemovalsBetweenTicksLeaveNoTraceInCountsIndicesOrTypeLists)
{
    SceneManager* pScene = SceneManager::Instance();
    std::vector<RecordingEntity*> entities;
    // Orders run from 0 to 6 and repeat, so each order is shared by many entities and the sort has
    // ties to keep.
    for (int i = 0; i < 200; ++i)
        entities.push_back(Spawn(("e" + std::to_string(i)).c_str(), (float)(i % 7)));
    // Later counts are compared with this value instead of 200, so entities the scene may hold
    // besides these do not matter.
    int before = pScene->GetNumEntities();
    // Every other one out, then one back: placed by its order again.
    for (int i = 0; i < 200; i += 2)
        pScene->RemoveEntity(HandleOf(entities[i]));
    pScene->AddEntity(HandleOf(entities[0]));
    // One hundred even-numbered entities went out and one came back, a net loss of 99.
    EXPECT_EQ(before - 99, pScene->GetNumEntities());
    ContainerList<EntityHandle*> typed(8, -1, 2147483647);
    pScene->GetEntityByType(RecordingEntity::Type.Id, &typed);
    // The hundred odd-numbered entities plus "e0", which was put back.
    EXPECT_EQ(101, typed.GetSize());
    for (int i = 0; i < typed.GetSize(); ++i)
    {
        // Skips the leading "e" to recover the entity's number; only 0 and odd numbers may still
        // be listed.
        int n = atoi(typed[i]->m_pEntity->GetName() + 1);
        EXPECT_TRUE(n == 0 || n % 2 == 1) << n;
        if (i > 0)
            EXPECT_LE(typed[i - 1]->m_pEntity->GetTickOrder(), typed[i]->m_pEntity->GetTickOrder());
    }
    // Back after every other entity of its order.
    int back = typed.GetIndex(HandleOf(entities[0]));
    // Index 0 is valid, so only a negative result means not found. The assertion stops the test
    // before the index is used.
    ASSERT_GE(back, 0);
    // "e0" has order 0, as do the odd multiples of 7 such as "e7" and "e21". If the very next
    // entry has a greater order, "e0" stands last among its equals.
    EXPECT_LT(0.0f, typed[back + 1]->m_pEntity->GetTickOrder());
    for (int i = 0; i < pScene->GetNumEntities(); ++i)
        EXPECT_NE(nullptr, pScene->GetEntityByIndex(i));
    EXPECT_EQ(nullptr, pScene->GetEntityByIndex(pScene->GetNumEntities()));
    Journal().clear();
    pScene->Tick(1.0f, 0.1f);
    EXPECT_EQ(101u, Lines("tick e").size());
    // Starts at 2 because "e0" is already back and adding it twice would be refused.
    for (int i = 2; i < 200; i += 2)
        pScene->AddEntity(HandleOf(entities[i]));
    EXPECT_EQ(before, pScene->GetNumEntities());
}

// What one entity's tick changes about a later one counts in the same frame.
TEST_F(SceneManagerTest, ChangesMadeDuringTheTickToALaterEntityCountInTheSameFrame)
{
    // One row of the table: "before" prepares the later entity ahead of the frame and may be
    // empty, "change" runs inside the first entity's tick, and "ticks" tells whether the later one
    // is still reached in that frame.
    struct ChangeCase
    {
        const char*                    name;
        std::function<void(Entity*)>   before;
        std::function<void(Entity*)>   change;
        bool                           ticks;
    };
    const ChangeCase kCases[] = {
        {"disabled", nullptr, [](Entity* p) { p->Enable(0); }, false},
        {"paused", nullptr, [](Entity* p) { p->Pause(1); }, false},
        {"no longer ticks", nullptr, [](Entity* p) { p->SetCanTick(0); }, false},
        {"long interval", nullptr, [](Entity* p) { p->SetTickInterval(10.0f); }, false},
        {"enabled", [](Entity* p) { p->Enable(0); }, [](Entity* p) { p->Enable(1); }, true},
        {"resumed", [](Entity* p) { p->Pause(1); }, [](Entity* p) { p->Pause(0); }, true},
    };
    for (const ChangeCase& c : kCases)
    {
        RecordingEntity* pFirst = Spawn("first", 1.0f);
        RecordingEntity* pLater = Spawn("later", 2.0f);
        if (c.before)
            c.before(pLater);
        // The first entity has order 1 and the later one order 2, so the change always lands
        // before the later entity's turn. The lambda refers to the current case and entity, and is
        // cleared before either goes away.
        pFirst->m_OnTick = [&c, pLater]() { c.change(pLater); };
        Journal().clear();
        // In the "long interval" case the later entity has never ticked, so 2 s have passed for
        // it, less than its new interval of 10 s, and it is skipped.
        SceneManager::Instance()->Tick(2.0f, 0.1f);
        EXPECT_EQ(c.ticks ? 1u : 0u, Lines("tick later").size()) << c.name;
        // The timestamp takes the frame's time only when the entity really ticked; a freshly
        // spawned one that was passed over stays at 0.
        EXPECT_EQ(c.ticks ? 2.0f : 0.0f, pLater->GetLastTickTimestamp()) << c.name;
        EXPECT_EQ(2.0f, pFirst->GetLastTickTimestamp()) << c.name;
        pFirst->m_OnTick = nullptr;
        Despawn(pFirst);
        Despawn(pLater);
        m_Spawned.resize(m_Spawned.size() - 2);
    }
}

// Out and back in during one tick: it waits for the next frame, then ticks as one entity.
TEST_F(SceneManagerTest, AnEntityTakenOutAndBackDuringTheTickTicksOnceFromTheNextFrame)
{
    RecordingEntity* pFirst = Spawn("first", 1.0f);
    RecordingEntity* pLater = Spawn("later", 2.0f);
    int              before = SceneManager::Instance()->GetNumEntities();
    // Both hooks name the same entity, so it leaves and returns within the first entity's single
    // tick, before its own turn would have come.
    pFirst->m_pRemoveOnTick = HandleOf(pLater);
    pFirst->m_pAddOnTick = HandleOf(pLater);
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    EXPECT_EQ(0u, Lines("tick later").size());
    EXPECT_EQ(before, SceneManager::Instance()->GetNumEntities());
    pFirst->m_pRemoveOnTick = nullptr;
    pFirst->m_pAddOnTick = nullptr;
    // Three frames must give exactly three lines. An old entry left beside the new one would show
    // up here as additional ticks.
    for (int frame = 0; frame < 3; ++frame)
        SceneManager::Instance()->Tick(1.1f + frame * 0.1f, 0.1f);
    EXPECT_EQ(3u, Lines("tick later").size());
    // Out again and changed while out: it comes back as it is now.
    SceneManager::Instance()->RemoveEntity(HandleOf(pLater));
    // Its last tick was at about 1.3 and the next frame is at 2.0. With an interval of 10 s it
    // must not tick, which shows that the scene uses the present interval and not one remembered
    // from before the removal.
    pLater->SetTickInterval(10.0f);
    SceneManager::Instance()->AddEntity(HandleOf(pLater));
    Journal().clear();
    SceneManager::Instance()->Tick(2.0f, 0.1f);
    EXPECT_EQ(0u, Lines("tick later").size());
}

// More entities than wait at once to be placed, some taken out again before any frame: every one
// left ticks once, in ascending tick order, equal orders in their adding order.
TEST_F(SceneManagerTest, ManyAdditionsBetweenFramesArePlacedByOrderAndThoseTakenOutLeaveNoTrace)
{
    SceneManager* pScene = SceneManager::Instance();
    const int     kCount = 700;
    int           before = pScene->GetNumEntities();
    std::vector<RecordingEntity*> entities;
    // The multiplication scatters the orders over 0 to 10, so neighbours in adding order rarely
    // belong together: entities 0, 1, 2 and 3 get orders 0, 4, 8 and 1.
    for (int i = 0; i < kCount; ++i)
        entities.push_back(Spawn(("m" + std::to_string(i)).c_str(), (float)((i * 37) % 11)));
    for (int i = 0; i < kCount; i += 3)
        pScene->RemoveEntity(HandleOf(entities[i]));
    // The division rounds up to count the multiples of 3 from 0 to 699: 702 / 3 = 234 are taken
    // out and 466 remain.
    int left = kCount - (kCount + 2) / 3;
    EXPECT_EQ(before + left, pScene->GetNumEntities());
    Journal().clear();
    pScene->Tick(1.0f, 0.1f);
    std::vector<std::string> ticks = Lines("tick m");
    // Must hold before the lines are compared in pairs, since a lost or doubled entity would make
    // the later messages misleading.
    ASSERT_EQ((size_t)left, ticks.size());
    for (size_t i = 1; i < ticks.size(); ++i)
    {
        // The number follows "tick m", six characters; atoi stops at the space before the delta.
        // The numbers double as indices into the entities and as their adding order, which is what
        // the tie check relies on.
        int previous = atoi(ticks[i - 1].c_str() + 6);
        int current = atoi(ticks[i].c_str() + 6);
        EXPECT_NE(0, current % 3) << current;
        float previousOrder = entities[previous]->GetTickOrder();
        float currentOrder = entities[current]->GetTickOrder();
        EXPECT_TRUE(previousOrder < currentOrder || (previousOrder == currentOrder && previous < current))
            << ticks[i - 1] << " then " << ticks[i];
    }
    // Puts the removed ones back, which also brings the scene in line with the spawned list again
    // before cleanup.
    for (int i = 0; i < kCount; i += 3)
        pScene->AddEntity(HandleOf(entities[i]));
    EXPECT_EQ(before + kCount, pScene->GetNumEntities());
}

// Moved behind its driver and then taken out by an earlier entity's tick: not reached that frame.
TEST_F(SceneManagerTest, AnEntityMovedAndThenRemovedDuringTheTickIsNotTicked)
{
    RecordingEntity* pFirst = Spawn("first", 1.0f);
    RecordingEntity* pDriver = Spawn("driver", 5.0f);
    RecordingEntity* pVictim = Spawn("victim", 3.0f);
    EntityHandle*    pDriverHandle = HandleOf(pDriver);
    EntityHandle*    pVictimHandle = HandleOf(pVictim);
    // The driver's order of 5 moves the victim from 3 to 6, and the removal follows at once. The
    // frame must then skip the victim at its old place as well as at its new one.
    pFirst->m_OnTick = [pDriverHandle, pVictimHandle]() {
        SceneManager::Instance()->CreateDependency(pDriverHandle, pVictimHandle);
        SceneManager::Instance()->RemoveEntity(pVictimHandle);
    };
    Journal().clear();
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    pFirst->m_OnTick = nullptr;
    EXPECT_EQ(0u, Lines("tick victim").size());
    EXPECT_EQ(1u, Lines("tick driver").size());
    // The order belongs to the entity, so the move survives the removal and decides where it goes
    // when it is added again.
    EXPECT_EQ(6.0f, pVictim->GetTickOrder());
    SceneManager::Instance()->AddEntity(pVictimHandle);
    Journal().clear();
    SceneManager::Instance()->Tick(1.1f, 0.1f);
    // The victim now follows its driver. It has never ticked, so its elapsed time is cut to the
    // clamp, while the other two really waited 0.1 s.
    EXPECT_EQ((std::vector<std::string>{"tick first 0.100", "tick driver 0.100", "tick victim 0.100"}), Lines("tick "));
}

TEST_F(SceneManagerTest, AHandleAlreadyInTheSceneIsRefused)
{
    RecordingEntity* pEntity = Spawn("once", 1.0f);
    int              before = SceneManager::Instance()->GetNumEntities();
    {
        // The capture lives only in this block, so just the refused call is covered by it. The
        // count is asserted first because the report is then read by index.
        AssertCapture capture;
        SceneManager::Instance()->AddEntity(HandleOf(pEntity));
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("already in the scene"));
    }
    EXPECT_EQ(before, SceneManager::Instance()->GetNumEntities());
    SceneManager::Instance()->Tick(1.0f, 0.1f);
    // A single line shows that the refused handle did not gain a second place in the tick.
    EXPECT_EQ(1u, Lines("tick once").size());
}

TEST_F(SceneManagerTest, TickIntervalsAndTheTimeScaleDecideWhoTicksAndTheDeltaIsClamped)
{
    // One entity without an interval serves as the frame counter, the other waits half a second
    // between ticks.
    Spawn("every", 1.0f);
    Spawn("half", 2.0f, 0.5f);
    // 30 frames a second for two seconds at scale 1: the half-second entity ticks about twice a second.
    for (int frame = 1; frame <= 60; ++frame)
        SceneManager::Instance()->Tick(frame / 30.0f, 0.1f);
    EXPECT_EQ(60u, Lines("tick every").size());
    std::vector<std::string> half = Lines("tick half");
    // Half a second is fifteen frames, so ticks fall near 0.5, 1.0, 1.5 and 2.0. Rounding may push
    // one a frame later and the last past the end, hence three or four.
    EXPECT_GE(half.size(), 3u);
    EXPECT_LE(half.size(), 4u);
    for (const std::string& line : half)
        EXPECT_EQ("tick half 0.100", line) << "the delta is the clamp, not the half second that passed";

    Journal().clear();
    // At scale 4 each frame counts as 4/30 s, about 0.133. Four frames pass the half second,
    // giving about 15 ticks in 60 frames. The clamp is raised to 0.4 because the old 0.1 would
    // hide the scaled delta.
    SceneManager::Instance()->SetTimeScale(4.0f);
    for (int frame = 61; frame <= 120; ++frame)
        SceneManager::Instance()->Tick(frame / 30.0f, 0.4f);
    EXPECT_GE(Lines("tick half").size(), 14u) << "four times as often";
    EXPECT_EQ("tick every 0.133", Lines("tick every").back()) << "scaled elapsed time under the clamp";
}

TEST_F(SceneManagerTest, PauseSourcesCombineAndASingleStepRunsOneFrame)
{
    Spawn("actor", 1.0f);
    // One row of the table: the three flags handed to Pause, the registry setting and the single
    // step, followed by what is expected of the tick and of IsPaused.
    struct PauseCase
    {
        const char* name;
        int         game, ui, trc;
        bool        setting;
        int         step;
        bool        ticks;
        int         isPaused;
    };
    // Two rows separate what stops the tick from what IsPaused reports: the setting stops entities
    // while IsPaused stays 0, and a step runs them while IsPaused stays 1. A step overrides the
    // game pause but not the ui pause.
    const PauseCase kCases[] = {
        {"running", 0, 0, 0, false, 0, true, 0},
        {"game", 1, 0, 0, false, 0, false, 1},
        {"ui", 0, 1, 0, false, 0, false, 1},
        {"system", 0, 0, 1, false, 0, false, 1},
        {"setting", 0, 0, 0, true, 0, false, 0},
        {"game with a step", 1, 0, 0, false, 1, true, 1},
        {"ui with a step", 0, 1, 0, false, 1, false, 1},
        {"game and setting", 1, 0, 0, true, 0, false, 1},
    };
    float now = 1.0f;
    for (const PauseCase& c : kCases)
    {
        SceneManager* pScene = SceneManager::Instance();
        // The second and third arguments choose which source is switched. All three are written in
        // each round, so no case depends on the one before.
        pScene->Pause(c.game, 0, 0);
        pScene->Pause(c.ui, 1, 0);
        pScene->Pause(c.trc, 0, 1);
        SetPausedSetting(c.setting);
        if (c.step)
            pScene->SingleStep();
        Journal().clear();
        pScene->Tick(now += 0.1f, 0.1f);
        EXPECT_EQ(c.ticks ? 1u : 0u, Lines("tick").size()) << c.name;
        // An entity in the scene is told about a frame it sits out: it records a "pause" line in
        // place of the "tick" line.
        EXPECT_EQ(c.ticks ? 0u : 1u, Lines("pause").size()) << c.name;
        EXPECT_EQ(c.isPaused != 0, pScene->IsPaused() != 0) << c.name;
        EXPECT_EQ(c.ticks ? 0 : 1, pScene->IsPausedThisFrame()) << c.name;
        // Each source must be released by its own call, as switching one off leaves the others
        // alone.
        pScene->Pause(0, 0, 0);
        pScene->Pause(0, 1, 0);
        pScene->Pause(0, 0, 1);
        SetPausedSetting(false);
        // A step waits for a frame that runs; the next physics step ends it.
        pScene->FinishPhysics();
        EXPECT_EQ(0, pScene->IsStepPaused()) << c.name;
    }
}

TEST_F(SceneManagerTest, ASingleStepEndsWithItsFramesPhysicsStep)
{
    Spawn("actor", 1.0f);
    SceneManager* pScene = SceneManager::Instance();
    // No pause source is set here. The step alone lets one frame run and leaves the scene paused
    // afterwards, which is why the second frame records "pause".
    pScene->SingleStep();
    pScene->Tick(1.0f, 0.1f);
    pScene->FinishPhysics();
    EXPECT_EQ(0, pScene->IsStepPaused());
    pScene->Tick(1.1f, 0.1f);
    EXPECT_EQ((std::vector<std::string>{"tick actor 0.100"}), Lines("tick"));
    EXPECT_EQ((std::vector<std::string>{"pause actor"}), Lines("pause"));
}

TEST_F(SceneManagerTest, ExportedNamesAreFoundWithoutCaseAndAnIdentifiersEntityByItsHandle)
{
    RecordingEntity* pEntity = new RecordingEntity;
    RecordingEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strcpy(desc.m_Name, "MainCamera");
    // Asks for the entity's name to be entered in the scene's name lookup when it is added.
    desc.m_AddNameToLookup = 1;
    pEntity->Initialize(&desc);
    EntityHandle* pHandle = SceneAsset::AddEntity(pEntity);
    SceneManager::Instance()->AddEntity(pHandle);
    m_Spawned.push_back(pEntity);

    EXPECT_EQ(pHandle, SceneManager::Instance()->GetEntityFromLookup("maincamera"));
    EXPECT_EQ(pHandle, SceneManager::Instance()->GetEntity(pEntity->GetEntityID()));
    ContainerList<EntityHandle*> found(4, -1, 100);
    SceneManager::Instance()->GetEntityByType(RecordingEntity::Type.Id, &found);
    EXPECT_EQ(1, found.GetSize());
    SceneManager::Instance()->RemoveEntity(pHandle);
    // The name must go with the entity, or the lookup would keep handing out a handle that is no
    // longer in the scene.
    EXPECT_EQ(nullptr, SceneManager::Instance()->GetEntityFromLookup("MainCamera"));
    // The entity is in m_Spawned, so it is put back to match the state in which cleanup finds
    // other spawned entities.
    SceneManager::Instance()->AddEntity(pHandle);
}

namespace
{
// Counts as a character for the scene's list of them.
class CharacterLikeEntity : public RecordingEntity
{
public:
    // Claims the character type in addition to the types of the base class, so the scene lists the
    // entity without a real character being built.
    int IsTypeOf(unsigned int type) override
    {
        return type == EntityTypeDefinitionBase::GetListedId("CharacterEntity") ? 1 : RecordingEntity::IsTypeOf(type);
    }
};
} // namespace

// Every character's enemy search walks the list: a character leaves it with its removal even when
// its handle was already unbound, and no list outlives the scene's shutdown.
TEST_F(SceneManagerTest, TheCharacterListForgetsRemovedCharactersAndEndsWithTheScene)
{
    SceneManager* pScene = SceneManager::Instance();
    struct Case { bool unbindFirst; };
    const Case kCases[] = {{false}, {true}};
    for (const Case& c : kCases)
    {
        // These entities are not entered in m_Spawned, so each round has to unbind and delete its
        // own.
        CharacterLikeEntity* pEntity = new CharacterLikeEntity;
        RecordingEntityDesc  desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, "walker");
        pEntity->Initialize(&desc);
        EntityHandle* pHandle = SceneAsset::AddEntity(pEntity);
        pScene->AddEntity(pHandle);
        ASSERT_EQ(1, pScene->GetCharacterEntityList()->GetSize());
        if (c.unbindFirst)
            pHandle->m_pEntity = nullptr;
        pScene->RemoveEntity(pHandle);
        EXPECT_EQ(0, pScene->GetCharacterEntityList()->GetSize()) << c.unbindFirst;
        // Binds the handle again, so that both cases go through the same cleanup below.
        pHandle->m_pEntity = pEntity;
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }
    // Runs a frame after both characters are deleted, when nothing in the scene may still lead to
    // them.
    pScene->Tick(1.0f, 0.1f);

    CharacterLikeEntity* pLeft = new CharacterLikeEntity;
    RecordingEntityDesc  desc;
    desc.m_EntityID = EntityID::Create();
    strcpy(desc.m_Name, "left");
    pLeft->Initialize(&desc);
    EntityHandle* pHandle = SceneAsset::AddEntity(pLeft);
    pScene->AddEntity(pHandle);
    // Shuts the scene down while the character is still in it; the list must be empty without a
    // RemoveEntity call.
    pScene->Uninitialize();
    EXPECT_EQ(0, pScene->GetCharacterEntityList()->GetSize());
    pScene->Initialize();
    // The handle was added before the shutdown and is removed after the restart, then a frame
    // runs, so the new scene must cope with an entity from the previous run.
    pScene->RemoveEntity(pHandle);
    pScene->Tick(1.1f, 0.1f);
    pLeft->UnInitialize();
    SceneAsset::RemoveEntity(pLeft);
    delete pLeft;
    // Pairs with the Initialize above.
    pScene->Uninitialize();
}
