/*
 * Runs the save manager on a NAND kept in a scratch folder and checks saving, loading, deleting,
 * the reporting of results and what an interrupted save leaves behind. The fixture installs a root
 * entity that records player messages and a hook that records asserts, and takes both out again
 * afterwards. The last two tests fork a child that is stopped in the middle of saving, after which
 * the parent loads the file from the same folder.
 */
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Tests/Engine/Entities/TestGameEntity.h"
#include "Engine/IO/ISeekableInputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"
#include "Engine/IO/ISerializeable.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/IO/WiiNandOutputStream.h"
#include "Host/WiiSDK/NAND.h"
#include "Tests/TestScratch.h"
#include "Tests/Support/UnexpectedAssert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace
{
// Keeps the last variable that was set, so a test can see which name and number the space check
// passed to the popup.
class PopupMovie : public UIFlashEntity
{
public:
    std::string name;
    int         value = -1;
    void SetVariableInt(const char* pVarName, int v) override
    {
        name = pVarName;
        value = v;
    }
};

// Stands in for the game's root entity and records the messages the player would see.
class RecordingRoot : public TestGameEntity
{
public:
    std::vector<std::string> messages;
    // Null stands for a popup that is not there; the space check has to show its message even
    // then.
    EntityHandle*            pPopup = nullptr;
    int ShowTRCMessage(const char* pKey) override
    {
        messages.push_back(pKey);
        return 1;
    }
    EntityHandle* GetTRCPopupMovie() override { return pPopup; }
};

// A save object of 96 bytes whose serialiser writes a count of bytes (or fails).
class TestSave : public ISerializeable
{
public:
    // aligned_alloc wants a size that is a multiple of the alignment, and 96, 4096 and 262144 all
    // divide by 32. Memory from it must go back through free, not delete.
    explicit TestSave(unsigned int size = 96)
    {
        m_BufferSize = size;
        m_pBuffer = static_cast<unsigned char*>(aligned_alloc(32, size));
        memset(m_pBuffer, 0, size);
    }
    ~TestSave() override { free(m_pBuffer); }

    std::string content = "hello";
    std::string loaded;
    // Non-zero makes SaveData fail before it writes anything.
    int         failSave = 0;

    int SaveData(ISeekableOutputStream* pStream) override
    {
        if (failSave)
            return 0;
        return pStream->Write(content.data(), (int)content.size());
    }
    int LoadData(ISeekableInputStream* pStream) override
    {
        // The number of bytes to read comes from content, so a test must give content the length
        // of what was saved before it calls Load. A short read counts as a failure.
        loaded.assign(content.size(), '\0');
        return pStream->Read(&loaded[0], (int)loaded.size()) == (int)loaded.size() ? 1 : 0;
    }
};

std::vector<std::string> s_Asserts;
// Continuing lets the call that asserted go on to return its own error, which the tests check as
// well.
AssertAction CaptureAssert(const AssertReport& report)
{
    s_Asserts.push_back(report.pMessage);
    return AssertAction_Continue;
}

class SaveManagerTest : public testing::Test
{
protected:
    // The folder is set before the manager is initialised, so that anything it puts on the NAND
    // lands in this test's own folder.
    void SetUp() override
    {
        m_Root = TestScratch::MakeDir("save-");
        NANDHostSetRoot(m_Root.c_str());
        // Lifts the block and inode limits, which the space check test lowers and does not restore
        // itself.
        NANDHostSetQuota(0xFFFFFFFFu, 0xFFFFFFFFu);
        NANDGetHomeDir(m_Home);
        // Made for this test only: an engine started later in the process makes its own.
        m_CreatedSave = Core::GetSaveManager() == nullptr;
        if (m_CreatedSave)
            Core::CreateSaveManager();
        m_pSave = Core::GetSaveManager();
        m_pSave->Initialize();
        m_pPrevious = GameEntity::Instance();
        GameEntity::SetInstance(&m_Root_);
        s_Asserts.clear();
        SetAssertCaptureHook(CaptureAssert);
    }
    void TearDown() override
    {
        EndAssertCapture();
        // m_Root_ is a member of the fixture and dies with it, so the global instance must stop
        // pointing at it here.
        GameEntity::SetInstance(m_pPrevious);
        NANDHostSetStepHook(nullptr);
        // Later tests must not lay the flash folders out again in a removed folder.
        TestScratch::UseProcessNand();
        TestScratch::RemoveTree(m_Root);
        // A manager that existed before the test is left alone. One made in SetUp is taken out of
        // Core before it is deleted, so that Core keeps no pointer to freed memory.
        if (m_CreatedSave)
        {
            m_pSave->Uninitialize();
            Core::SetSaveManager(nullptr);
            delete m_pSave;
        }
        m_pSave = nullptr;
    }

    std::string HomeFile(const char* pName) { return std::string(m_Home) + "/" + pName; }

    // Returns -1 when the file cannot be opened, which keeps a missing file apart from an empty
    // one, whose length is 0.
    long FileSize(const char* pName)
    {
        NANDFileInfo info;
        if (NANDOpen(HomeFile(pName).c_str(), &info, NAND_ACCESS_READ) != NAND_RESULT_OK)
            return -1;
        uint32_t length = 0;
        NANDGetLength(&info, &length);
        NANDClose(&info);
        return (long)length;
    }

    // Puts a file on the NAND without the save manager, so its size and content can be wrong on
    // purpose. The old file is deleted first because NANDCreate refuses an existing path; that
    // result is ignored, as there is often nothing to delete.
    void WriteRaw(const std::string& path, const std::string& bytes)
    {
        NANDDelete(path.c_str());
        ASSERT_EQ(NAND_RESULT_OK, NANDCreate(path.c_str(), 0x3D, 0));
        NANDFileInfo info;
        ASSERT_EQ(NAND_RESULT_OK, NANDOpen(path.c_str(), &info, NAND_ACCESS_WRITE));
        NANDWrite(&info, bytes.data(), (uint32_t)bytes.size());
        NANDClose(&info);
    }

    // The folder on the host's disk; m_Home is a NAND path below it, so the host path of a save is
    // m_Root + m_Home + "/" + name. m_Root_ is something else, the recording entity.
    std::string   m_Root;
    char          m_Home[NAND_MAX_PATH];
    SaveManager*  m_pSave = nullptr;
    bool          m_CreatedSave = false;
    RecordingRoot m_Root_;
    GameEntity*   m_pPrevious = nullptr;
};
} // namespace

