/*
 * Checks how a byte stream is cut into messages and how outgoing messages are stored. Bytes go in
 * through Append in arbitrary pieces or through Add as whole messages. EnumReset and EnumNext then
 * walk the complete ones, and Flush removes those while keeping the start of an unfinished one.
 */
#include "Engine/DevTools/NetworkMessageQueue.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{
// A finished message as raw bytes: the 40-byte header and then payload letters, so the size is 40
// + payload. The bytes are copied because the message itself ends with this function.
std::vector<char> Message(const char* pName, int payload)
{
    NetworkMessage message(0u);
    message.SetName(pName);
    for (int i = 0; i < payload; ++i)
        message.Add((char)('a' + i % 26));
    return std::vector<char>(message.GetBuffer(), message.GetBuffer() + message.GetSize());
}

// A header alone with a free choice of the size field, written with its high byte first. It allows
// sizes that NetworkMessage would not produce.
std::vector<char> Header(unsigned int packetSize)
{
    std::vector<char> bytes(40, 0);
    bytes[0] = (char)(packetSize >> 24);
    bytes[1] = (char)(packetSize >> 16);
    bytes[2] = (char)(packetSize >> 8);
    bytes[3] = (char)packetSize;
    memcpy(&bytes[8], "Bad", 4);
    return bytes;
}

// Starts from the beginning on every call. The name stands 8 bytes into a message.
std::vector<std::string> Enumerate(NetworkMessageQueue& queue)
{
    std::vector<std::string> names;
    queue.EnumReset();
    while (const NetworkMessage::Stream* p = queue.EnumNext())
        names.push_back((const char*)p + 8);
    return names;
}
}  // namespace

TEST(NetworkMessageQueueTest, HeaderOnlyMessageIsCompleteAtFortyBytes)
{
    NetworkMessageQueue queue;
    queue.Initialize(1024);
    std::vector<char> hello = Message("Empty", 0);
    ASSERT_TRUE(queue.Append(hello.data(), 39));
    EXPECT_TRUE(Enumerate(queue).empty());
    // With 39 of 40 bytes there is no complete message yet, so Flush must leave them for the last
    // byte to join.
    queue.Flush();
    EXPECT_EQ(39u, queue.GetCurrentSize());
    ASSERT_TRUE(queue.Append(hello.data() + 39, 1));
    EXPECT_EQ(std::vector<std::string>{"Empty"}, Enumerate(queue));
    queue.Flush();
    EXPECT_EQ(0u, queue.GetCurrentSize());
}

TEST(NetworkMessageQueueTest, FlushKeepsExactlyTheUnsentThird)
{
    NetworkMessageQueue queue;
    queue.Initialize(1024);
    std::vector<char> a = Message("A", 3), b = Message("B", 10), c = Message("C", 20);
    queue.Append(a.data(), (unsigned int)a.size());
    queue.Append(b.data(), (unsigned int)b.size());
    // C has 60 bytes, of which 45 arrive: the header and five payload bytes. After the flush they
    // must stand at the start of the buffer, so that the remaining 15 continue them.
    queue.Append(c.data(), 45);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), Enumerate(queue));
    queue.Flush();
    ASSERT_EQ(45u, queue.GetCurrentSize());
    EXPECT_EQ(0, memcmp(c.data(), queue.GetBuffer(), 45));
    queue.Append(c.data() + 45, (unsigned int)c.size() - 45);
    EXPECT_EQ(std::vector<std::string>{"C"}, Enumerate(queue));
}

TEST(NetworkMessageQueueTest, HostileSizesMarkTheStreamCorrupt)
{
    struct Case
    {
        const char*  pWhat;
        unsigned int packetSize;
    };
    // As a signed number 0xFFFFFFF0 is -16; the other sizes sit just outside the limits or are
    // zero.
    const Case kCases[] = {{"zero", 0}, {"below the header", 39}, {"negative", 0xFFFFFFF0u},
                           {"above the cap", NetworkMessageQueue::MAX_PACKET_SIZE + 1u}};
    for (const Case& c : kCases)
    {
        NetworkMessageQueue queue;
        queue.Initialize(1024);
        std::vector<char> good = Message("Good", 2);
        std::vector<char> bad = Header(c.packetSize);
        queue.Append(good.data(), (unsigned int)good.size());
        EXPECT_FALSE(queue.Append(bad.data(), (unsigned int)bad.size())) << c.pWhat;
        EXPECT_TRUE(queue.IsCorrupt()) << c.pWhat;
        // The good message before it still enumerates, and the walk ends.
        EXPECT_EQ(std::vector<std::string>{"Good"}, Enumerate(queue)) << c.pWhat;
        queue.Flush();
        // The 42 bytes of the good message are gone, while the refused header stays.
        EXPECT_EQ(40u, queue.GetCurrentSize()) << c.pWhat;
    }
}

TEST(NetworkMessageQueueTest, OutgoingQueueGrowsToHoldWholeMessages)
{
    NetworkMessageQueue queue;
    queue.Initialize(64);
    NetworkMessage message(0u);
    message.SetName("Big");
    std::string text(200, 'w');
    message.AddString(text.c_str());
    queue.Add(*message.GetStream());
    queue.Add(*message.GetStream());
    // Each message has 40 + 201 = 241 bytes, so even the first exceeds the initial 64.
    EXPECT_EQ(2 * message.GetSize(), queue.GetCurrentSize());
    EXPECT_EQ((std::vector<std::string>{"Big", "Big"}), Enumerate(queue));
}

TEST(NetworkMessageQueueTest, AQueueNobodyReadsDropsWhatExceedsItsLimitAndCountsIt)
{
    NetworkMessageQueue queue;
    queue.Initialize(64);
    queue.SetMaxQueuedSize(300);
    std::vector<char> message = Message("Log", 60);   // 100 bytes
    for (int i = 0; i < 5; ++i)
        queue.Add(*(const NetworkMessage::Stream*)message.data());
    EXPECT_EQ(300u, queue.GetCurrentSize());
    // Three messages of 100 bytes fill the limit of 300 exactly; the fourth and fifth are dropped
    // whole.
    EXPECT_EQ(2u, queue.GetNumDropped());
    EXPECT_LE(queue.GetMaxSize(), 300u);
    queue.Reset();
    EXPECT_EQ(0u, queue.GetNumDropped());
    // Reset empties the queue as well as the count, so there is room again.
    queue.Add(*(const NetworkMessage::Stream*)message.data());
    EXPECT_EQ(100u, queue.GetCurrentSize());
}
