/*
 * Exercises a NAND file interface that keeps its files in a folder of the host. The fixture gives
 * each test a new root folder, and the tests then use console paths such as /tmp/a while checking
 * the real files below m_Root where that matters. The root and the quota are state of the library,
 * not of the fixture, so they are set before each test and the root is switched away afterwards.
 * Setting a root also clears old temporary files and decides whether the folder is accepted; a
 * refusal shows up as an access error from the calls that follow.
 */
#include "Host/WiiSDK/NAND.h"
#include "Tests/TestScratch.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class NANDTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Root = TestScratch::MakeDir("nand-");
        NANDHostSetRoot(m_Root.c_str());
        // The quota outlives a test, so the largest limits are set here to undo the small ones
        // that the quota test leaves behind.
        NANDHostSetQuota(0xFFFFFFFFu, 0xFFFFFFFFu);
        ASSERT_EQ(NAND_RESULT_OK, NANDGetHomeDir(m_Home));
    }
    void TearDown() override
    {
        // The library is pointed at another root first, so that it never has a deleted folder as
        // its flash memory.
        TestScratch::UseProcessNand();
        TestScratch::RemoveTree(m_Root);
    }

    // Creates the file and fills it, returning the first error met. The path must be free, since
    // creating an existing file fails. A short write returns its byte count, which still differs
    // from NAND_RESULT_OK unless that count has the same value.
    int32_t WriteFile(const char* pPath, const std::string& bytes)
    {
        int32_t result = NANDCreate(pPath, 0x3D, 0);
        if (result != NAND_RESULT_OK)
            return result;
        NANDFileInfo info;
        result = NANDOpen(pPath, &info, NAND_ACCESS_WRITE);
        if (result != NAND_RESULT_OK)
            return result;
        int32_t written = NANDWrite(&info, bytes.data(), (uint32_t)bytes.size());
        NANDClose(&info);
        return written == (int32_t)bytes.size() ? NAND_RESULT_OK : written;
    }

    // Any failure to open gives "<missing>", not just an absent file. The marker keeps such a
    // failure apart from an empty file, which gives an empty string.
    std::string ReadFile(const char* pPath)
    {
        NANDFileInfo info;
        if (NANDOpen(pPath, &info, NAND_ACCESS_READ) != NAND_RESULT_OK)
            return "<missing>";
        uint32_t length = 0;
        NANDGetLength(&info, &length);
        std::string bytes(length, '\0');
        NANDRead(&info, &bytes[0], length);
        NANDClose(&info);
        return bytes;
    }

    std::string m_Root;
    char        m_Home[NAND_MAX_PATH];
};
} // namespace

TEST_F(NANDTest, FilesAreWrittenMovedIntoPlaceAndDeleted)
{
    std::string save = std::string(m_Home) + "/slot.dat";
    ASSERT_EQ(NAND_RESULT_OK, WriteFile("/tmp/slot.dat", "first"));
    // The target of a move is a folder and the file keeps its own name, so it lands at slot.dat
    // inside the home folder.
    ASSERT_EQ(NAND_RESULT_OK, NANDMove("/tmp/slot.dat", m_Home));
    EXPECT_EQ("first", ReadFile(save.c_str()));
    EXPECT_EQ("<missing>", ReadFile("/tmp/slot.dat"));

    // A second save replaces the first in one move.
    ASSERT_EQ(NAND_RESULT_OK, WriteFile("/tmp/slot.dat", "second!"));
    ASSERT_EQ(NAND_RESULT_OK, NANDMove("/tmp/slot.dat", m_Home));
    EXPECT_EQ("second!", ReadFile(save.c_str()));

    EXPECT_EQ(NAND_RESULT_OK, NANDDelete(save.c_str()));
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDDelete(save.c_str()));
}

TEST_F(NANDTest, ResultCodesFollowTheConsole)
{
    NANDFileInfo info;
    EXPECT_EQ(NAND_RESULT_NOEXISTS, NANDOpen("/tmp/none", &info, NAND_ACCESS_READ));
    ASSERT_EQ(NAND_RESULT_OK, NANDCreate("/tmp/a", 0x3D, 0));
    EXPECT_EQ(NAND_RESULT_EXISTS, NANDCreate("/tmp/a", 0x3D, 0));
    ASSERT_EQ(NAND_RESULT_OK, NANDOpen("/tmp/a", &info, NAND_ACCESS_READ));
    char byte = 'x';
    EXPECT_EQ(NAND_RESULT_INVALID, NANDWrite(&info, &byte, 1));   // opened for reading
    // The result of a read is a byte count, so the end of the file is 0 and not an error.
    EXPECT_EQ(0, NANDRead(&info, &byte, 1));                        // empty file
    EXPECT_EQ(NAND_RESULT_OK, NANDClose(&info));
}