TEST_F(SaveManagerTest, SaveThenLoadGivesTheSameBytesInAFileOfTheBufferSize)
{
    // The text is 19 characters long, but the file has the full 96 bytes of the buffer. Load
    // relies on this, since it compares the file's size with the buffer's.
    TestSave save;
    save.content = "progress: chapter 3";
    ASSERT_EQ(1, m_pSave->Save("slot0.dat", &save));
    EXPECT_EQ(96, FileSize("slot0.dat"));

    TestSave load;
    load.content = save.content;
    ASSERT_EQ(1, m_pSave->Load("slot0.dat", &load));
    EXPECT_EQ(save.content, load.loaded);
    EXPECT_TRUE(m_Root_.messages.empty());
}

TEST_F(SaveManagerTest, NullPathWorksOnTheBufferAlone)
{
    // Without a file the bytes stay in the object's own buffer, so Load must be given the same
    // object that was saved.
    TestSave save;
    EXPECT_EQ(1, m_pSave->Save(nullptr, &save));
    EXPECT_EQ(1, m_pSave->Load(nullptr, &save));
    EXPECT_EQ("hello", save.loaded);
}

TEST_F(SaveManagerTest, EveryResultGivesItsLogLineAndMessage)
{
    // pLine is the exact text expected on standard output, pMessage the message key or null when
    // the player sees nothing, and corrupt tells whether the file name must be remembered. The
    // last two rows hold codes without a name: nothing is printed, and the code still comes back
    // unchanged.
    struct Case { int code; const char* pLine; const char* pMessage; int corrupt; };
    const Case cases[] = {
        {0, "Step Result: NAND_RESULT_OK\n", nullptr, 0},
        {-1, "Step Result: NAND_RESULT_ACCESS\n", nullptr, 0},
        {-2, "Step Result: NAND_RESULT_ALLOC_FAILED\n", "NAND_11", 0},
        {-3, "Step Result: NAND_RESULT_BUSY\n", "NAND_11", 0},
        {-4, "Step Result: NAND_RESULT_CORRUPT\n", "NAND_08", 0},
        {-5, "Step Result: NAND_RESULT_ECC_CRIT\n", "NAND_07", 1},
        {-6, "Step Result: NAND_RESULT_EXISTS\n", nullptr, 0},
        {-8, "Step Result: NAND_RESULT_INVALID\n", "NAND_07", 1},
        {-9, "Step Result: NAND_RESULT_MAXBLOCKS\n", "NAND_05", 0},
        {-10, "Step Result: NAND_RESULT_MAXFD\n", nullptr, 0},
        {-11, "Step Result: NAND_RESULT_MAXFILES\n", "NAND_06", 0},
        {-12, "Step Result: NAND_RESULT_NOEXISTS\n", nullptr, 0},
        {-13, "Step Result: NAND_RESULT_NOTEMPTY\n", nullptr, 0},
        {-14, "Step Result: NAND_RESULT_OPENFD\n", nullptr, 0},
        {-15, "Step Result: NAND_RESULT_AUTHENTICATION\n", "NAND_07", 1},
        {-16, "Step Result: NAND_RESULT_MAXDEPTH\n", nullptr, 0},
        {-64, "Step Result: NAND_RESULT_UNKNOWN\n", nullptr, 0},
        {-128, "Step Result: NAND_RESULT_FATAL_ERROR\n", nullptr, 0},
        {-7, "", nullptr, 0},
        {3, "", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        // Gives each row a fresh start: row -6 expects no corrupt file right after row -5 has left
        // file.dat there.
        m_pSave->Initialize();
        m_Root_.messages.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.code, m_pSave->ParseNandResult("Step", c.code, "file.dat"));
        EXPECT_EQ(c.pLine, testing::internal::GetCapturedStdout());
        std::vector<std::string> expected;
        if (c.pMessage != nullptr)
            expected.push_back(c.pMessage);
        EXPECT_EQ(expected, m_Root_.messages);
        EXPECT_STREQ(c.corrupt ? "file.dat" : "", m_pSave->GetCorruptFile());
    }
    // A corrupt result without a file name still shows its message but remembers nothing.
    m_pSave->Initialize();
    m_Root_.messages.clear();
    m_pSave->ParseNandResult("Step", -5, "");
    EXPECT_STREQ("", m_pSave->GetCorruptFile());
    EXPECT_EQ(std::vector<std::string>{"NAND_07"}, m_Root_.messages);
}

