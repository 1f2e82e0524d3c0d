#include "Engine/Core/Profiler.h"

#include "Engine/DevTools/NetworkMessage.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Core/FunctionThread.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(kThreads * kBumps, value);
}

TEST(ProfilerTest, CounterLookupFromSeveralThreadsGivesOneCounter)
{
    std::vector<ProfilerCounter*> found(8, nullptr);
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back(new FunctionThread([&found, i] { found[i] = ProfilerCounter::GetCounter("Test\\Raced"); }));
    for (auto& pThread : threads)
        pThread->Start(0);
    for (auto& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);
    for (ProfilerCounter* pCounter : found)
        EXPECT_EQ(found[0], pCounter);
}

TEST(ProfilerTest, FrameResetCounterReadsItsCountUntilTheNextFrame)
{
    ProfilerCounter* pCounter = ProfilerCounter::GetCounter("Test\\FrameReset");
    pCounter->SetDefaultValue(0);
    pCounter->SetFrameReset(true);
    Profiler::Instance()->BeginFrame();
    pCounter->IncrementValue();
    pCounter->IncrementValue();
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

    float value = 1.0f;
    EXPECT_FALSE(pCounter->GetValue(&value));
    EXPECT_EQ(0.0f, value);
    pCounter->IncrementValue();
    ASSERT_EQ(2u, capture.GetCount());
    EXPECT_EQ("Attempting to access of DataType DataType_String as DataType DataType_Float",
              capture.GetReports()[0].message);
    EXPECT_EQ("Cannot increment value of type DataType_String.", capture.GetReports()[1].message);
}

TEST(ProfilerTest, DataTypeNames)
{
    struct Case { int type; const char* pName; };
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
        ProfilerTimer_Scope render("TestRender");
        ProfilerTimer_Scope shadows("Shadows");
        EXPECT_EQ(2u, ProfilerTimer::GetStackDepth());
    }
    {
        ProfilerTimer_Scope shadows("Shadows");
    }
    EXPECT_EQ(0u, ProfilerTimer::GetStackDepth());
    ASSERT_NE(nullptr, FindTimer("TestRender"));
    ASSERT_NE(nullptr, FindTimer("TestRender\\Shadows"));
    ASSERT_NE(nullptr, FindTimer("Shadows"));
    EXPECT_EQ(1u, FindTimer("TestRender\\Shadows")->GetSampleCount());
    EXPECT_EQ(1u, FindTimer("Shadows")->GetSampleCount());

    Profiler::Instance()->BeginFrame();
    EXPECT_EQ(0u, FindTimer("Shadows")->GetSampleCount());
}

TEST(ProfilerTest, TimerScopesOffTheMainThreadOrDisabledRecordNothing)
{
    {
        ProfilerTimer_Scope disabled("TestDisabledTimer");
        EXPECT_EQ(0u, ProfilerTimer::GetStackDepth());
    }
    EXPECT_EQ(nullptr, FindTimer("TestDisabledTimer"));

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
            ProfilerAllocTracker_Scope inner("TESTSAMENAME");
            EXPECT_EQ(pOuter, ProfilerAllocTracker_Scope::GetCurrentTracker());
        }
        EXPECT_EQ(pOuter, ProfilerAllocTracker_Scope::GetCurrentTracker());
    }
    EXPECT_EQ(ProfilerAllocTracker_Scope::GetUnknown(), ProfilerAllocTracker_Scope::GetCurrentTracker());
    EXPECT_EQ(1, ProfilerAllocTracker_Scope::GetRoot()->GetID());
    EXPECT_EQ(2, ProfilerAllocTracker_Scope::GetUnknown()->GetID());
}

TEST(ProfilerTest, ThreadsBeyondSixteenAreRefusedNotOverrun)
{
    AssertCapture capture;
    // Seventeen threads alive at once: each holds its stack until all have asked for one.
    const size_t count = ProfilerAllocTracker_Scope::MAX_THREADS + 1;
    std::vector<int> indices(count, 0);
    std::atomic<size_t> asked{0};
    std::atomic<bool> finish{false};
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (size_t i = 0; i < count; ++i)
    {
        threads.emplace_back(new FunctionThread([&, i] {
            ProfilerAllocTracker_Scope scope("TestManyThreads");
            indices[i] = ProfilerAllocTracker_Scope::GetCurrentStackIndex();
            asked.fetch_add(1);
            while (!finish.load())
                Thread::Sleep(1);
        }));
        threads.back()->Start(0);
    }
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
    for (int i = 0; i < 3 * ProfilerAllocTracker_Scope::MAX_THREADS; ++i)
    {
        int index = -1;
        std::string tracker;
        FunctionThread thread([&] {
            ProfilerAllocTracker_Scope scope("TestReusedStack");
            index = ProfilerAllocTracker_Scope::GetCurrentStackIndex();
            tracker = ProfilerAllocTracker_Scope::GetCurrentTracker()->GetName();
        });
        thread.RunToEnd();
        ASSERT_GE(index, 0) << "thread " << i;
        EXPECT_EQ("TestReusedStack", tracker);
    }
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
    NetworkMessage view((void*)message.GetBuffer());
    unsigned int   frame = 0;
    int            count = 0;
    view.Get(&frame, 1);
    view.Get(&count, 1);
    EXPECT_EQ((int)ProfilerCounter::GetNumCounters(), count);
    int seen = 0;
    for (int i = 0; i < count && !view.HasOverrun(); ++i)
    {
        std::string name = view.GetString();
        int         type = 0;
        view.Get(&type, 1);
        int   intValue = 0;
        float floatValue = 0.0f;
        if (type == ProfilerCounter::DataType_Int || type == ProfilerCounter::DataType_UInt)
            view.Get(&intValue, 1);
        else if (type == ProfilerCounter::DataType_Float)
            view.Get(&floatValue, 1);
        else if (type == ProfilerCounter::DataType_String)
            view.GetString();
        if (name == "Test\\FrameInt")
            seen += intValue == 7;
        if (name == "Test\\FrameFloat")
            seen += floatValue == 1.5f;
    }
    EXPECT_FALSE(view.HasOverrun());
    EXPECT_EQ(0u, view.GetBytesLeft());
    EXPECT_EQ(2, seen);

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
        timers.Get(times, 3);
        if (name == "TestFrameTimer")
            found = samples == 1 && times[0] >= 0.0f && times[1] <= times[2];
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(0u, timers.GetBytesLeft());
}
