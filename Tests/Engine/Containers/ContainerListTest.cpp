/*
 * Pins down ContainerList, a growable array with a fixed growth step and a capacity limit, and
 * ContainerStack, which stores its items in such a list. Items are added, inserted, removed and
 * copied, and the outcome is compared with a plain vector. Many tests make a wrong call on purpose
 * while a ContainerAssertCapture collects the reports, then check both the message and that the
 * list goes on with its contents intact. The stack tests expect the list's own messages, since
 * push, pop and top pass through the list's checks.
 */
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/ContainerStack.h"

#include "Tests/Engine/Containers/ContainerTestSupport.h"

#include <thread>

namespace
{
// Copies the contents into a vector so that a failed comparison shows whole sequences.
std::vector<int> Items(ContainerList<int>& list)
{
    std::vector<int> items;
    for (int i = 0; i < list.GetSize(); ++i)
        items.push_back(list[i]);
    return items;
}

void Fill(ContainerList<int>& list, const std::vector<int>& items)
{
    for (int item : items)
        list.Add(item);
}

// Negative when the first item sorts earlier. The difference has to fit an int, as it does for the
// small values sorted here.
int CompareInts(const void* pA, const void* pB)
{
    return *static_cast<const int*>(pA) - *static_cast<const int*>(pB);
}
} // namespace

struct GrowthStepCase
{
    int capacity, growByCapacity, expectedStep;
};

TEST(ContainerListTest, GrowthStepIsHalfTheCapacityWhenNegative)
{
    // A negative step means half the capacity, rounded down but at least 1, whatever its size: 100
    // with -7 gives 50, 9 gives 4 and 1 gives 1. Zero stays zero and makes the list fixed.
    const GrowthStepCase cases[] = {
        {8, -1, 4}, {9, -1, 4}, {1, -1, 1}, {2, -1, 1}, {3, -1, 1}, {100, -7, 50}, {8, 0, 0}, {8, 5, 5},
    };
    for (const GrowthStepCase& c : cases)
    {
        ContainerList<int> list(c.capacity, c.growByCapacity, 1000);
        EXPECT_EQ(c.expectedStep, list.m_GrowByCapacity) << "capacity " << c.capacity;
        EXPECT_EQ(c.capacity, list.m_Capacity);
        EXPECT_EQ(0, list.GetSize());
    }
}

// Eight items fill the array, and the ninth adds the step of 4 for a capacity of 12. The new array
// comes from the heap current at Init, not from the one current when it grows.
TEST(ContainerListTest, NinthAddGrowsByTheStepInTheInitHeap)
{
    ContainerList<int> list;
    {
        AllocationScope scope("Debug");
        list.Init(8, 4, 100);
    }
    {
        AllocationScope scope("Engine");
        Fill(list, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    }
    EXPECT_EQ(12, list.m_Capacity);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}), Items(list));
    EXPECT_STREQ("Debug", HeapNameOf(list.GetAsPointer(0)));
}

// Growth on another thread, whose own heap is a different one, still lands in the Init heap.
TEST(ContainerListTest, ListGrownFromAnotherThreadStaysInItsInitHeap)
{
    // Both directions are tried, so the result cannot come from one heap simply being the default.
    const char* heaps[][2] = {{"Debug", "Engine"}, {"Engine", "Debug"}};
    for (auto& pair : heaps)
    {
        ContainerList<int> list;
        {
            AllocationScope scope(pair[0]);
            list.Init(2, 2, 100);
        }
        std::thread grower([&] {
            AllocationScope scope(pair[1]);
            Fill(list, {1, 2, 3, 4, 5});
        });
        // The list is read only after the join, so the two threads never use it at the same time.
        grower.join();
        // Five items with a start and step of 2 take the capacity from 2 to 4 to 6.
        EXPECT_EQ(6, list.m_Capacity);
        EXPECT_STREQ(pair[0], HeapNameOf(list.GetAsPointer(0)));
        EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), Items(list));
    }
}

