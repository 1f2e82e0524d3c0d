/*
 * Tests the encounter manager's slots, attack token and list, the widow's web traps, and the
 * respawn queue. Creatures come from a CreatureWorld and events sent on channels drive them, so
 * handlers run as they do in play; the tests then read the state of the managers. Time passes only
 * through explicit Tick calls, which makes the interval and delay limits exact. Both fixtures
 * create the world before they initialise their manager and uninitialise the manager before they
 * delete the world, because the managers refer to its creatures.
 */
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SceneManager.h"
#include "Quillmoth/Creatures/AIRespawnManager.h"
#include "Quillmoth/Creatures/EncounterManager.h"
#include "Quillmoth/Level/LevelPickups.h"
#include "Tests/Quillmoth/Creatures/CreatureTestSupport.h"

#include <gtest/gtest.h>

#include <float.h>

#include <vector>

using creaturetest::CreatureWorld;

namespace
{
class EncounterManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pWorld = new CreatureWorld;
        EncounterManager::Instance()->Initialize();
        m_pManager = EncounterManager::Instance();
    }
    void TearDown() override
    {
        m_pManager->Uninitialize();
        delete m_pWorld;
    }
    // Joins through the event and not by a direct call, so the manager must be initialised and its
    // handler listening. The handle returned is what the manager's requests take.
    EntityHandle* Join(Entity* p, int callForHelp = 0)
    {
        EntityHandle* pHandle = CreatureWorld::HandleOf(p);
        m_pManager->GetChannel()->Send("NPCJoinedEncounter", pHandle, callForHelp, 300.0f);
        return pHandle;
    }

    CreatureWorld*    m_pWorld = nullptr;
    EncounterManager* m_pManager = nullptr;
};

// The handler is a plain function, so its count has to be static; a test sets it to 0 before use,
// as it would otherwise carry over.
int  s_CallsForHelp = 0;
void OnTestCallForHelp(EntityHandle*, Vector, float)
{
    ++s_CallsForHelp;
}
int  s_Weight = -1;
void OnTestWeight(EntityHandle*, int weight)
{
    s_Weight = weight;
}
} // namespace

TEST_F(EncounterManagerTest, SlotsGoToTheFirstAskerAndTheLastFreeSlotToTheNext)
{
    EntityHandle* a = Join(m_pWorld->Make<ScorpionEntity>(0, 0));
    EntityHandle* b = Join(m_pWorld->Make<WolfSpiderEntity>(100, 0));
    const Vector  front(0, 0, 1, 0);
    Vector        slot;
    EXPECT_EQ(1, m_pManager->RequestPosition(a, &front, &slot));
    EXPECT_TRUE(slot == front);
    // Both ask for the front, but the first asker holds it, so the second is still granted a slot,
    // only not the one it wanted.
    EXPECT_EQ(1, m_pManager->RequestPosition(b, &front, &slot));
    EXPECT_TRUE(slot == Vector(1, 0, 0, 0)); // slot 4, the last free one
    // Asking again gives the own slot back first, so the same direction is granted again.
    EXPECT_EQ(1, m_pManager->RequestPosition(a, &front, &slot));
    EXPECT_TRUE(slot == front);
    // The repeated request must not use up another slot: a and b hold one each, which leaves two
    // of the four.
    EXPECT_EQ(2, m_pManager->GetNumPositionsAvailable());
}

TEST_F(EncounterManagerTest, AFifthAskerGetsNothingWhileFourSlotsAreHeldAndAStrangerNeverDoes)
{
    std::vector<EntityHandle*> joined;
    for (int i = 0; i < 5; ++i)
        joined.push_back(Join(m_pWorld->Make<Cricket1Entity>(100.0f * i, 0)));
    const Vector want(0, 0, -1, 0);
    Vector       slot;
    // All want the same direction, yet four are granted, since a taken slot sends the asker to a
    // free one. The fifth gets 0 and a zero vector.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(1, m_pManager->RequestPosition(joined[i], &want, &slot)) << i;
    EXPECT_EQ(0, m_pManager->RequestPosition(joined[4], &want, &slot));
    EXPECT_TRUE(slot == Vector(0, 0, 0, 0));
    EntityHandle* pStranger = CreatureWorld::HandleOf(m_pWorld->Make<Cricket2Entity>(900, 0));
    EXPECT_EQ(0, m_pManager->RequestPosition(pStranger, &want, &slot));
    // A character that leaves frees its slot for the one that waited.
    m_pManager->GetChannel()->Send("NPCLeftEncounter", joined[0]);
    EXPECT_EQ(1, m_pManager->RequestPosition(joined[4], &want, &slot));
}

