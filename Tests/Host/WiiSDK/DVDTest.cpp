/*
 * Exercises the disc drive calls against a scratch folder that serves as the disc: path lookup,
 * transfer rules, injected failures, queue order, disc checks and the disc ID. The fixture writes
 * known pattern files before each test and afterwards returns the drive's status and failure count
 * to neutral, since these outlive a test. Reads that finish in the background report through
 * callbacks into file-level variables, which the tests read after WaitUntilIdle.
 */
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/DVDHost.h"

#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Tests/Engine/IO/StreamTestUtil.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace streamtest;

namespace
{
class DVDTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Disc.WritePattern("a.bin", 100);
        m_Disc.WritePattern("sub/b.bin", 64);
        mkdir((m_Disc.Root() + "/dir").c_str(), 0755);
        // This file lies beside the root, not in it, so the link below leads out of the disc, and
        // TearDown deletes the file separately.
        std::string outside = m_Disc.Root() + "_outside";
        FILE* pFile = fopen(outside.c_str(), "wb");
        fclose(pFile);
        if (symlink(outside.c_str(), (m_Disc.Root() + "/link.bin").c_str()) != 0)
            FAIL();
    }
    void TearDown() override
    {
        unlink((m_Disc.Root() + "_outside").c_str());
        // The status goes first: reads queued while the drive has no disc stay pending, so waiting
        // for idle before this could not finish.
        DVDHostSetDriveStatus(DVD_STATE_END);
        DVDHostFailReads(0, 0);
        WaitUntilIdle();
    }

    ScratchDisc m_Disc;
};

TEST_F(DVDTest, PathsResolveInsideTheDiscOnly)
{
    struct PathCase { const char* pPath; bool found; };
    const PathCase kPaths[] = {
        {"a.bin", true},         {"/a.bin", true},          {"sub/b.bin", true},   {"sub\\b.bin", true},
        {"\\sub\\b.bin", true},  {"sub/../a.bin", true},    {"./sub//b.bin", true},
        {"../a.bin", false},     {"sub/../../a.bin", false}, {"missing.bin", false}, {"dir", false},
        {"link.bin", false},     {"", false},
    };
    for (const PathCase& c : kPaths)
        EXPECT_EQ(DVDConvertPathToEntrynum(c.pPath) >= 0, c.found) << c.pPath;
    EXPECT_EQ(DVDConvertPathToEntrynum("sub\\b.bin"), DVDConvertPathToEntrynum("sub/b.bin"));
}

// The drive's table of paths lasts the run: a path first resolved and opened while a console heap is
// current leaves none of it there, where it would stand in the middle of that heap's free space.
TEST_F(DVDTest, ANewPathLeavesNothingInTheCallersHeap)
{
    for (int i = 0; i < 8; ++i)
        m_Disc.WritePattern(("fresh/a_rather_long_file_name_" + std::to_string(i) + ".bin").c_str(), 16);
    // A heap without pools, so that every block made in it shows in its figure.
    Heap* pHeap = MemoryManager::Instance()->GetHeap("HBM");
    ASSERT_NE(nullptr, pHeap);
    const unsigned int usedBefore = pHeap->GetSizeUsed();
    {
        AllocationScope scope(pHeap);
        for (int i = 0; i < 8; ++i)
        {
            const std::string path = "fresh/a_rather_long_file_name_" + std::to_string(i) + ".bin";
            const int32_t entry = DVDConvertPathToEntrynum(path.c_str());
            ASSERT_GE(entry, 0) << path;
            DVDFileInfo info;
            ASSERT_TRUE(DVDFastOpen(entry, &info)) << path;
            DVDClose(&info);
        }
    }
    EXPECT_EQ(usedBefore, pHeap->GetSizeUsed());
}