// The limit is reported but not enforced when there is a step: 10 + 5 = 15 exceeds 12, one report
// is made, and the list still grows and takes the item.
TEST(ContainerListTest, StepPastTheLimitAssertsAndGoesAhead)
{
    ContainerAssertCapture capture;
    ContainerList<int> list(10, 5, 12);
    Fill(list, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(0, capture.Count());
    list.Add(10);
    ASSERT_EQ(1, capture.Count());
    EXPECT_EQ("List capacity (15) must be > current capacity (10) and <= capacity limit (12)", capture.Last());
    EXPECT_EQ("newCapacity > m_Capacity && newCapacity <= m_CapacityLimit", capture.reports[0].condition);
    EXPECT_EQ("Grow", capture.reports[0].function);
    EXPECT_EQ(15, list.m_Capacity);
    EXPECT_EQ(11, list.GetSize());
    EXPECT_EQ(10, list[10]);
}

// A list that may not grow refuses the item and keeps what it holds, writing nothing past its array.
TEST(ContainerListTest, FixedListRefusesInsertionBeyondCapacity)
{
    ContainerAssertCapture capture;
    ContainerList<int> list(3, 0, 3);
    Fill(list, {1, 2, 3});
    // With a step of 0 the requested capacity equals the present one, so each of the three calls
    // makes one report and gives up. AddUnique returns false here although 5 is not in the list.
    list.Add(4);
    EXPECT_FALSE(list.AddUnique(5));
    list.Insert(0, 6);
    EXPECT_EQ(3, capture.Count());
    EXPECT_EQ("List capacity (3) must be > current capacity (3) and <= capacity limit (3)", capture.Last());
    EXPECT_EQ(3, list.m_Capacity);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Items(list));
}

// One removal, the value it returns, and the items left from a, b, c.
struct RemoveCase
{
    const char*      name;
    int              (*op)(ContainerList<int>& list);
    int              expectedResult;
    std::vector<int> expectedItems;
};

TEST(ContainerListTest, RemovalKeepsOrderOnlyWhenSorted)
{
    // Remove fills the gap with the last item, so taking index 0 leaves c, b. RemoveSorted shifts
    // the later items down and leaves b, c. RemoveItem returns a bool and fills the gap as Remove
    // does; a value that is not found changes nothing.
    const RemoveCase cases[] = {
        {"Remove(0)", [](ContainerList<int>& l) { return l.Remove(0); }, 'a', {'c', 'b'}},
        {"Remove(2)", [](ContainerList<int>& l) { return l.Remove(2); }, 'c', {'a', 'b'}},
        {"Remove(1)", [](ContainerList<int>& l) { return l.Remove(1); }, 'b', {'a', 'c'}},
        {"RemoveSorted(0)", [](ContainerList<int>& l) { return l.RemoveSorted(0); }, 'a', {'b', 'c'}},
        {"RemoveSorted(1)", [](ContainerList<int>& l) { return l.RemoveSorted(1); }, 'b', {'a', 'c'}},
        {"RemoveSorted(2)", [](ContainerList<int>& l) { return l.RemoveSorted(2); }, 'c', {'a', 'b'}},
        {"RemoveItem(a)", [](ContainerList<int>& l) { return (int)l.RemoveItem('a'); }, 1, {'c', 'b'}},
        {"RemoveItem(x)", [](ContainerList<int>& l) { return (int)l.RemoveItem('x'); }, 0, {'a', 'b', 'c'}},
    };
    for (const RemoveCase& c : cases)
    {
        ContainerList<int> list(3, 1, 10);
        Fill(list, {'a', 'b', 'c'});
        EXPECT_EQ(c.expectedResult, c.op(list)) << c.name;
        EXPECT_EQ(c.expectedItems, Items(list)) << c.name;
    }
}

TEST(ContainerListTest, RemoveItemTakesOnlyTheFirstEqualItem)
{
    ContainerList<int> list(4, 1, 10);
    Fill(list, {'a', 'b', 'a'});
    EXPECT_TRUE(list.RemoveItem('a'));
    // The first a is removed and the last one moves into its place, which is why a still stands in
    // front of b.
    EXPECT_EQ((std::vector<int>{'a', 'b'}), Items(list));
}

TEST(ContainerListTest, AddUniqueLeavesAPresentItemAlone)
{
    ContainerList<int> list(4, 1, 10);
    Fill(list, {3, 1, 2});
    // A present item is neither added again nor moved, and false tells the caller so.
    EXPECT_FALSE(list.AddUnique(1));
    EXPECT_TRUE(list.AddUnique(4));
    EXPECT_EQ((std::vector<int>{3, 1, 2, 4}), Items(list));
    EXPECT_EQ(3, list.GetIndex(4));
    EXPECT_TRUE(list.Contains(2));
    EXPECT_EQ(-1, list.GetIndex(5, 1));
    // The second argument limits the search: 2 sits at index 2 and is still not found with a limit
    // of 1.
    EXPECT_EQ(-1, list.GetIndex(2, 1));
}

