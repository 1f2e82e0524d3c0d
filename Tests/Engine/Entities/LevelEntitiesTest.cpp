/*
 * Runs containers, level info, time lines, collections, attachments and a controller inside the
 * live scene. Most tests compose level data as XML text from small builders; Live turns it into
 * binary XML, loads it and brings the scene to life, and Find then fetches entities by the number
 * their guid was made from. The tests act through direct calls, channel events and hand-made
 * ticks, and read results from the entities, from static lists filled by handlers, or from the
 * journal. Handlers on type channels and progress in the registry outlive a test, so the former
 * are added once and the latter is cleared first.
 */
#include "Engine/Animation/KeyframeBlendedAnim.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/XMLBuilder.h"
#include "Engine/Entities/AttachEntity.h"
#include "Engine/Entities/CollectionEntity.h"
#include "Engine/Entities/ContainerEntity.h"
#include "Engine/Entities/ControllerEntity.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/LevelInfoEntity.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/TimeLineEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/ShaderAsset.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Animation/AnimTestSupport.h"
#include "Tests/Engine/Animation/AnimTreeTestSupport.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"
#include "Tools/bxml/TextXML.h"

#include <stdio.h>

using namespace scenetest;

namespace
{
// The 24 fixed characters and the number padded to 12 digits make up the 36 of a guid text, so 3
// ends in 000000000003. The same number always gives the same guid, which lets elements refer to
// each other.
std::string Guid36(int n)
{
    char text[40];
    snprintf(text, sizeof(text), "6f1c2a10-0002-4c6e-9d00-%012d", n);
    return text;
}

// One level-data element: its own members, then the base part with the entity's block.
std::string Element(const char* pType, int guid, const std::string& name, const std::string& members,
                    int enabled = 1)
{
    char block[256];
    // The entity's whole block is one space-separated text ending in the name. The run of sixteen
    // numbers in it is the identity matrix, which MarkerAt searches for literally, so its spacing
    // must not change. Names must be short enough to fit the buffer, as snprintf cuts the rest.
    snprintf(block, sizeof(block), "%s %d 10 1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 1 %s", Guid36(guid).c_str(), enabled,
             name.c_str());
    return std::string("<_Object name=\"Element\" type=\"VX.Data.Level.") + pType + "\">" + members +
           "<_Object name=\"BaseClass\" type=\"VX.Data.Level.EntityData\"><_Object:entity name=\"Data\" "
           "type=\"System.Byte[]\">" +
           block + "</_Object:entity></_Object></_Object>";
}

// Writes a list member whose elements are bare guids. A number may be listed that no entity
// carries, as 99 and 999 are below.
std::string Guids(const char* pName, const std::vector<int>& guids)
{
    std::string text = std::string("<_Object name=\"") + pName + "\" type=\"System.Collections.IEnumerable\">";
    for (int guid : guids)
        text += "<_Object name=\"Element\" type=\"System.Guid\">" + Guid36(guid) + "</_Object>";
    return text + "</_Object>";
}

std::string Member(const char* pKind, const char* pName, const char* pType, const std::string& value)
{
    // A kind such as "int" goes into the tag name, giving _Object:int, and an empty kind gives the
    // plain tag. Opening and closing tags have to follow the same choice or the text will not
    // parse.
    std::string open = pKind[0] != '\0' ? std::string("<_Object:") + pKind : std::string("<_Object");
    std::string close = pKind[0] != '\0' ? std::string("</_Object:") + pKind + ">" : std::string("</_Object>");
    return open + " name=\"" + pName + "\" type=\"" + pType + "\">" + value + close;
}

std::string Enum(const char* pName, const char* pValue)
{
    // An enum's name sits in a nested Value element, unlike the other members, whose text is
    // written directly.
    return std::string("<_Object name=\"") + pName + "\" type=\"System.Enum\"><Value>" + pValue + "</Value></_Object>";
}

// A level scene made live from its text, as a loaded scene asset goes live; taken down at the end.
class LevelEntitiesTest : public SceneFixture
{
protected:
    // The factory creates only registered classes, so the types most levels here use are
    // registered up front. AttachEntity is left to the tests that load one.
    void SetUp() override
    {
        SceneFixture::SetUp();
        ContainerEntity::Register();
        MarkerEntity::Register();
        LevelInfoEntity::Register();
        TimeLineEntity::Register();
        CollectionEntity::Register();
    }
    // Scenes are unloaded before the base fixture goes down, and the flush between the two empties
    // the event queue so that nothing queued here reaches the next test.
    void TearDown() override
    {
        for (SceneAsset* pScene : m_Scenes)
        {
            pScene->Unload();
            delete pScene;
        }
        m_Scenes.clear();
        EventSystem::Instance()->Flush();
        SceneFixture::TearDown();
    }

