// The game's progress: the slot table, chapters and checkpoints, saving to flash memory or to memory,
// the time stamp, and the system-message popup with a flash memory that fails.
#include "Quillmoth/QMSaveFlow.h"

#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Host/WiiSDK/OS.h"
#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/QMSaveGame.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Quillmoth/SaveTestSupport.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

using savetest::SaveFixture;

namespace
{
// A popup movie that records what the engine asks of it.
class PopupMovie : public UIFlashEntity
{
public:
    std::vector<std::string> calls;
    void SetVariableString(const char* pName, const char* pValue) override
    {
        calls.push_back(std::string(pName) + "=" + pValue);
    }
    void Invoke(const char* pFunction) override { calls.push_back(std::string(pFunction) + "()"); }
    // Never played, so there is no player to stop.
    void UnInitialize() override { Entity::UnInitialize(); }
};

class QMSaveFlowTest : public SaveFixture
{
protected:
    void SetUp() override
    {
        SaveFixture::SetUp();
        UIFlashEntity::Register();
        CheckpointEntity::Register();
        m_pFlow = QMSaveFlow::Instance();
        m_pFlow->UnInitialize();
        m_pFlow->Initialize();
        Registry::Instance()->Load("SaveData_Shared.registry");
        SetAllowed(1);
        // A level booted straight from the settings, earlier in the same process, turns the popups off.
        if (RegistryHandle* pPopups = Registry::Instance()->GetHandle("GameData", "AllowTRCPopups", 0))
            pPopups->SetValue(true);
        // Every test starts from fresh save data on an empty flash memory.
        m_pFlow->ClearSaveData();
        for (int slot = 0; slot < 3; ++slot)
            m_pFlow->OnDeleteGame(nullptr, slot);
        m_pFlow->ResetState();
        m_GameRoot.SetLanguage(Language_English);
    }
    void TearDown() override
    {
        m_pFlow->UnInitialize();
        for (PopupMovie* pMovie : m_Movies)
        {
            SceneAsset::RemoveEntity(pMovie);
            pMovie->UnInitialize();
            delete pMovie;
        }
        SetAllowed(1);
        SaveFixture::TearDown();
    }

    static void SetAllowed(int allowed) { Value("GameData", "AllowSaveData")->SetValue(allowed != 0); }

    // A named entity standing where the level would have one; the movies are also the checkpoints.
    EntityHandle* MakeMovie(const char* pName, PopupMovie** ppMovie = nullptr)
    {
        PopupMovie*       pMovie = new PopupMovie;
        UIFlashEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        strcpy(desc.m_Name, pName);
        pMovie->Initialize(&desc);
        m_Movies.push_back(pMovie);
        if (ppMovie != nullptr)
            *ppMovie = pMovie;
        return SceneAsset::AddEntity(pMovie);
    }

    static void SendOnType(const char* pEvent, EntityHandle* pMovie)
    {
        TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel()->Send(pEvent, pMovie);
    }

    QMSaveFlow*              m_pFlow = nullptr;
    std::vector<PopupMovie*> m_Movies;
};

const char kSlot0[] = "Shared_Game_Data\\Slots\\Slot0";
const char kSlot1[] = "Shared_Game_Data\\Slots\\Slot1";
const char kChapter1[] = "SaveData\\Chapter1\\ChapterInfo";
// Where the demo's first chapter begins before it is played (its template).
const char kChapter1Start[] = "MeadowCheckpoint";
} // namespace