TEST(ContainerListTest, InsertAppendsAtTheSizeAndGrowsBeforeShifting)
{
    ContainerList<int> list(3, 2, 10);
    Fill(list, {1, 2});
    // An index equal to the size is valid and appends.
    list.Insert(2, 3);
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Items(list));
    // The array is full at 3, so it grows to 5 before the items move up; shifting first would
    // write past its end.
    list.Insert(0, 0);
    EXPECT_EQ(5, list.m_Capacity);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Items(list));
    list.Insert(2, 9);
    EXPECT_EQ((std::vector<int>{0, 1, 9, 2, 3}), Items(list));
}

TEST(ContainerListTest, CopyGrowsToExactlyTheSourceSize)
{
    ContainerList<int> source(20, 0, 20);
    for (int i = 0; i < 20; ++i)
        source.Add(i * 3);
    ContainerList<int> list(8, 4, 100);
    Fill(list, {7, 7});
    // The target grows to the 20 items it receives and keeps its own step of 4, not the source's
    // 0.
    list.Copy(&source);
    EXPECT_EQ(20, list.m_Capacity);
    EXPECT_EQ(4, list.m_GrowByCapacity);
    EXPECT_EQ(Items(source), Items(list));

    // Copying a list onto itself must leave its items as they are.
    list.Copy(&list);
    EXPECT_EQ(Items(source), Items(list));

    // A source that was never initialized counts as empty and empties the target.
    ContainerList<int> empty;
    list.Copy(&empty);
    EXPECT_EQ(0, list.GetSize());
}

TEST(ContainerListTest, AssignmentIsDeprecatedButCopies)
{
    ContainerAssertCapture capture;
    ContainerList<int> source(4, 1, 10);
    Fill(source, {5, 6, 7});
    ContainerList<int> list(2, 1, 10);
    // The operator reports on every use, even a correct one, and then copies, growing the target
    // from 2 to hold three items.
    list = source;
    ASSERT_EQ(1, capture.Count());
    EXPECT_EQ("Operator= is deprecated.  Use Copy() instead.", capture.Last());
    EXPECT_EQ("FALSE", capture.reports[0].condition);
    EXPECT_EQ((std::vector<int>{5, 6, 7}), Items(list));
}

// Only the size goes back to 0. The same array is filled again, so a cleared list needs no new
// allocation.
TEST(ContainerListTest, ClearKeepsTheArray)
{
    ContainerList<int> list(4, 1, 10);
    Fill(list, {1, 2, 3, 4});
    int* pItems = list.m_pItems;
    list.Clear();
    EXPECT_EQ(0, list.GetSize());
    list.Add(9);
    EXPECT_EQ(pItems, list.m_pItems);
    EXPECT_EQ(4, list.m_Capacity);
}

// UnInit may come before Init or twice in a row without a report. A heap ID of -1 and a null array
// mark the uninitialized state.
TEST(ContainerListTest, UnInitIsHarmlessAndInitFollows)
{
    ContainerAssertCapture capture;
    ContainerList<int> list;
    list.UnInit();
    list.Init(2, 1, 4);
    list.UnInit();
    list.UnInit();
    EXPECT_EQ(-1, list.m_HeapID);
    EXPECT_EQ(nullptr, list.m_pItems);
    list.Init(3, 1, 4);
    list.Add(1);
    EXPECT_EQ(1, list.GetSize());
    EXPECT_EQ(0, capture.Count());
}

// The second Init gives the first array back.
TEST(ContainerListTest, SecondInitReportsAndStartsAfresh)
{
    // Declared before the list, so it is destroyed after the list's destructor has run.
    NetAllocationCheck check;
    ContainerAssertCapture capture;
    ContainerList<int> list(4, 1, 10);
    Fill(list, {1, 2});
    list.Init(6, 2, 10);
    EXPECT_EQ("List is already initialized.", capture.Last());
    EXPECT_EQ(6, list.m_Capacity);
    EXPECT_EQ(0, list.GetSize());
}

