/*
 * Checks the profiler's counters, timers and allocation trackers, first through their own calls
 * and then through the frames built for the editor link. The frame tests set up known entries,
 * build a message, and read it back field by field in the order it was written, so one wrong read
 * shifts all that follow. Counters and timers are found by name and outlive the test that made
 * them, so the tests use names of their own and pick those out of whatever else a frame carries.
 * Timers record while the profiler is enabled, which EnabledProfiler limits to one scope.
 */
#include "Engine/Core/Profiler.h"

#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/Heap.h"
#include "Engine/Memory/MemoryManager.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Core/FunctionThread.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
// Turns the profiler on for one test and back off after it.
struct EnabledProfiler
{
    EnabledProfiler() { Profiler::Instance()->Enable(true); }
    ~EnabledProfiler() { Profiler::Instance()->Enable(false); }
};

// A counter's value as the editor link's peer reads it, by the counter's type; the text of what
// was read, for the types a test compares.
std::string ReadCounterValue(NetworkMessage& view, int type)
{
    // A type without a case below reads nothing and gives an empty text. That suits
    // DataType_Invalid, which has no value bytes in the frame; a new type that does carry bytes
    // needs a case here, or the next name is read from the wrong place.
    char text[128] = "";
    switch (type)
    {
    case ProfilerCounter::DataType_Int:
    {
        int v = 0;
        view.Get(&v, 1);
        snprintf(text, sizeof(text), "%d", v);
        break;
    }
    case ProfilerCounter::DataType_UInt:
    {
        unsigned int v = 0;
        view.Get(&v, 1);
        snprintf(text, sizeof(text), "%u", v);
        break;
    }
    case ProfilerCounter::DataType_Float:
    {
        float v = 0.0f;
        view.Get(&v, 1);
        snprintf(text, sizeof(text), "%g", (double)v);
        break;
    }
    case ProfilerCounter::DataType_String:
    case ProfilerCounter::DataType_Asset:
    {
        const char* p = view.GetString();
        // GetString gives null when the text runs past the end of the message; the marker makes
        // that show up in a comparison.
        snprintf(text, sizeof(text), "%s", p != nullptr ? p : "<overrun>");
        break;
    }
    case ProfilerCounter::DataType_Bool:
    {
        // A bool travels as one byte, so it is read as a char and comes out as "1" or "0".
        char v = 0;
        view.Get(&v, 1);
        snprintf(text, sizeof(text), "%d", (int)v);
        break;
    }
    case ProfilerCounter::DataType_EntityID:
    {
        // An ID is 36 characters and a terminator, a fixed 37 bytes with no length before them.
        // The last byte is set again after the read, so snprintf stops there whatever arrived.
        char id[37] = "";
        view.Get(id, 37);
        id[36] = '\0';
        snprintf(text, sizeof(text), "%s", id);
        break;
    }
    case ProfilerCounter::DataType_Matrix:
    case ProfilerCounter::DataType_Vector:
    {
        float v[12] = {0};
        int   n = type == ProfilerCounter::DataType_Matrix ? 12 : 4;
        view.Get(v, (unsigned int)n);
        std::string all;
        // Elements are cut to whole numbers, so 5.0f reads as "5" and a fraction would be lost.
        // The matrix and vector tests therefore use whole values.
        for (int i = 0; i < n; ++i)
            all += (i ? " " : "") + std::to_string((int)v[i]);
        snprintf(text, sizeof(text), "%s", all.c_str());
        break;
    }
    default:
        break;
    }
    return text;
}

// Finds a timer by its full name, such as "TestRender\Shadows", or gives null if none was ever
// made. The enumeration has one shared position, which is why it is reset first; calling this
// inside another walk over the timers would disturb that walk.
ProfilerTimer* FindTimer(const char* pName)
{
    ProfilerTimer::EnumReset();
    while (ProfilerTimer* pTimer = ProfilerTimer::EnumNext())
        if (std::string(pTimer->GetName()) == pName)
            return pTimer;
    return nullptr;
}
}  // namespace

