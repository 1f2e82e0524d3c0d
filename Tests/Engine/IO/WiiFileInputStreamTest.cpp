/*
 * Tests the file stream's reads, seeks and path handling on a scratch disc whose files hold a
 * position-dependent pattern. A read is checked from both sides: the bytes, count and position the
 * caller gets, and the aligned transfers the drive was asked for. Hooks on those transfers record
 * them, make one fail midway, or start a second read inside the first.
 */
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

#include <dirent.h>

using namespace streamtest;

namespace
{
const int kChunk = FileInputStream::ALIGNED_BUFFER_SIZE;
const int kBigFile = 2 * kChunk + 1024;   // ends on a block boundary

// The disc is a member, so it exists before SetUp writes the files and is removed only after the
// test's own streams are gone.
class WiiFileInputStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Disc.WritePattern("small.bin", 100);
        m_Disc.WritePattern("Data/big.bin", kBigFile);
    }

    ScratchDisc m_Disc;
};

// The count includes the two dot entries and the descriptor opendir itself holds, so only the
// difference between two calls means anything.
int CountOpenFiles()
{
    int count = 0;
    DIR* pDir = opendir("/proc/self/fd");
    while (readdir(pDir) != nullptr)
        ++count;
    closedir(pDir);
    return count;
}

// The drive takes offsets in multiples of 4 and lengths and addresses in multiples of 32. A start
// off the 4-byte grid first fetches the 32-byte block around it as the head; what is left goes in
// whole chunks and a tail rounded up to 32.
TEST_F(WiiFileInputStreamTest, ReadsSplitIntoAnAlignedHeadWholeChunksAndATail)
{
    struct ReadCase
    {
        const char* pName;
        int position;
        int numBytes;
        // Bytes added to a 32-byte aligned address; a nonzero value rules out a transfer straight
        // into the destination.
        int destMisalign;
        std::vector<Transfer> transfers;
    };
    // In "head, chunk and tail" the head yields bytes 30 and 31, the chunk follows, and the
    // remaining 98 bytes are fetched as 128. In "tail past the last block" offset kBigFile - 28 is
    // a multiple of 4, so no head is needed and the 32-byte transfer runs 4 bytes beyond the
    // file's end.
    const std::vector<ReadCase> kReads = {
        {"head only", 6, 10, 0, {{0, 32, 1}}},
        {"head and tail", 6, 40, 0, {{0, 32, 1}, {32, 32, 1}}},
        {"direct", 8, 64, 0, {{8, 64, 1}}},
        {"buffered without head", 8, 64, 3, {{8, 64, 1}}},
        {"chunks and tail", 0, 2 * kChunk + 24, 0, {{0, kChunk, 1}, {kChunk, kChunk, 1}, {2 * kChunk, 32, 1}}},
        {"head, chunk and tail", 30, kChunk + 100, 1, {{0, 32, 1}, {32, kChunk, 1}, {kChunk + 32, 128, 1}}},
        {"clamped at the end", kBigFile - 10, 64, 0, {{kBigFile - 32, 32, 1}}},
        {"tail past the last block", kBigFile - 28, 28, 1, {{kBigFile - 28, 32, 1}}},
    };
    FileInputStream stream;
    // The backslash is deliberate: the stream has to turn it into a slash to find the file.
    ASSERT_TRUE(stream.Open("Data\\big.bin"));
    EXPECT_EQ(stream.GetLength(), kBigFile);
    int violations = DVDHostGetRuleViolations();
    std::vector<unsigned char> buffer;
    {
        // The test's megabyte of destination is its own, off the engine's heaps.
        AllocationScope host(MemoryManager::Instance()->GetHostHeap());
        buffer.resize(3 * kChunk + 64);
    }
    // Rounds up to the next multiple of 32, which uses at most 31 of the 64 spare bytes and leaves
    // room for the misalignment.
    unsigned char* pAligned = reinterpret_cast<unsigned char*>(((uintptr_t)buffer.data() + 31) & ~(uintptr_t)31);
    for (const ReadCase& c : kReads)
    {
        TransferLog log;
        ASSERT_TRUE(stream.Seek(ISeekableInputStream::SeekOrigin_Start, c.position));
        int expected = c.numBytes < kBigFile - c.position ? c.numBytes : kBigFile - c.position;
        unsigned char* pDest = pAligned + c.destMisalign;
        EXPECT_EQ(stream.Read(pDest, c.numBytes), expected) << c.pName;
        EXPECT_EQ(stream.GetLastNumBytesRead(), expected) << c.pName;
        EXPECT_EQ(stream.Tell(), (unsigned int)(c.position + expected)) << c.pName;
        EXPECT_TRUE(std::vector<unsigned char>(pDest, pDest + expected) == Pattern(expected, c.position)) << c.pName;
        std::vector<Transfer> transfers = log.Take();
        EXPECT_EQ(transfers.size(), c.transfers.size()) << c.pName;
        for (size_t i = 0; i < transfers.size() && i < c.transfers.size(); ++i)
            EXPECT_TRUE(transfers[i] == c.transfers[i])
                << c.pName << " transfer " << i << ": " << transfers[i].length << "@" << transfers[i].offset;
    }
    // The count is compared with its earlier value, so violations from before this test don't
    // matter.
    EXPECT_EQ(DVDHostGetRuleViolations(), violations);
}