// An Init call with a bad capacity, the report it must make and the capacity the list then has.
struct InitFailureCase
{
    int         capacity, limit;
    const char* message;
    int         expectedCapacity;
};

TEST(ContainerListTest, BadInitCapacities)
{
    // A capacity of zero or below leaves the list uninitialized. One above the limit is reported
    // but still used, so 12 stands although the limit is 10.
    const InitFailureCase cases[] = {
        {0, 10, "List capacity (0) must be > 0 and <= capacity limit (10)", 0},
        {-5, 10, "List capacity (-5) must be > 0 and <= capacity limit (10)", 0},
        {12, 10, "List capacity (12) must be > 0 and <= capacity limit (10)", 12},
    };
    for (const InitFailureCase& c : cases)
    {
        ContainerAssertCapture capture;
        ContainerList<int> list;
        list.Init(c.capacity, 1, c.limit);
        EXPECT_EQ(c.message, capture.Last());
        EXPECT_EQ(c.expectedCapacity, list.m_Capacity);
    }
}

// Get makes the index report alone, without a second one about the missing Init. The last number
// in the message is the size, so it is itself not a valid index for Get.
TEST(ContainerListTest, GetOnAnUninitialisedListReportsTheIndex)
{
    ContainerAssertCapture capture;
    ContainerList<int> list;
    EXPECT_EQ(0, list.Get(0));
    ASSERT_EQ(1, capture.Count());
    EXPECT_EQ("Index (0) is out of range [0, 0]", capture.Last());
}

TEST(ContainerListTest, UninitialisedListGoesOnHarmlessly)
{
    ContainerAssertCapture capture;
    ContainerList<int> list;
    // Before Init, reads give 0, -1 or false and writes are dropped. The first report comes from
    // this GetSize call, and its condition shows that a capacity above 0 is what counts as
    // initialized.
    EXPECT_EQ(0, list.GetSize());
    EXPECT_EQ(-1, list.GetIndex(3));
    EXPECT_FALSE(list.Contains(3));
    EXPECT_FALSE(list.RemoveItem(3));
    list.Clear();
    list.Sort(CompareInts);
    list.Add(1);
    list.Insert(0, 1);
    list[0] = 5;
    list.Replace(0, 5);
    EXPECT_EQ(0, list.Remove(0));
    EXPECT_EQ(0, list.RemoveSorted(0));
    EXPECT_TRUE(capture.Saw("List is uninitialized"));
    EXPECT_EQ("m_Capacity > 0", capture.reports[0].condition);
    EXPECT_EQ(0, list.m_Capacity);
    EXPECT_EQ(nullptr, list.m_pItems);
}

// Past an index check, nothing outside the array is read or written and the items stay.
TEST(ContainerListTest, OutOfRangeIndicesStayInsideTheArray)
{
    ContainerAssertCapture capture;
    ContainerList<int> list(3, 0, 3);
    Fill(list, {1, 2});
    // Index 2 lies inside the array of 3 but beyond the two items held, so it is refused: the size
    // is the bound, not the capacity.
    EXPECT_EQ(0, list.Get(2));
    EXPECT_EQ(0, list.Get(-1));
    EXPECT_EQ(0, list.Remove(2));
    EXPECT_EQ(0, list.RemoveSorted(-1));
    list.Replace(5, 9);
    *list.GetAsPointer(-4) = 9;
    EXPECT_EQ("Index (-4) is out of range [0, 2]", capture.Last());
    // The subscript operator has a message of its own, without the index or the range.
    list[3] = 9;
    EXPECT_EQ("index out of range", capture.Last());
    EXPECT_EQ((std::vector<int>{1, 2}), Items(list));
    EXPECT_TRUE(capture.Saw("Index (2) is out of range [0, 2]"));
    EXPECT_TRUE(capture.Saw("Index (5) is out of range [0, 2]"));

    // Insert treats an index beyond the size as an append after reporting it, so 3 lands at index
    // 2.
    list.Insert(7, 3);
    EXPECT_EQ("Index (7) is out of range [0, 2]", capture.Last());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), Items(list));
}

TEST(ContainerListTest, SortOrdersItems)
{
    ContainerList<int> list(8, 1, 10);
    Fill(list, {5, -2, 9, 0, 3});
    list.Sort(CompareInts);
    EXPECT_EQ((std::vector<int>{-2, 0, 3, 5, 9}), Items(list));
}