TEST_F(SaveManagerTest, SpaceCheckCountsBlocksAndShowsTheFullMessage)
{
    PopupMovie   movie;
    EntityHandle handle(EntityID::Create());
    handle.m_pEntity = &movie;
    m_Root_.pPopup = &handle;

    testing::internal::CaptureStdout();
    // 471200 bytes fill 28.76 blocks of 16 KiB, which rounds up to the 29 in the log.
    EXPECT_EQ(1, m_pSave->CheckAvailableSpace(471200, 5));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("\tBuffer Size: 471200\n\tBlocks: 29\n\tiNodes: 5\n")) << log;

    // 28 blocks are one short of the 29 needed, while 100 inodes are plenty, so only the block
    // message may appear.
    NANDHostSetQuota(28, 100);
    EXPECT_EQ(0, m_pSave->CheckAvailableSpace(471200, 5));
    EXPECT_EQ("Nand_Blocks", movie.name);
    EXPECT_EQ(4, movie.value);
    EXPECT_EQ(std::vector<std::string>{"NAND_02"}, m_Root_.messages);

    // Now the blocks suffice and the inodes are one short of the five asked for, which has a
    // message of its own.
    NANDHostSetQuota(100, 4);
    m_Root_.messages.clear();
    m_Root_.pPopup = nullptr;
    EXPECT_EQ(0, m_pSave->CheckAvailableSpace(471200, 5));
    EXPECT_EQ(std::vector<std::string>{"NAND_03"}, m_Root_.messages);
}

