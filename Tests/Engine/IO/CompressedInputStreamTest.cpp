/*
 * Checks the reading side of a compressed stream: a four-byte length, high byte first, followed by
 * that many bytes of zlib data. Open takes the length from the source and claims the compressor;
 * Read and Skip then pull the body through a buffer of the size given to Open. The tests follow
 * the source position as well as the output, because the reader must stop exactly at the body's
 * end. Damaged input has to fail without leaving the compressor busy, since one compressor object
 * serves many streams in turn.
 */
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/WiiFileInputStream.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
// The length field holds 8, the number of bytes after it, so the whole stream takes 4 + 8 = 12
// bytes.
const std::vector<unsigned char> kEmptyStream = {0x00, 0x00, 0x00, 0x08, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};

TEST(CompressedInputStreamTest, TheEmptyStreamDeliversNothing)
{
    EXPECT_EQ(CompressedStream(std::vector<unsigned char>(), ICompression::COMPLEVEL_NORMAL), kEmptyStream);

    MemoryInputStream source;
    Load(&source, kEmptyStream);
    ZLibCompression compression;
    CompressedInputStream stream;
    ASSERT_TRUE(stream.Open(&source, &compression, 32768));
    unsigned char byte;
    EXPECT_EQ(stream.Read(&byte, 1), 0);
    EXPECT_EQ(stream.GetLastNumBytesRead(), 0);
    EXPECT_EQ(stream.Read(&byte, 0), 0);
    // Although no data came out, the body has been consumed to its end.
    EXPECT_EQ(source.Tell(), 12u);
}

TEST(CompressedInputStreamTest, EveryLevelRoundTrips)
{
    struct LevelCase { int level; unsigned char headerLevel; bool stored; };
    // The header byte alone cannot tell NONE from FASTEST, as both give 0x01. The stored flag
    // separates them: stored data comes out larger than its input, because the framing is added
    // and nothing is saved.
    const LevelCase kLevels[] = {
        {ICompression::COMPLEVEL_NONE, 0x01, true},    {ICompression::COMPLEVEL_FASTEST, 0x01, false},
        {ICompression::COMPLEVEL_FAST, 0x5E, false},   {ICompression::COMPLEVEL_NORMAL, 0x9C, false},
        {ICompression::COMPLEVEL_MAX, 0xDA, false},    {7, 0x01, true},   // unknown levels store
    };
    std::vector<unsigned char> data = SampleData(200000);
    for (const LevelCase& c : kLevels)
    {
        std::vector<unsigned char> compressed = CompressedStream(data, (ICompression::CompressionLevelID)c.level);
        // Guards the index 5 below, the second byte of the zlib header after the four length
        // bytes.
        ASSERT_GT(compressed.size(), 6u);
        EXPECT_EQ(compressed[5], c.headerLevel) << c.level;
        EXPECT_EQ(compressed.size() > data.size(), c.stored) << c.level;

        MemoryInputStream source;
        Load(&source, compressed);
        ZLibCompression compression;
        CompressedInputStream stream;
        ASSERT_TRUE(stream.Open(&source, &compression, 1000));
        std::vector<unsigned char> out(data.size());
        size_t done = 0;
        while (done < out.size())
        {
            // The last request is clipped to what is left, because a read that cannot be filled
            // returns 0. For 200000 bytes that makes 257 reads of 777 and a final one of 311.
            int want = out.size() - done < 777 ? (int)(out.size() - done) : 777;
            ASSERT_EQ(stream.Read(out.data() + done, want), want) << c.level << " at " << done;
            done += want;
        }
        EXPECT_TRUE(out == data) << c.level;
        unsigned char extra;
        EXPECT_EQ(stream.Read(&extra, 1), 0);
        // The source must end up after the checksum too, not merely after the last byte of data.
        EXPECT_EQ(source.Tell(), (unsigned int)compressed.size());
    }
}

TEST(CompressedInputStreamTest, TheSourceIsReadInBufferSizedTransfersUpToTheBodysEnd)
{
    std::vector<unsigned char> data = DataWithStoredBody(100000);
    std::vector<unsigned char> bytes = CompressedStream(data, ICompression::COMPLEVEL_NONE);
    ASSERT_EQ(bytes.size(), 100004u);
    // These four bytes follow the body and must stay unread, as they would belong to whatever
    // comes next in the source.
    bytes.insert(bytes.end(), {'T', 'A', 'I', 'L'});
    MemoryInputStream memory;
    Load(&memory, bytes);
    CountingInputStream source(&memory);
    ZLibCompression compression;
    CompressedInputStream stream;
    ASSERT_TRUE(stream.Open(&source, &compression, 32768));
    // GetLength reports the buffer size passed to Open, not the length of the data.
    EXPECT_EQ(stream.GetLength(), 32768);
    std::vector<unsigned char> out(data.size());
    ASSERT_EQ(stream.Read(out.data(), (int)out.size()), (int)out.size());
    unsigned char extra;
    EXPECT_EQ(stream.Read(&extra, 1), 0);
    EXPECT_TRUE(out == data);
    // The first transfer is the length field. Three full buffers cover 98304 of the 100000 body
    // bytes, so the last transfer is cut to 1696 instead of running on into the tail.
    EXPECT_EQ(source.reads, (std::vector<int>{4, 32768, 32768, 32768, 1696}));
    EXPECT_EQ(memory.Tell(), 100004u);
}

