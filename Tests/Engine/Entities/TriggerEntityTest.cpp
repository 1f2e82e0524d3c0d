/*
 * Walks test characters through trigger and gate volumes and compares the events that come out, as
 * lines of text, with the expected list. Handlers on the trigger, gate and root entity channels
 * append to one shared list; Frame ticks the volumes, which queue events, and then flushes the
 * queue so that the handlers run. A test therefore moves its characters, calls Frame, and reads
 * Heard, clearing it between phases. Player filters are answered by PlayerOf, which goes by the
 * character's name.
 */
#include "Engine/Data/RegistryFloat.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/GateEntity.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/EntityBodyPairCollector.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"
#include "Tests/Engine/Entities/VolumeSceneFixture.h"

#include <algorithm>

using namespace scenetest;

namespace
{
// A static list, because the handlers are plain functions with no fixture to write to. SetUp
// empties it, so no lines carry over from one test to the next.
std::vector<std::string>& Heard()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

// A null handle, or one whose entity is gone, becomes "?", so such an event shows up as a mismatch
// in the comparison instead of crashing the handler.
std::string NameOf(EntityHandle* pHandle)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    return pEntity != nullptr ? pEntity->GetName() : "?";
}

// The events share one signature and do not pass their own name, so the template index supplies
// it: each N is a separate function with its own address. OnVolumeEvent<2> called for G and hero
// records "EnteredA G hero". N must match the position in kNames of the event it is registered
// for.
template <int N>
void OnVolumeEvent(EntityHandle* pVolume, EntityHandle* pOther)
{
    static const char* const kNames[] = {"Entered", "Exited", "EnteredA", "ExitedA", "EnteredB", "ExitedB",
                                         "TriggerEntered", "TriggerExited"};
    // The component's own events name the entity first, the volume's owner second.
    // The volume's events name the volume first; the component's own ones the entity first.
    Heard().push_back(std::string(kNames[N]) + " " + NameOf(pVolume) + " " + NameOf(pOther));
}

Player* PlayerOf(Entity* pCharacter);

class TriggerEntityTest : public VolumeSceneFixture
{
protected:
    void SetUp() override
    {
        VolumeSceneFixture::SetUp();
        Heard().clear();
        Heard().reserve(256);
        TriggerEntity::Register();
        GateEntity::Register();
        // The handlers are registered once for the whole run. They touch nothing but the static
        // list, so they stay valid after this fixture object is gone; adding them again in each
        // SetUp would risk recording events twice.
        static bool s_Listening = false;
        if (!s_Listening)
        {
            s_Listening = true;
            EventSystem::Channel* pTrigger = TEntityTypeChannel<TriggerEntityChannel>::Instance()->GetChannel();
            pTrigger->AddHandler("Entered", &OnVolumeEvent<0>);
            pTrigger->AddHandler("Exited", &OnVolumeEvent<1>);
            EventSystem::Channel* pGate = TEntityTypeChannel<GateEntityChannel>::Instance()->GetChannel();
            pGate->AddHandler("EnteredA", &OnVolumeEvent<2>);
            pGate->AddHandler("ExitedA", &OnVolumeEvent<3>);
            pGate->AddHandler("EnteredB", &OnVolumeEvent<4>);
            pGate->AddHandler("ExitedB", &OnVolumeEvent<5>);
            EventSystem::Channel* pRoot = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
            pRoot->AddHandler("TriggerEntered", &OnVolumeEvent<6>);
            pRoot->AddHandler("TriggerExited", &OnVolumeEvent<7>);
        }
        // Installed again for each test, outside the block above, because TearDown resets it to
        // null.
        TriggerEntity::SetPlayerOfCharacter(&PlayerOf);
    }
    // The default filter, PlayerNone, lets characters through whether or not they have a player;
    // "Any" in the filter test relies on this.
    TriggerEntity* Trigger(const char* pName, float x, PlayerType filter = PlayerNone)
    {
        TriggerEntityDesc desc;
        desc.m_WorldMatrix.SetTranslation(Vector(x, 0.0f, 0.0f, 1.0f));
        desc.m_Volume.SetDimensions(Vector(200.0f, 200.0f, 200.0f));
        desc.m_PlayerTypeFilter = filter;
        return Place(new TriggerEntity, &desc, pName);
    }