TEST(ProfilerTest, CountersBumpedFromSeveralThreadsSumExactly)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter("Test\\ThreadedBumps");
    pCounter->SetDefaultValue(0);
    const int kThreads = 4;
    const int kBumps = 20000;
    std::vector<std::unique_ptr<FunctionThread>> threads;
    // The threads are all built before the first is started, so that their runs overlap as much as
    // possible.
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back(new FunctionThread([pCounter] {
            for (int n = 0; n < kBumps; ++n)
                pCounter->IncrementValue();
        }));
    for (auto& pThread : threads)
        pThread->Start(0);
    for (auto& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);
    int value = 0;
    EXPECT_TRUE(pCounter->GetValue(&value));
    // Four threads of 20000 bumps make 80000. An increment that read and wrote back without
    // protection could lose some, and the sum would fall short.
    EXPECT_EQ(kThreads * kBumps, value);
}

TEST(ProfilerTest, CounterLookupFromSeveralThreadsGivesOneCounter)
{
    // The vector has its full size before the threads start and each thread writes its own
    // element, so the writes need no lock.
    std::vector<ProfilerCounter*> found(8, nullptr);
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(new FunctionThread([&found, i] { found[i] = ProfilerCounter::GetCounter("Test\\Raced"); }));
    for (auto& pThread : threads)
        pThread->Start(0);
    for (auto& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);
    // Had two threads both missed the name and each added a counter, some pointer would differ
    // from the first.
    for (ProfilerCounter* pCounter : found)
        EXPECT_EQ(found[0], pCounter);
}

TEST(ProfilerTest, FrameResetCounterReadsItsCountUntilTheNextFrame)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter("Test\\FrameReset");
    pCounter->SetDefaultValue(0);
    pCounter->SetFrameReset(true);
    // Starts a frame first, so the two increments are counted from zero even if the counter was
    // used before.
    Profiler::Instance()->BeginFrame();
    pCounter->IncrementValue();
    pCounter->IncrementValue();
    // -1 is neither expected value, so a read that wrote nothing would fail the check.
    int value = -1;
    pCounter->GetValue(&value);
    EXPECT_EQ(2, value);
    Profiler::Instance()->BeginFrame();
    pCounter->GetValue(&value);
    EXPECT_EQ(0, value);
}

TEST(ProfilerTest, TypedReadsAndIncrementsCheckTheType)
{
    AssertCapture    capture;
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter("Test\\Typed");
    pCounter->SetValue("text");
    const char* pText = nullptr;
    EXPECT_TRUE(pCounter->GetValue(&pText));
    EXPECT_STREQ("text", pText);

    // Starts at 1, so the check for 0 proves that a refused read still writes its output. Callers
    // get zero and not their old value.
    float value = 1.0f;
    EXPECT_FALSE(pCounter->GetValue(&value));
    EXPECT_EQ(0.0f, value);
    pCounter->IncrementValue();
    // One report comes from the refused read and one from the refused increment, in that order;
    // the messages are compared by position.
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("Attempting to access of DataType DataType_String as DataType DataType_Float",
              capture.GetReports()[0].message);
    EXPECT_EQ("Cannot increment value of type DataType_String.", capture.GetReports()[1].message);
}

TEST(ProfilerTest, DataTypeNames)
{
    struct Case { int type; const char* pName; };
    // 42 and -1 lie outside the table of names and must give the same name as type 0, not read
    // past its ends.
    const Case kCases[] = {{0, "DataType_Invalid"}, {3, "DataType_Int"}, {9, "DataType_Vector"},
                           {42, "DataType_Invalid"}, {-1, "DataType_Invalid"}};
    for (const Case& c : kCases)
        EXPECT_STREQ(c.pName, ProfilerCounter::DataTypeToString(c.type)) << c.type;
}

TEST(ProfilerTest, NestedTimerScopesTimeTheirFullNames)
{
    EnabledProfiler enabled;
    Profiler::Instance()->BeginFrame();
    {
        // Scopes close in reverse order. While TestRender is open, a scope named Shadows is timed
        // under the joined name TestRender\Shadows, and the depth is 2.
        ProfilerTimer_Scope render("TestRender");
        ProfilerTimer_Scope shadows("Shadows");
        EXPECT_EQ(2u, ProfilerTimer::GetStackDepth());
    }
    {
        // With no scope around it, the same name belongs to a second timer, so the two sample
        // counts below stay at 1 each and do not add up to 2.
        ProfilerTimer_Scope shadows("Shadows");
    }
    EXPECT_EQ(0u, ProfilerTimer::GetStackDepth());
    ASSERT_NE(nullptr, FindTimer("TestRender"));
    ASSERT_NE(nullptr, FindTimer("TestRender\\Shadows"));
    ASSERT_NE(nullptr, FindTimer("Shadows"));
    EXPECT_EQ(1u, FindTimer("TestRender\\Shadows")->GetSampleCount());
    EXPECT_EQ(1u, FindTimer("Shadows")->GetSampleCount());

    // A new frame sets the sample count back to 0 but keeps the timer, so FindTimer still finds
    // it.
    Profiler::Instance()->BeginFrame();
    EXPECT_EQ(0u, FindTimer("Shadows")->GetSampleCount());
}