TEST(CompressedInputStreamTest, AShortReadIsAllOrNothing)
{
    AssertCapture asserts;
    std::vector<unsigned char> data = SampleData(1000);
    MemoryInputStream source;
    Load(&source, CompressedStream(data, ICompression::COMPLEVEL_NORMAL));
    ZLibCompression compression;
    CompressedInputStream stream;
    ASSERT_TRUE(stream.Open(&source, &compression, 64));
    std::vector<unsigned char> out(100);
    ASSERT_EQ(stream.Read(out.data(), 10), 10);
    EXPECT_TRUE(stream.Skip(948));
    EXPECT_EQ(stream.GetLastNumBytesRead(), 10);
    ASSERT_EQ(stream.Read(out.data(), 2), 2);
    // 10 + 948 + 2 = 960 bytes are gone and 40 remain. The read returns 0 since it cannot deliver
    // 100, yet the 40 bytes are in the buffer and only GetLastNumBytesRead tells of them. A caller
    // must not take the 0 to mean that the buffer is untouched.
    EXPECT_EQ(stream.Read(out.data(), 100), 0);
    EXPECT_EQ(stream.GetLastNumBytesRead(), 40);
    EXPECT_TRUE(std::vector<unsigned char>(out.begin(), out.begin() + 40) ==
                std::vector<unsigned char>(data.begin() + 960, data.end()));
    EXPECT_EQ(stream.Read(out.data(), 100), 0);
    EXPECT_EQ(stream.GetLastNumBytesRead(), 0);
    EXPECT_EQ(asserts.Count("The currently set output fragment is not empty"), 1);
}

TEST(CompressedInputStreamTest, SkipDiscardsWithoutChangingTheLastCount)
{
    std::vector<unsigned char> data = SampleData(5000);
    MemoryInputStream source;
    Load(&source, CompressedStream(data, ICompression::COMPLEVEL_FAST));
    ZLibCompression compression;
    CompressedInputStream stream;
    ASSERT_TRUE(stream.Open(&source, &compression, 512));
    unsigned char out[16];
    ASSERT_EQ(stream.Read(out, 10), 10);
    // Skipped data still has to be decompressed in order: 10 + 2048 puts the next read at 2058.
    // The last count stays 10, as it describes reads only.
    EXPECT_TRUE(stream.Skip(2048));
    EXPECT_EQ(stream.GetLastNumBytesRead(), 10);
    ASSERT_EQ(stream.Read(out, 16), 16);
    EXPECT_TRUE(std::vector<unsigned char>(out, out + 16) ==
                std::vector<unsigned char>(data.begin() + 2058, data.begin() + 2074));
    EXPECT_FALSE(stream.Skip(-1));
    // Only 5000 - 2074 = 2926 bytes are left, so this skip cannot be completed.
    EXPECT_FALSE(stream.Skip(5000));
    EXPECT_EQ(stream.GetLastNumBytesRead(), 16);
}