TEST_F(EncounterManagerTest, TheAttackTokenPassesOnlyOnceTheIntervalIsStrictlyExceeded)
{
    EntityHandle* a = Join(m_pWorld->Make<ScorpionEntity>(0, 0));
    EntityHandle* b = Join(m_pWorld->Make<TarantulaEntity>(100, 0));
    // With the clock that high any interval is already exceeded, so the first asker does not have
    // to wait.
    EXPECT_EQ(1, m_pManager->RequestAttack(a, 3.0f)); // the clock starts at the largest float
    m_pManager->Tick(3.0f);
    EXPECT_EQ(0, m_pManager->RequestAttack(b, 3.0f)); // exactly 3 is not more than 3
    EXPECT_EQ(1, m_pManager->RequestAttack(a, 3.0f)); // the holder at any time, restarting the clock
    m_pManager->Tick(2.0f);
    EXPECT_EQ(0, m_pManager->RequestAttack(b, 3.0f));
    // The holder's request set the clock back to 0, so it now stands at 2.0 + 1.5 = 3.5, more than
    // 3, and the token passes to b.
    m_pManager->Tick(1.5f);
    EXPECT_EQ(1, m_pManager->RequestAttack(b, 3.0f));
    EXPECT_EQ(b, m_pManager->GetCurrentAttacker());
}

TEST_F(EncounterManagerTest, ADirectionFallsInTheBestSlotAndTiesGoToTheLowerSlot)
{
    struct DirectionCase
    {
        Vector direction;
        Vector slot;
    };
    // The first, second and fourth directions lie midway between two slots, where the lower one
    // wins: +z before +x, -x before -z, and -z before +x. The third, (0.2, -1), has 1 along -z
    // against 0.2 along +x, so there is no tie.
    const DirectionCase kCases[] = {{Vector(1, 0, 1, 0), Vector(0, 0, 1, 0)},
                                    {Vector(-1, 0, -1, 0), Vector(-1, 0, 0, 0)},
                                    {Vector(0.2f, 0, -1, 0), Vector(0, 0, -1, 0)},
                                    {Vector(1, 0, -1, 0), Vector(0, 0, -1, 0)}};
    for (const DirectionCase& c : kCases)
    {
        Vector slot, right;
        m_pManager->GetCurrentPositionSlot(&c.direction, &slot, &right);
        EXPECT_TRUE(slot == c.slot) << c.direction.GetX() << " " << c.direction.GetZ();
    }
}

TEST_F(EncounterManagerTest, JoiningTwiceAddsOnceCallsForHelpOnceAndTheWeightsAddUp)
{
    EventSystem::Channel* pRoot = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
    (void)pRoot;
    m_pManager->GetChannel()->AddHandler("CallForHelp", &OnTestCallForHelp);
    s_CallsForHelp = 0;
    Entity* pScorpion = m_pWorld->Make<ScorpionEntity>(0, 0);
    Join(pScorpion, 1);
    // The second join asks for help again, yet must neither send another call nor add the
    // scorpion's weight a second time.
    Join(pScorpion, 1);
    EXPECT_EQ(1, s_CallsForHelp);
    EXPECT_EQ(1, m_pManager->GetNumEncounters());
    Join(m_pWorld->Make<BombardierBeetleEntity>(100, 0));
    Join(m_pWorld->Make<TarantulaHawkWaspEntity>(200, 0));
    Join(m_pWorld->Make<Cricket3Entity>(300, 0));
    // Scorpion 2, beetle 0, wasp 4 and cricket 1 make 7; a weight of 0 still takes a place in the
    // list.
    EXPECT_EQ(2 + 0 + 4 + 1, m_pManager->GetWeightSum());
    m_pManager->GetChannel()->RemoveHandler("CallForHelp", &OnTestCallForHelp);
    // Sorted by kind: the list's type ids rise.
    for (int i = 1; i < m_pManager->GetNumEncounters(); ++i)
        EXPECT_LE(m_pManager->GetEncounter(i - 1).m_pEntityHandle->GetEntity()->GetEntityType(),
                  m_pManager->GetEncounter(i).m_pEntityHandle->GetEntity()->GetEntityType());
}

