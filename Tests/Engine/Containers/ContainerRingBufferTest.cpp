/*
 * Checks ContainerRingBuffer, a fixed-size ring in which a push onto a full ring replaces the
 * oldest item. Tests fill a ring through Pushed, which also records what each Push returned, and
 * read it back through Logical, index 0 being the oldest item. Others cover copying out in both
 * orders, clearing, odd capacities and repeated Init. Where a check is meant to fail, a
 * ContainerAssertCapture lets the call continue, so its result after the report can be compared.
 */
#include "Engine/Containers/ContainerRingBuffer.h"

#include "Tests/Engine/Containers/ContainerTestSupport.h"

namespace
{
// Pushes each character up to the terminator and returns one digit per push: 1 when the item took
// a free slot, 0 when it replaced the oldest or the ring has no storage.
std::string Pushed(ContainerRingBuffer<char>& ring, const char* pItems)
{
    std::string results;
    for (const char* p = pItems; *p != 0; ++p)
        results += (char)('0' + ring.Push(*p));
    return results;
}

std::string Logical(ContainerRingBuffer<char>& ring)
{
    std::string items;
    for (int i = 0; i < ring.GetSize(); ++i)
        items += ring[i];
    return items;
}
} // namespace

TEST(ContainerRingBufferTest, PushOverwritesTheOldestWhenFull)
{
    ContainerRingBuffer<char> ring(3);
    // Three pushes fill the ring and the fourth replaces 'a', hence 1110.
    EXPECT_EQ("1110", Pushed(ring, "abcd"));
    EXPECT_EQ(3, ring.GetSize());
    EXPECT_EQ(3, ring.GetCapacity());
    EXPECT_EQ("bcd", Logical(ring));
    EXPECT_EQ('b', ring.ItemAt(0));
    char back = 0;
    EXPECT_EQ(1, ring.Back(back));
    EXPECT_EQ('d', back);
}

struct CopyCase
{
    int         capacity;
    const char* pushed;
    int         numItems;
    int         oldestFirst;
    const char* expected;
};

TEST(ContainerRingBufferTest, CopyToArrayInBothOrders)
{
    // When fewer items are asked for than held, the order also decides which ones are copied.
    // After "abcd" a ring of 3 holds "bcd"; two items oldest first are "bc", two newest first are
    // "dc".
    const CopyCase cases[] = {
        {3, "abcd", 2, 1, "bc"},    {3, "abcd", 2, 0, "dc"},    {3, "abcd", 3, 0, "dcb"},
        {3, "abcd", 3, 1, "bcd"},   {4, "abc", 3, 0, "cba"},    {4, "abc", 3, 1, "abc"},
        {4, "abc", 2, 0, "cb"},     {3, "abc", 3, 0, "cba"},    {3, "abc", 3, 1, "abc"},
        {5, "abcdefgh", 5, 1, "defgh"}, {5, "abcdefgh", 5, 0, "hgfed"}, {5, "abcdefgh", 4, 1, "defg"},
        {5, "abcdefg", 1, 0, "g"},  {3, "", 0, 1, ""},          {3, "ab", 0, 0, ""},
    };
    for (const CopyCase& c : cases)
    {
        ContainerRingBuffer<char> ring(c.capacity);
        Pushed(ring, c.pushed);
        // Zeroed, and longer than the five items the largest case copies, so the result always
        // ends in a terminator and can be compared as a string.
        char out[8] = {};
        EXPECT_EQ(1, ring.CopyToArray(c.numItems, out, 8, c.oldestFirst));
        EXPECT_EQ(std::string(c.expected), std::string(out)) << c.pushed << " " << c.numItems << " " << c.oldestFirst;
    }
}

TEST(ContainerRingBufferTest, CopyingMoreThanHeldReportsAndCopiesWhatIsThere)
{
    ContainerAssertCapture capture;
    ContainerRingBuffer<char> ring(4);
    Pushed(ring, "abc");
    char out[8] = {};
    // Asking for 4 of 3 items is reported, but the count is cut to 3 and the call still returns 1.
    EXPECT_EQ(1, ring.CopyToArray(4, out, 8, 0));
    ASSERT_EQ(1, capture.Count());
    EXPECT_EQ("ContainerRingBuffer::CopyToArray - can't copy 4 items, there are only 3 available!", capture.Last());
    EXPECT_EQ("numItems <= m_Size", capture.reports[0].condition);
    EXPECT_EQ(std::string("cba"), std::string(out));
}

// The destination's size bounds the copy in both orders, so a short array is never overrun.
TEST(ContainerRingBufferTest, CopyNeverWritesPastTheDestination)
{
    for (int oldestFirst = 0; oldestFirst <= 1; ++oldestFirst)
    {
        ContainerAssertCapture capture;
        // Nine pushes into six slots leave 4 to 9. A request for 5 items into 2 places gives 4, 5
        // oldest first and 9, 8 newest first.
        ContainerRingBuffer<int> ring(6);
        for (int i = 1; i <= 9; ++i)
            ring.Push(i);
        int* pOut = new int[2];
        EXPECT_EQ(1, ring.CopyToArray(5, pOut, 2, oldestFirst));
        EXPECT_EQ(1, capture.Count());
        EXPECT_EQ(oldestFirst ? 4 : 9, pOut[0]);
        EXPECT_EQ(oldestFirst ? 5 : 8, pOut[1]);
        delete[] pOut;
        // A negative count copies nothing and still returns 1, so the null destination is never
        // written.
        EXPECT_EQ(1, ring.CopyToArray(-3, nullptr, 0, oldestFirst));
    }
}