// Growing and shifting move raw bytes without calling the item's assignment operator; only storing
// the new item assigns. Item types must therefore tolerate being moved in memory, and one that
// holds a pointer into itself would not.
TEST(ContainerListTest, GrowthAndShiftsMoveItemsBitwise)
{
    ContainerList<CountedItem> list(2, 1, 10);
    list.Add(CountedItem(1));
    list.Add(CountedItem(2));
    // The counter is static and already holds the first two adds, so it is reset here.
    CountedItem::s_Assignments = 0;
    list.Add(CountedItem(3)); // grows
    EXPECT_EQ(1, CountedItem::s_Assignments);
    list.Insert(0, CountedItem(0)); // grows and shifts
    EXPECT_EQ(2, CountedItem::s_Assignments);
    // The first item is handed back and three items move down with no further assignment.
    EXPECT_EQ(0, list.RemoveSorted(0).value);
    EXPECT_EQ(2, CountedItem::s_Assignments);
    EXPECT_EQ(1, list[0].value);
    EXPECT_EQ(3, list[2].value);
}

// A stack's depth is both the capacity and the limit of its list, with no growth step. The fifth
// push is reported and dropped, and the top is still 4.
TEST(ContainerStackTest, DepthIsFixed)
{
    ContainerAssertCapture capture;
    ContainerStack<int> stack;
    stack.Init(4);
    for (int i = 1; i <= 4; ++i)
        stack.Push(i);
    EXPECT_EQ(0, capture.Count());
    stack.Push(5);
    ASSERT_EQ(1, capture.Count());
    EXPECT_EQ("List capacity (4) must be > current capacity (4) and <= capacity limit (4)", capture.Last());
    EXPECT_EQ(4, stack.GetSize());
    EXPECT_EQ(4, stack.Top());
}

TEST(ContainerStackTest, PopAndTopTakeTheNewest)
{
    ContainerStack<int> stack;
    stack.Init(8);
    stack.Push('a');
    stack.Push('b');
    stack.Push('c');
    EXPECT_EQ('c', stack.Top());
    EXPECT_EQ('c', stack.Pop());
    EXPECT_EQ('b', stack.Top());
    EXPECT_EQ(2, stack.GetSize());
    EXPECT_EQ('b', stack.Pop());
    EXPECT_EQ('a', stack.Pop());
}

// An empty stack asks its list for index size - 1 = -1, which is reported and gives 0.
TEST(ContainerStackTest, UnderflowReportsAndReadsNothingOutside)
{
    ContainerAssertCapture capture;
    ContainerStack<int> stack;
    stack.Init(2);
    EXPECT_EQ(0, stack.Pop());
    EXPECT_EQ("Index (-1) is out of range [0, 0]", capture.Last());
    EXPECT_EQ(0, stack.Top());
    EXPECT_EQ(2, capture.Count());
    // A failed pop must not lower the size below 0, or the next push would write in front of the
    // array.
    EXPECT_EQ(0, stack.GetSize());
    stack.Push(7);
    EXPECT_EQ(7, stack.Pop());
}

// A new Init may choose another depth. Eight pushes without a report show that the old depth of 2
// is gone.
TEST(ContainerStackTest, ReinitAfterUnInit)
{
    ContainerAssertCapture capture;
    ContainerStack<int> stack;
    stack.Init(2);
    stack.Push(1);
    stack.UnInit();
    stack.Init(8);
    EXPECT_EQ(0, stack.GetSize());
    for (int i = 0; i < 8; ++i)
        stack.Push(i);
    EXPECT_EQ(0, capture.Count());
    EXPECT_EQ(7, stack.Pop());
}

TEST(ContainerStackTest, UninitialisedStackReports)
{
    ContainerAssertCapture capture;
    ContainerStack<int> stack;
    // The push makes two reports: first the missing Init, then the growth from capacity 0 that
    // cannot happen.
    stack.Push(1);
    EXPECT_TRUE(capture.Saw("List is uninitialized"));
    EXPECT_TRUE(capture.Saw("List capacity (0) must be > current capacity (0) and <= capacity limit (0)"));
    EXPECT_EQ(0, stack.Pop());
    EXPECT_EQ("Index (-1) is out of range [0, 0]", capture.Last());
}
