// The visual scripts' global actions by group: what reaches the game root and when, the registry
// read-outs for the interface, the counts that do nothing, and the entity references that report.
#include "Engine/Core/Debug.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Script/VScript.h"

#include "../Entities/TestGameEntity.h"
#include "../Events/EventTestFixture.h"
#include "../../../Tools/bxml/VScriptText.h"

#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{
// The log is a function-local static, so it is built on first use and outlives a single test. The
// handlers are plain functions with no fixture to write to, so this list is how they hand results
// to the test bodies. Whoever counts entries must clear it first.
std::vector<std::string>& GaHeard()
{
    static std::vector<std::string> s_Heard;
    return s_Heard;
}

// Handle addresses differ from run to run, so the log keeps just whether a handle arrived. That
// gives the case tables a fixed text to compare with, such as "WarpPlayer null null".
std::string GaHandle(EntityHandle* p)
{
    return p == nullptr ? "null" : "handle";
}

// The attribute makes the compiler check the arguments against the format string, which is why
// string objects are passed through c_str(). It sits on a separate declaration because GCC does
// not accept it after the parameter list of a definition.
std::string GaFormat(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
std::string GaFormat(const char* pFormat, ...)
{
    // vsnprintf cuts longer text off at 255 characters and still terminates it. The expected lines
    // are far shorter; a handler with long strings would need a bigger buffer or its comparison
    // would fail on the cut text.
    char    text[256];
    va_list args;
    va_start(args, pFormat);
    vsnprintf(text, sizeof(text), pFormat, args);
    va_end(args);
    return text;
}

// Events without values log their bare name, so one entry stands for one arrival. The handle
// argument is ignored here and in the handlers below.
void GaNextChapter(EntityHandle*) { GaHeard().push_back("NextChapter"); }
void GaSaveGame(EntityHandle*) { GaHeard().push_back("SaveGame"); }
void GaLoadShared(EntityHandle*) { GaHeard().push_back("LoadSharedData"); }
void GaSaveShared(EntityHandle*) { GaHeard().push_back("SaveSharedData"); }
void GaMix(EntityHandle*) { GaHeard().push_back("UpdateMixGroupVolumes"); }
void GaSensitivity(EntityHandle*) { GaHeard().push_back("UpdateInputSensitivity"); }
// Values are logged in parameter order, so a swapped level and checkpoint would change the text.
// Burrow, Gate and 2 must give "LoadLevel Burrow Gate 2".
void GaLoadLevel(EntityHandle*, const char* pLevel, const char* pCheckpoint, int chapter)
{
    GaHeard().push_back(GaFormat("LoadLevel %s %s %d", pLevel, pCheckpoint, chapter));
}
void GaFrontEnd(EntityHandle*, const char* pDatabase) { GaHeard().push_back(GaFormat("LoadFrontEndUI %s", pDatabase)); }
void GaWarp(EntityHandle*, EntityHandle* pFrom, EntityHandle* pTo)
{
    GaHeard().push_back("WarpPlayer " + GaHandle(pFrom) + " " + GaHandle(pTo));
}
// Two decimals fix the text of the time, so 0.5 reads "0.50". The four integers follow in the
// order received, and the table gives them different values so that a swap shows.
void GaModulate(EntityHandle*, EntityHandle* p, float time, int r, int g, int b, int a)
{
    GaHeard().push_back(GaFormat("ModulateColor %s %.2f %d %d %d %d", GaHandle(p).c_str(), (double)time, r, g, b, a));
}
void GaClear(EntityHandle*, EntityHandle* p) { GaHeard().push_back("ClearModulatedColor " + GaHandle(p)); }
// The distances are rounded to whole numbers while the time keeps two decimals: 2, the colour 1 2
// 3 and the range 100 to 900 read "InterpolateFog 2.00 1 2 3 100 900".
void GaFog(EntityHandle*, float time, int r, int g, int b, float start, float end)
{
    GaHeard().push_back(GaFormat("InterpolateFog %.2f %d %d %d %.0f %.0f", (double)time, r, g, b, (double)start, (double)end));
}
// Five events share this signature and the handler is not told which one called it, so each gets
// its own instantiation. The index selects the logged name and must stay within 0 to 4:
// GaColour<1> turns 1, 9, 8, 7 into "InterpolateRimLight 1.00 9 8 7".
template <int kWhich> void GaColour(EntityHandle*, float time, int r, int g, int b)
{
    static const char* const kNames[] = {"InterpolateBackColor", "InterpolateRimLight", "InterpolateDirectionalLight",
                                         "InterpolateDirectionalLight2", "InterpolateDirectionalLight3"};
    GaHeard().push_back(GaFormat("%s %.2f %d %d %d", kNames[kWhich], (double)time, r, g, b));
}

// The pointer starts as null so that a read which leaves it untouched comes back as an empty
// string; building a std::string from null is undefined.
std::string GaText(RegistryHandle* p)
{
    const char* pText = nullptr;
    p->GetValue(&pText);
    return pText != nullptr ? pText : "";
}

// Starting at -1 makes a read that stores nothing visible, since the tests expect values of zero
// or more.
int GaInt(RegistryHandle* p)
{
    int value = -1;
    p->GetValue(&value);
    return value;
}

// Stands a test entity in for the game root and listens on its channel. Run compiles, loads and
// executes one action and leaves the script loaded, so a test can inspect or repeat it and must
// call UnInitialize before its next Run. Effect tests derive from this fixture and extend both
// SetUp and TearDown.
class VScriptGlobalActionTest : public EventTestFixture
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so the script system and the game
        // root exist entirely within its lifetime.
        EventTestFixture::SetUp();
        VScript::VScript::InitializeSystem();
        // Entries from an earlier test in the same process would otherwise still be in the static
        // log.
        GaHeard().clear();
        m_pPrevious = GameEntity::Instance();
        EntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, "Root");
        // The qualified call runs Entity's own Initialize and bypasses any override in the game
        // entity classes. TearDown pairs it with the equally qualified UnInitialize.
        m_Game.Entity::Initialize(&desc);
        GameEntity::SetInstance(&m_Game);
        EventSystem::Channel* c = m_Game.GetChannel();
        // A failed assertion here leaves SetUp, and gtest then skips the test body but still runs
        // TearDown.
        ASSERT_NE(nullptr, c);
        c->AddHandler("NextChapter", &GaNextChapter);
        c->AddHandler("SaveGame", &GaSaveGame);
        c->AddHandler("LoadSharedData", &GaLoadShared);
        c->AddHandler("SaveSharedData", &GaSaveShared);
        c->AddHandler("UpdateMixGroupVolumes", &GaMix);
        c->AddHandler("UpdateInputSensitivity", &GaSensitivity);
        c->AddHandler("LoadLevel", &GaLoadLevel);
        c->AddHandler("LoadFrontEndUI", &GaFrontEnd);
        c->AddHandler("WarpPlayer", &GaWarp);
        c->AddHandler("ModulateColor", &GaModulate);
        c->AddHandler("ClearModulatedColor", &GaClear);
        c->AddHandler("InterpolateFog", &GaFog);
        // The template index must match the position of the event's name in kNames; registering
        // the wrong one would log another light's name and fail the comparison.
        c->AddHandler("InterpolateBackColor", &GaColour<0>);
        c->AddHandler("InterpolateRimLight", &GaColour<1>);
        c->AddHandler("InterpolateDirectionalLight", &GaColour<2>);
        c->AddHandler("InterpolateDirectionalLight2", &GaColour<3>);
        c->AddHandler("InterpolateDirectionalLight3", &GaColour<4>);
    }
    // Undoes SetUp from the inside out. The script goes before the script system, and the previous
    // game root is put back before m_Game is uninitialized, so the global instance does not point
    // at a closed entity. The script is unloaded here too because a failed ASSERT can end a test
    // before its own UnInitialize.
    void TearDown() override
    {
        m_Script.UnInitialize();
        GameEntity::SetInstance(m_pPrevious);
        m_Game.Entity::UnInitialize();
        VScript::VScript::UnInitializeSystem();
        EventTestFixture::TearDown();
    }

    // One global action with the variables given as "var" lines, run once.
    void Run(const std::string& action, const std::string& vars)
    {
        std::vector<unsigned char> blob;
        std::string                error;
        // The 1 after "global" is the element number that GetElement(1) fetches below. An ASSERT
        // in this helper returns from Run alone, so the failure is recorded but the calling test
        // carries on.
        ASSERT_TRUE(vscripttext::Compile("global 1 " + action + "\n" + vars, &blob, &error)) << error;
        ASSERT_EQ(1, m_Script.Initialize(blob.data(), blob.size()));
        m_Script.GetElement(1)->Execute();
    }

    // Matches on part of the text, so the variable parts of a report need not be spelled out. A
    // report counts once even if it contains the text twice.
    int CountReports(const char* pText)
    {
        int n = 0;
        for (const std::string& r : Reports())
            n += r.find(pText) != std::string::npos ? 1 : 0;
        return n;
    }

    TestGameEntity   m_Game;
    GameEntity*      m_pPrevious = nullptr;
    VScript::VScript m_Script;
};