    // The scene is recorded for TearDown to unload and delete. A test that takes a scene down
    // earlier must also remove it from m_Scenes.
    SceneAsset* Live(const std::string& elements)
    {
        std::string text = "<?xml version=\"1.0\"?>\n<Scene><_Object name=\"Entities\" "
                           "type=\"System.Collections.IEnumerable\">" +
                           elements + "</_Object></Scene>\n";
        XMLBuilder  builder;
        std::string error;
        // EXPECT is used because a failing ASSERT returns without a value, which does not compile
        // in a function that returns a pointer.
        EXPECT_TRUE(TextXML::Parse(text, "level", &builder, &error)) << error;
        XMLTesting::ByteOutputStream out;
        EXPECT_TRUE(builder.WriteBinaryXML(&out, ICompression::COMPLEVEL_NONE));
        XMLTesting::ByteInputStream in(out.m_Bytes);
        SceneAsset*                 pScene = new SceneAsset;
        EXPECT_EQ(1, pScene->Load(&in));
        // The whole scene is initialised, then added, then post-initialised. At the last step the
        // entities are all in place, so one can look up others wherever they stand in the text.
        pScene->InitializeEntities();
        pScene->AddEntitiesToScene();
        pScene->PostInitializeEntities();
        m_Scenes.push_back(pScene);
        return pScene;
    }
    // Gives null when the scene holds no entity for this guid, so callers that use the result
    // directly rely on the guid being live.
    static Entity* Find(int guid)
    {
        EntityID id;
        id = Guid36(guid).c_str();
        EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
        return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    }

    // Scenes still to be taken down; the fixture owns them.
    std::vector<SceneAsset*> m_Scenes;
};
} // namespace

TEST_F(LevelEntitiesTest, AContainerCascadesToItsMembersAndAContainerCycleEndsAtTheFirstRepeat)
{
    // Outer lists a member and Inner; Inner lists a member, Outer and itself.
    Live(Element("EntityContainerEntityData", 1, "Outer", Guids("Nodes", {3, 2, 99})) +
         Element("EntityContainerEntityData", 2, "Inner", Guids("Nodes", {4, 1, 2})) +
         Element("MarkerEntityData", 3, "M3", "", 0) + Element("MarkerEntityData", 4, "M4", ""));
    ContainerEntity* pOuter = static_cast<ContainerEntity*>(Find(1));
    ContainerEntity* pInner = static_cast<ContainerEntity*>(Find(2));
    ASSERT_NE(nullptr, pOuter);
    ASSERT_NE(nullptr, pInner);
    EXPECT_EQ(0, Find(3)->IsEnabled()) << "members keep their own level-data state at load";

    pOuter->Enable(1);
    EXPECT_EQ(1, Find(3)->IsEnabled()) << "enabling switches on members disabled in level data";
    // Switching off Outer reaches marker 3 and Inner, and through Inner marker 4. Inner also lists
    // Outer and itself, and meeting them again has to end the walk, or it would recurse without
    // end.
    pOuter->DisableAll();
    for (int guid : {1, 2, 3, 4})
        EXPECT_EQ(0, Find(guid)->IsEnabled()) << guid;

    pOuter->EnableAll();
    pInner->Disable(Find(4));
    EXPECT_EQ(0, Find(4)->IsEnabled());
    // Outer is enabled already, so this passes only if the cascade runs even when Outer's own
    // state does not change.
    pOuter->Enable(1);
    EXPECT_EQ(1, Find(4)->IsEnabled()) << "enabling again re-applies the state to every member";

    // A name that matches no member changes nothing.
    pInner->Disable("nobody by that name");
    DebugTesting::AssertCapture asserts;
    // Marker 4 is listed by Inner, not by Outer. The cascade passes through nested containers, but
    // disabling a single entity is limited to the direct members, so this is reported and refused.
    pOuter->Disable(Find(4));
    ASSERT_EQ(1u, asserts.GetCount());
    EXPECT_EQ("ContainerEntity::DisableEntity - can't disable Entity 'M4', it's not owned by this page ('Outer')!",
              asserts.GetReports()[0].message);
    EXPECT_EQ(1, Find(4)->IsEnabled());
}

TEST_F(LevelEntitiesTest, LevelInfoScalesGravityAndDefaultsTheTimeScaleAndChangesTheBackColourOverTime)
{
    // The level info hands its gravity on to the physics world, so the world is made before the
    // level goes live.
    HavokManager::Instance()->InitWorld();
    Live(Element("LevelInfoEntityData", 10, "Info",
                 Member("vector3c", "Gravity", "Microsoft.DirectX.Vector3", "0 -9.8 0") +
                     Member("int", "AmbientColor", "System.Drawing.Color", "-16744448") +
                     Member("int", "BackColor", "System.Drawing.Color", "-16777216")));
    LevelInfoEntity* pInfo = LevelInfoEntity::GetInstance();
    ASSERT_NE(nullptr, pInfo);
    // The level's gravity is multiplied by 12.35: -9.8 * 12.35 = -121.03.
    EXPECT_EQ(-9.8f * 12.35f, pInfo->GetGravity().GetY());
    EXPECT_NEAR(-121.03f, pInfo->GetGravity().GetY(), 1e-4f);
    EXPECT_EQ(-9.8f * 12.35f, HavokManager::Instance()->GetWorld()->getGravity()(1));
    // The level text gives no TimeScale, so both the level info and the scene manager must end up
    // with 1.
    EXPECT_EQ(1.0f, pInfo->GetTimeScale());
    EXPECT_EQ(1.0f, SceneManager::Instance()->GetTimeScale());
    // -16744448 is 0xFF008000 read as a signed 32-bit number, so the green byte is 0x80, or 128 of
    // 255.
    EXPECT_NEAR(128.0f / 255.0f, ShaderAsset::m_sGlobalConstants.m_AmbientColor.GetY(), 1e-6f);

    pInfo->Tick(0.0f);
    EXPECT_EQ(0, pInfo->GetState() & EntityState_Running) << "nothing to change: it sleeps";
    // A change to full red over 2 s, starting from the level's black. It wakes the entity, and
    // after 1 s red stands at 0.5.
    pInfo->OnInterpolateBackColor(nullptr, 2.0f, 255, 0, 0);
    EXPECT_NE(0, pInfo->GetState() & EntityState_Running);
    EXPECT_EQ(1, pInfo->UseBackColor());
    pInfo->Tick(1.0f);
    Vector colour;
    pInfo->GetBackColor(&colour);
    EXPECT_NEAR(0.5f, colour.GetX(), 1e-6f);
    // A second change half-way starts from the colour shown.
    pInfo->OnInterpolateBackColor(nullptr, 1.0f, 0, 0, 255);
    pInfo->GetBackColor(&colour);
    EXPECT_NEAR(0.5f, colour.GetX(), 1e-6f);
    // The tick of 1.5 s overshoots the 1 s change. The colour must stop at the target blue instead
    // of running past it, and the entity goes back to sleep.
    pInfo->Tick(1.5f);
    pInfo->GetBackColor(&colour);
    EXPECT_NEAR(0.0f, colour.GetX(), 1e-6f);
    EXPECT_NEAR(1.0f, colour.GetZ(), 1e-6f);
    EXPECT_EQ(0, pInfo->GetState() & EntityState_Running);
    pInfo->OnInterpolateBackColor(nullptr, 0.0f, 0, 255, 0);
    pInfo->GetBackColor(&colour);
    EXPECT_EQ(1.0f, colour.GetY()) << "no interpolation time shows the target at once";

    // The level goes down before the physics world it was given to. The scene is then popped,
    // since TearDown would otherwise unload and delete it a second time.
    m_Scenes.back()->Unload();
    delete m_Scenes.back();
    m_Scenes.pop_back();
    EXPECT_EQ(nullptr, LevelInfoEntity::GetInstance());
    HavokManager::Instance()->UnInitWorld();
}