    // A gate whose look axis (side A) points along +x: A's half and B's half each 100 deep.
    GateEntity* Gate(const char* pName, float x)
    {
        GateEntityDesc desc;
        // Row 2 is the look axis and points along +x. Row 0 is -z so that row 0 cross row 1 gives
        // row 2, which keeps the matrix a pure rotation without mirroring.
        desc.m_WorldMatrix.SetRow(0, Vector(0.0f, 0.0f, -1.0f, 0.0f));
        desc.m_WorldMatrix.SetRow(1, Vector(0.0f, 1.0f, 0.0f, 0.0f));
        desc.m_WorldMatrix.SetRow(2, Vector(1.0f, 0.0f, 0.0f, 0.0f));
        desc.m_WorldMatrix.SetTranslation(Vector(x, 0.0f, 0.0f, 1.0f));
        desc.m_Gate.m_TriggerA.m_Volume.SetDimensions(Vector(200.0f, 200.0f, 100.0f));
        desc.m_Gate.m_TriggerB.m_Volume.SetDimensions(Vector(200.0f, 200.0f, 100.0f));
        return Place(new GateEntity, &desc, pName);
    }

    // One frame: the volumes tick, then the queued events are delivered.
    void Frame()
    {
        // Volumes tick in the order they were placed; characters are not ticked. A disabled volume
        // is skipped, but events it queued while being disabled still go out with the flush.
        for (Entity* pEntity : m_Entities)
            if (pEntity->IsEnabled() && (pEntity->IsTypeOf(TriggerEntity::Type.Id) || pEntity->IsTypeOf(GateEntity::Type.Id)))
                pEntity->Tick(1.0f / 30.0f);
        EventSystem::Instance()->Flush();
    }

};

// Chooses by name prefix: "ai1" gets the one AI player, while "hero" and "crate" get null. The
// player is created on first use and kept for later tests.
Player* PlayerOf(Entity* pCharacter)
{
    static Player* s_pAI = nullptr;
    if (s_pAI == nullptr)
    {
        s_pAI = new Player;
        char name[] = "ai";
        s_pAI->Initialize(PlayerAI, name);
    }
    // Only the AI has a player here: a character without one counts for no filter but "none".
    return strncmp(pCharacter->GetName(), "ai", 2) == 0 ? s_pAI : nullptr;
}
} // namespace

namespace
{
// Keeps the order of the lines and drops those that start with the prefix. With "Trigger" this
// removes the component's TriggerEntered and TriggerExited lines and leaves the events of the
// volumes themselves.
std::vector<std::string> Without(const char* pPrefix)
{
    std::vector<std::string> lines;
    for (const std::string& line : Heard())
        if (line.compare(0, strlen(pPrefix), pPrefix) != 0)
            lines.push_back(line);
    return lines;
}
} // namespace

TEST_F(TriggerEntityTest, ACharacterMovingThroughATriggerAndAGateIsReportedInAndOutWithItsSides)
{
    TriggerEntity*       pTrigger = Trigger("T", 0.0f);
    GateEntity*          pGate = Gate("G", 600.0f);
    TestCharacterEntity* pHero = Character("hero", -400.0f);
    // Steps of 50 are shorter than the trigger and than either half of the gate, so the walk
    // cannot jump over one between two ticks. It starts and ends outside both volumes, which is
    // why both counts must be back at zero.
    for (float x = -400.0f; x <= 1000.0f; x += 50.0f)
    {
        pHero->MoveTo(x, 0.0f, 0.0f);
        Frame();
    }
    // The gate looks along +x, so a walker coming from low x meets side B first and leaves through
    // side A.
    EXPECT_EQ((std::vector<std::string>{"Entered T hero", "TriggerEntered hero T", "Exited T hero",
                                        "TriggerExited hero T", "EnteredB G hero", "ExitedA G hero"}),
              Heard());
    EXPECT_EQ(0, pTrigger->GetTriggerComponent()->GetNumIntersecting());
    EXPECT_EQ(0, pGate->GetGateComponent()->GetTriggerComponent()->GetNumIntersecting());

    // Coming back through the gate and turning round inside it: in from A, out towards A.
    Heard().clear();
    for (float x = 1000.0f; x >= 600.0f; x -= 50.0f)
    {
        pHero->MoveTo(x, 0.0f, 0.0f);
        Frame();
    }
    // The turn is at x = 600, exactly on the gate's dividing plane. That plane counts as side A,
    // so the walker has not reached B and both reports name A.
    for (float x = 600.0f; x <= 1000.0f; x += 50.0f)
    {
        pHero->MoveTo(x, 0.0f, 0.0f);
        Frame();
    }
    EXPECT_EQ((std::vector<std::string>{"EnteredA G hero", "ExitedA G hero"}), Heard());
}