TEST_F(QMSaveFlowTest, CreateLoadAndDeleteWorkOnTheSlotTable)
{
    m_pFlow->OnCreateGame(nullptr, 1);
    EXPECT_EQ(1, m_pFlow->GetSaveSlot());
    EXPECT_EQ(1, m_pFlow->IsSaveSlotLoaded());
    EXPECT_EQ(1, m_pFlow->GetChapter());
    EXPECT_EQ(1, BoolOf(kSlot1, "Active"));
    EXPECT_EQ(1, IntOf(kSlot1, "Difficulty"));
    EXPECT_EQ(131072u, ReadHomeFile("QMSlot1.dat").size());
    EXPECT_EQ(16384u, ReadHomeFile("QMShared.dat").size());

    // Progress in slot 1, written to its file.
    Value(kChapter1, "CurrentCheckpoint")->SetValue("Lamp");
    Value(kSlot1, "UnlockedChapters")->SetValue(3);
    m_pFlow->OnSaveGame(nullptr);
    EXPECT_EQ(3, IntOf(kSlot1, "Chapter"));
    EXPECT_EQ("-Level- Chapter3", StringOf(kSlot1, "Level"));
    EXPECT_EQ("Lamp", StringOf(kSlot1, "Checkpoint"));
    EXPECT_NE("", StringOf(kSlot1, "TimeStamp"));
    m_pFlow->OnSaveSharedData(nullptr);

    // A new game in slot 0 leaves slot 1's game in the table.
    m_pFlow->OnCreateGame(nullptr, 0);
    EXPECT_EQ(0, m_pFlow->GetSaveSlot());
    EXPECT_EQ(kChapter1Start, StringOf(kChapter1, "CurrentCheckpoint"));
    EXPECT_EQ(1, BoolOf(kSlot1, "Active"));
    EXPECT_EQ(3, IntOf(kSlot1, "UnlockedChapters"));

    // Loading slot 1 reads its file: its chapter and its checkpoint come back.
    m_pFlow->OnLoadGame(nullptr, 1);
    EXPECT_EQ(1, m_pFlow->GetSaveSlot());
    EXPECT_EQ(3, m_pFlow->GetChapter());
    EXPECT_EQ("Lamp", StringOf(kChapter1, "CurrentCheckpoint"));

    // Deleting slot 0 while slot 1 is current resets slot 0 only; its file stays.
    m_pFlow->OnDeleteGame(nullptr, 0);
    EXPECT_EQ(0, BoolOf(kSlot0, "Active"));
    EXPECT_EQ(1, BoolOf(kSlot1, "Active"));
    EXPECT_EQ(1, m_pFlow->GetSaveSlot());
    EXPECT_EQ(131072u, ReadHomeFile("QMSlot0.dat").size());

    // A slot number from outside is refused.
    m_pFlow->OnCreateGame(nullptr, 3);
    m_pFlow->OnLoadGame(nullptr, -1);
    EXPECT_EQ(1, m_pFlow->GetSaveSlot());
}

TEST_F(QMSaveFlowTest, NextChapterUnlocksOnlyTheNewestAndStopsAtTheLast)
{
    struct NextCase
    {
        int chapter, unlocked;
        int unlockedAfter, chapterSelect;
    };
    const NextCase kCases[] = {
        {1, 1, 2, 0},    // the newest chapter finished: the next one opens
        {2, 5, 5, 1},    // a replayed chapter: back to the chapter selection
        {10, 10, 10, 1}, // the last chapter
    };
    for (const NextCase& c : kCases)
    {
        SCOPED_TRACE(c.chapter);
        m_pFlow->OnCreateGame(nullptr, 0);
        Value("Shared_UI_Data\\FrontEnd", "ReturnToChapterSelect")->SetValue(false);
        m_pFlow->SetChapter(c.chapter);
        Value(kSlot0, "UnlockedChapters")->SetValue(c.unlocked);
        m_pFlow->OnNextChapter(nullptr);
        char chapterKey[64];
        snprintf(chapterKey, sizeof(chapterKey), "SaveData\\Chapter%d\\ChapterInfo", c.chapter);
        EXPECT_EQ(1, BoolOf(chapterKey, "ChapterCompleted"));
        EXPECT_EQ(c.unlockedAfter, IntOf(kSlot0, "UnlockedChapters"));
        EXPECT_EQ(c.chapterSelect, BoolOf("Shared_UI_Data\\FrontEnd", "ReturnToChapterSelect"));
    }
}