// A number that is not finite is replaced by a usable one: nan in the gravity gives 0, and an
// infinite time scale gives 1, the same as when it is left out.
TEST_F(LevelEntitiesTest, LevelInfoRefusesNumbersThatAreNotFinite)
{
    Live(Element("LevelInfoEntityData", 11, "Info",
                 Member("vector3c", "Gravity", "Microsoft.DirectX.Vector3", "0 nan 0") +
                     Member("float", "TimeScale", "System.Single", "inf")));
    LevelInfoEntity* pInfo = LevelInfoEntity::GetInstance();
    ASSERT_NE(nullptr, pInfo);
    EXPECT_EQ(0.0f, pInfo->GetGravity().GetY());
    EXPECT_EQ(1.0f, pInfo->GetTimeScale());
}

namespace
{
// The handlers are plain functions with no object to record into, so they share this list. Made on
// first use, it exists whenever a handler runs.
std::vector<std::string>& TimeLineHeard()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

// A verb or noun left out of the level data arrives as null and is written as "(null)", so the
// expected texts can name it.
void OnTimeLineEvent(EntityHandle*, const char* pVerb, const char* pNoun)
{
    TimeLineHeard().push_back(std::string(pVerb != nullptr ? pVerb : "(null)") + " " +
                              (pNoun != nullptr ? pNoun : "(null)"));
}

// Goes into the same list as the events, so the test also sees that the end comes after the last
// of them.
void OnTimeLineEnded(EntityHandle*)
{
    TimeLineHeard().push_back("ended");
}

// A null verb or noun leaves its member out of the element altogether, which is different from
// writing an empty text.
std::string TimeLineElement(float time, const char* pVerb, const char* pNoun)
{
    char number[32];
    snprintf(number, sizeof(number), "%g", time);
    std::string text = "<_Object name=\"Element\" type=\"VX.Data.Level.TimeLineEventData\">" +
                       Member("float", "Time", "System.Single", number);
    if (pVerb != nullptr)
        text += Member("", "Verb", "System.String", pVerb);
    if (pNoun != nullptr)
        text += Member("", "Noun", "System.String", pNoun);
    return text + "</_Object>";
}
} // namespace