TEST_F(NANDTest, PathsCannotLeaveTheFlashDirectory)
{
    // Paths are refused as written, not tidied up first: "/tmp/./x" would stay inside the root and
    // is still invalid. The last one has a file name of 64 characters.
    const char* hostile[] = {"/tmp/../../escape", "/..", "relative", "/tmp/./x", "/tmp/a\\b",
                             "/tmp/0123456789012345678901234567890123456789012345678901234567890123"};
    for (const char* pPath : hostile)
    {
        SCOPED_TRACE(pPath);
        EXPECT_EQ(NAND_RESULT_INVALID, NANDCreate(pPath, 0x3D, 0));
        NANDFileInfo info;
        EXPECT_EQ(NAND_RESULT_INVALID, NANDOpen(pPath, &info, NAND_ACCESS_READ));
        EXPECT_EQ(NAND_RESULT_INVALID, NANDDelete(pPath));
    }
    // The source does not exist either, yet the answer is INVALID and not NOEXISTS, so the form of
    // the paths is judged before the files are looked up.
    EXPECT_EQ(NAND_RESULT_INVALID, NANDMove("/tmp/x", "/tmp/../.."));
    struct stat st;
    // This is where "/tmp/../../escape" would land if it were simply joined to the root.
    EXPECT_NE(0, stat((m_Root + "/../escape").c_str(), &st));
}

TEST_F(NANDTest, CheckAnswersFromTheQuota)
{
    NANDHostSetQuota(10, 3);
    ASSERT_EQ(NAND_RESULT_OK, WriteFile("/tmp/f", std::string(NAND_FSBLOCK_SIZE + 1, 'a')));   // 2 blocks, 1 file
    struct Case { uint32_t blocks, inodes, answer; };
    // With 2 of 10 blocks and 1 of 3 files used, 8 blocks and 2 inodes still fit exactly. A ninth
    // block or a third inode goes over, and when both go over the two flags are combined.
    const Case cases[] = {
        {0, 0, 0}, {8, 2, 0}, {9, 2, NAND_CHECK_SYS_INSSPACE}, {8, 3, NAND_CHECK_SYS_INSINODE},
        {100, 100, NAND_CHECK_SYS_INSSPACE | NAND_CHECK_SYS_INSINODE}};
    for (const Case& c : cases)
    {
        uint32_t answer = 0xFF;
        // The call itself succeeds even when the space is lacking; the verdict is only in the
        // answer, which starts at 0xFF so that a 0 must have been written.
        ASSERT_EQ(NAND_RESULT_OK, NANDCheck(c.blocks, c.inodes, &answer));
        EXPECT_EQ(c.answer, answer) << c.blocks << " blocks, " << c.inodes << " inodes";
    }
}

TEST_F(NANDTest, TemporaryFilesOfAnEarlierRunAreCleared)
{
    ASSERT_EQ(NAND_RESULT_OK, WriteFile("/tmp/stale", "x"));
    NANDHostSetRoot(m_Root.c_str());   // the next start of the program
    char home[NAND_MAX_PATH];
    NANDGetHomeDir(home);
    EXPECT_EQ("<missing>", ReadFile("/tmp/stale"));
}

namespace
{
// A failed ASSERT leaves only this helper, and the calling test goes on. The macro also requires
// the function to return void.
void WriteHostFile(const std::string& path, const char* pText)
{
    FILE* pFile = fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, pFile) << path;
    fputs(pText, pFile);
    fclose(pFile);
}

// lstat looks at the link itself, so a symbolic link counts as existing even when its target does
// not.
bool HostFileExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}
} // namespace

