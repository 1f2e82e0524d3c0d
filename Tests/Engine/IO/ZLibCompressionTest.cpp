/*
 * Exercises ZLibCompression as a stream fed in fragments and through its one-shot calls. A stream
 * is opened by a Start call, worked by ProcessFragments() on the buffers last set, and closed by
 * the matching End call, which for compression returns the packed size. One object holds one
 * stream at a time, and calls made out of order report an assertion, counted here through
 * AssertCapture, and return false or 0.
 */
#include "Engine/IO/ZLibCompression.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
TEST(ZLibCompressionTest, OneStreamAtATime)
{
    AssertCapture asserts;
    ZLibCompression compression;
    ASSERT_TRUE(compression.StartCompressStream(ICompression::COMPLEVEL_NORMAL));
    EXPECT_FALSE(compression.StartDecompressStream());
    EXPECT_EQ(asserts.Count("Compression task already in progress on this object."), 1);
    // Ending the wrong kind of stream returns 0 and leaves the compression open, so the calls
    // below still work on it.
    EXPECT_EQ(compression.EndDecompressStream(), 0);
    EXPECT_EQ(asserts.Count("No decompression in progress."), 1);
    unsigned char out[64];
    compression.SetOutputFragmentBuffer(out, sizeof(out));
    // A null fragment of size 0 marks the end of the input; the next ProcessFragments() call then
    // finishes the stream and returns 0 instead of 1.
    compression.SetInputFragmentBuffer(nullptr, 0);
    EXPECT_EQ(compression.ProcessFragments(nullptr, nullptr, nullptr, nullptr), 0);
    compression.SetInputFragmentBuffer(out, 4);
    EXPECT_EQ(asserts.Count("Input stream was ended, no more input data allowed."), 1);
    // An empty zlib stream takes 8 bytes: 2 of header, 2 for an empty final block and 4 of
    // checksum.
    EXPECT_EQ(compression.EndCompressStream(), 8);

    ASSERT_TRUE(compression.StartDecompressStream());
    EXPECT_FALSE(compression.StartCompressStream(ICompression::COMPLEVEL_NORMAL));
    EXPECT_EQ(asserts.Count("Decompression task already in progress on this object."), 1);
    EXPECT_EQ(compression.EndCompressStream(), 0);
    // The decompression must be closed here, or the call below would still be inside a stream.
    compression.EndDecompressStream();

    // Outside a stream no work is reported, so a caller looping on it stops.
    EXPECT_EQ(compression.ProcessFragments(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(asserts.Count("ProcessFragments() called outside of Start*Stream() and End*Stream()."), 1);
}

TEST(ZLibCompressionTest, FragmentsReportTheirCountsAndTotals)
{
    std::vector<unsigned char> data = SampleData(3000);
    std::vector<unsigned char> packed(4000);
    ZLibCompression compression;
    ASSERT_TRUE(compression.StartCompressStream(ICompression::COMPLEVEL_FAST));
    compression.SetOutputFragmentBuffer(packed.data(), (int)packed.size());
    compression.SetInputFragmentBuffer(data.data(), 1000);
    int outThisCall = -1, inThisCall = -1, outTotal = -1, inTotal = -1;
    EXPECT_EQ(compression.ProcessFragments(&outThisCall, &inThisCall, &outTotal, &inTotal), 1);
    EXPECT_EQ(inThisCall, 1000);
    EXPECT_EQ(inTotal, 1000);
    EXPECT_EQ(compression.GetInputFragmentBytesLeft(), 0);
    compression.SetInputFragmentBuffer(data.data() + 1000, 2000);
    EXPECT_EQ(compression.ProcessFragments(nullptr, &inThisCall, nullptr, &inTotal), 1);
    EXPECT_EQ(inThisCall, 2000);
    EXPECT_EQ(inTotal, 3000);
    compression.SetInputFragmentBuffer(nullptr, 0);
    int before = compression.GetOutputFragmentBytesLeft();
    // The compressor may hold data back until the end is marked, so this last call can still write
    // output, and the total is complete after it.
    EXPECT_EQ(compression.ProcessFragments(&outThisCall, nullptr, &outTotal, nullptr), 0);
    EXPECT_EQ(outThisCall, before - compression.GetOutputFragmentBytesLeft());
    int packedSize = compression.EndCompressStream();
    EXPECT_EQ(packedSize, outTotal);

    std::vector<unsigned char> out(3000);
    EXPECT_EQ(compression.Decompress(out.data(), (int)out.size(), packed.data(), packedSize), 3000);
    EXPECT_TRUE(out == data);
}

TEST(ZLibCompressionTest, OneShotCallsFailUnlessTheStreamEnds)
{
    std::vector<unsigned char> data = SampleData(5000);
    std::vector<unsigned char> packed(data.size());
    ZLibCompression compression;
    int packedSize = compression.Compress(data.data(), (int)data.size(), packed.data(), ICompression::COMPLEVEL_MAX);
    ASSERT_GT(packedSize, 0);
    ASSERT_LT(packedSize, (int)data.size());

    std::vector<unsigned char> out(data.size());
    struct DecompressCase { const char* pName; int room; int compressedSize; int result; };
    const DecompressCase kCases[] = {
        {"whole", (int)data.size(), packedSize, (int)data.size()},
        {"truncated input", (int)data.size(), packedSize / 2, 0},
        {"too little room", (int)data.size() - 1, packedSize, 0},
        {"negative size", -1, packedSize, 0},
    };
    for (const DecompressCase& c : kCases)
        EXPECT_EQ(compression.Decompress(out.data(), c.room, packed.data(), c.compressedSize), c.result) << c.pName;

    // Noise does not fit in its own size.
    std::vector<unsigned char> noise = SampleData(5000, 5, 1);
    // Compress() is given no output size; it returns 0 when the result would need more than the
    // source's own size, which is also the size of packed.
    EXPECT_EQ(compression.Compress(noise.data(), (int)noise.size(), packed.data(), ICompression::COMPLEVEL_NORMAL), 0);
}
} // namespace