TEST_F(TriggerEntityTest, OnlyCharactersThatPassTheFilterMakeTheVolumesEvents)
{
    Trigger("Any", 0.0f);
    Trigger("AIOnly", 0.0f, PlayerAI);
    Trigger("HumansOnly", 0.0f, PlayerHuman);
    // The 0 makes it deny being a character, yet it gets the same proxy body as the others, so the
    // triggers do overlap it.
    TestCharacterEntity* pCrate = Character("crate", -400.0f, 0);
    TestCharacterEntity* pAI = Character("ai1", -400.0f);
    for (float x = -400.0f; x <= 0.0f; x += 100.0f)
    {
        pCrate->MoveTo(x, 0.0f, 0.0f);
        pAI->MoveTo(x, 0.0f, 0.0f);
        Frame();
    }
    std::vector<std::string> volumes = Without("Trigger");
    // Three triggers share one spot, so the order of their reports is not part of what is tested.
    std::sort(volumes.begin(), volumes.end());
    EXPECT_EQ((std::vector<std::string>{"Entered AIOnly ai1", "Entered Any ai1"}), volumes)
        << "a physics object is no character; a character without the filter's player is not counted";
    // Three triggers times two entities gives six TriggerEntered lines, because neither the
    // character check nor the player filter applies to the component's events.
    EXPECT_EQ(6u, Heard().size() - volumes.size()) << "but the component reports every entity to itself";
}

TEST_F(TriggerEntityTest, DisablingReportsWhoIsInsideAndTheLockHoldsEveryReportBack)
{
    TriggerEntity*       pTrigger = Trigger("T", 0.0f);
    TestCharacterEntity* pHero = Character("hero", 0.0f);
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Entered T hero", "TriggerEntered hero T"}), Heard());

    Heard().clear();
    pTrigger->Enable(0);
    // A bare flush, not Frame: the exits are queued by Enable(0) itself and need no tick, which a
    // disabled trigger would not get anyway.
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"Exited T hero", "TriggerExited hero T"}), Heard())
        << "the event still names the trigger";
    // Disabling twice must not report the exit twice. An extra exit queued here would be delivered
    // by the Frame below and break the comparison.
    pTrigger->Enable(0);
    Heard().clear();
    pTrigger->Enable(1);
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Entered T hero", "TriggerEntered hero T"}), Heard())
        << "an entity already inside enters again at the next tick";

    Heard().clear();
    TriggerComponent::SetTriggerLock(1);
    // Out, in and out again while locked. The hero was inside when the lock was set and is outside
    // when it clears, so a single exit remains and the return in between leaves no trace.
    pHero->MoveTo(1000.0f, 0.0f, 0.0f);
    Frame();
    pHero->MoveTo(0.0f, 0.0f, 0.0f);
    Frame();
    pHero->MoveTo(1000.0f, 0.0f, 0.0f);
    Frame();
    EXPECT_TRUE(Heard().empty());
    TriggerComponent::SetTriggerLock(0);
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Exited T hero", "TriggerExited hero T"}), Heard())
        << "the net change is reported once the lock is cleared";
}

TEST_F(TriggerEntityTest, TheMovementProxysContactsCountOnceBesideTheOverlapQuery)
{
    TriggerEntity*       pTrigger = Trigger("T", 0.0f);
    TestCharacterEntity* pHero = Character("hero", 0.0f);
    TestCharacterEntity* pFar = Character("far", 5000.0f);
    TriggerComponent*    pComponent = pTrigger->GetTriggerComponent();
    // The hero is queued twice and also overlaps with its body, yet must enter once. The far
    // character stands 5000 units away, so the queue is its one way in. Three adds leave two
    // entries because duplicates are dropped.
    pComponent->AddToIntersectingQueue(HandleOf(pHero));
    pComponent->AddToIntersectingQueue(HandleOf(pHero));
    pComponent->AddToIntersectingQueue(HandleOf(pFar));
    EXPECT_EQ(2, pComponent->GetNumQueued());
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Entered T hero", "TriggerEntered hero T", "Entered T far",
                                        "TriggerEntered far T"}),
              Heard());
    Heard().clear();
    // No contact is queued for this tick. The hero stays in through its overlapping body, while
    // the far character has nothing left to hold it and exits.
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Exited T far", "TriggerExited far T"}), Heard())
        << "a proxy contact lasts one tick";
}