TEST_F(LevelEntitiesTest, ATimeLineFiresItsEventsInPassesAndEndsOrLoopsForEver)
{
    // The handlers are never taken off the type's channel. Adding them again when the test is
    // repeated in one run would record every event twice.
    static bool s_Listening = false;
    if (!s_Listening)
    {
        s_Listening = true;
        // Listening on the channel of the type lets one pair of handlers serve the clocks of all
        // the cases.
        EventSystem::Channel* pChannel = TEntityTypeChannel<TimeLineEntityChannel>::Instance()->GetChannel();
        pChannel->AddHandler("TimeLineEvent", &OnTimeLineEvent);
        pChannel->AddHandler("TimeLineEnded", &OnTimeLineEnded);
    }
    const std::string events = "<_Object name=\"TimeLineEvents\" type=\"System.Collections.IEnumerable\">" +
                               TimeLineElement(0.0f, "Open", "Door") + TimeLineElement(1.0f, "Play", "Roar") +
                               TimeLineElement(1.0f, "Shake", nullptr) + "</_Object>";
    struct Step
    {
        float       delta;
        const char* heard; // what the flush after the tick delivers, joined by "|"
    };
    struct LoopCase
    {
        const char* loopCount;
        // Steps not written out are zero-filled, so the null text of the first unused one ends the
        // case.
        Step        steps[8];
    };
    // A pass lasts to the last event plus LoopDelay, 1.0 + 0.5. With one loop the clock reads
    // 0.25, 0.75, 1.25, 1.5 and 1.75, and ends there. With three, the step of 0.5 takes it from
    // 1.25 to 1.75, so the second pass begins at 0.25 and its "Open Door" comes with the next
    // tick. Counts of 0 and -2 go on without an end.
    const LoopCase kCases[] = {
        // The pass is 1.5 s long: it ends on the first tick past it, not on reaching it.
        {"1", {{0.25f, "Open Door"}, {0.5f, ""}, {0.5f, "Play Roar|Shake (null)"}, {0.25f, ""}, {0.25f, "ended"}}},
        // The overshoot carries into the next pass, whose first events wait for the next tick.
        {"3",
         {{0.25f, "Open Door"}, {1.0f, "Play Roar|Shake (null)"}, {0.5f, ""}, {0.0f, "Open Door"},
          {1.5f, "Play Roar|Shake (null)"}, {0.0f, "Open Door"}, {2.0f, "Play Roar|Shake (null)|ended"}}},
        {"0", {{0.0f, "Open Door"}, {1.6f, "Play Roar|Shake (null)"}, {0.0f, "Open Door"}, {1.6f, "Play Roar|Shake (null)"}}},
        {"-2", {{0.0f, "Open Door"}, {1.6f, "Play Roar|Shake (null)"}, {0.0f, "Open Door"}}},
    };
    int guid = 20;
    for (const LoopCase& c : kCases)
    {
        // Each case's clock is a level entity of its own, exported under its own name.
        const std::string name = std::string("Clock") + c.loopCount;
        // Clocks of earlier cases stay in the scene until TearDown, but nothing here ticks the
        // scene itself, so they remain silent.
        Live(Element("TimeLineEntityData", ++guid, name.c_str(),
                     events + Member("int", "LoopCount", "System.Int32", c.loopCount) +
                         Member("float", "LoopDelay", "System.Single", "0.5")));
        TimeLineEntity* pClock = static_cast<TimeLineEntity*>(Find(guid));
        ASSERT_NE(nullptr, pClock);
        // Drops whatever was heard before the first step.
        TimeLineHeard().clear();
        for (const Step& step : c.steps)
        {
            if (step.heard == nullptr)
                break;
            ASSERT_TRUE(pClock->IsEnabled()) << c.loopCount;
            pClock->Tick(step.delta);
            // The tick queues the events and the flush delivers them, so without this line the
            // list would still be empty.
            EventSystem::Instance()->Flush();
            std::string joined;
            for (const std::string& line : TimeLineHeard())
                joined += (joined.empty() ? "" : "|") + line;
            EXPECT_EQ(step.heard, joined) << "loop count " << c.loopCount << ", tick of " << step.delta;
            TimeLineHeard().clear();
        }
        // Only these two counts come to an end. Rewinding leaves the clock ready to play from its
        // start if it is enabled again.
        if (std::string(c.loopCount) == "1" || std::string(c.loopCount) == "3")
        {
            EXPECT_EQ(0, pClock->IsEnabled()) << "the last pass disables it, rewound";
            EXPECT_EQ(0.0f, pClock->GetElapsedTime());
            EXPECT_EQ(0, pClock->GetCurrentEvent());
        }
    }
}

namespace
{
std::vector<std::string>& CollectionHeard()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

// Hears the collections of the whole type, so the entity's name goes into the line to tell an
// outer collection from the one inside it.
void OnUpdated(EntityHandle* pMe, const char* pDescription, int current, int total, int points)
{
    char line[128];
    snprintf(line, sizeof(line), "Updated %s %s %d/%d %d", pMe->GetEntity()->GetName(), pDescription, current, total,
             points);
    CollectionHeard().push_back(line);
}

void OnCompleted(EntityHandle* pMe, const char* pDescription, int points)
{
    char line[128];
    snprintf(line, sizeof(line), "Completed %s %s %d", pMe->GetEntity()->GetName(), pDescription, points);
    CollectionHeard().push_back(line);
}

// The description and the points are left unnamed and out of the line; the last argument tells
// whether the collection is complete.
void OnStatus(EntityHandle* pMe, const char*, int current, int total, int, int completed)
{
    char line[128];
    snprintf(line, sizeof(line), "Status %s %d/%d %d", pMe->GetEntity()->GetName(), current, total, completed);
    CollectionHeard().push_back(line);
}

std::string Collection(int guid, const char* pName, const std::vector<int>& members, const char* pGoal, int total,
                       int reactivate = 0)
{
    // Shared is always on, which places the progress under the Shared key that ClearSaved resets.
    return Element("CollectionEntityData", guid, pName,
                   Guids("Nodes", members) + Member("", "Description", "System.String", std::string("Find ") + pName) +
                       Member("int", "GoalPoints", "System.Int32", "50") + Enum("GoalRequired", pGoal) +
                       Member("int", "GoalRequiredTotal", "System.Int32", std::to_string(total)) +
                       Member("bool", "ReactivateIfComplete", "System.Boolean", reactivate ? "1" : "0") +
                       Member("bool", "Shared", "System.Boolean", "1"));
}

// Progress is kept in the registry for the whole run: each test starts from none.
void ClearSaved(int guid, int words)
{
    // Progress is stored under the collection's guid, one value per word: Data0, Data1 and so on.
    // A word covers 32 members, so five members need one word and forty need two.
    char key[256];
    snprintf(key, sizeof(key), "SaveData\\Shared\\Collections\\%s", Guid36(guid).c_str());
    for (int k = 0; k < words; ++k)
    {
        char value[10];
        snprintf(value, sizeof(value), "Data%d", k);
        RegistryHandle* pHandle = Registry::Instance()->GetHandle(key, value, 0);
        // A word without a handle holds no progress, so there is nothing to reset.
        if (pHandle != nullptr)
            pHandle->SetValue(0u);
    }
}

// Sends the event on the member's own channel, where the collections listing it are listening. A
// failed ASSERT leaves only this helper; the calling test carries on, marked as failed.
void Collect(int guid)
{
    EntityID id;
    id = Guid36(guid).c_str();
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    ASSERT_NE(nullptr, pHandle);
    pHandle->GetEntity()->GetChannel()->Send("SetCollectionFlags", pHandle);
}
} // namespace