TEST_F(QMSaveFlowTest, AChapterResetKeepsItsTotalsAndHappensOnlyInTheFrontEnd)
{
    m_pFlow->OnCreateGame(nullptr, 0);
    Value(kChapter1, "CurrentCrickets")->SetValue(4);
    Value(kChapter1, "CurrentCheckpoint")->SetValue("Lamp");
    RegistryHandle* pFound = Value("SaveData\\Chapter1\\Collections\\", "Cricket7");
    pFound->SetValue(1u);
    {
        DebugTesting::AssertCapture asserts;
        m_pFlow->OnResetChapter(nullptr, 1);
        EXPECT_EQ(1u, asserts.GetCount());
        EXPECT_EQ("Lamp", StringOf(kChapter1, "CurrentCheckpoint"));
    }
    m_pFlow->SetFrontEndUILoaded(1);
    m_pFlow->OnResetChapter(nullptr, 1);
    unsigned int found = 9;
    pFound->GetValue(&found);
    EXPECT_EQ(0u, found);
    EXPECT_EQ(kChapter1Start, StringOf(kChapter1, "CurrentCheckpoint"));
    EXPECT_EQ(4, IntOf(kChapter1, "CurrentCrickets"));
}

TEST_F(QMSaveFlowTest, ACheckpointRecordsTheChapterAndQuickSavesIntoMemory)
{
    EntityHandle* pLamp = MakeMovie("LampCheckpoint");
    EventSystem::Channel* pCheckpoints = TEntityTypeChannel<CheckpointEntityChannel>::Instance()->GetChannel();

    // No chapter (a level started directly): the name only.
    pCheckpoints->Send("Entered", pLamp, 0);
    EXPECT_STREQ("LampCheckpoint", m_pFlow->GetCheckpointName());
    EXPECT_EQ(pLamp, m_pFlow->GetCheckpointHandle());
    EXPECT_EQ(kChapter1Start, StringOf(kChapter1, "CurrentCheckpoint"));

    m_pFlow->OnCreateGame(nullptr, 0);
    std::string fileBefore = ReadHomeFile("QMSlot0.dat");
    pCheckpoints->Send("Entered", pLamp, 0);
    EXPECT_EQ("LampCheckpoint", StringOf(kChapter1, "CurrentCheckpoint"));
    EXPECT_EQ(1, BoolOf(kChapter1, "ActiveSaveData"));
    // The quick save writes no file: the level start restores the memory copy.
    EXPECT_TRUE(fileBefore == ReadHomeFile("QMSlot0.dat"));
    Value(kChapter1, "CurrentCheckpoint")->SetValue("Elsewhere");
    Core::GetSaveManager()->Load(nullptr, m_pFlow->GetSaveGame());
    EXPECT_EQ("LampCheckpoint", StringOf(kChapter1, "CurrentCheckpoint"));

    pCheckpoints->Send("Exited", pLamp, 0);
    EXPECT_EQ(nullptr, m_pFlow->GetCheckpointHandle());
    pCheckpoints->Send("Entered", (EntityHandle*)nullptr, 0);
    EXPECT_EQ(nullptr, m_pFlow->GetCheckpointHandle());
}

TEST_F(QMSaveFlowTest, WithSavingOffEverythingStaysInMemory)
{
    NANDDelete(HomeFile("QMShared.dat").c_str());
    SetAllowed(0);
    m_pFlow->SetChapter(0);
    m_pFlow->OnSaveGame(nullptr);
    m_pFlow->OnSaveSharedData(nullptr);
    EXPECT_EQ("", ReadHomeFile("QMSlot0.dat"));
    EXPECT_EQ("", ReadHomeFile("QMShared.dat"));
    EXPECT_EQ("", StringOf(kSlot0, "TimeStamp"));

    // Creating keeps the slot; loading falls back to slot 0 and the memory copy.
    m_pFlow->OnCreateGame(nullptr, 2);
    EXPECT_EQ(0, m_pFlow->GetSaveSlot());
    EXPECT_EQ(0, m_pFlow->IsSaveSlotLoaded());
    m_pFlow->OnLoadGame(nullptr, 1);
    EXPECT_EQ(0, m_pFlow->GetSaveSlot());
    EXPECT_EQ("", ReadHomeFile("QMSlot2.dat"));
}