TEST(CompressedInputStreamTest, TruncatedAndHostileStreamsFailCleanly)
{
    std::vector<unsigned char> good = CompressedStream(SampleData(3000), ICompression::COMPLEVEL_NORMAL);
    std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
    std::vector<unsigned char> shortLength = good;
    // With the length 20 lower, the reader runs out of input before the zlib data ends, which
    // gives the same -5 as a truncated body.
    shortLength[3] = (unsigned char)(shortLength[3] - 20);
    std::vector<unsigned char> badHeader = good;
    badHeader[4] = 0x00;
    std::vector<unsigned char> badChecksum = good;
    // The zlib checksum is stored last, and flipping bits with XOR is certain to change it.
    badChecksum.back() ^= 0x55;
    std::vector<unsigned char> dictionary = {0x00, 0x00, 0x00, 0x08, 0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};

    // A null pAssert means the case must raise no message whatever.
    struct HostileCase { const char* pName; std::vector<unsigned char> bytes; int opens; const char* pAssert; };
    // Open judges the length field alone: missing, zero or negative lengths are refused there.
    // 0xFFFFFFFF is the placeholder a writer leaves until it is closed. A plausible length opens
    // even with no body behind it, and the damage shows up at the first read, as zlib's -5 (no
    // progress possible), -3 (bad data) or 2 (dictionary needed).
    const std::vector<HostileCase> kCases = {
        {"no bytes", {}, 0, "Not initialized."},   // the memory source has nothing to give
        {"three bytes", {0x00, 0x00, 0x00}, 0, nullptr},
        {"length 0", {0x00, 0x00, 0x00, 0x00, 0x78, 0x9C}, 0, "Compressed streams of unknown size are not supported."},
        {"unfinished writer", {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x9C}, 0, "Compressed streams of unknown size are not supported."},
        {"negative length", {0x80, 0x00, 0x00, 0x00, 0x78, 0x9C}, 0, "Compressed streams of unknown size are not supported."},
        {"length without body", {0x00, 0x00, 0x00, 0x08}, 1, "ZLib inflate() returned the following error: -5"},
        {"truncated body", truncated, 1, "ZLib inflate() returned the following error: -5"},
        {"length shorter than body", shortLength, 1, "ZLib inflate() returned the following error: -5"},
        {"bad header", badHeader, 1, "ZLib inflate() returned the following error: -3"},
        {"bad checksum", badChecksum, 1, "ZLib inflate() returned the following error: -3"},
        {"preset dictionary", dictionary, 1, "ZLib inflate() returned the following error: 2"},
    };
    // Shared by all the cases on purpose: a failure that left it busy would make the next Open
    // fail.
    ZLibCompression compression;
    for (const HostileCase& c : kCases)
    {
        // A new capture for each case keeps the counts from adding up across cases.
        AssertCapture asserts;
        MemoryInputStream source;
        if (!c.bytes.empty())
            Load(&source, c.bytes);
        CompressedInputStream stream;
        ASSERT_EQ(stream.Open(&source, &compression, 256), c.opens) << c.pName;
        if (c.opens)
        {
            // One byte more than the good data holds, so the checksum is reached too.
            std::vector<unsigned char> out(3001);
            EXPECT_EQ(stream.Read(out.data(), (int)out.size()), 0) << c.pName;
            stream.Close();
        }
        if (c.pAssert != nullptr)
        {
            EXPECT_EQ(asserts.Count(c.pAssert), 1) << c.pName;
        }
        else
        {
            EXPECT_TRUE(asserts.Get().empty()) << c.pName;
        }
    }
    // The compressor is idle again after every failure.
    MemoryInputStream source;
    Load(&source, good);
    CompressedInputStream stream;
    EXPECT_TRUE(stream.Open(&source, &compression, 256));
}

TEST(CompressedInputStreamTest, ReopeningEndsTheEarlierStream)
{
    AssertCapture asserts;
    MemoryInputStream first;
    MemoryInputStream second;
    Load(&first, kEmptyStream);
    Load(&second, CompressedStream(SampleData(100), ICompression::COMPLEVEL_NORMAL));
    ZLibCompression compression;
    CompressedInputStream stream;
    ASSERT_TRUE(stream.Open(&first, &compression, 64));
    // Both opens use one compressor, so this succeeds only if the stream first ends its work on
    // the earlier source.
    ASSERT_TRUE(stream.Open(&second, &compression, 64));
    std::vector<unsigned char> out(100);
    EXPECT_EQ(stream.Read(out.data(), 100), 100);
    EXPECT_TRUE(out == SampleData(100));
    stream.Close();
    stream.Close();
    EXPECT_TRUE(asserts.Get().empty());
}

// The road of an asset read: a compressed asset inside a package file, through a window.
TEST(CompressedInputStreamTest, ReadsThroughAWindowOfADiscFile)
{
    ScratchDisc disc;
    std::vector<unsigned char> asset = SampleData(70000, 3);
    std::vector<unsigned char> package = Pattern(100);
    std::vector<unsigned char> compressed = CompressedStream(asset, ICompression::COMPLEVEL_MAX);
    package.insert(package.end(), compressed.begin(), compressed.end());
    package.insert(package.end(), 50, 0xAB);
    // The asset lies between 100 leading bytes and 50 trailing ones, so reading outside the window
    // on either side would show.
    disc.Write("Database/Engine.package", package.data(), package.size());

    FileInputStream file;
    ASSERT_TRUE(file.Open("Database\\Engine.package"));
    BoundedInputStream window;
    window.Initialize(&file, 100, (int)compressed.size());
    ZLibCompression compression;
    CompressedInputStream stream;
    ASSERT_TRUE(stream.Open(&window, &compression, 32768));
    std::vector<unsigned char> out(asset.size());
    ASSERT_EQ(stream.Read(out.data(), (int)out.size()), (int)out.size());
    EXPECT_TRUE(out == asset);
    stream.Close();
    EXPECT_EQ(window.Tell(), (unsigned int)compressed.size());
    // The 32768-byte buffer could hold the trailing bytes too, but the file stops at the asset's
    // end and the next byte read is the first 0xAB.
    EXPECT_EQ(file.Tell(), 100u + compressed.size());
    unsigned char tail;
    EXPECT_EQ(file.Read(&tail, 1), 1);
    EXPECT_EQ(tail, 0xAB);
}
} // namespace
