// The level's gameplay spots and pickups: the jump cone, digs that end or are cut short, collectibles
// consumed and counted, breadcrumb trails, and webs torn or laid by the widow; with their level data.
#include "Quillmoth/Level/InteractionSpots.h"
#include "Quillmoth/Level/LevelPickups.h"

#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/IO/ICompression.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Data/XMLTestSupport.h"
#include "Tests/Engine/Entities/VolumeSceneFixture.h"
#include "Tools/bxml/TextXML.h"

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
// The log of events that the handlers below write and the tests compare. It outlives each test, so
// SetUp empties it.
std::vector<std::string>& LevelHeard()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

// N picks the name to log. The handler receives only the entity handle and cannot tell which event
// called it, so each event gets its own instance. The number must agree with the name passed to
// AddHandler: OnLevelEvent<1> goes with "SetCollectionFlags" and logs, say, "SetCollectionFlags
// gem".
template <int N>
void OnLevelEvent(EntityHandle* pWho)
{
    static const char* const kNames[] = {"Completed", "SetCollectionFlags", "EnteredCone", "ExitedCone",
                                         "Entered",   "MarkedAsNext"};
    Entity* pEntity = pWho != nullptr ? pWho->GetEntity() : nullptr;
    LevelHeard().push_back(std::string(kNames[N]) + " " + (pEntity != nullptr ? pEntity->GetName() : "?"));
}

Player* s_pLevelPlayers[2] = {};

// A character whose name starts with "hero" belongs to the human player, any other to the computer
// player. Both are made on first use, kept in slots 1 and 0, and deleted in TearDown.
Player* LevelPlayerOf(Entity* pCharacter)
{
    int human = strncmp(pCharacter->GetName(), "hero", 4) == 0 ? 1 : 0;
    if (s_pLevelPlayers[human] == nullptr)
    {
        s_pLevelPlayers[human] = new Player;
        char name[] = "p";
        s_pLevelPlayers[human]->Initialize(human ? PlayerHuman : PlayerAI, name);
    }
    return s_pLevelPlayers[human];
}

Vector s_JumpPlayer;
int    JumpPlayerAt(Vector* pOut)
{
    *pOut = s_JumpPlayer;
    return 1;
}

int s_InView = 1;
int CollectibleInView(const Vector*, const Vector*, const Matrix*)
{
    return s_InView;
}

RegistryBool g_LevelTestAllAttacks("Cheats", "Unlock_AllAttacks", false);

// The whole text of one level-data element, turned into a reader at its root.
struct LevelText
{
    // Goes the whole way from text to binary form and back through the reader, so Populate reads
    // from a loaded binary document. If parsing fails, the reader stays unloaded and the failed
    // expectation shows the parser's message.
    explicit LevelText(const std::string& text)
    {
        XMLBuilder  builder;
        std::string error;
        ok = TextXML::Parse(text, "Level", &builder, &error);
        EXPECT_TRUE(ok) << error;
        if (!ok)
            return;
        XMLTesting::ByteOutputStream out;
        ok = builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE);
        XMLTesting::ByteInputStream in(out.m_Bytes);
        // A failed write is not read back, and ok ends up true only if parsing, writing and
        // loading all succeeded.
        ok = ok && reader.LoadFromBXML(&in);
        reader.SetCurrentTag(reader.GetRootTag());
    }
    bool      ok = false;
    XMLReader reader;
};

// Own members at the element, then the base parts; models carry the animated and model parts.
std::string LevelElementText(const char* pType, bool model, const std::string& members)
{
    std::string base = "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\">"
                       "<_Object:entity name=\"Data\" type=\"System.Byte[]\">6f1c2a10-0009-4c6e-9d00-000000000003 1 5 "
                       "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 Spot</_Object:entity></_Object>";
    if (model)
        base = "<_Object name=\"BaseClass\" type=\"VX.Data.Level.AnimatedModelEntityData\">"
               "<_Object name=\"BaseClass\" type=\"VX.Data.Level.ModelEntityData\">"
               "<_Object name=\"CameraFacing\" type=\"System.Enum\"><Value>None</Value></_Object>"
               "<_Object name=\"CollisionLayer\" type=\"System.Enum\"><Value>EnvironmentFixed</Value></_Object>"
               "<_Object name=\"RenderType\" type=\"System.Enum\"><Value>Dynamic</Value></_Object>"
               "<_Object name=\"TraversableType\" type=\"System.Enum\"><Value>None</Value></_Object>" +
               base + "</_Object></_Object>";
    // The element's own members come before its BaseClass. For a model, that is
    // AnimatedModelEntityData, which holds ModelEntityData, which in turn holds the entity part.
    return std::string("<_Object name=\"Element\" type=\"VX.Data.Level.") + pType + "\">" + members + base +
           "</_Object>";
}