TEST_F(LevelEntitiesTest, ACollectionCountsItsMembersBitsAndCompletesAtItsGoal)
{
    static bool s_Listening = false;
    if (!s_Listening)
    {
        s_Listening = true;
        EventSystem::Channel* pChannel = TEntityTypeChannel<CollectionEntityChannel>::Instance()->GetChannel();
        pChannel->AddHandler("Updated", &OnUpdated);
        pChannel->AddHandler("Completed", &OnCompleted);
        pChannel->AddHandler("Status", &OnStatus);
    }
    CollectionHeard().clear();
    // Done before the level goes live, so that bits left by an earlier run cannot count as
    // collected.
    ClearSaved(60, 1);
    ClearSaved(61, 1);
    std::string markers;
    for (int guid = 101; guid <= 105; ++guid)
        markers += Element("MarkerEntityData", guid, "M" + std::to_string(guid), "");
    // Partial 3 of 5, inside an outer collection of "All" that lists it and one marker.
    Live(markers + Collection(60, "Bugs", {101, 102, 103, 104, 105}, "Partial", 3) +
         Collection(61, "Everything", {60, 101}, "All", 0));
    CollectionEntity* pBugs = static_cast<CollectionEntity*>(Find(60));
    CollectionEntity* pAll = static_cast<CollectionEntity*>(Find(61));
    ASSERT_NE(nullptr, pBugs);
    EXPECT_EQ(3, pBugs->GetTotal());
    EXPECT_EQ(2, pAll->GetTotal()) << "\"All\" means every member";

    // The second 101 finds its bit already set and counts for nothing. 105 is the third new member
    // and completes Bugs, and that completion in turn counts as a member of Everything. 104 then
    // comes after the goal.
    Collect(101);
    Collect(101);
    Collect(103);
    Collect(105);
    Collect(104);
    // Handlers of one event hear it newest first: the outer collection registered last.
    EXPECT_EQ((std::vector<std::string>{"Updated Everything Find Everything 1/2 50", "Updated Bugs Find Bugs 1/3 50",
                                        "Updated Bugs Find Bugs 2/3 50", "Updated Bugs Find Bugs 3/3 50",
                                        "Completed Bugs Find Bugs 50", "Updated Everything Find Everything 2/2 50",
                                        "Completed Everything Find Everything 50"}),
              CollectionHeard());
    // 101, 103, 104 and 105 are members 0, 2, 3 and 4 of the list: 1 + 4 + 8 + 16 = 29, or 0x1D.
    EXPECT_EQ(0x1Du, pBugs->GetValue(0)) << "the fourth member's bit is kept, nothing more is sent";

    CollectionHeard().clear();
    EntityHandle* pBugsHandle = SceneAsset::GetEntityHandle(pBugs->GetEntityID());
    pBugs->GetChannel()->Send("RequestStatus", pBugsHandle);
    // The count stays at the goal of 3 although four bits are set, and the final 1 says complete.
    EXPECT_EQ((std::vector<std::string>{"Status Bugs 3/3 1"}), CollectionHeard());

    EntityIDList disable(8), enable(8);
    pBugs->GetCompletedEntities(&disable, &enable);
    // The four collected markers are listed for disabling. Bugs was loaded with
    // ReactivateIfComplete off, so being complete puts nothing into the enable list.
    EXPECT_EQ(4, disable.GetSize());
    EXPECT_EQ(0, enable.GetSize());
}

TEST_F(LevelEntitiesTest, FortyMembersUseTwoSavedWordsAndAReloadedCollectionCountsWhatWasTaken)
{
    std::vector<int> members;
    std::string      markers;
    for (int i = 0; i < 40; ++i)
    {
        // Guids run from 200 in list order, so guid 233 is member 33.
        members.push_back(200 + i);
        markers += Element("MarkerEntityData", 200 + i, "N" + std::to_string(i), "");
    }
    ClearSaved(70, 2);
    Live(markers + Collection(70, "Forty", members, "All", 0, 1));
    CollectionEntity* pForty = static_cast<CollectionEntity*>(Find(70));
    ASSERT_NE(nullptr, pForty);
    EXPECT_EQ(2, pForty->GetNumKeys());
    // Member 33 lies one past the 32 bits of the first word, so word 0 stays 0 and word 1 becomes
    // 2.
    Collect(233);
    EXPECT_EQ(0u, pForty->GetValue(0));
    EXPECT_EQ(2u, pForty->GetValue(1)) << "member 33 is bit 1 of the second word";
    char key[256];
    snprintf(key, sizeof(key), "SaveData\\Shared\\Collections\\%s", Guid36(70).c_str());
    RegistryHandle* pWord = Registry::Instance()->GetHandle(key, "Data1", 0);
    ASSERT_NE(nullptr, pWord);
    unsigned int saved = 0;
    pWord->GetValue(&saved);
    EXPECT_EQ(2u, saved);
    // Sets bits 0 to 7 of the second word, which marks members 32 to 39 as collected before the
    // reload.
    pWord->SetValue(0xFFu);

    // Taken down and loaded again: the saved bits count without events.
    m_Scenes.back()->Unload();
    delete m_Scenes.back();
    m_Scenes.pop_back();
    Live(markers + Collection(70, "Forty", members, "All", 0, 1));
    pForty = static_cast<CollectionEntity*>(Find(70));
    // Loading alone counts nothing. The count rises to 8 only when GetCompletedEntities goes
    // through the saved bits.
    EXPECT_EQ(0, pForty->GetCurrent());
    EntityIDList disable(8), enable(8);
    // Guid 201 is member 1, not one of the eight saved, so the list must grow from 1 to 9 and keep
    // this entry.
    disable.Add(Find(201)->GetEntityID());
    pForty->GetCompletedEntities(&disable, &enable);
    EXPECT_EQ(8, pForty->GetCurrent());
    EXPECT_EQ(9, disable.GetSize()) << "the eight collected members join what other collections listed";
    EXPECT_EQ(0, enable.GetSize()) << "not complete: nothing is switched back on";
    // The registry lasts for the whole run, so the word is set back to no progress.
    pWord->SetValue(0u);
}

