/*
 * Pins the edge behaviour of the formatting, copying and lower-casing helpers. Buffers are filled
 * with a marker first, so bytes a call left alone can be told from bytes it wrote.
 */
#include "Engine/Core/StringUtil.h"

#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(StringUtilTest, FormatCutsAndReturnsTheWholeLength)
{
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    // Room for 8 means seven characters and a terminator. The result is the uncut length, so a
    // result of at least the buffer size tells a caller that text was lost.
    EXPECT_EQ(10, VXFormat(buffer, sizeof(buffer), "%s", "0123456789"));
    EXPECT_STREQ("0123456", buffer);

    EXPECT_EQ(3, VXFormat(buffer, sizeof(buffer), "%d", 42 * 10));
    EXPECT_STREQ("420", buffer);
}

TEST(StringUtilTest, FormatWithCountZeroWritesNothing)
{
    char buffer[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(0, VXFormat(buffer, 0, "%s", "0123456789"));
    EXPECT_EQ(0, memcmp(buffer, "abcd", 4));
}

TEST(StringUtilTest, CopyTerminatesAndZeroFills)
{
    char buffer[8];
    memset(buffer, '#', sizeof(buffer));
    // The count includes the terminator: 4 gives three characters and a zero, and byte 4 keeps its
    // marker.
    EXPECT_EQ(buffer, VXCopy(buffer, "0123456789", 4));
    EXPECT_STREQ("012", buffer);
    EXPECT_EQ('#', buffer[4]);

    memset(buffer, '#', sizeof(buffer));
    VXCopy(buffer, "ab", sizeof(buffer));
    EXPECT_STREQ("ab", buffer);
    for (size_t i = 2; i < sizeof(buffer); ++i)
        EXPECT_EQ('\0', buffer[i]) << i;
}

TEST(StringUtilTest, CopyUnsafeIsExactlyStrncpy)
{
    char buffer[6];
    memset(buffer, '#', sizeof(buffer));
    VXCopyUnsafe(buffer, "0123456789", 4);
    // Four characters use up the count and no terminator is written, so the bytes are compared by
    // length and not as a string.
    EXPECT_EQ(0, memcmp(buffer, "0123##", 6));

    memset(buffer, '#', sizeof(buffer));
    VXCopyUnsafe(buffer, "ab", 5);
    EXPECT_EQ(0, memcmp(buffer, "ab\0\0\0#", 6));
}

TEST(StringUtilTest, CopiesRefuseANullDestinationOrNoRoom)
{
    AssertCapture capture;
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(nullptr, VXCopy(nullptr, "abc", 4));
    EXPECT_EQ(buffer, VXCopy(buffer, "abc", 0));
    EXPECT_EQ(nullptr, VXCopyUnsafe(nullptr, "abc", 4));
    EXPECT_EQ(0, memcmp(buffer, "xxxx", 4));
    ASSERT_EQ(3u, capture.GetCount());
    EXPECT_EQ("invalid arguments", capture.GetReports()[0].message);
    EXPECT_EQ("pDst && count", capture.GetReports()[0].condition);
}

TEST(StringUtilTest, LowerChangesOnlyAsciiCapitals)
{
    // '@', '[', '`' and '{' are the neighbours of the two letter ranges, and the bytes above 127
    // are negative where char is signed.
    char text[] = "AbZ09_@[`{\xC4\xE9Q";
    VXLower(text);
    EXPECT_STREQ("abz09_@[`{\xC4\xE9q", text);
}