TEST_F(WiiFileInputStreamTest, SeeksCountBackFromTheEndAndReadsPastItGiveNothing)
{
    AssertCapture asserts;
    FileInputStream stream;
    ASSERT_TRUE(stream.Open("small.bin"));
    // An offset from the end counts backwards: 16 in a file of 100 bytes gives position 84.
    EXPECT_TRUE(stream.Seek(ISeekableInputStream::SeekOrigin_End, 16));
    EXPECT_EQ(stream.Tell(), 84u);
    EXPECT_TRUE(stream.Seek(ISeekableInputStream::SeekOrigin_Current, -4));
    EXPECT_EQ(stream.Tell(), 80u);
    EXPECT_TRUE(stream.Skip(10));
    EXPECT_EQ(stream.Tell(), 90u);
    // An unknown origin raises an assert, but the capture lets the code run on, so the refusal and
    // the unchanged position can be checked too.
    EXPECT_FALSE(stream.Seek((ISeekableInputStream::SeekOrigin)3, 0));
    EXPECT_EQ(stream.Tell(), 90u);
    EXPECT_EQ(asserts.Count("Seek: Undefnined seek origin"), 1);

    unsigned char buffer[32];
    // Only 10 bytes lie between position 90 and the end, so the request for 20 is cut.
    EXPECT_EQ(stream.Read(buffer, 20), 10);
    EXPECT_EQ(stream.Read(buffer, 20), 0);
    // Skipping beyond the end succeeds; it is the read afterwards that returns nothing. A negative
    // size gives 0 as well.
    EXPECT_TRUE(stream.Skip(100));
    EXPECT_EQ(stream.Read(buffer, 20), 0);
    EXPECT_EQ(stream.Read(buffer, -5), 0);
}

TEST_F(WiiFileInputStreamTest, PathsAreCutAndSlashedAndReopeningClosesTheFile)
{
    char path[FileInputStream::PATH_SIZE];
    std::string longPath(300, 'a');
    FileInputStream::FixPath(path, longPath.c_str(), sizeof(path));
    // 300 characters are cut to 259, which leaves room for the terminator.
    EXPECT_EQ(strlen(path), 259u);
    FileInputStream::FixPath(path, "Database\\Engine\\x.bin", sizeof(path));
    EXPECT_STREQ(path, "Database/Engine/x.bin");

    FileInputStream stream;
    EXPECT_FALSE(stream.Open("missing.bin"));
    EXPECT_FALSE(stream.Open("../small.bin"));
    int before = CountOpenFiles();
    ASSERT_TRUE(stream.Open("small.bin"));
    ASSERT_TRUE(stream.Open("Data/big.bin"));
    EXPECT_EQ(stream.GetLength(), kBigFile);
    // One more than before, not two: the second Open released the first file. Closing twice
    // afterwards must not release anything else.
    EXPECT_EQ(CountOpenFiles(), before + 1);
    stream.Close();
    stream.Close();
    EXPECT_EQ(CountOpenFiles(), before);
}