TEST_F(EncounterManagerTest, AnEleventhCharacterIsNotListed)
{
    std::vector<Entity*> crickets;
    for (int i = 0; i < 11; ++i)
        crickets.push_back(m_pWorld->Make<Cricket1Entity>(60.0f * i, 0));
    // Made first: making a creature answers its own checks and ends a capture around it.
    DebugTesting::AssertCapture capture;
    for (Entity* pCricket : crickets)
        Join(pCricket);
    EXPECT_EQ(10, m_pManager->GetNumEncounters());
    int refusals = 0;
    for (const DebugTesting::CapturedAssert& report : capture.GetReports())
        refusals += report.message.find("Too many entities registered!") != std::string::npos;
    EXPECT_EQ(1, refusals);
}

TEST_F(EncounterManagerTest, TheHumanCharacterRegistersAsThePlayerAndOffsetsTurnWithIt)
{
    // There is no Join here: a creature made with the human flag set registers itself as the
    // player while it is being made.
    Entity* pPlayer = m_pWorld->Make<TarantulaEntity>(0, 0, 1, "TAR");
    EXPECT_EQ(CreatureWorld::HandleOf(pPlayer), m_pManager->GetPlayer());
    // The player was made with an identity matrix, so turning the offset with it must leave 50, 50
    // as it was.
    Vector turned = m_pManager->AlignToPlayerOrientation(Vector(50, 0, 50, 0), Vector(0, 1, 0, 0));
    EXPECT_NEAR(50.0f, turned.GetX(), 1e-4f);
    EXPECT_NEAR(50.0f, turned.GetZ(), 1e-4f);
    m_pWorld->Destroy(pPlayer);
    EXPECT_EQ(nullptr, m_pManager->GetPlayer());
    DebugTesting::AssertCapture capture;
    // Without a player there is no orientation to turn with, and the result is the zero vector,
    // not the offset unchanged.
    EXPECT_TRUE(m_pManager->AlignToPlayerOrientation(Vector(50, 0, 50, 0), Vector(0, 1, 0, 0)) == Vector(0, 0, 0, 0));
}

TEST_F(EncounterManagerTest, AWebExactlyAtTheRadiusDoesNotBlockAnotherAndOneCloserDoes)
{
    auto* pWidow = m_pWorld->Make<BlackWidowEntity>(0, 0);
    Join(pWidow);
    {
        DebugTesting::AssertCapture capture;
        BlackWidowEntity::OnLayWebTrap(CreatureWorld::HandleOf(pWidow));
    }
    ASSERT_EQ(1, pWidow->IsWebActive(0));
    Vector web;
    // The web's position is read back instead of being taken from the widow, so the two distances
    // are measured from where the web really lies.
    pWidow->GetWebPosition(0, &web);
    // At distance 40 with radius 40 the place is free; at 39 it is blocked. The limit itself
    // counts as outside.
    EXPECT_EQ(1, m_pManager->CanLayWidowWebTrapHere(Vector(web.GetX() + 40.0f, web.GetY(), web.GetZ(), 1.0f), 40.0f));
    EXPECT_EQ(0, m_pManager->CanLayWidowWebTrapHere(Vector(web.GetX() + 39.0f, web.GetY(), web.GetZ(), 1.0f), 40.0f));
}