TEST_F(SaveManagerTest, AFileOneBlockShortIsCorruptAndCanBeDeleted)
{
    TestSave save;
    // 64 bytes against a buffer of 96: the size check reports this as an authentication result,
    // one of the codes that remember the file name and show NAND_07.
    WriteRaw(HomeFile("short.dat"), std::string(64, 'x'));
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, m_pSave->Load("short.dat", &save));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("SaveManager::VerifyFile - Incorrect File Size Result: NAND_RESULT_AUTHENTICATION\n"));
    EXPECT_NE(std::string::npos, log.find("File (short.dat) size [64] did not match expected size [96]\n"));
    EXPECT_STREQ("short.dat", m_pSave->GetCorruptFile());
    EXPECT_EQ(std::vector<std::string>{"NAND_07"}, m_Root_.messages);
    EXPECT_TRUE(save.loaded.empty());   // LoadData never ran

    // Deletes the remembered file and forgets its name as well, so that a second call has nothing
    // to act on.
    m_pSave->DeleteCorruptFile();
    EXPECT_EQ(-1, FileSize("short.dat"));
    EXPECT_STREQ("", m_pSave->GetCorruptFile());
    m_pSave->DeleteCorruptFile();   // nothing left to delete
}

TEST_F(SaveManagerTest, AMissingFileFailsQuietly)
{
    TestSave save;
    testing::internal::CaptureStdout();
    // A result of NOEXISTS is logged but has no message and does not mark the file as corrupt, so
    // a player without a save is not told that one is damaged.
    EXPECT_EQ(0, m_pSave->Load("none.dat", &save));
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("SaveManager::VerifyFile - NANDOpen Result: NAND_RESULT_NOEXISTS\n"));
    EXPECT_TRUE(m_Root_.messages.empty());
    EXPECT_STREQ("", m_pSave->GetCorruptFile());
}

TEST_F(SaveManagerTest, AFailedSerialisationKeepsTheOldSave)
{
    TestSave save;
    save.content = "good";
    ASSERT_EQ(1, m_pSave->Save("slot.dat", &save));
    save.content = "bad";
    save.failSave = 1;
    EXPECT_EQ(0, m_pSave->Save("slot.dat", &save));
    save.failSave = 0;
    // LoadData takes its length from content: with "bad" it would read three bytes and could not
    // match the old save.
    save.content = "good";
    ASSERT_EQ(1, m_pSave->Load("slot.dat", &save));
    EXPECT_EQ("good", save.loaded);
}

TEST_F(SaveManagerTest, AStaleTemporaryFileDoesNotBlockLaterSaves)
{
    // NANDCreate refuses a path that exists, so a leftover under the save's own name could block a
    // save that passes through this folder. The size of 96 shows that the 23 leftover bytes did
    // not become the save.
    WriteRaw("/tmp/slot.dat", "left by a failed commit");
    TestSave save;
    EXPECT_EQ(1, m_pSave->Save("slot.dat", &save));
    EXPECT_EQ(96, FileSize("slot.dat"));
}

TEST_F(SaveManagerTest, NamesThatAreNotBareFileNamesAreRefused)
{
    TestSave save;
    // The names hold a separator of either kind, are the parent folder or are empty. An empty name
    // is refused, unlike a null one, which means the buffer alone.
    const char* names[] = {"../escape.dat", "a/b.dat", "..", "", "x\\y"};
    for (const char* pName : names)
    {
        SCOPED_TRACE(pName);
        EXPECT_EQ(0, m_pSave->Save(pName, &save));
        EXPECT_EQ(0, m_pSave->Load(pName, &save));
        EXPECT_EQ(0, m_pSave->Delete(pName));
    }
    // A refused name must not be remembered, or DeleteCorruptFile would later act on it.
    EXPECT_STREQ("", m_pSave->GetCorruptFile());
}

TEST_F(SaveManagerTest, WritesStayInsideTheBuffer)
{
    alignas(32) unsigned char buffer[64];
    WiiNandOutputStream stream(buffer, sizeof(buffer));
    // A null path opens the stream on the buffer alone, with no file behind it.
    ASSERT_EQ(1, stream.Open(nullptr));
    unsigned char bytes[64] = {0};
    EXPECT_EQ(1, stream.Write(bytes, 60));
    // 60 + 5 is 65, past the 64 bytes. The write is refused as a whole, so the position stays at
    // 60 and the four bytes left can still be filled.
    EXPECT_EQ(0, stream.Write(bytes, 5));   // one byte past the end
    EXPECT_EQ(60u, stream.Tell());
    EXPECT_EQ(1u, s_Asserts.size());
    EXPECT_EQ(1, stream.Write(bytes, 4));   // ends exactly at the end
    EXPECT_EQ(64u, stream.Tell());
    EXPECT_EQ(0, stream.Write(bytes, -1));
    // Seeking within the buffer lets a writer fill in a length it learns later.
    EXPECT_EQ(1, stream.Seek(ISeekableOutputStream::SeekOrigin_Start, 4));
    EXPECT_EQ(4u, stream.Tell());
    // One past the end would be 65, so the seek is refused and the position stays at 4.
    EXPECT_EQ(0, stream.Seek(ISeekableOutputStream::SeekOrigin_End, 1));
    EXPECT_EQ(4u, stream.Tell());
}