class LevelGameplayEntitiesTest : public VolumeSceneFixture
{
protected:
    void SetUp() override
    {
        VolumeSceneFixture::SetUp();
        LevelHeard().clear();
        // Types and handlers are registered once per process, not once per test, so that the same
        // handler is not added to a channel again by the next test's SetUp.
        static bool s_Registered = false;
        if (!s_Registered)
        {
            s_Registered = true;
            DigSpotEntity::Register();
            JumpSpotEntity::Register();
            CollectibleEntity::Register();
            BreadcrumbEntity::Register();
            WebSpotEntity::Register();
            // SetCollectionFlags is listened for on the channel of all entities, while Completed
            // is taken from the channels of the single types. A type left out below would complete
            // without a trace in the log.
            EventSystem::Channel* pEntities = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
            pEntities->AddHandler("SetCollectionFlags", &OnLevelEvent<1>);
            TEntityTypeChannel<DigSpotEntityChannel>::Instance()->GetChannel()->AddHandler("Completed", &OnLevelEvent<0>);
            TEntityTypeChannel<CollectibleEntityChannel>::Instance()->GetChannel()->AddHandler("Completed",
                                                                                              &OnLevelEvent<0>);
            TEntityTypeChannel<WebSpotEntityChannel>::Instance()->GetChannel()->AddHandler("Completed", &OnLevelEvent<0>);
            EventSystem::Channel* pJump = TEntityTypeChannel<JumpSpotEntityChannel>::Instance()->GetChannel();
            pJump->AddHandler("EnteredCone", &OnLevelEvent<2>);
            pJump->AddHandler("ExitedCone", &OnLevelEvent<3>);
            EventSystem::Channel* pCrumbs = TEntityTypeChannel<BreadcrumbEntityChannel>::Instance()->GetChannel();
            pCrumbs->AddHandler("Entered", &OnLevelEvent<4>);
            pCrumbs->AddHandler("MarkedAsNext", &OnLevelEvent<5>);
        }
        TriggerEntity::SetPlayerOfCharacter(&LevelPlayerOf);
        JumpSpotEntity::SetPlayerPositionOf(&JumpPlayerAt);
        CollectibleEntity::SetInViewTest(&CollectibleInView);
        s_InView = 1;
    }
    void TearDown() override
    {
        JumpSpotEntity::SetPlayerPositionOf(nullptr);
        CollectibleEntity::SetInViewTest(nullptr);
        // The scene is torn down before the players are deleted, because its triggers were given
        // those players through LevelPlayerOf.
        VolumeSceneFixture::TearDown();
        // The loop variable is a reference, so the null reaches the array and the next test makes
        // new players.
        for (Player*& pPlayer : s_pLevelPlayers)
        {
            delete pPlayer;
            pPlayer = nullptr;
        }
        g_LevelTestAllAttacks = false;
    }
    // Events queued during the tick are delivered by the flush, so the log is complete when this
    // returns.
    void Tick(Entity* pEntity, float seconds = 1.0f / 30.0f)
    {
        pEntity->Tick(seconds);
        EventSystem::Instance()->Flush();
    }
};
} // namespace