// What each request of the flow, colour, light and option groups asks of the game root, and whether it
// arrives before the frame's flush (sent at once) or only at it (queued).
TEST_F(VScriptGlobalActionTest, GameRootRequestsCarryTheirValues)
{
    struct Case
    {
        const char* pAction;
        const char* pVars;
        const char* pHeard;
        // True means the request is heard during Run itself, false means it is heard only after
        // the event system is flushed.
        bool        atOnce;
    };
    // A "-" for an entity is an empty reference and reaches the handler as null. Most rows use
    // different numbers per position to expose mixed-up parameters. The three shared data and save
    // game requests are the ones expected at once.
    const Case kCases[] = {
        {"NextChapter", "", "NextChapter", false},
        {"LoadLevel", "var 1 string local Burrow\nvar 2 string local Gate\nvar 3 int local 2\n", "LoadLevel Burrow Gate 2",
         false},
        {"LoadFrontEndUI", "var 1 string local FrontEnd\n", "LoadFrontEndUI FrontEnd", false},
        {"LoadSharedData", "", "LoadSharedData", true},
        {"SaveSharedData", "", "SaveSharedData", true},
        {"SaveGame", "", "SaveGame", true},
        {"WarpPlayer", "var 1 entity local -\nvar 2 entity local -\n", "WarpPlayer null null", false},
        {"ModulateColor",
         "var 1 entity local -\nvar 2 float local 0.5\nvar 3 int local 1\nvar 4 int local 2\nvar 5 int local 3\n"
         "var 6 int local 4\n",
         "ModulateColor null 0.50 1 2 3 4", false},
        {"ClearModulatedColor", "var 1 entity local -\n", "ClearModulatedColor null", false},
        {"InterpolateBackColor", "var 1 float local 1.5\nvar 2 int local 10\nvar 3 int local 20\nvar 4 int local 30\n",
         "InterpolateBackColor 1.50 10 20 30", false},
        {"InterpolateFog",
         "var 1 float local 2\nvar 2 int local 1\nvar 3 int local 2\nvar 4 int local 3\nvar 5 float local 100\n"
         "var 6 float local 900\n",
         "InterpolateFog 2.00 1 2 3 100 900", false},
        {"UpdateMixGroupVolumes", "", "UpdateMixGroupVolumes", false},
        {"UpdateInputSensitivity", "", "UpdateInputSensitivity", false},
        {"InterpolateRimLight", "var 1 float local 1\nvar 2 int local 9\nvar 3 int local 8\nvar 4 int local 7\n",
         "InterpolateRimLight 1.00 9 8 7", false},
        {"InterpolateDirectionalLight", "var 1 float local 1\nvar 2 int local 1\nvar 3 int local 1\nvar 4 int local 1\n",
         "InterpolateDirectionalLight 1.00 1 1 1", false},
        {"InterpolateDirectionalLight2", "var 1 float local 0\nvar 2 int local 2\nvar 3 int local 2\nvar 4 int local 2\n",
         "InterpolateDirectionalLight2 0.00 2 2 2", false},
        {"InterpolateDirectionalLight3", "var 1 float local 3\nvar 2 int local 255\nvar 3 int local 0\nvar 4 int local 0\n",
         "InterpolateDirectionalLight3 3.00 255 0 0", false},
    };
    for (const Case& c : kCases)
    {
        // Both size checks below look at the whole log, so the previous case's entry has to go
        // first.
        GaHeard().clear();
        Run(c.pAction, c.pVars);
        EXPECT_EQ(c.atOnce ? 1u : 0u, GaHeard().size()) << c.pAction;
        // After the flush the total must be one for both kinds: a queued request arrives now, and
        // one already delivered must not arrive a second time. The script is still loaded at this
        // point, so delivery after unloading is not covered.
        EventSystem::Instance()->Flush();
        // Must be an ASSERT, because the next line indexes the first entry.
        ASSERT_EQ(1u, GaHeard().size()) << c.pAction;
        EXPECT_EQ(c.pHeard, GaHeard()[0]) << c.pAction;
        m_Script.UnInitialize();
    }
    // gtest evaluates the streamed message only when the check fails, so Reports()[0] is not
    // touched on an empty list.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// Names match exactly, with case, except the prefix families; an unknown name does nothing silently.
TEST_F(VScriptGlobalActionTest, UnknownAndMiscasedNamesDoNothing)
{
    // The near misses cover wrong case at the start and inside a name, extra text after a full
    // name, a miscased prefix family name and the empty name.
    const char* const kNames[] = {"nextchapter", "NextChapterNow", "SaveGame2", "Interpolatefog", "crossfade", ""};
    for (const char* pName : kNames)
    {
        // The quotes are needed for the empty name; without them nothing would follow "global 1 ".
        Run(std::string("\"") + pName + "\"", "");
        // Without the flush, a request that was wrongly queued would stay unseen and the test
        // would pass.
        EventSystem::Instance()->Flush();
        m_Script.UnInitialize();
    }
    EXPECT_TRUE(GaHeard().empty()) << GaHeard()[0];
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}

// A reference to an entity that is not live reports with the action's own wording and goes on
// without it; an empty reference is no entity and reports nothing.
TEST_F(VScriptGlobalActionTest, MissingEntitiesReportInTheirActionsWords)
{
    // A well-formed identifier that the test gives to no entity, unlike "-", which refers to
    // nothing at all. It supplies variable 1 in each case, so the extra variables in the table
    // begin at 2.
    const std::string kGone = "var 1 entity local 6f1c2a10-0bad-4c6e-9d00-000000000001\n";
    struct Case
    {
        const char* pAction;
        const char* pMore;
        const char* pReport;
    };
    // The wording is part of what is checked: CrossFadeSingleG is expected to report under the
    // name CrossFadeG, with "not loaded" in place of "not found".
    const Case kCases[] = {
        {"SwapMaterial", "var 2 int local 0\nvar 3 asset local \"Missing.material\"\n",
         "for (SwapMaterial) was not found in VScript:"},
        {"CollectionUpdated", "var 2 string local x\nvar 3 int local 1\nvar 4 int local 2\nvar 5 int local 3\n",
         "for (CollectionUpdated) was not found in VScript:"},
        {"CollectionCompleted", "var 2 string local x\nvar 3 int local 1\n", "for (CollectionCompleted) was not found in VScript:"},
        {"CrossFadeG", "", "for (CrossFadeG) was not found in VScript:"},
        {"CrossFadeSingleG", "", "for (CrossFadeG) was not loaded in VScript:"},
    };
    // The order matters to the reads below: 0 is the description, 1 the current count, 2 the total
    // and 3 the points.
    RegistryHandle* pOwned[4] = {
        Registry::Instance()->AllocHandle("Shared_UI_Data\\Collections", "Description"),
        Registry::Instance()->AllocHandle("Shared_UI_Data\\Collections", "Current"),
        Registry::Instance()->AllocHandle("Shared_UI_Data\\Collections", "Total"),
        Registry::Instance()->AllocHandle("Shared_UI_Data\\Collections", "Points"),
    };
    // Gives the entries known starting values of the kinds read back later, text for the
    // description and integers for the rest.
    pOwned[0]->SetValue("");
    for (int i = 1; i < 4; ++i)
        pOwned[i]->SetValue(0);
    for (const Case& c : kCases)
    {
        Reports().clear();
        Run(c.pAction, kGone + c.pMore);
        // Counts by text and not by the length of the list, because CrossFadeG also reports its
        // broken group, which is checked separately below.
        EXPECT_EQ(1, CountReports(c.pReport)) << c.pAction << ": " << (Reports().empty() ? "" : Reports()[0]);
        m_Script.UnInitialize();
    }
    // The group actions also say the group is broken, and fade nothing.
    Reports().clear();
    Run("CrossFadeG", kGone);
    EXPECT_EQ(1, CountReports("The SoundGroup Entity reference is broken 6f1c2a10-0bad"));
    m_Script.UnInitialize();
    // The interface read-out is written even without its movie.
    Reports().clear();
    // Variables 2 to 5 land in description, current, total and points in that order, so Beetles,
    // 4, 9 and 120 are read back from handles 0 to 3.
    Run("CollectionUpdated", "var 1 entity local -\nvar 2 string local Beetles\nvar 3 int local 4\nvar 4 int local 9\n"
                             "var 5 int local 120\n");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    EXPECT_EQ("Beetles", GaText(pOwned[0]));
    EXPECT_EQ(4, GaInt(pOwned[1]));
    EXPECT_EQ(9, GaInt(pOwned[2]));
    EXPECT_EQ(120, GaInt(pOwned[3]));
    m_Script.UnInitialize();
    // With three parameters this action writes the description and the points. The total must
    // still read 9 from the run before, so the two runs cannot be swapped.
    Run("CollectionCompleted", "var 1 entity local -\nvar 2 string local Done\nvar 3 int local 300\n");
    EXPECT_EQ("Done", GaText(pOwned[0]));
    EXPECT_EQ(9, GaInt(pOwned[2]));
    EXPECT_EQ(300, GaInt(pOwned[3]));
    m_Script.UnInitialize();
    for (RegistryHandle* p : pOwned)
        Registry::Instance()->FreeHandle(p);
}

// The counts that do nothing, the counts that fall back to defaults, and the upgrade with no name.
TEST_F(VScriptGlobalActionTest, CountsThatDoNothingAndTheBlankUpgrade)
{
    // Six parameters: no sound (and no sound manager is needed to find that out).
    Run("PlaySound", "var 1 entity local 6f1c2a10-0bad-4c6e-9d00-000000000001\nvar 2 asset local \"Chime.wav\"\n"
                     "var 3 float local 1\nvar 4 int local 1\nvar 5 float local 1\nvar 6 float local 1\n");
    // Variable 1 refers to an entity that does not exist, so an action that resolved and reported
    // it before rejecting the count would fail here.
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    m_Script.UnInitialize();
    // No main camera: the shake does nothing, with any count.
    Run("CameraShake", "var 1 float local 1\nvar 2 float local 1\n");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    m_Script.UnInitialize();
    Run("PlayerUpgradeUnlocked", "var 1 string local \"\"\n");
    EXPECT_EQ(1, CountReports("Invalid (blank) upgrade unlocked - please check VScripts!"));
    m_Script.UnInitialize();
    // The blank upgrade's report is still in the list and would break the emptiness check that
    // follows.
    Reports().clear();
    // Two parameters are a count the action does not take, so the blank name goes unreported, in
    // contrast to the single blank one above.
    Run("PlayerUpgradeUnlocked", "var 1 string local \"\"\nvar 2 string local \"\"\n");
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
    m_Script.UnInitialize();
}
} // namespace