// The save manager reads the outcome after Close; a stream closed again must not report success.
TEST_F(SaveManagerTest, AClosedStreamKeepsTheErrorOfItsCommit)
{
    alignas(32) unsigned char buffer[64] = {0};
    WiiNandOutputStream stream(buffer, sizeof(buffer));
    ASSERT_EQ(1, stream.Open("full.dat"));
    ASSERT_EQ(1, stream.Write("data", 4));
    // A directory with a file in it where the save goes: the final move fails.
    std::string blocked = m_Root + m_Home + "/full.dat";
    // The directory is made after the write and before Close, because Close is what moves the
    // finished file into place.
    ASSERT_EQ(0, mkdir(blocked.c_str(), 0755));
    ASSERT_EQ(0, mkdir((blocked + "/in").c_str(), 0755));
    stream.Close();
    int error = stream.GetErrorCode();
    EXPECT_NE(NAND_RESULT_OK, error);
    // The second Close has nothing left to commit and must not reset the code to NAND_RESULT_OK.
    stream.Close();
    EXPECT_EQ(error, stream.GetErrorCode());
}

// The program is stopped at each step of a save; a later start finds the old save or the new
// one, whole, every time.
TEST_F(SaveManagerTest, ASaveStoppedAtAnyStepLeavesTheOldOrTheNewFile)
{
    // Old and new content differ in every character, so a mixture of the two would equal neither
    // and fail the check below.
    TestSave save(4096);
    save.content = std::string(4000, 'O');
    ASSERT_EQ(1, m_pSave->Save("slot.dat", &save));

    // The order matters: the first three stops leave the old file, so each following round still
    // starts from it. Only the last stop replaces it.
    const char* steps[] = {"create", "write", "move-before", "move-after"};
    for (const char* pStep : steps)
    {
        SCOPED_TRACE(pStep);
        // Text still waiting in the output buffer would be copied into the child and could be
        // printed twice.
        fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The variable is static because the lambda is passed without captures; a static can
            // be used inside it all the same.
            static const char* s_pStop;
            s_pStop = pStep;
            NANDHostSetStepHook([](const char* pAt) {
                if (strcmp(pAt, s_pStop) == 0)
                    _exit(7);
            });
            save.content = std::string(4000, 'N');
            m_pSave->Save("slot.dat", &save);
            // Status 0 means that the save ran to its end without meeting the step, which the
            // parent takes as a failure since it expects 7. _exit skips the exit handlers and
            // destructors that belong to the parent.
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(7, WEXITSTATUS(status));

        NANDHostSetRoot(m_Root.c_str());   // the program starts again
        TestSave load(4096);
        // Only the length of this text matters; it makes LoadData read all 4000 characters.
        load.content = std::string(4000, '?');
        ASSERT_EQ(1, m_pSave->Load("slot.dat", &load));
        bool old = load.loaded == std::string(4000, 'O');
        bool fresh = load.loaded == std::string(4000, 'N');
        EXPECT_TRUE(old || fresh);
        // The new content may be seen after the move and at no earlier stop.
        EXPECT_EQ(strcmp(pStep, "move-after") == 0, fresh);
    }
}

namespace
{
// A save whose every byte follows from its generation number, so a file mixed from two saves or
// cut short cannot pass for a whole one.
class GenerationSave : public TestSave
{
public:
    explicit GenerationSave(unsigned int size) : TestSave(size) {}

    uint32_t generation = 0;
    int64_t  loadedGeneration = -1;   // -1: the file was not a whole save

    // at * 7 alone repeats every 256 bytes, so at >> 9 adds one for each 512 bytes to tell distant
    // blocks apart. Generation 2 at offset 512 gives 262 + 3584 + 1 = 3847, which is 7 as a byte.
    // As 131 is odd, two generations differ at every offset unless they are a multiple of 256
    // apart.
    static uint8_t ByteOf(uint32_t generation, size_t at) { return (uint8_t)(generation * 131u + at * 7u + (at >> 9)); }