TEST_F(DVDTest, TransfersKeepTheConsoleRules)
{
    DVDFileInfo info;
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("a.bin"), &info));
    EXPECT_EQ(info.length, 100u);
    alignas(32) unsigned char buffer[160];

    struct RuleCase { int destOffset; int length; int offset; int32_t result; };
    // The file is 100 bytes long. Offset 96 + 32 ends at 128, 28 bytes past the end, and passes;
    // 100 + 32 ends at 132, a whole 32 past, and fails. Destination and length go by 32 bytes, the
    // offset by 4, so 36 is accepted and 2 is not.
    const RuleCase kRules[] = {
        {0, 32, 0, 32},    {0, 64, 36, 64},   {0, 128, 0, 96 + 32},   // up to 31 bytes past the end read as zeros
        {0, 32, 96, 32},   {0, 32, 100, -1},  {0, 160, 0, -1},         // a whole block or more past the end
        {1, 32, 0, -1},    {0, 33, 0, -1},    {0, 32, 2, -1},          // misaligned destination, length, offset
    };
    for (const RuleCase& c : kRules)
    {
        int before = DVDHostGetRuleViolations();
        // The fill is not zero, so zeros found past byte 99 must come from the read itself.
        memset(buffer, 0xEE, sizeof(buffer));
        EXPECT_EQ(DVDReadPrio(&info, buffer + c.destOffset, c.length, c.offset, 2), c.result) << c.length << "@" << c.offset;
        EXPECT_EQ(DVDHostGetRuleViolations() - before, c.result < 0 ? 1 : 0);
        for (int i = 0; c.result > 0 && i < c.length; ++i)
            ASSERT_EQ(buffer[i], c.offset + i < 100 ? PatternByte(c.offset + i) : 0) << i;
    }
    EXPECT_TRUE(DVDClose(&info));
    EXPECT_FALSE(DVDClose(&info));
}

TEST_F(DVDTest, InjectedFailuresFailTheNextReadsOnly)
{
    DVDFileInfo info;
    ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("a.bin"), &info));
    alignas(32) unsigned char buffer[32];
    DVDHostFailReads(2, DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDReadPrio(&info, buffer, 32, 0, 2), DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDReadPrio(&info, buffer, 32, 0, 2), DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(DVDReadPrio(&info, buffer, 32, 0, 2), 32);
    DVDClose(&info);
}

std::atomic<int> s_Order{0};
int s_OrderOf[3];

// userData holds the request's index, 0 to 2, into s_OrderOf. A read that did not return its full
// 32 bytes stores -1, which matches no expected place.
void RecordOrder(int32_t result, DVDFileInfo* info)
{
    s_OrderOf[(intptr_t)info->cb.userData] = result == 32 ? s_Order.fetch_add(1) : -1;
}

TEST_F(DVDTest, QueuedReadsWaitForAReadableDriveAndRunByPriority)
{
    DVDFileInfo infos[3];
    alignas(32) unsigned char buffers[3][32];
    // With no disc all three requests gather in the queue before any can run; otherwise the first
    // could finish before the others arrive. Lower numbers run first, so priorities 3, 1, 2 give
    // the order 1, 2, 0.
    DVDHostSetDriveStatus(DVD_STATE_NO_DISK);
    s_Order = 0;
    const int32_t kPriorities[3] = {3, 1, 2};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(DVDFastOpen(DVDConvertPathToEntrynum("a.bin"), &infos[i]));
        infos[i].cb.userData = (void*)(intptr_t)i;
        ASSERT_TRUE(DVDReadAsyncPrio(&infos[i], buffers[i], 32, 0, RecordOrder, kPriorities[i]));
    }
    // Gives a read that wrongly ignores the status time to run and lower the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(DVDHostGetPendingCount(), 3);
    DVDHostSetDriveStatus(DVD_STATE_END);
    WaitUntilIdle();
    EXPECT_EQ(s_OrderOf[1], 0);
    EXPECT_EQ(s_OrderOf[2], 1);
    EXPECT_EQ(s_OrderOf[0], 2);
    for (DVDFileInfo& info : infos)
        DVDClose(&info);
}

std::atomic<int32_t> s_CheckResult{-100};

void RecordCheck(int32_t result, DVDCommandBlock*)
{
    s_CheckResult = result;
}

TEST_F(DVDTest, DiscChecksReportTheInjectedResult)
{
    DVDCommandBlock block = {};
    for (int32_t result : {0, 1})
    {
        DVDHostSetCheckDiskResult(result);
        // A value neither pass expects, so the result of the pass before cannot be taken for this
        // one.
        s_CheckResult = -100;
        ASSERT_TRUE(DVDCheckDiskAsync(&block, RecordCheck));
        WaitUntilIdle();
        EXPECT_EQ(s_CheckResult.load(), result);
    }
}

TEST_F(DVDTest, DiskIdCarriesTheRegionLetter)
{
    DVDHostSetGameName("ABCP");
    EXPECT_EQ(DVDGetCurrentDiskID()->gameName[3], 'P');
    // Setting a second name shows that the ID follows later changes.
    DVDHostSetGameName("RQME");
    EXPECT_EQ(DVDGetCurrentDiskID()->gameName[3], 'E');
}
} // namespace