namespace
{
std::string Placed(float x, float y, float z)
{
    // The position takes the last row of the matrix, where the vectors transform as rows. %g keeps
    // six significant digits, enough for a place such as 100.05.
    char text[96];
    snprintf(text, sizeof(text), "1 0 0 0 0 1 0 0 0 0 1 0 %g %g %g 1", x, y, z);
    return text;
}

// A marker element placed at a point; Element() gives the identity.
std::string MarkerAt(int guid, const char* pName, float x, float y, float z)
{
    std::string text = Element("MarkerEntityData", guid, pName, "");
    std::string identity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
    // The search must succeed: if Element wrote the identity differently, find would return npos
    // and replace would throw.
    text.replace(text.find(identity), identity.size(), Placed(x, y, z));
    return text;
}

std::string Attach(int guid, const std::vector<int>& attached, int source, const char* pType)
{
    return Element("AttachEntityData", guid, "Glue",
                   Guids("AttachedEntities", attached) +
                       Member("", "SourceEntity", "System.Guid", Guid36(source)) + Enum("AttachType", pType));
}

// Reads the proposed matrix, so a move shows even before the entity's own Update has run.
Vector PositionOf(Entity* pEntity)
{
    Matrix matrix;
    pEntity->GetProposedWorldMatrix(&matrix);
    Vector position;
    matrix.GetTranslation(&position);
    return position;
}
} // namespace

TEST_F(LevelEntitiesTest, AttachedEntitiesFollowTheirSourceWithTheOffsetTheyHadWhenAttached)
{
    AttachEntity::Register();
    Live(MarkerAt(301, "Source", 100, 0, 0) + MarkerAt(302, "Rider", 100, 50, 30) + MarkerAt(303, "Near", 100.05f, 0, 0));
    // The markers are updated before the attach entity is loaded, so the offsets are taken from
    // places already in force.
    for (int guid : {301, 302, 303})
        Find(guid)->Update();

    // The rider listed twice is attached once.
    Live(Attach(310, {302, 302, 999}, 301, "FullTransform"));
    AttachEntity* pGlue = static_cast<AttachEntity*>(Find(310));
    ASSERT_NE(nullptr, pGlue);
    // 302 is listed twice and 999 names nothing in the level, which leaves one attachment.
    ASSERT_EQ(1, pGlue->GetNumAttached());

    // A quarter turn about y and a move: the rider keeps its place in the source's frame.
    Matrix turned(Math::IdentityMatrix);
    // The rider's offset is (0, 50, 30). After the turn its 30 along z points along x, giving (30,
    // 50, 0), and the move to x = 500 puts the rider at (530, 50, 0).
    turned.SetRow(0, Vector(0, 0, -1, 0));
    turned.SetRow(2, Vector(1, 0, 0, 0));
    turned.SetTranslation(Vector(500, 0, 0, 1));
    Find(301)->SetProposedWorldMatrix(&turned);
    Find(301)->Update();
    pGlue->Tick(0.0f);
    Vector rider = PositionOf(Find(302));
    EXPECT_NEAR(530.0f, rider.GetX(), 1e-3f);
    EXPECT_NEAR(50.0f, rider.GetY(), 1e-3f);
    EXPECT_NEAR(0.0f, rider.GetZ(), 1e-3f);

    DebugTesting::AssertCapture asserts;
    // The cast gives the argument the handle pointer type that the event carries; a bare nullptr
    // has a type of its own.
    pGlue->GetChannel()->Send("SetSource", SceneAsset::GetEntityHandle(pGlue->GetEntityID()), (EntityHandle*)nullptr);
    ASSERT_EQ(1u, asserts.GetCount());
    EXPECT_EQ("New sourceEntity is null for attach entity Glue", asserts.GetReports()[0].message);
    pGlue->Tick(0.0f);
    EXPECT_NEAR(530.0f, PositionOf(Find(302)).GetX(), 1e-3f) << "the previous source is still followed";
}