namespace
{
int  s_LayFailed = 0;
void OnTestLayFailed(EntityHandle*)
{
    ++s_LayFailed;
}
} // namespace

TEST(BlackWidowWebTraps, ThreeWebsStandAFourthIsRefusedAndTheKillResetsTheThird)
{
    CreatureWorld world;
    auto*         pWidow = world.Make<BlackWidowEntity>(0, 0);
    EntityHandle* pHandle = CreatureWorld::HandleOf(pWidow);
    // The refusal is heard on the channel shared by the widow kind, while the orders to lay and
    // kill go to this widow's own channel.
    EventSystem::Channel* pWidows = TEntityTypeChannel<BlackWidowEntityChannel>::Instance()->GetChannel();
    pWidows->AddHandler("LayWebTrapFailed", &OnTestLayFailed);
    s_LayFailed = 0;
    DebugTesting::AssertCapture capture;
    // A kill before any web was laid does nothing.
    pWidow->GetChannel()->Send("KillCurrentWebTrap", pHandle);
    EXPECT_EQ(0, WidowWebSpotEntity::GetWebsDeployed());
    // The first three rounds fill webs 0, 1 and 2. The fourth finds none free, reports the failure
    // and leaves the current index at -1.
    for (int i = 0; i < 4; ++i)
        pWidow->GetChannel()->Send("LayWebTrap", pHandle);
    EXPECT_EQ(1, s_LayFailed);
    EXPECT_EQ(3, WidowWebSpotEntity::GetWebsDeployed());
    EXPECT_EQ(-1, pWidow->GetCurrentWebIndex());
    // After the refusal the index is -1: nothing is killed.
    pWidow->GetChannel()->Send("KillCurrentWebTrap", pHandle);
    EXPECT_EQ(3, WidowWebSpotEntity::GetWebsDeployed());
    // The first web taken down is laid again first.
    pWidow->GetWeb(0)->Reset();
    pWidow->GetChannel()->Send("LayWebTrap", pHandle);
    EXPECT_EQ(0, pWidow->GetCurrentWebIndex());
    pWidow->GetChannel()->Send("KillCurrentWebTrap", pHandle);
    pWidow->GetChannel()->Send("KillCurrentWebTrap", pHandle);
    // Killing a web that is already down twice never counts below the webs that stand.
    EXPECT_EQ(2, WidowWebSpotEntity::GetWebsDeployed());
    pWidows->RemoveHandler("LayWebTrapFailed", &OnTestLayFailed);
    world.Destroy(pWidow);
    // Two webs were still standing when the widow was destroyed, so they must have been taken off
    // the count with her. It is shared by all widows, and a remainder would spoil the limit for
    // the next test.
    EXPECT_EQ(0, WidowWebSpotEntity::GetWebsDeployed());
}

TEST(BlackWidowWebTraps, WithTenWebsStandingInTheLevelAWidowWithFreeWebsIsRefused)
{
    CreatureWorld                 world;
    std::vector<BlackWidowEntity*> widows;
    DebugTesting::AssertCapture   capture;
    for (int i = 0; i < 4; ++i)
        widows.push_back(world.Make<BlackWidowEntity>(100.0f * i, 0));
    for (int i = 0; i < 10; ++i)
        BlackWidowEntity::OnLayWebTrap(CreatureWorld::HandleOf(widows[i / 3]));
    EXPECT_EQ(10, WidowWebSpotEntity::GetWebsDeployed());
    BlackWidowEntity::OnLayWebTrap(CreatureWorld::HandleOf(widows[3]));
    EXPECT_EQ(-1, widows[3]->GetCurrentWebIndex());
    EXPECT_EQ(0, widows[3]->IsWebActive(1));
}

// ---- respawns ----