    // Fills the whole buffer, with the generation in the first four bytes, so that no part of the
    // file goes unchecked.
    int SaveData(ISeekableOutputStream* pStream) override
    {
        std::vector<uint8_t> bytes(m_BufferSize);
        memcpy(bytes.data(), &generation, 4);
        for (size_t i = 4; i < bytes.size(); ++i)
            bytes[i] = ByteOf(generation, i);
        return pStream->Write(bytes.data(), (int)bytes.size());
    }
    // Takes the generation from the file itself and checks the remaining bytes against it, so the
    // caller need not know which save to expect. loadedGeneration is set only after the last byte
    // has matched.
    int LoadData(ISeekableInputStream* pStream) override
    {
        std::vector<uint8_t> bytes(m_BufferSize);
        loadedGeneration = -1;
        if (pStream->Read(bytes.data(), (int)bytes.size()) != (int)bytes.size())
            return 0;
        uint32_t found = 0;
        memcpy(&found, bytes.data(), 4);
        for (size_t i = 4; i < bytes.size(); ++i)
            if (bytes[i] != ByteOf(found, i))
                return 0;
        loadedGeneration = found;
        return 1;
    }
};
} // namespace

// A program killed at a random moment while it saves, again and again: every start after it finds
// a whole save, the last one it finished or the one before.
TEST_F(SaveManagerTest, ASaveKilledAtARandomMomentLeavesAWholeOldOrNewSave)
{
    const unsigned int kSize = 256 * 1024;   // a write long enough to be cut in its middle
    GenerationSave first(kSize);
    first.generation = 1;
    struct timespec before, after;
    clock_gettime(CLOCK_MONOTONIC, &before);
    ASSERT_EQ(1, m_pSave->Save("slot.dat", &first));
    clock_gettime(CLOCK_MONOTONIC, &after);
    // Kills fall anywhere in the first few saves of the child, whatever this disk's speed.
    long saveMicroseconds = (after.tv_sec - before.tv_sec) * 1000000L + (after.tv_nsec - before.tv_nsec) / 1000;
    // Three times the measured save, kept between 1 ms and 2 s: a save of 5 ms gives pauses of up
    // to 15 ms.
    int  longestPause = (int)std::min(2000000L, std::max(1000L, 3 * saveMicroseconds));

    unsigned int seed = (unsigned int)time(nullptr);
    // The seed changes with each run, so a failure reports it along with the pause limit. It
    // repeats the pauses but not the exact moment of a kill, which also depends on scheduling.
    SCOPED_TRACE("seed " + std::to_string(seed) + ", pauses up to " + std::to_string(longestPause) + " us");
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, longestPause);

    // The newest generation found on the NAND so far; no later round may find an older one.
    uint32_t last = 1;
    int      rounds = 0, advanced = 0;
    // After the tenth round no new one starts once 30 seconds have passed, and 100 rounds are the
    // limit in any case.
    time_t   start = time(nullptr);
    // Ten rounds whatever the load: on a busy machine a fork of this process alone takes seconds.
    for (; rounds < 100 && (rounds < 10 || time(nullptr) - start < 30); ++rounds)
    {
        fflush(stdout);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            GenerationSave save(kSize);
            // Starting one above last makes each save of the child newer than the file it
            // replaces. The upper bound ends the child even if no kill arrives.
            for (uint32_t generation = last + 1; generation < last + 10000; ++generation)
            {
                save.generation = generation;
                m_pSave->Save("slot.dat", &save);
            }
            _exit(0);
        }
        usleep((useconds_t)pause(random));
        // The child has not been waited for yet, so its process number cannot belong to another
        // process, even if it has already ended.
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        NANDHostSetRoot(m_Root.c_str());   // the program starts again
        GenerationSave load(kSize);
        ASSERT_EQ(1, m_pSave->Load("slot.dat", &load)) << "round " << rounds;
        // A smaller generation would mean that a finished save was lost. A larger one may be ahead
        // by more than one, as several saves can fit into a single pause.
        ASSERT_GE(load.loadedGeneration, (int64_t)last) << "round " << rounds;
        advanced += load.loadedGeneration > (int64_t)last;
        // The next child carries on from what was found, which may be any save the killed one had
        // finished.
        last = (uint32_t)load.loadedGeneration;
    }
    EXPECT_GE(rounds, 10);
    EXPECT_GT(advanced, 0);   // the kills did not all come before the first commit
}