TEST_F(LevelGameplayEntitiesTest, TheJumpConeTakesThePlayerBetweenItsRangesAndInsideItsHalfAngle)
{
    DebugTesting::AssertCapture capture;
    g_LevelTestAllAttacks = true;
    JumpSpotEntityDesc desc;
    desc.m_ConeMatrix = Math::IdentityMatrix;
    JumpSpotEntity* pSpot = Place(new JumpSpotEntity, &desc, "jump");
    struct Case
    {
        float distance;
        float degreesOffUp;
        int   inCone;
    };
    // With an identity matrix the cone opens along Y. 14 is too near and 16 is in; 499 is in but
    // 500 is not, so the far limit itself is outside. At 100 and 79 degrees the point is about
    // (98.2, 19.1) and still inside, while 81 degrees is out.
    const Case kCases[] = {{14.0f, 0.0f, 0}, {16.0f, 0.0f, 1}, {499.0f, 0.0f, 1}, {500.0f, 0.0f, 0},
                           {100.0f, 79.0f, 1}, {100.0f, 81.0f, 0}};
    for (const Case& c : kCases)
    {
        float radians = c.degreesOffUp * 3.14159265f / 180.0f;
        Vector at(c.distance * sinf(radians), c.distance * cosf(radians), 0.0f, 1.0f);
        EXPECT_EQ(c.inCone, pSpot->IsInCone(at)) << c.distance << " cm, " << c.degreesOffUp << " degrees";
    }

    s_JumpPlayer = Vector(0.0f, 100.0f, 0.0f, 1.0f);
    // Two ticks inside the cone must log one EnteredCone: the event marks the change, not the
    // state. At 1000 the player is past the far limit of 500, which gives the one ExitedCone.
    Tick(pSpot);
    Tick(pSpot);
    EXPECT_EQ(1, pSpot->IsInRange());
    s_JumpPlayer = Vector(0.0f, 1000.0f, 0.0f, 1.0f);
    Tick(pSpot);
    EXPECT_EQ((std::vector<std::string>{"EnteredCone jump", "ExitedCone jump"}), LevelHeard());

    // Without the unlock the test does not run: a player in the cone is reported out once.
    s_JumpPlayer = Vector(0.0f, 100.0f, 0.0f, 1.0f);
    Tick(pSpot);
    g_LevelTestAllAttacks = false;
    Tick(pSpot);
    Tick(pSpot);
    EXPECT_EQ(0, pSpot->IsInRange());
    EXPECT_EQ(4u, LevelHeard().size());
}

TEST_F(LevelGameplayEntitiesTest, ADigCutShortCompletesNothingAndOneRunToItsEndCompletesOnce)
{
    DebugTesting::AssertCapture capture;
    DigSpotEntityDesc desc;
    desc.m_Trigger.SetVolume(Volume());
    DigSpotEntity* pSpot = Place(new DigSpotEntity, &desc, "dig");
    EXPECT_EQ(1, pSpot->IsHorizontal());
    // The argument tells whether the animation ran to its end. With 0 the spot stays enabled and
    // can be dug again; with 1 it completes and switches off both itself and its trigger, and a
    // second 1 adds no events.
    pSpot->ProcessAnimTreeEnded(0);
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(LevelHeard().empty());
    EXPECT_EQ(1, pSpot->IsEnabled());
    pSpot->ProcessAnimTreeEnded(1);
    pSpot->ProcessAnimTreeEnded(1);
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"Completed dig", "SetCollectionFlags dig"}), LevelHeard());
    EXPECT_EQ(0, pSpot->IsEnabled());
    EXPECT_EQ(0, pSpot->GetTriggerComponent()->IsEnabled());
}

TEST_F(LevelGameplayEntitiesTest, AConsumedCollectibleIsCountedAtOnceAndCompletedAtTheFlush)
{
    DebugTesting::AssertCapture capture;
    CollectibleEntityDesc desc;
    CollectibleEntity*    pGem = Place(new CollectibleEntity, &desc, "gem");
    s_InView = 0;
    Tick(pGem);
    EXPECT_EQ(0, pGem->GetAnimatedTicks()) << "out of view it does not animate";
    s_InView = 1;
    Tick(pGem);
    EXPECT_EQ(1, pGem->GetAnimatedTicks());

    // Send calls the handler at once, so the collection flags are logged before any flush, whereas
    // Completed waits in the queue until the flush below.
    pGem->GetChannel()->Send("Consume", HandleOf(pGem));
    EXPECT_EQ(std::vector<std::string>{"SetCollectionFlags gem"}, LevelHeard());
    EventSystem::Instance()->Flush();
    EXPECT_EQ((std::vector<std::string>{"SetCollectionFlags gem", "Completed gem"}), LevelHeard());
    EXPECT_EQ(0, pGem->IsEnabled());

    // A handle whose entity has gone changes nothing.
    LevelHeard().clear();
    EntityHandle gone(EntityID::Create());
    CollectibleEntity::OnConsume(&gone);
    EventSystem::Instance()->Flush();
    EXPECT_TRUE(LevelHeard().empty());
}