TEST(ContainerRingBufferTest, ClearWithAndWithoutZeroing)
{
    ContainerRingBuffer<char> ring(3);
    Pushed(ring, "abcd");
    // The slots hold d, b, c at this point. Clear(0) only resets size and start, so 'x' goes into
    // the first slot over 'd', and 'b' and 'c' can still be read behind it.
    ring.Clear(0);
    EXPECT_EQ(0, ring.GetSize());
    ring.Push('x');
    EXPECT_EQ("x", Logical(ring));
    // Needed from here on, because the reads below go past the current size. They are reported but
    // still return the slot's content.
    ContainerAssertCapture capture;
    EXPECT_EQ('b', ring.ItemAt(1)); // the old bytes stay in their slots
    EXPECT_EQ('c', ring[2]);

    ring.Clear(1);
    EXPECT_EQ(0, ring.GetSize());
    EXPECT_EQ(0, ring[0]);
    EXPECT_EQ(0, ring[1]);
    EXPECT_EQ(0, ring[2]);
    EXPECT_EQ(1, ring.Push('y'));
    EXPECT_EQ('y', ring[0]);
    EXPECT_EQ("ContainerRingBuffer::[] - index out of range", capture.Last());
}

TEST(ContainerRingBufferTest, BackOnEmptyLeavesItsArgument)
{
    ContainerRingBuffer<char> ring(2);
    char item = 'q';
    EXPECT_EQ(0, ring.Back(item));
    EXPECT_EQ('q', item);
}

struct RingInitCase
{
    int         capacity;
    const char* message;
    int         expectedCapacity;
};

TEST(ContainerRingBufferTest, SmallCapacities)
{
    // Capacities below 2 are all reported, but 1 is still accepted, while 0 and -4 leave the ring
    // without storage and with capacity 0.
    const RingInitCase cases[] = {
        {1, "RingBuffer capacity (1) must be >= 2", 1},
        {0, "RingBuffer capacity (0) must be >= 2", 0},
        {-4, "RingBuffer capacity (-4) must be >= 2", 0},
    };
    for (const RingInitCase& c : cases)
    {
        // Must exist before the ring, whose constructor already makes the report.
        ContainerAssertCapture capture;
        ContainerRingBuffer<char> ring(c.capacity);
        EXPECT_EQ(c.message, capture.Last());
        EXPECT_EQ(c.expectedCapacity, ring.GetCapacity());
        // A one-slot ring works; an uninitialised one reports and touches nothing.
        EXPECT_EQ(c.expectedCapacity == 1 ? "100" : "000", Pushed(ring, "abc"));
        char item = 0;
        EXPECT_EQ(c.expectedCapacity == 1 ? 1 : 0, ring.Back(item));
        EXPECT_EQ(c.expectedCapacity == 1 ? 'c' : 0, item);
        char out[2] = {};
        EXPECT_EQ(1, ring.CopyToArray(1, out, 2, 0));
        // Even a ring without slots has to return a reference that can be written to.
        ring[0] = 'z';
        ring.Clear(1);
    }
}

// The second Init gives the first array back.
TEST(ContainerRingBufferTest, SecondInitAndReinit)
{
    NetAllocationCheck check;
    ContainerAssertCapture capture;
    ContainerRingBuffer<char> ring(3);
    Pushed(ring, "ab");
    // The items go with the first array: the ring is empty afterwards, with the new capacity.
    ring.Init(4);
    EXPECT_EQ("RingBuffer is already initialized.", capture.Last());
    EXPECT_EQ(4, ring.GetCapacity());
    EXPECT_EQ(0, ring.GetSize());
    ring.UnInit();
    ring.UnInit();
    ring.Init(2);
    EXPECT_EQ("1", Pushed(ring, "a"));
    // Only the second Init was reported; the repeated UnInit and the Init after it are silent.
    EXPECT_EQ(1, capture.Count());
}

TEST(ContainerRingBufferTest, NegativeIndexStaysInside)
{
    ContainerAssertCapture capture;
    ContainerRingBuffer<char> ring(3);
    Pushed(ring, "abcd");
    // Reported, and the write must land in none of the three held items.
    ring[-1] = 'z';
    EXPECT_EQ("bcd", Logical(ring));
    // The oldest item 'b' sits in slot 1, so index 3 leads to slot (1 + 3) % 3 = 1, which is 'b'
    // again.
    EXPECT_EQ('b', ring[3]); // past the newest: the slot round the ring
    EXPECT_EQ(2, capture.Count());
}