namespace
{
struct RespawnRecord
{
    std::vector<Entity*> order;
};
// Notes its creature in a record shared by all listeners, so that the order of respawns across
// creatures can be checked. It must go before its creature does, because the destructor still uses
// the creature's channel; as a local of the test it ends before TearDown.
class RespawnListener
{
public:
    explicit RespawnListener(Entity* p) : m_p(p)
    {
        p->GetChannel()->AddHandler("Respawn", this, &RespawnListener::OnRespawn);
    }
    ~RespawnListener() { m_p->GetChannel()->RemoveHandler("Respawn", this, &RespawnListener::OnRespawn); }
    void OnRespawn() { s_pRecord->order.push_back(m_p); }

    static RespawnRecord* s_pRecord;

private:
    Entity* m_p;
};
RespawnRecord* RespawnListener::s_pRecord = nullptr;

class AIRespawnManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pWorld = new CreatureWorld;
        AIRespawnManager::Instance()->Initialize();
        // Listeners write through this static pointer, so it has to be set before the first
        // respawn.
        RespawnListener::s_pRecord = &m_Record;
        // The camera at the origin looks along +z.
        MarkerEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix.SetIdentity();
        snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
        m_pCamera = new MarkerEntity;
        m_pCamera->Initialize(&desc);
        // The camera is found by its name, so it must be in the scene manager's lookup as well as
        // in the scene asset.
        SceneManager::Instance()->AddEntityToLookup(SceneAsset::AddEntity(m_pCamera));
    }
    void TearDown() override
    {
        // Taken out of the lookup first, while the scene asset still has the handle that is asked
        // for here.
        SceneManager::Instance()->RemoveEntityFromLookup(SceneAsset::GetEntityHandle(m_pCamera->GetEntityID()));
        m_pCamera->UnInitialize();
        SceneAsset::RemoveEntity(m_pCamera);
        delete m_pCamera;
        AIRespawnManager::Instance()->Uninitialize();
        delete m_pWorld;
    }
    CharacterEntity* MakeRespawning(float z, int human = 0)
    {
        return m_pWorld->Make<ScorpionEntity>(0.0f, z, human, "", 1);
    }
    static void Die(Entity* p, float delay) { p->GetChannel()->Send("Die", CreatureWorld::HandleOf(p), delay); }

    CreatureWorld* m_pWorld = nullptr;
    MarkerEntity*  m_pCamera = nullptr;
    RespawnRecord  m_Record;
};
} // namespace

TEST_F(AIRespawnManagerTest, ADeathWithoutDelayQueuesNothingAndASecondDeathQueuesOnce)
{
    CharacterEntity* p = MakeRespawning(-100.0f);
    // Neither zero nor a negative delay counts as a request to respawn, so the queue stays empty.
    Die(p, 0.0f);
    Die(p, -1.0f);
    EXPECT_EQ(0, AIRespawnManager::Instance()->GetNumQueued());
    Die(p, 2.0f);
    Die(p, 2.0f);
    EXPECT_EQ(1, AIRespawnManager::Instance()->GetNumQueued());
    // Made with the default respawn argument 0, so its death adds nothing even with a delay of 2.
    CharacterEntity* pNoRespawn = m_pWorld->Make<ScorpionEntity>(0.0f, -300.0f);
    Die(pNoRespawn, 2.0f);
    EXPECT_EQ(1, AIRespawnManager::Instance()->GetNumQueued());
    // An evading character comes back even without respawning, and as often as it evades.
    pNoRespawn->GetChannel()->Send("Evade", CreatureWorld::HandleOf(pNoRespawn), 1.0f);
    pNoRespawn->GetChannel()->Send("Evade", CreatureWorld::HandleOf(pNoRespawn), 1.0f);
    // One entry from the first character's death and two from the evasions make 3; unlike deaths,
    // evasions are not merged.
    EXPECT_EQ(3, AIRespawnManager::Instance()->GetNumQueued());
}