TEST_F(LevelGameplayEntitiesTest, EnteringABreadcrumbMarksTheNextHigherOneAndTiesKeepTheFirst)
{
    DebugTesting::AssertCapture capture;
    struct Crumb
    {
        const char* pName;
        float       sequence;
        float       x;
    };
    // The boxes are 200 wide and 1000 apart, so a character stands in one at most, and -400 lies
    // outside them all. Entering "one" marks twoA, the first of the two at 2.5. Entering twoB
    // marks four, since twoA's equal number is not higher. After four nothing is left to mark.
    const Crumb kCrumbs[] = {{"one", 1.0f, 0.0f}, {"twoA", 2.5f, 1000.0f}, {"twoB", 2.5f, 2000.0f},
                             {"four", 4.0f, 3000.0f}};
    std::vector<BreadcrumbEntity*> crumbs;
    for (const Crumb& c : kCrumbs)
    {
        BreadcrumbEntityDesc desc;
        desc.m_SequenceID = c.sequence;
        Matrix at = Math::IdentityMatrix;
        at.SetTranslation(Vector(c.x, 0.0f, 0.0f, 1.0f));
        desc.m_Trigger.SetMatrix(at);
        Volume box;
        box.SetDimensions(Vector(200.0f, 200.0f, 200.0f));
        desc.m_Trigger.SetVolume(box);
        crumbs.push_back(Place(new BreadcrumbEntity, &desc, c.pName));
    }
    TestCharacterEntity* pAI = Character("ai", -400.0f);
    TestCharacterEntity* pHero = Character("hero", -400.0f);
    auto frame = [&] {
        for (BreadcrumbEntity* pCrumb : crumbs)
            pCrumb->Tick(1.0f / 30.0f);
        EventSystem::Instance()->Flush();
    };
    // One frame with both characters outside comes first, so that the moves that follow are seen
    // as entering.
    frame();
    pAI->MoveTo(0.0f, 0.0f, 0.0f);
    frame();
    EXPECT_TRUE(LevelHeard().empty()) << "a computer player's character is not counted";
    pHero->MoveTo(0.0f, 0.0f, 0.0f);
    frame();
    pHero->MoveTo(2000.0f, 0.0f, 0.0f);
    frame();
    pHero->MoveTo(3000.0f, 0.0f, 0.0f);
    frame();
    EXPECT_EQ((std::vector<std::string>{"Entered one", "MarkedAsNext twoA", "Entered twoB", "MarkedAsNext four",
                                        "Entered four"}),
              LevelHeard());
}

TEST_F(LevelGameplayEntitiesTest, AWebTearsAtZeroAndTheWidowsWebsStandTenAtATimeFor18Seconds)
{
    DebugTesting::AssertCapture capture;
    WebSpotEntityDesc webDesc;
    WebSpotEntity*    pWeb = Place(new WebSpotEntity, &webDesc, "web");
    pWeb->SetHealth(0.5f);
    EXPECT_TRUE(LevelHeard().empty());
    // The events are in the log without a flush, so tearing sends them at once. At 0.5 the web
    // still holds; only zero tears it.
    pWeb->SetHealth(0.0f);
    EXPECT_EQ((std::vector<std::string>{"Completed web", "SetCollectionFlags web"}), LevelHeard());

    LevelHeard().clear();
    std::vector<WidowWebSpotEntity*> webs;
    for (int i = 0; i < 10; ++i)
    {
        WidowWebSpotEntityDesc desc;
        desc.Populate();
        webs.push_back(Place(new WidowWebSpotEntity, &desc, ("widow" + std::to_string(i)).c_str()));
        EXPECT_EQ(1, WidowWebSpotEntity::CanLay());
        webs.back()->Lay(Math::IdentityMatrix);
    }
    EXPECT_EQ(0, WidowWebSpotEntity::CanLay());
    EXPECT_EQ(0, webs[0]->IsVisible()) << "hidden on the frame it is laid";
    Tick(webs[0], 1.0f);
    EXPECT_EQ(1, webs[0]->IsVisible());
    // The first Reset takes the web off the count, from 10 to 9. The second Reset and the zero
    // health reach a web that is already stored, so they neither count again nor log an event.
    webs[1]->Reset();
    webs[1]->Reset();
    webs[1]->SetHealth(0.0f);
    EXPECT_EQ(9, WidowWebSpotEntity::GetWebsDeployed()) << "a stored web is not counted off again";
    EXPECT_EQ(1, WidowWebSpotEntity::CanLay());
    EXPECT_TRUE(LevelHeard().empty());
    // With the earlier tick this makes 18 ticks of one second, and the web still stands; the half
    // second after them takes it down. It logs Completed but no collection flags, and the count
    // falls from 9 to 8.
    for (int i = 0; i < 17; ++i)
        Tick(webs[0], 1.0f);
    EXPECT_EQ(1, webs[0]->IsActive()) << "18 seconds have not quite passed";
    Tick(webs[0], 0.5f);
    EXPECT_EQ(0, webs[0]->IsActive());
    EXPECT_EQ(std::vector<std::string>{"Completed widow0"}, LevelHeard());
    EXPECT_EQ(8, WidowWebSpotEntity::GetWebsDeployed());
}