TEST_F(TriggerEntityTest, ATriggerWithNothingNearStillHearsTheMovementProxy)
{
    TriggerEntity*       pLone = Trigger("Lone", -5000.0f);
    TestCharacterEntity* pHero = Character("hero", 0.0f);
    TriggerComponent*    pComponent = pLone->GetTriggerComponent();
    // The hero is 5000 units away, so the phantom overlaps nothing. The test needs this state: a
    // tick that finds the phantom alone must still handle queued contacts now and the resulting
    // exit one tick later.
    EXPECT_TRUE(pComponent->GetPhantom()->isAlone());
    Frame();
    EXPECT_TRUE(Heard().empty());
    pComponent->AddToIntersectingQueue(HandleOf(pHero));
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Entered Lone hero", "TriggerEntered hero Lone"}), Heard());
    Heard().clear();
    Frame();
    EXPECT_EQ((std::vector<std::string>{"Exited Lone hero", "TriggerExited hero Lone"}), Heard());
    Heard().clear();
    Frame();
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(0, pComponent->GetNumIntersecting());
}

TEST_F(TriggerEntityTest, TheGatesSideIsTheSignOfTheLookAlongTheOffsetAndTheZeroSizedVolumeIsKept)
{
    GateEntity*    pGate = Gate("G", 100.0f);
    GateComponent* pComponent = pGate->GetGateComponent();
    struct SideCase
    {
        float x;
        int   sideA;
    };
    // With the gate at 100 looking along +x, the side is the sign of x - 100; y and z drop out of
    // the dot product. 100.5 gives 0.5, side A; 99.5 gives -0.5, side B; exactly 100 gives 0,
    // which counts as A.
    const SideCase kSides[] = {{100.0f, 1}, {100.5f, 1}, {99.5f, 0}, {-1000.0f, 0}, {1000.0f, 1}};
    for (const SideCase& c : kSides)
        EXPECT_EQ(c.sideA, pComponent->IsOnSideA(Vector(c.x, 50.0f, -30.0f, 1.0f))) << c.x;

    TriggerEntityDesc desc;
    // Zero and negative sizes are both raised to 0.01, while a valid 10 passes unchanged.
    desc.m_Volume.SetDimensions(Vector(0.0f, -5.0f, 10.0f));
    TriggerEntity* pFlat = Place(new TriggerEntity, &desc, "Flat");
    const Volume&  volume = pFlat->GetTriggerComponent()->GetDebugVolume();
    EXPECT_EQ(0.01f, volume.GetWidth());
    EXPECT_EQ(0.01f, volume.GetHeight());
    EXPECT_EQ(10.0f, volume.GetDepth());
    EXPECT_LT(pGate->GetGateComponent()->GetTriggerComponent()->GetSystemGroup(),
              pFlat->GetTriggerComponent()->GetSystemGroup())
        << "every trigger has a system group of its own, in construction order";
}

TEST_F(TriggerEntityTest, AnEntityWithoutAPreviousMatrixCrossesAGateWithoutASide)
{
    // Placed first so that it is m_Entities[0], which the static_cast below depends on.
    Gate("G", 0.0f);
    DebugTesting::AssertCapture asserts;
    RecordingEntity* pThing = Spawn("thing", 1.0f);
    // The recording entity has no physics: the proxy path puts it into the gate's trigger.
    static_cast<GateEntity*>(m_Entities[0])->GetGateComponent()->GetTriggerComponent()->AddToIntersectingQueue(
        HandleOf(pThing));
    Frame();
    // The component's own lines are filtered out because they carry no side; what must be absent
    // are the gate's events.
    EXPECT_TRUE(Without("Trigger").empty()) << "no side decided, nothing reported";
}