TEST_F(LevelEntitiesTest, PointAtTurnsEntitiesTowardsTheSourceEvenStraightDown)
{
    AttachEntity::Register();
    Live(MarkerAt(321, "Below", 0, 0, 0) + MarkerAt(322, "Above", 0, 500, 0) + MarkerAt(323, "Close", 0.05f, 0, 0));
    for (int guid : {321, 322, 323})
        Find(guid)->Update();
    Live(Attach(330, {322, 323}, 321, "PointAt"));
    AttachEntity* pGlue = static_cast<AttachEntity*>(Find(330));
    ASSERT_EQ(2, pGlue->GetNumAttached());
    // Marker 322 looks straight down, parallel to the world's up axis. A cross product of the two
    // is zero there, so a frame built from it alone would collapse; the unit lengths and the right
    // angle below show that this did not happen.
    pGlue->Tick(0.0f);

    Matrix above;
    Find(322)->GetWorldMatrix(&above);
    Vector right, up, look;
    above.GetRight(&right);
    above.GetUp(&up);
    above.GetLook(&look);
    EXPECT_NEAR(-1.0f, look.GetY(), 1e-5f) << "it looks straight down at the source";
    EXPECT_NEAR(1.0f, Math::DotProduct(right, right), 1e-4f) << "with a usable frame";
    EXPECT_NEAR(1.0f, Math::DotProduct(up, up), 1e-4f);
    EXPECT_NEAR(0.0f, Math::DotProduct(up, look), 1e-4f);

    Matrix close;
    Find(323)->GetWorldMatrix(&close);
    Vector at;
    close.GetTranslation(&at);
    EXPECT_NEAR(0.05f, at.GetX(), 1e-6f) << "within 0.1 of the source it keeps its place";
    Vector closeLook;
    close.GetLook(&closeLook);
    // Marker 323 is 0.05 from the source, so it is not turned either and still looks along z.
    EXPECT_EQ(1.0f, closeLook.GetZ());
}

// Attached in the same load as its rider, before any update: the rider keeps the place the level gave
// it, also on a source scaled as the demo's creature is.
TEST_F(LevelEntitiesTest, ARiderAttachedAtLoadKeepsItsPlacedOffset)
{
    AttachEntity::Register();
    Live(MarkerAt(361, "Big", -150, 0, -480));
    // Scales by 100 and turns half way round about y, which negates the x and z rows. The level
    // helpers here write only unscaled placements, so the matrix is set by hand and updated before
    // the rider is loaded.
    Matrix scaled(Math::IdentityMatrix);
    scaled.SetRow(0, Vector(-100, 0, 0, 0));
    scaled.SetRow(1, Vector(0, 100, 0, 0));
    scaled.SetRow(2, Vector(0, 0, -100, 0));
    scaled.SetTranslation(Vector(-150, 0, -480, 1));
    Find(361)->SetProposedWorldMatrix(&scaled);
    Find(361)->Update();
    Live(MarkerAt(362, "Rider", -150, 120, -480) + Attach(370, {362}, 361, "FullTransform"));
    AttachEntity* pGlue = static_cast<AttachEntity*>(Find(370));
    ASSERT_EQ(1, pGlue->GetNumAttached());
    // The rider is 120 above the source, which is 1.2 in a frame scaled by 100. Scaling it back
    // gives 120 again; an offset kept unscaled would throw the rider to a height of 12000.
    pGlue->Tick(0.0f);
    Vector at = PositionOf(Find(362));
    EXPECT_NEAR(-150.0f, at.GetX(), 1e-2f);
    EXPECT_NEAR(120.0f, at.GetY(), 1e-2f);
    EXPECT_NEAR(-480.0f, at.GetZ(), 1e-2f);
}

// Pointing entities keep their offset in the frame of viewport 0's camera.
TEST_F(LevelEntitiesTest, PointAtPlacesEntitiesInTheMainCamerasFrame)
{
    AttachEntity::Register();
    SceneManager* pScene = SceneManager::Instance();
    // The viewport added next has to be number 0, because that one's camera supplies the frame.
    ASSERT_EQ(0u, pScene->GetNumViewports());
    IViewport* pView = pScene->AddIViewport("MainViewport");
    ASSERT_NE(nullptr, pView);
    Matrix camera(Math::IdentityMatrix);
    camera.SetTranslation(Vector(200, 0, -40, 1));
    pView->GetCamera()->SetWorldMatrix(&camera);
    Live(MarkerAt(341, "Below", 0, 0, 0) + MarkerAt(342, "Above", 0, 500, 0));
    for (int guid : {341, 342})
        Find(guid)->Update();
    Live(Attach(350, {342}, 341, "PointAt"));
    AttachEntity* pGlue = static_cast<AttachEntity*>(Find(350));
    ASSERT_EQ(1, pGlue->GetNumAttached());
    // The offset of 500 upwards is laid out from the camera at (200, 0, -40), which gives (200,
    // 500, -40).
    pGlue->Tick(0.0f);
    Vector at = PositionOf(Find(342));
    EXPECT_NEAR(200.0f, at.GetX(), 1e-3f);
    EXPECT_NEAR(500.0f, at.GetY(), 1e-3f);
    EXPECT_NEAR(-40.0f, at.GetZ(), 1e-3f);
    // The scene manager outlives the test, and the check above expects it to begin without
    // viewports.
    pScene->Uninitialize();
}

namespace
{
// Journals the float tracks it is handed, with two decimals so they can be compared as text.
// Matrix tracks are not overridden and still move the marker.
class GlowingMarker : public MarkerEntity
{
public:
    void SetDeltaValueFloat(const char* pName, float value) override
    {
        char line[64];
        snprintf(line, sizeof(line), "%s %.2f", pName, value);
        JournalAdd(line);
    }
};
} // namespace