TEST(ProfilerTest, TimerScopesOffTheMainThreadOrDisabledRecordNothing)
{
    {
        // The profiler is off at this point, so the scope pushes nothing on the stack and does not
        // even create its timer.
        ProfilerTimer_Scope disabled("TestDisabledTimer");
        EXPECT_EQ(0u, ProfilerTimer::GetStackDepth());
    }
    EXPECT_EQ(nullptr, FindTimer("TestDisabledTimer"));

    // From here the profiler is on, so the thread is the one reason left for the scope below to
    // record nothing.
    EnabledProfiler enabled;
    FunctionThread  other([] {
        ProfilerTimer_Scope scope("TestOtherThreadTimer");
    });
    other.RunToEnd();
    EXPECT_EQ(nullptr, FindTimer("TestOtherThreadTimer"));
    EXPECT_EQ(0u, ProfilerTimer::GetStackDepth());
}

TEST(ProfilerTest, EachThreadHasItsOwnTrackerStack)
{
    ProfilerAllocTracker* pMain = nullptr;
    ProfilerAllocTracker* pOther = nullptr;
    // This scope stays open while the other thread runs, so a stack shared by both would show up
    // as a wrong parent or a changed current tracker.
    ProfilerAllocTracker_Scope outer("TestTrackerMain");
    pMain = ProfilerAllocTracker_Scope::GetCurrentTracker();
    FunctionThread other([&pOther] {
        ProfilerAllocTracker_Scope scope("TestTrackerOther");
        pOther = ProfilerAllocTracker_Scope::GetCurrentTracker();
    });
    other.RunToEnd();
    ASSERT_NE(nullptr, pMain);
    EXPECT_STREQ("TestTrackerMain", pMain->GetName());
    if (pOther != nullptr)   // null only when earlier tests took every stack
    {
        EXPECT_STREQ("TestTrackerOther", pOther->GetName());
        // The other thread's first tracker hangs from the root, not from TestTrackerMain, which is
        // open on the main thread.
        EXPECT_EQ(ProfilerAllocTracker_Scope::GetRoot()->GetID(), pOther->GetParentID());
    }
    EXPECT_EQ(pMain, ProfilerAllocTracker_Scope::GetCurrentTracker());
}

TEST(ProfilerTest, TrackerOfTheSameNameDoesNotNestAndUnknownReturns)
{
    {
        ProfilerAllocTracker_Scope outer("TestSameName");
        ProfilerAllocTracker*      pOuter = ProfilerAllocTracker_Scope::GetCurrentTracker();
        {
            // Names are compared without regard to case, so this scope finds its own tracker
            // already current and adds no level.
            ProfilerAllocTracker_Scope inner("TESTSAMENAME");
            EXPECT_EQ(pOuter, ProfilerAllocTracker_Scope::GetCurrentTracker());
        }
        // The inner scope added nothing, so its end must take nothing away; otherwise the outer
        // tracker would be lost here.
        EXPECT_EQ(pOuter, ProfilerAllocTracker_Scope::GetCurrentTracker());
    }
    // With no scope open, the current tracker is Unknown and not null.
    EXPECT_EQ(ProfilerAllocTracker_Scope::GetUnknown(), ProfilerAllocTracker_Scope::GetCurrentTracker());
    // Root and Unknown have the fixed IDs 1 and 2. The allocation frame test relies on this when
    // it expects its own tracker to be above 2.
    EXPECT_EQ(1, ProfilerAllocTracker_Scope::GetRoot()->GetID());
    EXPECT_EQ(2, ProfilerAllocTracker_Scope::GetUnknown()->GetID());
}