TEST_F(AIRespawnManagerTest, ACharacterInFrontWaitsAndRespawnsOnlyOnceStrictlyBehindTheCamera)
{
    CharacterEntity* p = MakeRespawning(200.0f);
    RespawnListener  listener(p);
    Die(p, 1.0f);
    // 1.5 is past the delay of 1, so from here on only the position in front of the camera holds
    // the respawn back.
    AIRespawnManager::Instance()->Tick(1.5f);
    EXPECT_TRUE(m_Record.order.empty());
    // Level with the camera: d = 0 still waits.
    Matrix beside;
    beside.SetIdentity();
    beside.SetTranslation(Vector(300.0f, 0.0f, 0.0f, 1.0f));
    // The new matrix is only proposed here; Update has to run before the manager's next Tick can
    // see the creature at its new place.
    p->SetProposedWorldMatrix(&beside);
    p->Update();
    AIRespawnManager::Instance()->Tick(0.1f);
    EXPECT_TRUE(m_Record.order.empty());
    Matrix behind = beside;
    // One unit behind gives d = -1, the first position of the three that is below 0, and the entry
    // leaves the queue with the respawn.
    behind.SetTranslation(Vector(0.0f, 0.0f, -1.0f, 1.0f));
    p->SetProposedWorldMatrix(&behind);
    p->Update();
    AIRespawnManager::Instance()->Tick(0.1f);
    ASSERT_EQ(1u, m_Record.order.size());
    EXPECT_EQ(0, AIRespawnManager::Instance()->GetNumQueued());
}

TEST_F(AIRespawnManagerTest, AHumansCharacterRespawnsWhereverTheCameraLooksAndTwoBehindInListOrder)
{
    CharacterEntity* pHuman = MakeRespawning(500.0f, 1);
    CharacterEntity* pFirst = MakeRespawning(-100.0f);
    CharacterEntity* pSecond = MakeRespawning(-200.0f);
    RespawnListener  a(pHuman), b(pFirst), c(pSecond);
    Die(pFirst, 0.5f);
    Die(pSecond, 0.5f);
    Die(pHuman, 0.5f);
    // Half the delay has passed, so nobody comes back. The second tick brings the total to exactly
    // 0.5, which is enough, unlike the attack interval that has to be exceeded.
    AIRespawnManager::Instance()->Tick(0.25f);
    EXPECT_TRUE(m_Record.order.empty());
    AIRespawnManager::Instance()->Tick(0.25f);
    ASSERT_EQ(3u, m_Record.order.size());
    EXPECT_EQ(pFirst, m_Record.order[0]);
    EXPECT_EQ(pSecond, m_Record.order[1]);
    // The human's character is in front at z = 500 and respawns all the same, last because it died
    // last.
    EXPECT_EQ(pHuman, m_Record.order[2]);
}

TEST_F(AIRespawnManagerTest, UninitialisingACharacterCancelsItsRespawn)
{
    CharacterEntity* p = MakeRespawning(-100.0f);
    Die(p, 1.0f);
    EXPECT_EQ(1, AIRespawnManager::Instance()->GetNumQueued());
    // An entry left behind would point at a deleted creature on a later Tick, so it has to go when
    // the creature is uninitialised.
    m_pWorld->Destroy(p);
    EXPECT_EQ(0, AIRespawnManager::Instance()->GetNumQueued());
}

TEST_F(AIRespawnManagerTest, WithoutAMainCameraAnExpiredEntryWaits)
{
    // This takes away just the lookup by name; the camera entity lives on and is put back below,
    // where TearDown expects it.
    SceneManager::Instance()->RemoveEntityFromLookup(SceneAsset::GetEntityHandle(m_pCamera->GetEntityID()));
    CharacterEntity* p = MakeRespawning(-100.0f);
    RespawnListener  listener(p);
    Die(p, 0.5f);
    AIRespawnManager::Instance()->Tick(1.0f);
    EXPECT_TRUE(m_Record.order.empty());
    EXPECT_EQ(1, AIRespawnManager::Instance()->GetNumQueued());
    SceneManager::Instance()->AddEntityToLookup(SceneAsset::GetEntityHandle(m_pCamera->GetEntityID()));
    // The delay ran out during the first Tick, so any further one is enough once the camera can be
    // found again.
    AIRespawnManager::Instance()->Tick(0.1f);
    EXPECT_EQ(1u, m_Record.order.size());
}
