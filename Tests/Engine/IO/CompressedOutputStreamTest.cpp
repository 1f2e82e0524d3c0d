/*
 * Checks the writing side of a compressed stream. Open puts down a four-byte placeholder, Write
 * sends compressed data on in whole buffers, and Close flushes the rest and seeks back to replace
 * the placeholder with the body's length. A stream that fails on the way keeps 0xFFFFFFFF, which
 * the reader refuses to open. One compressor serves one open stream at a time, so each writer must
 * release it when closed, reopened or destroyed.
 */
#include "Engine/IO/CompressedInputStream.h"
#include "Engine/IO/CompressedOutputStream.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
// Reads the length high byte first: 00 00 08 00 gives 2048. The casts keep the shift by 24 out of
// signed arithmetic. The caller must make sure that at + 3 lies inside the vector.
unsigned int LengthField(const std::vector<unsigned char>& bytes, size_t at)
{
    return (unsigned int)bytes[at] << 24 | (unsigned int)bytes[at + 1] << 16 | (unsigned int)bytes[at + 2] << 8 |
           bytes[at + 3];
}

TEST(CompressedOutputStreamTest, WholeBuffersReachTheDestinationAndTheLengthLast)
{
    std::vector<unsigned char> data = DataWithStoredBody(2048);
    VectorOutputStream destination;
    ZLibCompression compression;
    CompressedOutputStream writer;
    ASSERT_TRUE(writer.Open(&destination, &compression, ICompression::COMPLEVEL_NONE, 1024));
    EXPECT_EQ(destination.bytes, (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF}));
    ASSERT_TRUE(writer.Write(data.data(), (int)data.size()));
    EXPECT_EQ(writer.GetLastNumBytesWritten(), (int)data.size());
    writer.Close();
    // The body is exactly two buffers of 1024, so only the placeholder and the final length are
    // written besides them. The position then returns to the end, 4 + 2048 = 2052, ready for
    // further output.
    EXPECT_EQ(destination.writes, (std::vector<int>{4, 1024, 1024, 4}));
    EXPECT_EQ(LengthField(destination.bytes, 0), 2048u);
    EXPECT_EQ(destination.Tell(), 2052u);
}

TEST(CompressedOutputStreamTest, TheLengthGoesWhereTheWriterWasOpened)
{
    std::vector<unsigned char> data = SampleData(10000);
    VectorOutputStream destination;
    destination.Write("header", 6);
    ZLibCompression compression;
    {
        CompressedOutputStream writer;
        ASSERT_TRUE(writer.Open(&destination, &compression, ICompression::COMPLEVEL_NORMAL, 256));
        ASSERT_TRUE(writer.Write(data.data(), 4000));
        ASSERT_TRUE(writer.Write(data.data() + 4000, 6000));
        EXPECT_TRUE(writer.Write(nullptr, 0));
    }   // destroyed open: finished as by Close
    // Six header bytes and the four-byte field itself are not part of the body, hence the 10.
    EXPECT_EQ(LengthField(destination.bytes, 6), destination.bytes.size() - 10);

    MemoryInputStream source;
    Load(&source, destination.bytes);
    source.Seek(ISeekableInputStream::SeekOrigin_Start, 6);
    CompressedInputStream reader;
    ASSERT_TRUE(reader.Open(&source, &compression, 300));
    std::vector<unsigned char> out(data.size());
    EXPECT_EQ(reader.Read(out.data(), (int)out.size()), (int)out.size());
    EXPECT_TRUE(out == data);
}

TEST(CompressedOutputStreamTest, ADestinationThatCannotSeekKeepsTheUnknownLength)
{
    VectorOutputStream destination;
    destination.failSeeks = 1;
    ZLibCompression compression;
    CompressedOutputStream writer;
    ASSERT_TRUE(writer.Open(&destination, &compression, ICompression::COMPLEVEL_NORMAL, 64));
    writer.Write("abc", 3);
    writer.Close();
    // Without a seek the length cannot be filled in, so the placeholder stays and marks the stream
    // as unfinished.
    EXPECT_EQ(LengthField(destination.bytes, 0), 0xFFFFFFFFu);
}

TEST(CompressedOutputStreamTest, ARefusedWriteReportsWhatWasTaken)
{
    std::vector<unsigned char> data = SampleData(200000, 9, 1);
    VectorOutputStream destination;
    destination.failWritesAfter = 2;   // the placeholder and one buffer
    ZLibCompression compression;
    CompressedOutputStream writer;
    ASSERT_TRUE(writer.Open(&destination, &compression, ICompression::COMPLEVEL_NONE, 1024));
    AssertCapture asserts;
    {
        // The input the compressor had not taken goes with the caller's buffer.
        std::vector<unsigned char> input(data);
        EXPECT_FALSE(writer.Write(input.data(), (int)input.size()));
    }
    EXPECT_GT(writer.GetLastNumBytesWritten(), 0);
    EXPECT_LT(writer.GetLastNumBytesWritten(), (int)data.size());
    EXPECT_FALSE(writer.Write(data.data(), -1));
    // A valid write is refused as well: after a failure the writer takes nothing more until it is
    // opened again.
    EXPECT_FALSE(writer.Write(data.data(), 16));
    writer.Close();
    EXPECT_EQ(LengthField(destination.bytes, 0), 0xFFFFFFFFu);
    // The compressor is free for the next stream.
    VectorOutputStream next;
    ASSERT_TRUE(writer.Open(&next, &compression, ICompression::COMPLEVEL_NORMAL, 64));
    EXPECT_TRUE(writer.Write("abc", 3));
    writer.Close();
    EXPECT_EQ(LengthField(next.bytes, 0), next.bytes.size() - 4);
    // The message after << is evaluated only when the check fails, so index 0 is never read from
    // an empty list.
    EXPECT_EQ(0, (int)asserts.Get().size()) << asserts.Get()[0];
}

TEST(CompressedOutputStreamTest, ABusyCompressorRefusesTheOpen)
{
    AssertCapture asserts;
    VectorOutputStream first;
    VectorOutputStream second;
    ZLibCompression compression;
    CompressedOutputStream writer;
    CompressedOutputStream other;
    ASSERT_TRUE(writer.Open(&first, &compression, ICompression::COMPLEVEL_NORMAL, 64));
    EXPECT_FALSE(other.Open(&second, &compression, ICompression::COMPLEVEL_NORMAL, 64));
    // The refusal comes before the placeholder is written, so the destination stays untouched.
    EXPECT_TRUE(second.bytes.empty());
    EXPECT_EQ(asserts.Count("Compression task already in progress on this object."), 1);
    // Reopening the same writer finishes its first stream before starting the next.
    ASSERT_TRUE(writer.Open(&second, &compression, ICompression::COMPLEVEL_NORMAL, 64));
    writer.Close();
    // A stream closed without any data still has a body of 8 bytes, so both lengths show that
    // their streams were properly finished.
    EXPECT_EQ(LengthField(first.bytes, 0), 8u);
    EXPECT_EQ(LengthField(second.bytes, 0), 8u);
}
} // namespace
