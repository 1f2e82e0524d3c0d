/*
 * Checks the byte layout of a message and the reading of it. One NetworkMessage is filled with
 * SetName and Add, and a second one made from its buffer reads the values back with Get and
 * GetString in the order they were added. No type information travels with the values, so writer
 * and reader must agree on that order. The later tests cover what happens when a message cannot
 * grow or a read goes past its end.
 */
#include "Engine/DevTools/NetworkMessage.h"

#include "Engine/Entities/EntityID.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{
std::vector<unsigned char> Bytes(const NetworkMessage& message)
{
    return std::vector<unsigned char>(message.GetBuffer(), message.GetBuffer() + message.GetSize());
}
}  // namespace

TEST(NetworkMessageTest, HelloIsWrittenBigEndianByteForByte)
{
    // The number given here does not show in the size: the message has 44 bytes, the 40 of the
    // header and "Wii" with its terminator.
    NetworkMessage message(0x4000);
    message.SetName("Hello");
    message.AddString("Wii");
    std::vector<unsigned char> bytes = Bytes(message);
    ASSERT_EQ(44u, bytes.size());
    const unsigned char kHeader[] = {0, 0, 0, 44, 0, 0, 0, 0, 'H', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(0, memcmp(kHeader, bytes.data(), sizeof(kHeader)));
    EXPECT_EQ(0, memcmp("Wii", bytes.data() + 40, 4));
}

TEST(NetworkMessageTest, ValuesReadBackInOrder)
{
    NetworkMessage message(0u);
    message.SetName("Values");
    message.Add(-5);
    message.Add(7u);
    message.Add(2.5f);
    message.Add('x');
    message.AddString("text");
    EntityID id;
    id = "01234567-89ab-cdef-0123-456789abcdef";
    message.Add(id);
    const int kWords[] = {1, 2, 3};
    message.Add(kWords, 3);
    // The identifier takes 37 bytes, 36 characters and a terminator, and the text takes 5. The sum
    // is 107, and the three words start at the odd offset 95, so neither writing nor reading may
    // count on alignment.
    EXPECT_EQ(40u + 4 + 4 + 4 + 1 + 5 + 37 + 12, message.GetSize());

    NetworkMessage view((void*)message.GetBuffer());
    int            i = 0;
    unsigned int   u = 0;
    float          f = 0.0f;
    char           c = 0;
    view.Get(&i, 1);
    view.Get(&u, 1);
    view.Get(&f, 1);
    view.Get(&c, 1);
    EXPECT_EQ(-5, i);
    EXPECT_EQ(7u, u);
    EXPECT_EQ(2.5f, f);
    EXPECT_EQ('x', c);
    EXPECT_STREQ("text", view.GetString());
    char guid[37];
    view.Get(guid, 37);
    EXPECT_STREQ("01234567-89ab-cdef-0123-456789abcdef", guid);
    int words[3];
    view.Get(words, 3);
    EXPECT_EQ(3, words[2]);
    EXPECT_EQ(0u, view.GetBytesLeft());
    EXPECT_FALSE(view.HasOverrun());
}

TEST(NetworkMessageTest, LittleEndianSenderIsSwappedForWordsOnly)
{
    std::vector<unsigned char> bytes(40 + 12 + 3, 0);
    bytes[0] = 55;   // packetSize 55, little-endian
    // Bytes 4 to 7 are zero in the big-endian Hello message; here byte 4 is set.
    bytes[4] = 1;
    memcpy(&bytes[8], "LE", 3);
    const int kValues[] = {1, -2, 0x01020304};
    memcpy(&bytes[40], kValues, 12);   // this host is little-endian
    memcpy(&bytes[52], "ab", 3);
    NetworkMessage view(bytes.data());
    EXPECT_EQ(55u, view.GetSize());
    int values[3];
    view.Get(values, 3);
    EXPECT_EQ(1, values[0]);
    EXPECT_EQ(-2, values[1]);
    EXPECT_EQ(0x01020304, values[2]);
    // The text after the swapped words must come out in its own order, "ab" and not reversed.
    EXPECT_STREQ("ab", view.GetString());
}

TEST(NetworkMessageTest, LongNamesAreCutToThirtyOneCharacters)
{
    NetworkMessage message(0u);
    // Forty characters go in. The name field is 32 bytes, from offset 8 to 40, and the last byte
    // is kept for the terminator.
    message.SetName("0123456789012345678901234567890123456789");
    EXPECT_STREQ("0123456789012345678901234567890", message.GetName());
}

TEST(NetworkMessageTest, GrowthDoublesWhatIsNeeded)
{
    NetworkMessage message(0u);
    message.Add('a');
    EXPECT_EQ(41u, message.GetSize());
    // The capacity is internal; a long run of additions must keep every byte.
    std::string text(5000, 'q');
    // Adds 5001 bytes after the single 'a'. Reading the 'a' first shows that the earlier content
    // moved along when the buffer grew.
    message.AddString(text.c_str());
    NetworkMessage view((void*)message.GetBuffer());
    char           c = 0;
    view.Get(&c, 1);
    EXPECT_EQ('a', c);
    EXPECT_EQ(text, view.GetString());
}

// More than any heap holds (twice it passes a 32-bit size): the message keeps what it had, is marked,
// and takes nothing more until it is cleared.
TEST(NetworkMessageTest, AnAdditionThatCannotGrowTheMessageLeavesItAsItWasAndMarked)
{
    AssertCapture  capture;   // the heaps report the block they cannot give
    NetworkMessage message(16);
    message.SetName("Big");
    message.Add(7);
    const char byte = 'x';
    // The source is a single byte, so the call has to fail before it copies anything from it.
    message.Add((const void*)&byte, 0x90000000ul);
    EXPECT_TRUE(message.HasOverrun());
    EXPECT_EQ(44u, message.GetSize());
    // Four bytes would be a small addition, but the mark refuses them too. Otherwise a reader
    // would get a message with a hole in the middle.
    message.Add(8);
    EXPECT_EQ(44u, message.GetSize());
    message.Clear();
    EXPECT_FALSE(message.HasOverrun());
    // The size is 44 again and not 48: Clear removed the earlier number along with the mark.
    message.Add(9);
    EXPECT_EQ(44u, message.GetSize());
}

TEST(NetworkMessageTest, ViewsRefuseAdditions)
{
    AssertCapture  capture;
    NetworkMessage message(0u);
    message.SetName("View");
    NetworkMessage view((void*)message.GetBuffer());
    // The addition is reported and the size stays at the 40 bytes of the header.
    view.Add(1);
    EXPECT_EQ(40u, view.GetSize());
    ASSERT_EQ(1u, capture.GetCount());
    EXPECT_EQ("Cannot add to a message which was created with an incoming network stream",
              capture.GetReports()[0].message);
}

TEST(NetworkMessageTest, ReadsPastTheEndAreRefusedAndZeroed)
{
    struct Case
    {
        const char* pWhat;
        int         payload;   // bytes of payload after the header
    };
    const Case kCases[] = {{"empty", 0}, {"three bytes", 3}, {"unterminated string", 6}};
    for (const Case& c : kCases)
    {
        NetworkMessage message(0u);
        message.SetName("Short");
        for (int i = 0; i < c.payload; ++i)
            message.Add('z');
        NetworkMessage view((void*)message.GetBuffer());
        int            values[2] = {9, 9};
        // Two ints need 8 bytes and no case has them. With 6 bytes the first int alone would fit,
        // yet it is zeroed as well: a read succeeds whole or not at all.
        EXPECT_FALSE(view.Get(values, 2)) << c.pWhat;
        EXPECT_EQ(0, values[0]) << c.pWhat;
        EXPECT_TRUE(view.HasOverrun()) << c.pWhat;

        // A new reader, since the failed read above has already marked the other one.
        NetworkMessage strings((void*)message.GetBuffer());
        EXPECT_EQ(nullptr, strings.GetString()) << c.pWhat;
        char buffer[8] = "old";
        EXPECT_FALSE(strings.GetString(buffer, sizeof(buffer))) << c.pWhat;
        EXPECT_STREQ("", buffer) << c.pWhat;
    }
}

TEST(NetworkMessageTest, GetStringIntoABufferKeepsMaxMinusOne)
{
    NetworkMessage message(0u);
    message.AddString("abcdefgh");
    message.Add(3);
    NetworkMessage view((void*)message.GetBuffer());
    char           buffer[4];
    // The text is cut to "abc", but the reader still moves past all nine bytes of it. Otherwise
    // the number behind it would be read from the middle of the text.
    EXPECT_TRUE(view.GetString(buffer, sizeof(buffer)));
    EXPECT_STREQ("abc", buffer);
    int value = 0;
    view.Get(&value, 1);
    EXPECT_EQ(3, value);
}