TEST_F(LevelEntitiesTest, AControllerHandsEveryTrackToItsEntityEachTickAndResumesWhereItStopped)
{
    animtest::KeyframeWriter writer;
    // Both tracks are straight lines over 2 s: Glow rises by 5 a second and the transform moves x
    // by 10 a second.
    writer.Float("Glow", {{0.0f, 0.0f}, {2.0f, 10.0f}});
    writer.Transform("Transform", {{0.0f, 0, 0, 0, 0, 0, 0, 1}, {2.0f, 20, 0, 0, 0, 0, 0, 1}});
    animtest::LoadedAnim clip(writer.File(), "Pulse");
    ASSERT_TRUE(clip.loaded);
    // The controller runs a real tree: an output over the clip, looping.
    if (!g_AssetTypeRegistrar.IsRegistered(AnimAsset::Type.Id))
        AnimAsset::Type.Register();
    if (!g_AssetTypeRegistrar.IsRegistered(AnimTreeAsset::Type.Id))
        AnimTreeAsset::Type.Register();
    // A database of the test's own keeps the names "Pulse" and "PulseTree" out of the program's.
    // The previous one must be put back before this local goes out of scope.
    Database* pPrevious = Core::GetDatabase();
    Database  database;
    Core::SetDatabase(&database);
    AssetHandle* pClipHandle = database.GetAssetHandle("Pulse", AnimAsset::Type.Id, 0);
    // The handle is filled before the tree is loaded, since the tree refers to the clip by name.
    // The asset belongs to a local object, so the handle only borrows it.
    pClipHandle->SetAsset(&clip.asset);
    AnimTreeAsset               treeAsset;
    XMLTesting::ByteInputStream treeStream(treetest::Document(
        treetest::Output(1) + treetest::Record("AnimNodeData", treetest::Clip("Animation", "Pulse") + treetest::Int("LoopCount", 0))));
    treeAsset.SetName("PulseTree");
    ASSERT_EQ(1, treeAsset.Load(&treeStream));
    AssetHandle* pTreeHandle = database.GetAssetHandle("PulseTree", AnimTreeAsset::Type.Id, 0);
    pTreeHandle->SetAsset(&treeAsset);

    GlowingMarker*   pMarker = new GlowingMarker;
    MarkerEntityDesc markerDesc;
    markerDesc.m_EntityID = EntityID::Create();
    snprintf(markerDesc.m_Name, sizeof(markerDesc.m_Name), "Lamp");
    markerDesc.m_WorldMatrix.SetTranslation(Vector(5, 0, 0, 1));
    pMarker->Initialize(&markerDesc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pMarker));
    pMarker->Update();

    ControllerEntity*    pController = new ControllerEntity;
    ControllerEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    snprintf(desc.m_Name, sizeof(desc.m_Name), "Pulser");
    // This field differs from m_EntityID above in the case of one letter: that one identifies the
    // controller, this one the entity it drives.
    desc.m_EntityId = pMarker->GetEntityID();
    desc.m_pAnimTreeHandle = pTreeHandle;
    desc.m_Started = 1;
    pController->Initialize(&desc);
    SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pController));
    // Called after both entities are bound and in the scene, so the controller can find the marker
    // by its identifier.
    pController->PostInitialize(&desc);
    EXPECT_EQ(1, pController->IsEnabled());
    ASSERT_EQ(1, pController->GetAnimTree()->IsInitialized());

    Journal().clear();
    // One second gives Glow 5.00 and moves the marker 10 along x from its place at 5, hence 15.
    pController->Tick(1.0f);
    EXPECT_EQ((std::vector<std::string>{"Glow 5.00"}), Journal());
    EXPECT_NEAR(15.0f, PositionOf(pMarker).GetX(), 1e-4f) << "\"Transform\" moves the entity in its own frame";

    // Names the base class's handlers, which switch the controller off and on without starting the
    // animation again. The controller's own OnActivate further down does start it again.
    Entity::OnDeactivate(SceneAsset::GetEntityHandle(pController->GetEntityID()));
    EXPECT_EQ(0, pController->IsEnabled());
    Entity::OnActivate(SceneAsset::GetEntityHandle(pController->GetEntityID()));
    Journal().clear();
    pController->Tick(0.5f);
    // The tree hands on each tick's change: 1 s to 1.5 s, so it resumed rather than restarted.
    EXPECT_EQ((std::vector<std::string>{"Glow 2.50"}), Journal()) << "resumed, not reset";

    pController->OnActivate(SceneAsset::GetEntityHandle(pController->GetEntityID()));
    EXPECT_NEAR(5.0f, PositionOf(pMarker).GetX(), 1e-4f) << "started again: the entity is put back";
    Journal().clear();
    // Counted from the new start, 0.2 s at 5 a second gives 1.00.
    pController->Tick(0.2f);
    EXPECT_EQ((std::vector<std::string>{"Glow 1.00"}), Journal());

    // The steps follow the order the engine expects: leave the scene, uninitialise, unbind,
    // delete. Unbinding inside the scene, or deleting while initialised or bound, would be
    // reported. The controller goes first because it drives the marker.
    for (Entity* pEntity : std::vector<Entity*>{pController, pMarker})
    {
        SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(pEntity->GetEntityID()));
        pEntity->UnInitialize();
        SceneAsset::RemoveEntity(pEntity);
        delete pEntity;
    }
    // Both handles point at assets owned by locals of this test, so they are emptied before those
    // locals are destroyed.
    pTreeHandle->SetAsset(nullptr);
    pClipHandle->SetAsset(nullptr);
    Core::SetDatabase(pPrevious);
}