TEST_F(LevelGameplayEntitiesTest, LevelDataOfTheSpotsIsReadFromText)
{
    DebugTesting::AssertCapture capture;
    {
        LevelText text(LevelElementText("DigSpotEntityData", true,
                               "<_Object:bool name=\"Horizontal\" type=\"System.Boolean\">0</_Object:bool>"));
        DigSpotEntityDesc desc;
        ASSERT_EQ(1, desc.Populate(&text.reader));
        EXPECT_EQ(0, desc.m_Horizontal);
    }
    {
        LevelText text(LevelElementText("JumpSpotEntityData", true,
                               "<_Object:float name=\"MinRange\" type=\"System.Single\">20</_Object:float>"
                               "<_Object:float name=\"ConeAngle\" type=\"System.Single\">45</_Object:float>"));
        JumpSpotEntityDesc desc;
        ASSERT_EQ(1, desc.Populate(&text.reader));
        EXPECT_FLOAT_EQ(20.0f, desc.m_MinRange);
        // The text gives no MaxRange, so the description keeps its default of 500. The web's
        // magnitude of 3 below is such a default too.
        EXPECT_FLOAT_EQ(500.0f, desc.m_MaxRange);
        EXPECT_FLOAT_EQ(45.0f, desc.m_ConeAngle);
    }
    {
        LevelText text(LevelElementText("WebSpotEntityData", true,
                               "<_Object:float name=\"Health\" type=\"System.Single\">4</_Object:float>"));
        WebSpotEntityDesc desc;
        ASSERT_EQ(1, desc.Populate(&text.reader));
        EXPECT_FLOAT_EQ(4.0f, desc.m_Health);
        EXPECT_FLOAT_EQ(3.0f, desc.m_Magnitude);
    }
    {
        LevelText text(LevelElementText("BreadcrumbEntityData", false,
                               "<_Object:float name=\"SequenceID\" type=\"System.Single\">2.5</_Object:float>"));
        BreadcrumbEntityDesc desc;
        ASSERT_EQ(1, desc.Populate(&text.reader));
        EXPECT_FLOAT_EQ(2.5f, desc.m_SequenceID);
    }
    EXPECT_EQ(0u, capture.GetCount());
    // A block without its entity part is refused with a line, whichever entity reads it.
    std::string hostile = "<_Object name=\"Element\" type=\"VX.Data.Level.DigSpotEntityData\">"
                          "<_Object:float name=\"SequenceID\" type=\"System.Single\">1</_Object:float></_Object>";
    // The text is well formed and loads; it is Populate that must refuse it, for lack of a
    // BaseClass part.
    LevelText             text(hostile);
    DigSpotEntityDesc     dig;
    ChopSpotEntityDesc    chop;
    JumpSpotEntityDesc    jump;
    HideSpotEntityDesc    hide;
    WebSpotEntityDesc     web;
    CollectibleEntityDesc collectible;
    BreadcrumbEntityDesc  crumb;
    EntityDesc* const     kDescs[] = {&dig, &chop, &jump, &hide, &web, &collectible, &crumb};
    for (EntityDesc* pDesc : kDescs)
    {
        // The reader is shared by all seven descriptions, so it is set back to the root before
        // each one. Each refusal also gets its own capture.
        text.reader.SetCurrentTag(text.reader.GetRootTag());
        DebugTesting::AssertCapture refused;
        EXPECT_EQ(0, pDesc->Populate(&text.reader));
    }
}