// The flash folder is cleared at each start, so it must be the stand-in's own: never a folder
// of someone else, never the filesystem root.
TEST_F(NANDTest, OnlyAFolderOfItsOwnIsTakenAsTheFlashMemory)
{
    std::string base = TestScratch::MakeDir("roots-");
    std::string file = base + "/plain-file";
    WriteHostFile(file, "x");
    // This folder has a tmp of its own, like a flash folder, but notes.txt beside it shows that it
    // belongs to someone else.
    std::string foreign = base + "/foreign";
    mkdir(foreign.c_str(), 0700);
    mkdir((foreign + "/tmp").c_str(), 0700);
    WriteHostFile(foreign + "/tmp/keep-me", "precious");
    WriteHostFile(foreign + "/notes.txt", "precious");
    std::string empty = base + "/empty";
    mkdir(empty.c_str(), 0700);
    // Holds nothing but the folders tmp and title, with no marker file, and must still be
    // accepted.
    std::string earlier = base + "/earlier";
    mkdir(earlier.c_str(), 0700);
    mkdir((earlier + "/tmp").c_str(), 0700);
    mkdir((earlier + "/title").c_str(), 0700);

    struct Case { std::string root; int usable; };
    // "/tmp/.." is the filesystem root under another spelling, so comparing the text with "/" is
    // not enough to refuse it.
    const Case cases[] = {
        {"", 0}, {"/", 0}, {"/tmp/..", 0}, {file, 0}, {base + "/missing", 0}, {foreign, 0},
        {empty, 1}, {earlier, 1}, {m_Root, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.root);
        // A null result means the folder is usable; otherwise the result describes the problem.
        EXPECT_EQ(c.usable != 0, NANDHostRootProblem(c.root.c_str()) == nullptr);
        NANDHostSetRoot(c.root.c_str());
        char home[NAND_MAX_PATH];
        uint32_t answer = 0;
        NANDFileInfo info;
        int32_t expected = c.usable ? NAND_RESULT_OK : NAND_RESULT_ACCESS;
        EXPECT_EQ(expected, NANDGetHomeDir(home));
        EXPECT_EQ(expected, NANDCheck(0, 0, &answer));
        // On a usable root the file is merely absent, while a refused root answers ACCESS before
        // any file is looked for.
        EXPECT_EQ(c.usable ? NAND_RESULT_NOEXISTS : NAND_RESULT_ACCESS, NANDOpen("/tmp/none", &info, NAND_ACCESS_READ));
        if (c.usable)
            EXPECT_TRUE(HostFileExists(c.root + "/.quillmoth-nand"));
    }
    // Nothing of a refused folder was touched, and nothing was laid out at the filesystem root.
    EXPECT_TRUE(HostFileExists(foreign + "/tmp/keep-me"));
    EXPECT_TRUE(HostFileExists(foreign + "/notes.txt"));
    EXPECT_FALSE(HostFileExists(foreign + "/title"));
    EXPECT_FALSE(HostFileExists("/title/00010000/514d4f54"));
    EXPECT_FALSE(HostFileExists(file + "/title"));
    // The last case made m_Root the root again, so the library no longer uses a folder below base.
    TestScratch::RemoveTree(base);
}

TEST_F(NANDTest, OnlyTheStandInsOwnTemporaryFilesAreCleared)
{
    // A temporary folder that is a link to another folder is not followed.
    std::string elsewhere = TestScratch::MakeDir("elsewhere-");
    WriteHostFile(elsewhere + "/keep-me", "precious");
    TestScratch::RemoveTree(m_Root + "/tmp");
    ASSERT_EQ(0, symlink(elsewhere.c_str(), (m_Root + "/tmp").c_str()));
    NANDHostSetRoot(m_Root.c_str());
    char home[NAND_MAX_PATH];
    // Setting the root reports nothing here, so the refusal is read from the next call.
    EXPECT_EQ(NAND_RESULT_ACCESS, NANDGetHomeDir(home));
    EXPECT_TRUE(HostFileExists(elsewhere + "/keep-me"));

    // Its own: files go, folders inside stay, files beside it stay.
    unlink((m_Root + "/tmp").c_str());
    mkdir((m_Root + "/tmp").c_str(), 0700);
    mkdir((m_Root + "/tmp/folder").c_str(), 0700);
    WriteHostFile(m_Root + "/tmp/stale", "x");
    WriteHostFile(m_Root + "/beside", "x");
    // Clearing happens only when a root is set, so the same root is set again after the files are
    // laid out.
    NANDHostSetRoot(m_Root.c_str());
    EXPECT_EQ(NAND_RESULT_OK, NANDGetHomeDir(home));
    EXPECT_FALSE(HostFileExists(m_Root + "/tmp/stale"));
    EXPECT_TRUE(HostFileExists(m_Root + "/tmp/folder"));
    EXPECT_TRUE(HostFileExists(m_Root + "/beside"));
    TestScratch::RemoveTree(elsewhere);
}