TEST_F(WiiFileInputStreamTest, AFailedTransferReportsOnlyTheBytesCopied)
{
    FileInputStream stream;
    ASSERT_TRUE(stream.Open("Data/big.bin"));
    alignas(32) unsigned char buffer[128];
    DVDHostFailReads(1, DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(stream.Read(buffer, 64), 0);   // direct
    EXPECT_EQ(stream.Tell(), 0u);

    ASSERT_TRUE(stream.Seek(ISeekableInputStream::SeekOrigin_Start, 6));
    {
        TransferLog log;
        // The head block arrives, the tail transfer fails.
        struct FailSecond
        {
            static void Hook(const DVDFileInfo*, const void*, int32_t, int32_t offset)
            {
                // The head lies at offset 0 and the tail at 32, so the failure is armed only for
                // the tail.
                if (offset != 0)
                    DVDHostFailReads(1, DVD_RESULT_FATAL_ERROR);
            }
        };
        DVDHostSetTransferHook(FailSecond::Hook);
        // The head block covers bytes 6 to 31, which makes 26 bytes; the position then stands at 6
        // + 26 = 32, ready for a retry of the rest.
        EXPECT_EQ(stream.Read(buffer, 40), 26);
        DVDHostSetTransferHook(nullptr);
    }
    EXPECT_EQ(stream.Tell(), 32u);
    DVDHostFailReads(0, 0);
}

FileInputStream* s_pNested = nullptr;
int              s_NestedResult = -1;
std::vector<unsigned char> s_NestedBytes;

void NestedRead(const DVDFileInfo*, const void*, int32_t, int32_t)
{
    if (s_pNested == nullptr)
        return;
    FileInputStream* pNested = s_pNested;
    // Cleared before the read, because the nested read's own transfers call this hook again and
    // would otherwise recurse.
    s_pNested = nullptr;
    s_NestedBytes.resize(40000);
    // The odd address keeps the nested read from going straight into the vector, so it needs a
    // buffer while the outer read holds the shared one.
    s_NestedResult = pNested->Read(s_NestedBytes.data() + 1, 39999);
}

// A read that re-enters on the same thread while the shared buffer is in use takes its own 32 KiB
// block instead of waiting for the buffer.
TEST_F(WiiFileInputStreamTest, ANestedReadUsesItsOwnThirtyTwoKibBlock)
{
    // Blocking reads make the hook run on the reading thread, so the nested read really re-enters
    // there.
    WiiDVDReader::SetAsyncReads(0);
    FileInputStream outer;
    FileInputStream nested;
    ASSERT_TRUE(outer.Open("small.bin"));
    ASSERT_TRUE(nested.Open("Data/big.bin"));
    s_pNested = &nested;
    std::vector<Transfer> transfers;
    {
        // Static because a function of a local struct can't reach the enclosing function's
        // automatic variables.
        static std::vector<Transfer>* s_pTransfers;
        s_pTransfers = &transfers;
        struct Both
        {
            static void Hook(const DVDFileInfo* info, const void* addr, int32_t length, int32_t offset)
            {
                s_pTransfers->push_back(Transfer{offset, length, ((uintptr_t)addr & 31) == 0});
                NestedRead(info, addr, length, offset);
            }
        };
        DVDHostSetTransferHook(Both::Hook);
        unsigned char buffer[50];
        EXPECT_EQ(outer.Read(buffer, 50), 50);
        DVDHostSetTransferHook(nullptr);
        EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 50), Pattern(50));
    }
    // This fixture has no TearDown to restore the static setting.
    WiiDVDReader::SetAsyncReads(1);
    EXPECT_EQ(s_NestedResult, 39999);
    EXPECT_TRUE(std::vector<unsigned char>(s_NestedBytes.begin() + 1, s_NestedBytes.end()) == Pattern(39999));
    // The outer tail transfer comes first; the nested read's transfers happen inside it.
    const std::vector<Transfer> kExpected = {{0, 64, 1}, {0, 32768, 1}, {32768, 7232, 1}};
    ASSERT_EQ(transfers.size(), kExpected.size());
    for (size_t i = 0; i < transfers.size(); ++i)
        EXPECT_TRUE(transfers[i] == kExpected[i]) << i << ": " << transfers[i].length << "@" << transfers[i].offset;
}
} // namespace
