// The game root: its type test, the events its channel declares, difficulty from the slot's setting,
// and the choices of language, localisation, fonts, strap message, loading icon and long videos.
#include "Quillmoth/QMGameEntity.h"

#include "Quillmoth/CheckpointEntity.h"

#include "Engine/Data/Registry.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Events/EventSystem.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string>

// Checks the game root's type answers, its event channel and the small decisions it makes from
// plain values. The first three tests work on shared singletons, the root, the event system and
// the Registry, so what they store there outlives them. The rest call static functions of
// QMGameEntity with tables of inputs and expected results, and need no root, level or console.
// Much of the tables is about fallbacks: what is chosen when a value is missing, unknown or out of
// range. The root's own type test accepts QMGameEntity and GameEntity but not the more general
// Entity.
TEST(QMGameEntityTest, TheRootAnswersItsOwnTypeAndTheGameRootsOnly)
{
    QMGameEntity* pRoot = QMGameEntity::GetQMInstance();
    EXPECT_EQ(pRoot, GameEntity::Instance());
    EXPECT_TRUE(pRoot->IsTypeOf(QMGameEntity::Type.Id));
    EXPECT_TRUE(pRoot->IsTypeOf(GameEntity::Type.Id));
    EXPECT_FALSE(pRoot->IsTypeOf(CheckpointEntity::Type.Id));
    EXPECT_FALSE(pRoot->IsTypeOf(Entity::Type.Id));
    EXPECT_EQ(QMGameEntity::Type.Id, pRoot->GetEntityType());
    EXPECT_STREQ("QMGameEntityChannel", pRoot->GetEntityTypeChannel()->GetEntityTypeName());
}

TEST(QMGameEntityTest, TheChannelDeclaresEveryRequestAndNotification)
{
    // Registration comes before the channel is asked for. The assertion on the channel stops the
    // test early, since the lookups below would go through a null pointer.
    QMGameEntity::Register();
    EventSystem::Channel* pChannel = TEntityTypeChannel<QMGameEntityChannel>::Instance()->GetChannel();
    ASSERT_NE(nullptr, pChannel);
    const char* const kEvents[] = {
        "LoadStartupUI", "LoadFrontEndUI", "LoadLevel", "SaveSharedData", "LoadSharedData", "SaveGame",
        "QuickSaveGame", "CreateGame", "LoadGame", "DeleteGame", "ResetChapter", "NextChapter",
        "UpdateMixGroupVolumes", "UpdateInputSensitivity", "WarpPlayer", "ModulateColor", "ClearModulatedColor",
        "InterpolateBackColor", "InterpolateFog", "InterpolateRimLight", "InterpolateDirectionalLight",
        "InterpolateDirectionalLight2", "InterpolateDirectionalLight3", "StartupLoaded", "FrontEndLoaded",
        "LevelLoaded", "StartedAtCheckpoint", "StartedAtCheckpoint2", "SavedAtCheckpoint", "SectorLoaded",
        "NPCEncounteredChange"};
    // Ties the list to its count at compile time, so a name dropped or added by mistake does not
    // pass unnoticed. An event added to the list needs this number raised as well.
    static_assert(sizeof(kEvents) / sizeof(kEvents[0]) == 31, "the root declares 31 events");
    // Looks each name up separately and prints it on failure, so one run reports all the missing
    // events.
    for (const char* pName : kEvents)
        EXPECT_NE(nullptr, pChannel->FindEventInHeirarchy(pName)) << pName;
    // The level request carries the level, the checkpoint and the chapter after its sender.
    EXPECT_EQ(1, pChannel->Queue("LoadLevel", (EntityHandle*)nullptr, (const char*)"", (const char*)"", 0));
    // Nobody handles it here: the root binds its handlers only when the engine starts it.
    EventSystem::Instance()->Flush();
}

