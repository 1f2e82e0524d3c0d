/*
 * Checks that the adapter passes the reader calls on to an engine stream. Five bytes are loaded,
 * then read one at a time, skipped and drained, so each expectation depends on what the calls
 * before it consumed.
 */
#include "Engine/IO/HavokInputStream.h"
#include "Engine/IO/MemoryInputStream.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
TEST(HavokInputStreamTest, ForwardsTheKitsCallsToTheEngineStream)
{
    AssertCapture asserts;
    MemoryInputStream memory;
    Load(&memory, {0x41, 0xFF, 0x01, 0x02, 0x03});
    HavokInputStream stream(&memory);
    EXPECT_TRUE(stream.isOk());
    EXPECT_FALSE(stream.markSupported());
    EXPECT_EQ(stream.setMark(16), HK_FAILURE);
    EXPECT_EQ(stream.rewindToMark(), HK_FAILURE);
    EXPECT_EQ(stream.readChar(), 0x41);
    // A byte of 0xFF gives the same -1 as the end of the data, so this value alone cannot tell the
    // two apart.
    EXPECT_EQ(stream.readChar(), -1);   // the byte 0xFF
    EXPECT_EQ(stream.skip(1), 1);
    unsigned char buffer[8];
    // Two bytes were read and one skipped, so a request for eight gets the last two.
    EXPECT_EQ(stream.read(buffer, 8), 2);
    EXPECT_EQ(stream.readChar(), -1);   // the end
    EXPECT_EQ(stream.skip(100), 0);     // the engine stream's Skip fails
    EXPECT_EQ(stream.tell(), -1);
    EXPECT_EQ(asserts.Count("tell not supported on HavokInputStream"), 1);

    hkStreamReader* pReader = &stream;
    EXPECT_EQ(pReader->tell(), -1);      // the kit's own tell is untouched
    EXPECT_FALSE(pReader->seekTellSupported());

    HavokInputStream unset(nullptr);
    EXPECT_FALSE(unset.isOk());
    EXPECT_EQ(unset.read(buffer, 8), 0);
}
} // namespace