#include "Tests/Engine/Audio/SoundTestKit.h"

namespace
{
// The sound actions through a manager on the loopback device: what each play hands the manager,
// found again by the wave it plays. The asset parameter is the loaded wave's handle.
TEST_F(VScriptGlobalActionTest, SoundActionsPlayWithTheirParameters)
{
    // Both objects are locals, so they are gone before the fixture's TearDown. The wave is
    // declared after the manager and is therefore destroyed first.
    SoundTest::LoopbackManager m;
    SoundTest::LoadedWave      wave("Blip", SoundTest::MakeRecord(SoundTest::MakeWav(1.0f), 0));
    struct Case
    {
        const char* pAction;
        const char* pVars;   // after the entity and the asset
        // When false, the three expected values after it are placeholders that are not compared.
        bool        plays;
        float       volume;
        float       effectLevel;
        unsigned    speakers;
    };
    // The Wiimote rows pin the effect level to the range 0 to 1: 1.5 is expected as 1, -2 as 0,
    // and 0.5 passes unchanged. WiimoteDesPlaySound has a string as variable 3, which moves its
    // volume to variable 4. The Wiimote actions set speaker mask 0xF, PlaySound leaves it 0.
    const Case kCases[] = {
        {"PlaySound", "var 3 float local 0.5\nvar 4 int local 1\nvar 5 float local 100\nvar 6 float local 900\n"
                      "var 7 float local 0\n", true, 0.5f, 0.0f, 0u},
        // Six parameters: nothing plays.
        {"PlaySound", "var 3 float local 0.5\nvar 4 int local 1\nvar 5 float local 100\nvar 6 float local 900\n",
         false, 0.0f, 0.0f, 0u},
        {"WiimoteWavPlaySound", "var 3 float local 0.25\nvar 4 int local 1\nvar 5 float local 1\nvar 6 float local 2\n"
                                "var 7 float local 0\nvar 8 float local 1.5\n", true, 0.25f, 1.0f, 0xFu},
        {"WiimoteWavPlaySound", "var 3 float local 0.75\nvar 4 int local 1\nvar 5 float local 1\nvar 6 float local 2\n"
                                "var 7 float local 0\nvar 8 float local -2\n", true, 0.75f, 0.0f, 0xFu},
        {"WiimoteDesPlaySound", "var 3 string local Hit\nvar 4 float local 1\nvar 5 int local 1\nvar 6 float local 1\n"
                                "var 7 float local 2\nvar 8 float local 0\nvar 9 float local 0.5\n", true, 1.0f, 0.5f,
         0xFu},
    };
    for (const Case& c : kCases)
    {
        // Run already executes the action once, before the wave is attached; the Execute after
        // SetAssetHandle is the one whose sound is examined.
        Run(c.pAction, std::string("var 1 entity local -\nvar 2 asset local \"Blip.wav\"\n") + c.pVars);
        // Without a database the text names no asset: the play is handed the wave itself.
        ASSERT_NE(nullptr, m_Script.GetElement(1)->GetVariable(2)) << c.pAction;
        m_Script.GetElement(1)->GetVariable(2)->SetAssetHandle(&wave.handle);
        m_Script.GetElement(1)->Execute();
        // Zero means no active sound uses this wave. The silent case must end here, and the guard
        // below keeps a zero handle from being looked up as a channel.
        unsigned int hSound = m->FindFirstActiveSound(&wave.handle);
        EXPECT_EQ(c.plays, hSound != 0u) << c.pAction;
        if (hSound != 0u)
        {
            SoundManager::Channel* pChannel = m->HandleToChannel(hSound);
            EXPECT_FLOAT_EQ(c.volume, m->GetCallVolume(hSound)) << c.pAction;
            EXPECT_FLOAT_EQ(c.effectLevel, pChannel->soundParams.effectLevel[0]) << c.pAction;
            EXPECT_EQ(c.speakers, pChannel->soundParams.wiimoteMask) << c.pAction;
        }
        // Every instance stops by the prefix family's name.
        m_Script.UnInitialize();
        // As with the play, the first execution has no wave yet, so the handle is attached and the
        // action executed again.
        Run("StopSound", "var 1 asset local \"Blip.wav\"\n");
        m_Script.GetElement(1)->GetVariable(1)->SetAssetHandle(&wave.handle);
        m_Script.GetElement(1)->Execute();
        // Besides checking the stop, this ensures the next case cannot find a sound left over from
        // this one.
        EXPECT_EQ(0u, m->FindFirstActiveSound(&wave.handle)) << c.pAction;
        m_Script.UnInitialize();
    }
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}
} // namespace