TEST_F(QMSaveFlowTest, AFileThatFailsToLoadIsNeverOverwritten)
{
    m_pFlow->OnCreateGame(nullptr, 0);
    m_pFlow->OnCreateGame(nullptr, 1);
    std::string damaged(131072 - 16384, 'D');
    WriteHomeFile("QMSlot0.dat", damaged);
    m_pFlow->OnLoadGame(nullptr, 0);
    EXPECT_EQ(0, m_pFlow->IsSaveDataAllowed());
    m_pFlow->OnSaveGame(nullptr);
    EXPECT_TRUE(damaged == ReadHomeFile("QMSlot0.dat"));
}

TEST_F(QMSaveFlowTest, TimeStampsFollowTheLanguage)
{
    struct StampCase
    {
        Language    language;
        int         hour, minute;
        const char* pStamp;
    };
    const StampCase kCases[] = {
        {Language_English, 0, 30, "07 / 04 / 2026 - 12:30am"},
        {Language_English, 13, 5, "07 / 04 / 2026 - 01:05pm"},
        {Language_English, 12, 0, "07 / 04 / 2026 - 12:00pm"},
        {Language_German, 13, 5, "04 / 07 / 2026 - 13:05"},
        {Language_French, 0, 30, "04 / 07 / 2026 - 00:30"},
        {Language_Dutch, 13, 5, "2026 / 07 / 04 - 13:05"},
        {Language_Japanese, 9, 1, "2026 / 07 / 04 - 09:01"},
    };
    for (const StampCase& c : kCases)
    {
        OSCalendarTime time = {};
        time.year = 2026;
        time.mon = 6;
        time.mday = 4;
        time.hour = c.hour;
        time.min = c.minute;
        char stamp[32];
        QMSaveFlow::FormatTimeStamp(time, c.language, stamp, sizeof(stamp));
        EXPECT_STREQ(c.pStamp, stamp) << c.language;
    }
}

TEST_F(QMSaveFlowTest, LoadingSharedDataInAnotherLanguageTurnsSubtitlesOff)
{
    Value("Shared_Game_Data\\Options", "Subtitles")->SetValue(true);
    m_pFlow->OnSaveSharedData(nullptr);
    m_GameRoot.SetLanguage(Language_French);
    m_pFlow->OnLoadSharedData(nullptr);
    EXPECT_EQ(0, BoolOf("Shared_Game_Data\\Options", "Subtitles"));
}