TEST(QMGameEntityTest, DifficultyOutsideTheFiveModesIsNormal)
{
    struct DifficultyCase
    {
        bool present;
        int  stored;
        int  expected;
    };
    // The missing value has to come first, while the Registry may still hold no entry. It also
    // shows that missing is not the same as 0: a stored 0 is Easy, a missing value gives Normal.
    // The valid modes run from 0 to 4, so 4 is kept while 5, 7 and -1 fall back to Normal.
    const DifficultyCase kCases[] = {{false, 0, DifficultyMode_Normal}, {true, 0, DifficultyMode_Easy},
                                     {true, 2, DifficultyMode_Vextra},  {true, 4, DifficultyMode_Difficulty4},
                                     {true, 5, DifficultyMode_Normal},  {true, 7, DifficultyMode_Normal},
                                     {true, -1, DifficultyMode_Normal}};
    QMGameEntity* pRoot = QMGameEntity::GetQMInstance();
    // The cases write to the path of Slot0, so the root must be reading slot 0, or the stored
    // values would have no effect on its answer.
    ASSERT_EQ(0, pRoot->GetSaveSlot());
    for (const DifficultyCase& c : kCases)
    {
        RegistryHandle* pHandle = Registry::Instance()->GetHandle("Shared_Game_Data\\Slots\\Slot0", "Difficulty", 0);
        if (c.present)
        {
            // An entry is allocated just once; later cases find it through GetHandle and overwrite
            // its value. The last case leaves -1 behind, which reads as Normal.
            if (pHandle == nullptr)
                pHandle = Registry::Instance()->AllocHandle("Shared_Game_Data\\Slots\\Slot0", "Difficulty");
            ASSERT_NE(nullptr, pHandle);
            pHandle->SetValue(c.stored);
        }
        else if (pHandle != nullptr)
        {
            // A value that reads as none of the modes stands for the missing one.
            pHandle->SetValue(-100);
        }
        EXPECT_EQ(c.expected, pRoot->GetDifficultyMode()) << "stored " << c.stored << " present " << c.present;
    }
}

TEST(QMGameEntityTest, ConsoleLanguagesMapToTheGamesLanguages)
{
    struct LanguageCase
    {
        int      console;
        Language language;
        int      known;
    };
    // The console's numbers 0 to 9 are all known. English can mean two things, and the flag
    // separates them: 1 gives English with known 1, while 10 and -1 give English with known 0.
    const LanguageCase kCases[] = {{0, Language_Japanese, 1},     {1, Language_English, 1},
                                   {2, Language_German, 1},       {3, Language_French, 1},
                                   {4, Language_Spanish, 1},      {5, Language_Italian, 1},
                                   {6, Language_Dutch, 1},        {7, Language_Simp_Chinese, 1},
                                   {8, Language_Trad_Chinese, 1}, {9, Language_Korean, 1},
                                   {10, Language_English, 0},     {-1, Language_English, 0}};
    for (const LanguageCase& c : kCases)
    {
        // Starts at a value that is neither answer, so the check fails if the function leaves the
        // flag unwritten.
        int known = -1;
        EXPECT_EQ(c.language, QMGameEntity::LanguageFromConsole(c.console, &known)) << c.console;
        EXPECT_EQ(c.known, known) << c.console;
    }
}