#include "Engine/Data/Database.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Render/Effects/Effect.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/TextureAsset.h"
#include "Tests/Engine/Render/Effects/EffectTestSupport.h"

namespace
{
// The effect actions through an effects manager, with an effect asset the script names by text.
class VScriptEffectActionTest : public VScriptGlobalActionTest
{
protected:
    // Replaces the global database and effects manager with the fixture's own and remembers the
    // old ones. The database has to be in place before a script is loaded, since the script names
    // its asset by text.
    void SetUp() override
    {
        VScriptGlobalActionTest::SetUp();
        m_pPreviousDatabase = Core::GetDatabase();
        m_pPreviousEffects = Core::GetEffectsManager();
        Core::SetDatabase(&m_Database);
        Core::SetEffectsManager(&m_Effects);
        m_Effects.Initialize();
        // The effect's particles draw with a material and a texture.
        if (!g_AssetTypeRegistrar.IsRegistered(Effects::EffectAsset::Type.Id))
            Effects::EffectAsset::Type.Register();
        // The registrar is global and TearDown does not unregister, so a type may already be
        // present from another test; the check avoids registering it twice.
        if (!g_AssetTypeRegistrar.IsRegistered(MaterialAsset::Type.Id))
            MaterialAsset::Type.Register();
        if (!g_AssetTypeRegistrar.IsRegistered(TextureAsset::Type.Id))
            TextureAsset::Type.Register();
        // The handle's name and type are what the script text "sparks.effect" must resolve to; the
        // test compares the played effect's handle with this pointer.
        m_pSparks = m_Database.GetAssetHandle("sparks", Effects::EffectAsset::Type.Id, 0);
        m_pAsset = EffectTesting::LoadEffect(
            "frameset F m\nelement 2d\n  frameset F\n  rate 30 30\n  life 0.5 0.5\n  duration 1 1\n", "sparks");
        // The handle gets a bare pointer while m_pAsset keeps ownership, so the handle must be
        // cleared before the asset is unloaded.
        m_pSparks->SetAsset(m_pAsset.get());
    }
    // The effects manager shuts down while the asset is still loaded, then the handle drops its
    // pointer, and only then is the asset unloaded. The globals must be restored here because the
    // members they point to are destroyed soon after.
    void TearDown() override
    {
        m_Script.UnInitialize();
        m_Effects.Uninitialize();
        Core::SetEffectsManager(m_pPreviousEffects);
        m_pSparks->SetAsset(nullptr);
        m_pAsset->Unload();
        Core::SetDatabase(m_pPreviousDatabase);
        VScriptGlobalActionTest::TearDown();
    }