TEST(ProfilerTest, ThreadsBeyondSixteenAreRefusedNotOverrun)
{
    AssertCapture capture;
    // Seventeen threads alive at once: each holds its stack until all have asked for one.
    const size_t count = ProfilerAllocTracker_Scope::MAX_THREADS + 1;
    // Each thread writes its own element and then raises the asked count. The main thread reads
    // the elements after all threads are done.
    std::vector<int> indices(count, 0);
    std::atomic<size_t> asked{0};
    std::atomic<bool> finish{false};
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (size_t i = 0; i < count; ++i)
    {
        threads.emplace_back(new FunctionThread([&, i] {
            ProfilerAllocTracker_Scope scope("TestManyThreads");
            indices[i] = ProfilerAllocTracker_Scope::GetCurrentStackIndex();
            // The scope stays open while the thread waits below. A thread that ended early would
            // give its stack back, and the seventeenth could then get it.
            asked.fetch_add(1);
            while (!finish.load())
                Thread::Sleep(1);
        }));
        threads.back()->Start(0);
    }
    // Finish may be set only once all have asked, or the threads would not all be holding on at
    // the same moment.
    while (asked.load() < count)
        Thread::Sleep(1);
    finish.store(true);
    for (std::unique_ptr<FunctionThread>& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);
    // The main thread may hold a stack already: at least one is refused, and no two share one.
    EXPECT_LE(1, std::count(indices.begin(), indices.end(), -1));
    std::set<int> held;
    for (int index : indices)
    {
        // A refused thread has -1, which passes this check and is left out of the set. For the
        // others, insert fails on an index that is already there.
        EXPECT_LT(index, (int)ProfilerAllocTracker_Scope::MAX_THREADS);
        if (index >= 0)
            EXPECT_TRUE(held.insert(index).second) << "stack " << index << " given twice";
    }
    ASSERT_GE(capture.GetCount(), 1u);
    EXPECT_EQ("Too many threads are in use", capture.GetReports().back().message);
}

TEST(ProfilerTest, FinishedThreadsGiveTheirStacksBack)
{
    AssertCapture capture;
    // With 16 stacks this makes 48 threads. If ended threads kept theirs, the index would be -1 by
    // the seventeenth at the latest.
    for (int i = 0; i < 3 * ProfilerAllocTracker_Scope::MAX_THREADS; ++i)
    {
        int index = -1;
        std::string tracker;
        FunctionThread thread([&] {
            ProfilerAllocTracker_Scope scope("TestReusedStack");
            index = ProfilerAllocTracker_Scope::GetCurrentStackIndex();
            tracker = ProfilerAllocTracker_Scope::GetCurrentTracker()->GetName();
        });
        // Waits for the thread to end before the next one is built, so no two of these threads are
        // alive together.
        thread.RunToEnd();
        ASSERT_GE(index, 0) << "thread " << i;
        EXPECT_EQ("TestReusedStack", tracker);
    }
    // Running out would have raised the "Too many threads are in use" report.
    EXPECT_EQ(0u, capture.GetCount());
}