TEST(QMGameEntityTest, LocalisationFontsAndStrapMessageFollowLanguageAndRegion)
{
    struct TextCase
    {
        Language    language;
        int         usRegion;
        const char* pLocalization;
        const char* pFonts;
        const char* pStrap;
    };
    // The region changes the text table for English, French and Spanish, but the strap message for
    // English alone. Dutch and Japanese show that the three choices are independent: both borrow
    // the English table and fonts, yet keep a strap message of their own.
    const TextCase kCases[] = {
        {Language_English, 1, "Localization_US", "fonts_en", "English"},
        {Language_English, 0, "Localization_EN", "fonts_en", "English_EU"},
        {Language_French, 1, "Localization_FR", "fonts_enext", "French"},
        {Language_French, 0, "Localization_EF", "fonts_enext", "French"},
        {Language_Spanish, 1, "Localization_SP", "fonts_enext", "Spanish"},
        {Language_Spanish, 0, "Localization_ES", "fonts_enext", "Spanish"},
        {Language_German, 0, "Localization_DE", "fonts_enext", "German"},
        {Language_Italian, 1, "Localization_IT", "fonts_enext", "Italian"},
        {Language_Dutch, 0, "Localization_EN", "fonts_en", "Dutch"},
        {Language_Japanese, 1, "Localization_US", "fonts_en", "Japanese"},
    };
    for (const TextCase& c : kCases)
    {
        EXPECT_STREQ(c.pLocalization, QMGameEntity::GetLocalizationPackageName(c.language, c.usRegion)) << c.language;
        EXPECT_STREQ(c.pFonts, QMGameEntity::GetFontMovieName(c.language)) << c.language;
        EXPECT_STREQ(c.pStrap, QMGameEntity::GetStrapMessageWord(c.language, c.usRegion)) << c.language;
    }
}

TEST(QMGameEntityTest, ALanguageWithoutStrapMessageAssertsAndTakesEnglish)
{
    // Collects the assert so that its number and text can be checked. The fallback must return a
    // usable word as well as report, because the caller still needs a message to show.
    DebugTesting::AssertCapture capture;
    EXPECT_STREQ("English", QMGameEntity::GetStrapMessageWord(Language_Russian, 1));
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_NE(std::string::npos, capture.GetReports()[0].message.find("Defaulting to English."));
}

TEST(QMGameEntityTest, TheLoadingIconIsTheGivenOneTheChaptersOrAGenericOne)
{
    struct IconCase
    {
        const char*  pGiven;
        int          frontEnd;
        int          chapter;
        int          numGeneric;
        unsigned int random;
        const char*  pExpected;
    };
    // A given name wins, even in the front end, but an empty one counts as none. Next comes the
    // chapter's icon, if a chapter above 0 is running outside the front end. Otherwise a generic
    // icon is picked as random % numGeneric + 1: 5 % 3 + 1 = 3 gives Generic3. A count of 0 or -2
    // is treated as 1, which avoids dividing by zero and gives Generic1 for any random number.
    const IconCase kCases[] = {
        {"Legal_LoadingIcon", 1, 0, 3, 5, "Legal_LoadingIcon"}, {nullptr, 0, 4, 3, 5, "Chap4_LoadingIcon"},
        {nullptr, 1, 4, 3, 0, "Generic1_LoadingIcon"},          {nullptr, 1, 4, 3, 1, "Generic2_LoadingIcon"},
        {nullptr, 0, 0, 3, 5, "Generic3_LoadingIcon"},          {"", 0, 0, 0, 9, "Generic1_LoadingIcon"},
        {nullptr, 0, 0, -2, 9, "Generic1_LoadingIcon"},
    };
    for (const IconCase& c : kCases)
    {
        char name[64];
        QMGameEntity::ChooseLoadingIconName(name, sizeof(name), c.pGiven, c.frontEnd, c.chapter, c.numGeneric, c.random);
        EXPECT_STREQ(c.pExpected, name);
    }
}

// The whole file name must match, with just the letter case ignored: Intro_PAL.bik2 begins with a
// listed name and is still refused. A null name is a valid question and answers false.
TEST(QMGameEntityTest, OnlyTheTenLongVideosKeepTheRemoteAwakeWhateverTheirCase)
{
    EXPECT_TRUE(QMGameEntity::IsLongVideo("Intro_PAL.bik"));
    EXPECT_TRUE(QMGameEntity::IsLongVideo("intro_pal.BIK"));
    EXPECT_TRUE(QMGameEntity::IsLongVideo("QMOutro_NTSC.bik"));
    EXPECT_FALSE(QMGameEntity::IsLongVideo("FrontEnd_Loop.bik"));
    EXPECT_FALSE(QMGameEntity::IsLongVideo("Intro_PAL.bik2"));
    EXPECT_FALSE(QMGameEntity::IsLongVideo(nullptr));
}