    Database                              m_Database;
    Database*                             m_pPreviousDatabase = nullptr;
    Effects::EffectsManager               m_Effects;
    Effects::EffectsManager*              m_pPreviousEffects = nullptr;
    AssetHandle*                          m_pSparks = nullptr;
    std::unique_ptr<Effects::EffectAsset> m_pAsset;
};

// Two parameters play the effect of parameter 0 at the world origin; the camera's effect follows the
// camera; a turn-off of a count the action does not take leaves them playing.
TEST_F(VScriptEffectActionTest, EffectsPlayAtTheOriginOrOnTheCamera)
{
    Run("PlayEffect", "var 1 asset local \"sparks.effect\"\nvar 2 int local 0\n");
    ASSERT_EQ(1, m_Effects.GetNumEffects());
    // This refers into the effect itself, so its fields are checked before anything further is run
    // that could remove the effect.
    const Effects::EffectDescription& played = m_Effects.GetEffect(0)->GetDescription();
    EXPECT_EQ(m_pSparks, played.m_pHandle);
    Vector at;
    // Row 3 holds the translation, so three zeros there mean the world origin.
    played.m_Matrix.GetRow(3, &at);
    EXPECT_EQ(0.0f, at.GetX());
    EXPECT_EQ(0.0f, at.GetY());
    EXPECT_EQ(0.0f, at.GetZ());
    EXPECT_EQ(nullptr, played.m_pTrackingEntityHandle);
    // Unloading the script must not end the effect: the count of 2 after the next play includes
    // this one.
    m_Script.UnInitialize();

    Run("PlayCameraEffect", "var 1 asset local \"sparks.effect\"\n");
    ASSERT_EQ(2, m_Effects.GetNumEffects());
    EXPECT_EQ(1, m_Effects.GetEffect(1)->GetDescription().m_CameraEffect);
    m_Script.UnInitialize();

    Run("TurnOffEffect", "var 1 entity local -\nvar 2 asset local \"sparks.effect\"\nvar 3 string local \"\"\n");
    m_Script.UnInitialize();
    // One step of about 0.033 gives a turn-off the chance to take effect before the count, yet
    // stays far below the effect's life of 0.5 and duration of 1, so neither effect should have
    // run out by itself.
    m_Effects.Tick(1.0f / 30.0f);
    EXPECT_EQ(2, m_Effects.GetNumEffects());
    EXPECT_TRUE(Reports().empty()) << Reports()[0];
}
} // namespace
