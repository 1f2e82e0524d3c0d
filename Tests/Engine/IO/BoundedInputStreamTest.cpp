/*
 * Checks that a window over part of a larger memory stream acts as a stream of its own, with
 * positions counted from the window's start. Window and source share one read position: window
 * offset n is source offset 1000 + n, so the tests compare both. Refused calls are judged by their
 * result and by the messages AssertCapture collects.
 */
#include "Engine/IO/BoundedInputStream.h"
#include "Engine/IO/MemoryInputStream.h"

#include "Tests/Engine/IO/StreamTestUtil.h"

using namespace streamtest;

namespace
{
// A 1200-byte source with a window at 1000, 100 bytes long.
class BoundedInputStreamTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_Source.Initialize(1200);
        void* pData;
        int dataLen;
        m_Source.Lock(&pData, &dataLen);
        std::vector<unsigned char> bytes = Pattern(1200);
        memcpy(pData, bytes.data(), 1200);
        m_Source.Unlock();
        // Placing the window also moves the source to 1000, before anything is read.
        m_Window.Initialize(&m_Source, 1000, 100);
    }

    MemoryInputStream  m_Source;
    BoundedInputStream m_Window;
};

TEST_F(BoundedInputStreamTest, ReadsStopAtTheWindowsEnd)
{
    EXPECT_EQ(m_Window.Tell(), 0u);
    EXPECT_EQ(m_Source.Tell(), 1000u);
    EXPECT_EQ(m_Window.GetLength(), 100);
    // From 95 only five bytes remain, so a request for 20 is cut to 5 and the source stops at
    // 1100, although it holds 100 bytes more.
    ASSERT_TRUE(m_Window.Seek(Start, 95));
    unsigned char buffer[20];
    EXPECT_EQ(m_Window.Read(buffer, 20), 5);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 5), Pattern(5, 1095));
    EXPECT_EQ(m_Source.Tell(), 1100u);
    EXPECT_EQ(m_Window.Read(buffer, 20), 0);
    EXPECT_EQ(m_Window.Read(buffer, -3), 0);
}

TEST_F(BoundedInputStreamTest, PositioningStaysInsideTheWindow)
{
    AssertCapture asserts;
    struct SeekCase { unsigned int from; Origin origin; int numBytes; int result; unsigned int to; };
    // A refused move must leave the position at from. End counts from 100, so -10 lands on 90; 100
    // itself is a valid position, just after the last byte. Seven rows fall outside 0 to 100,
    // hence the seven range messages below.
    const SeekCase kSeeks[] = {
        {0, End, -10, 1, 90},     {0, End, -100, 1, 0},     {0, End, 1, 0, 0},      {0, End, -101, 0, 0},
        {10, Current, -10, 1, 0}, {10, Current, -11, 0, 10}, {10, Current, -500, 0, 10},   // not into the source before the window
        {10, Current, 90, 1, 100}, {10, Current, 91, 0, 10}, {0, Start, 100, 1, 100},   {0, Start, -1, 0, 0},
        {0, Start, 101, 0, 0},    {20, (Origin)3, 0, 0, 20},
    };
    for (const SeekCase& c : kSeeks)
    {
        ASSERT_TRUE(m_Window.Seek(Start, (int)c.from));
        EXPECT_EQ(m_Window.Seek(c.origin, c.numBytes), c.result) << c.origin << " " << c.numBytes;
        EXPECT_EQ(m_Window.Tell(), c.to) << c.origin << " " << c.numBytes;
        EXPECT_EQ(m_Source.Tell(), 1000 + c.to) << c.origin << " " << c.numBytes;
    }
    EXPECT_EQ(asserts.Count("Seeking out of range."), 7);
    EXPECT_EQ(asserts.Count("Unsupported SeekOrigin."), 1);

    ASSERT_TRUE(m_Window.Seek(Start, 90));
    // 90 + 11 would be 101. The later skip of 10 ends at exactly 100, which shows that neither
    // refused skip moved anything.
    EXPECT_FALSE(m_Window.Skip(11));
    EXPECT_FALSE(m_Window.Skip(-1));
    EXPECT_EQ(asserts.Count("Indexing past the end of memory."), 1);
    EXPECT_TRUE(m_Window.Skip(10));
    EXPECT_EQ(m_Window.Tell(), 100u);
    EXPECT_EQ(m_Source.Tell(), 1100u);
}

TEST_F(BoundedInputStreamTest, ASourceMovedBehindItsBackIsReported)
{
    AssertCapture asserts;
    // The window still expects its source at 1000, so its next read reports the mismatch.
    m_Source.Seek(Start, 0);
    unsigned char buffer[4];
    m_Window.Read(buffer, 4);
    EXPECT_EQ(asserts.Count("InputStream's current position is unexpected"), 1);
}

TEST_F(BoundedInputStreamTest, AWindowThatCannotBePlacedReadsNothing)
{
    AssertCapture asserts;
    struct InitCase { bool source; int origin; int length; const char* pMessage; };
    const InitCase kInits[] = {
        {false, 0, 10, "Received invalid ISeekableInputStream"},
        {true, -1, 10, "Cannot initialize to anything less than zero."},
        {true, 0, 0, "Cannot initialize to 0."},
    };
    // One capture spans all the cases; a count of 1 works because each case has its own message.
    for (const InitCase& c : kInits)
    {
        BoundedInputStream window;
        window.Initialize(c.source ? &m_Source : nullptr, c.origin, c.length);
        EXPECT_EQ(asserts.Count(c.pMessage), 1) << c.pMessage;
        unsigned char buffer[4];
        EXPECT_EQ(window.Read(buffer, 4), 0);
        EXPECT_FALSE(window.Skip(1));
        EXPECT_FALSE(window.Seek(Start, 0));
    }
}

TEST_F(BoundedInputStreamTest, ClosingTheWindowLeavesTheSourceOpen)
{
    unsigned char buffer[8];
    m_Window.Read(buffer, 8);
    // A second Close must be harmless, and the source carries on at 1008, just after the window's
    // last read.
    m_Window.Close();
    m_Window.Close();
    EXPECT_EQ(m_Source.Tell(), 1008u);
    EXPECT_EQ(m_Source.Read(buffer, 8), 8);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 8), Pattern(8, 1008));
}
} // namespace