TEST(ProfilerTest, CounterAndTimerFramesCarryEveryEntry)
{
    EnabledProfiler enabled;
    ProfilerCounter::GetCounter("Test\\FrameInt")->SetValue(7);
    ProfilerCounter::GetCounter("Test\\FrameFloat")->SetValue(1.5f);
    Profiler::Instance()->BeginFrame();
    {
        ProfilerTimer_Scope scope("TestFrameTimer");
    }

    NetworkMessage message(0u);
    Profiler::Instance()->BuildCounterFrame(&message);
    EXPECT_STREQ("Profiler_CounterFrame", message.GetName());
    // The second message reads from the start of the built one's buffer, as a receiver would:
    // frame number, entry count, then the entries.
    NetworkMessage view((void*)message.GetBuffer());
    unsigned int   frame = 0;
    int            count = 0;
    view.Get(&frame, 1);
    view.Get(&count, 1);
    EXPECT_EQ((int)ProfilerCounter::GetNumCounters(), count);
    int seen = 0;
    // A damaged frame could give a huge count; stopping at the first overrun keeps the loop from
    // running on to it.
    for (int i = 0; i < count && !view.HasOverrun(); ++i)
    {
        std::string name = view.GetString();
        int         type = 0;
        view.Get(&type, 1);
        // The value is read for every entry, wanted or not. Entries lie end to end without a
        // length, so skipping one would leave the view in the middle of it.
        std::string value = ReadCounterValue(view, type);
        if (name == "Test\\FrameInt")
            seen += value == "7";
        if (name == "Test\\FrameFloat")
            seen += value == "1.5";
    }
    EXPECT_FALSE(view.HasOverrun());
    // No overrun and no bytes left mean that writer and reader agree on the size of every entry.
    EXPECT_EQ(0u, view.GetBytesLeft());
    EXPECT_EQ(2, seen);

    // The same message object is built again, now as a timer frame, so the counter view above must
    // be finished with by this point.
    Profiler::Instance()->BuildTimerFrame(&message);
    NetworkMessage timers((void*)message.GetBuffer());
    timers.Get(&frame, 1);
    timers.Get(&count, 1);
    bool found = false;
    for (int i = 0; i < count && !timers.HasOverrun(); ++i)
    {
        std::string  name = timers.GetString();
        unsigned int samples = 0;
        float        times[3];
        timers.Get(&samples, 1);
        // Three floats follow the sample count and are read for every timer, whether or not it is
        // the one looked for.
        timers.Get(times, 3);
        if (name == "TestFrameTimer")
            found = samples == 1 && times[0] >= 0.0f && times[1] <= times[2];
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(0u, timers.GetBytesLeft());
}

// Each counter type in the frame the editor link's peer reads: the value a setter put, in that
// type's encoding; the readers refuse a counter of another type.
TEST(ProfilerTest, EveryCounterTypeTravelsInItsOwnEncoding)
{
    AssetHandle chime;
    chime.SetName("Chime");
    chime.SetType(AssetTypeFromName("wav"));
    // The three axes are unit vectors and the position is 5, 6, 7, so each position value shows
    // where it lands: at the end of its row in "1 0 0 5 0 1 0 6 0 0 1 7".
    const Vector kRight(1.0f, 0.0f, 0.0f), kUp(0.0f, 1.0f, 0.0f), kLook(0.0f, 0.0f, 1.0f), kAt(5.0f, 6.0f, 7.0f);
    struct Case
    {
        const char* pName;
        int         type;
        const char* pValue;
    };
    ProfilerCounter::GetCounter("Test\\TypeBool")->SetValue(true);
    ProfilerCounter::GetCounter("Test\\TypeAsset")->SetValue(&chime);
    ProfilerCounter::GetCounter("Test\\TypeEntityID")->SetValue(EntityID("6f1c2a10-0054-4c6e-9d00-000000000001"));
    ProfilerCounter::GetCounter("Test\\TypeMatrix")->SetValue(Matrix(kRight, kUp, kLook, kAt));
    ProfilerCounter::GetCounter("Test\\TypeVector")->SetValue(Vector(1.0f, 2.0f, 3.0f, 4.0f));
    // Looked up but never given a value, this counter must travel with type Invalid and no value
    // bytes.
    ProfilerCounter::GetCounter("Test\\TypeNone");
    // Given a type but no value, this one must still write its twelve floats, all zero, or the
    // entries after it would be misread.
    ProfilerCounter::GetCounter("Test\\TypeBareMatrix")->SetDataType(ProfilerCounter::DataType_Matrix);
    const Case kCases[] = {
        {"Test\\TypeBool", ProfilerCounter::DataType_Bool, "1"},
        {"Test\\TypeAsset", ProfilerCounter::DataType_Asset, "Chime.wav"},
        {"Test\\TypeEntityID", ProfilerCounter::DataType_EntityID, "6f1c2a10-0054-4c6e-9d00-000000000001"},
        // Rows right, up, look and translation, stored as three rows of four.
        {"Test\\TypeMatrix", ProfilerCounter::DataType_Matrix, "1 0 0 5 0 1 0 6 0 0 1 7"},
        {"Test\\TypeVector", ProfilerCounter::DataType_Vector, "1 2 3 4"},
        {"Test\\TypeNone", ProfilerCounter::DataType_Invalid, ""},
        {"Test\\TypeBareMatrix", ProfilerCounter::DataType_Matrix, "0 0 0 0 0 0 0 0 0 0 0 0"},
    };
    NetworkMessage message(0u);
    Profiler::Instance()->BuildCounterFrame(&message);
    NetworkMessage view((void*)message.GetBuffer());
    unsigned int   frame = 0;
    int            count = 0;
    view.Get(&frame, 1);
    view.Get(&count, 1);
    // Counts the rows found, since a counter missing from the frame would otherwise go unnoticed:
    // its comparisons would never run.
    int matched = 0;
    for (int i = 0; i < count && !view.HasOverrun(); ++i)
    {
        std::string name = view.GetString();
        int         type = -1;
        view.Get(&type, 1);
        std::string value = ReadCounterValue(view, type);
        for (const Case& c : kCases)
            if (name == c.pName)
            {
                EXPECT_EQ(c.type, type) << c.pName;
                EXPECT_EQ(c.pValue, value) << c.pName;
                ++matched;
            }
    }
    EXPECT_FALSE(view.HasOverrun());
    EXPECT_EQ(0u, view.GetBytesLeft());
    EXPECT_EQ((int)(sizeof(kCases) / sizeof(kCases[0])), matched);

    // The readers copy out what was set; a reset brings back the default (empty, null or zero).
    ProfilerCounter* pMatrix = ProfilerCounter::GetCounter("Test\\TypeMatrix");
    // All four rows start as (0, 1, 0), so row 3 has a Y of 1 before the read. The 6 that follows
    // can only come from the counter, and so can the 0 after the reset.
    Matrix           m(kUp, kUp, kUp, kUp);
    EXPECT_TRUE(pMatrix->GetValue(&m));
    Vector at;
    m.GetRow(3, &at);
    EXPECT_EQ(6.0f, at.GetY());
    pMatrix->ResetValue();
    pMatrix->GetValue(&m);
    m.GetRow(3, &at);
    EXPECT_EQ(0.0f, at.GetY());
    ProfilerCounter* pAsset = ProfilerCounter::GetCounter("Test\\TypeAsset");
    AssetHandle*     pRead = nullptr;
    EXPECT_TRUE(pAsset->GetValue(&pRead));
    // The counter hands back the very pointer it was given, not a copy of the asset handle.
    EXPECT_EQ(&chime, pRead);
    EntityID id;
    EXPECT_TRUE(ProfilerCounter::GetCounter("Test\\TypeEntityID")->GetValue(&id));
    EXPECT_STREQ("6f1c2a10-0054-4c6e-9d00-000000000001", id.ToString());
    {
        AssertCapture capture;
        // The nines show that the refused read clears the caller's vector.
        Vector        v(9.0f, 9.0f, 9.0f);
        EXPECT_FALSE(ProfilerCounter::GetCounter("Test\\TypeEntityID")->GetValue(&v));
        EXPECT_EQ(0.0f, v.GetX());
        ASSERT_EQ(1u, capture.GetCount());
        EXPECT_EQ("Attempting to access of DataType DataType_EntityID as DataType DataType_Vector",
                  capture.GetReports()[0].message);
    }
    // A held asset is the caller's: the counter forgets it before the handle goes.
    pAsset->ResetValue();
    // Set to a real address first, so the null below is known to have been written by the read.
    pRead = &chime;
    pAsset->GetValue(&pRead);
    EXPECT_EQ(nullptr, pRead);
}

// The allocation frame as the peer decodes it, field by field: the trackers, the heaps, the files and
// the packed signatures with their counts; two blocks of one size from one line under one tracker
// are one signature counted twice.
TEST(ProfilerTest, AllocationFrameSummarisesLiveAllocationsBySignature)
{
    std::vector<void*> blocks;
    int                line = 0;
    {
        // The two scopes choose what the signature will hold: blocks come from the Debug heap and
        // are booked under TestAllocFrame.
        AllocationScope            heap("Debug");
        ProfilerAllocTracker_Scope tracker("TestAllocFrame");
        for (int i = 0; i < 2; ++i)
        {
            // Stores the line of the VXmalloc call just below, which the signature is matched
            // against later. Nothing may be put between the two lines.
            line = __LINE__ + 1;
            blocks.push_back(VXmalloc(232, __FILE__, __LINE__));
        }
    }
    NetworkMessage message(0u);
    // The frame covers live blocks, so it is built before they are freed. The message keeps the
    // summary, and the blocks can go at once.
    Profiler::Instance()->BuildAllocTrackerFrame(&message);
    for (void* p : blocks)
        VXfree(p);
    EXPECT_STREQ("Profiler_AllocTrackerFrame", message.GetName());
    NetworkMessage view((void*)message.GetBuffer());
    unsigned int   frame = 0;
    int            trackers = 0;
    view.Get(&frame, 1);
    view.Get(&trackers, 1);
    EXPECT_EQ((int)ProfilerAllocTracker::GetNumAllocTrackers(), trackers);
    // These start at -1, so a tracker that never appears in the frame fails the checks after the
    // loop.
    int trackerID = -1, rootID = -1, unknownParent = -1;
    for (int i = 0; i < trackers && !view.HasOverrun(); ++i)
    {
        // Each tracker entry is its own ID, its parent's ID and its name. The root has no parent
        // and gives 0 there.
        int ids[2] = {0, 0};
        view.Get(ids, 2);
        std::string name = view.GetString();
        if (name == "TestAllocFrame")
            trackerID = ids[0];
        if (name == "Root")
        {
            rootID = ids[0];
            EXPECT_EQ(0, ids[1]);
        }
        if (name == "Unknown")
            unknownParent = ids[1];
    }
    EXPECT_EQ(1, rootID);
    EXPECT_EQ(1, unknownParent);
    ASSERT_GT(trackerID, 2);

    int heaps = 0;
    view.Get(&heaps, 1);
    EXPECT_EQ((int)MemoryManager::Instance()->GetNumHeaps(), heaps);
    char debugID = -1;
    for (int i = 0; i < heaps && !view.HasOverrun(); ++i)
    {
        char id = 0;
        view.Get(&id, 1);
        std::string  name = view.GetString();
        unsigned int sizes[7];
        // All seven sizes are read though two are compared, because the next heap's entry starts
        // right after them.
        view.Get(sizes, 7);
        EXPECT_LE(sizes[2], sizes[0]) << name;   // used within the heap
        if (name == "Debug")
            debugID = id;
    }
    EXPECT_EQ(MemoryManager::Instance()->GetHeap("Debug")->GetHeapID(), debugID);

    int files = 0;
    view.Get(&files, 1);
    // Signatures name their file by a number from this table, so the number for this source file
    // is needed before they are read.
    int thisFile = -1;
    for (int i = 0; i < files && !view.HasOverrun(); ++i)
    {
        int id = -1;
        view.Get(&id, 1);
        EXPECT_EQ(i, id);   // in order of first appearance, from 0
        std::string name = view.GetString();
        if (name == __FILE__)
            thisFile = id;
    }
    ASSERT_GE(thisFile, 0);

    int sigs = 0;
    view.Get(&sigs, 1);
    int found = 0;
    for (int i = 0; i < sigs && !view.HasOverrun(); ++i)
    {
        int          tracker = 0, file = 0, sigLine = 0, live = 0;
        char         heapIDs[2] = {0, 0};
        unsigned int sizes[2] = {0, 0};
        // The fields are read one by one in frame order: tracker, two heap IDs of a byte each,
        // file, line, two sizes and the live count. Reading them as one struct would bring in
        // padding that the frame does not have.
        view.Get(&tracker, 1);
        view.Get(heapIDs, 2);
        view.Get(&file, 1);
        view.Get(&sigLine, 1);
        view.Get(sizes, 2);
        view.Get(&live, 1);
        EXPECT_GE(live, 1);
        // Tracker, file and line together pick out this test's blocks among all the live
        // allocations of the process.
        if (tracker == trackerID && file == thisFile && sigLine == line)
        {
            ++found;
            EXPECT_EQ(debugID, heapIDs[0]);
            EXPECT_EQ(debugID, heapIDs[1]);
            EXPECT_EQ(232u, sizes[0]);
            // The second size may be larger than the 232 bytes asked for, but not smaller.
            EXPECT_GE(sizes[1], 232u);
            EXPECT_EQ(2, live);
        }
    }
    // Two entries here would mean that the equal blocks were listed apart and not merged.
    EXPECT_EQ(1, found);
    EXPECT_FALSE(view.HasOverrun());
    EXPECT_EQ(0u, view.GetBytesLeft());
}