TEST_F(QMSaveFlowTest, ThePopupShowsFlashMessagesAndTakesThePlayersAnswer)
{
    PopupMovie*   pFirst = nullptr;
    PopupMovie*   pSecond = nullptr;
    EntityHandle* pFirstHandle = MakeMovie("TRCFirst", &pFirst);
    EntityHandle* pSecondHandle = MakeMovie("TRCSecond", &pSecond);

    EXPECT_EQ(0, m_pFlow->ShowTRCMessage("CONT_10"));   // nothing registered yet
    SendOnType("RegisterTRC", pFirstHandle);
    SendOnType("RegisterTRC", pSecondHandle);            // the first movie wins
    EXPECT_EQ(0, m_pFlow->ShowTRCMessage("CONT_10"));   // no scene started
    EXPECT_EQ(nullptr, m_pFlow->GetTRCPopupMovie());
    m_pFlow->SetTRCActive(1);
    EXPECT_EQ(pFirstHandle, m_pFlow->GetTRCPopupMovie());

    // A flash memory that cannot take the slot file (a folder stands in its place): the save fails,
    // the player is told, the values stay.
    m_pFlow->OnCreateGame(nullptr, 0);
    ASSERT_EQ(0, unlink(HostFile("QMSlot0.dat").c_str()));
    ASSERT_EQ(0, mkdir(HostFile("QMSlot0.dat").c_str(), 0700));
    Value(kSlot0, "UnlockedChapters")->SetValue(2);
    m_pFlow->OnSaveGame(nullptr);
    EXPECT_EQ(2, IntOf(kSlot0, "UnlockedChapters"));
    ASSERT_GE(pFirst->calls.size(), 2u);
    EXPECT_EQ("TRC_ID=NAND_07", pFirst->calls[0]);
    EXPECT_EQ("UpdateTRCMessage()", pFirst->calls[1]);
    EXPECT_TRUE(pSecond->calls.empty());
    EXPECT_EQ(1, m_pFlow->IsTRCWaitingForInput());
    // While the player has not answered, further messages wait.
    EXPECT_EQ(nullptr, m_pFlow->GetTRCPopupMovie());
    EXPECT_EQ(0, m_pFlow->ShowTRCMessage("CONT_01"));

    // "Continue without saving": saving goes off and the game runs on in memory.
    pFirst->GetChannel()->Send("UIEvent", pFirstHandle, "nand_05_continue");   // not an answer: nothing
    EXPECT_EQ(1, m_pFlow->IsTRCWaitingForInput());
    pFirst->GetChannel()->Send("UIEvent", pFirstHandle, "TRC_ClearWait");
    EXPECT_EQ(0, m_pFlow->IsTRCWaitingForInput());
    EXPECT_EQ(1, m_pFlow->ShowTRCMessage("NAND_02"));
    pFirst->GetChannel()->Send("UIEvent", pFirstHandle, "nand_02_CONTINUE");
    EXPECT_EQ(0, m_pFlow->IsTRCWaitingForInput());
    EXPECT_EQ(0, m_pFlow->IsSaveDataAllowed());

    // "Delete" with a banner that cannot be written leaves saving off.
    rmdir(HostFile("QMSlot0.dat").c_str());
    ASSERT_EQ(0, mkdir(HostFile("banner.bin").c_str(), 0700));
    SetAllowed(1);
    EXPECT_EQ(1, m_pFlow->ShowTRCMessage("NAND_07"));
    pFirst->GetChannel()->Send("UIEvent", pFirstHandle, "NAND_07_Delete");
    EXPECT_EQ(0, m_pFlow->IsSaveDataAllowed());
    EXPECT_EQ(0, m_pFlow->IsTRCWaitingForInput());

    // Once the banner can be written (saving on, as the player's choice of delete leaves it), "Delete"
    // writes it, it verifies, and saving stays on.
    rmdir(HostFile("banner.bin").c_str());
    SetAllowed(1);
    m_pFlow->OnTRCUIEvent(pFirstHandle, "NAND_07_Delete");
    EXPECT_EQ(1, m_pFlow->IsSaveDataAllowed());
    EXPECT_EQ(61600u, ReadHomeFile("banner.bin").size());
    EXPECT_EQ(131072u, ReadHomeFile("QMSlot0.dat").size());

    EXPECT_EQ(1, m_pFlow->HideTRCMessage("CONT_01"));
    EXPECT_EQ("HIDE_TRC_ID=CONT_01", pFirst->calls[pFirst->calls.size() - 2]);
    EXPECT_EQ("HideMessage()", pFirst->calls.back());

    // Only the registered movie can unregister; then the second may register.
    SendOnType("UnregisterTRC", pSecondHandle);
    EXPECT_EQ(pFirstHandle, m_pFlow->GetTRCPopupMovie());
    SendOnType("UnregisterTRC", pFirstHandle);
    EXPECT_EQ(0, m_pFlow->IsTRCActive());
    SendOnType("RegisterTRC", pSecondHandle);
    m_pFlow->SetTRCActive(1);
    EXPECT_EQ(pSecondHandle, m_pFlow->GetTRCPopupMovie());
    SendOnType("UnregisterTRC", pSecondHandle);
}

TEST_F(QMSaveFlowTest, FreshSaveDataGoesOnlyWhereThereIsNone)
{
    m_pFlow->OnCreateGame(nullptr, 1);
    Value(kSlot1, "UnlockedChapters")->SetValue(4);
    m_pFlow->OnSaveGame(nullptr);
    std::string slot1 = ReadHomeFile("QMSlot1.dat");
    m_pFlow->ResetState();

    m_pFlow->InitSaveData();
    EXPECT_TRUE(slot1 == ReadHomeFile("QMSlot1.dat"));
    EXPECT_EQ(131072u, ReadHomeFile("QMSlot0.dat").size());
    EXPECT_EQ(131072u, ReadHomeFile("QMSlot2.dat").size());
    EXPECT_EQ(61600u, ReadHomeFile("banner.bin").size());
    EXPECT_EQ(1, m_pFlow->VerifyBanner());
    EXPECT_EQ(0, m_pFlow->GetSaveSlot());
}
