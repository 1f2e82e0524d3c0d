#include "Engine/Memory/MemoryLock.h"

#include "Tests/Engine/Core/FunctionThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace
{
// Waits, without a time limit, until the lock counts the given number of parked waiters.
void WaitForParkedWaiters(const MemoryLock& lock, uint32_t count)
{
    while (lock.GetParkedWaiters() < count)
        Thread::Sleep(1);
}

// A thread that takes the lock once and marks that it got in.
void StartTaker(MemoryLock& lock, std::atomic<int>& entered, std::vector<std::unique_ptr<FunctionThread>>& threads)
{
    threads.emplace_back(new FunctionThread([&lock, &entered] {
        lock.Acquire();
        entered.store(1);
        lock.Release();
    }));
    threads.back()->Start(0);
}

void WaitForThreads(const std::vector<std::unique_ptr<FunctionThread>>& threads)
{
    for (const std::unique_ptr<FunctionThread>& pThread : threads)
        while (!pThread->IsDone())
            Thread::Sleep(1);
}
} // namespace

// A thread that gave up spinning sleeps in the kernel; the release that follows must wake it
// even though the holder gives the word back with a plain store.
TEST(MemoryLockTest, AWaiterParkedWhileTheHolderReleasesIsWoken)
{
    MemoryLock lock;
    std::atomic<int> entered{0};
    lock.Acquire();
    std::vector<std::unique_ptr<FunctionThread>> threads;
    StartTaker(lock, entered, threads);
    WaitForParkedWaiters(lock, 1);
    EXPECT_EQ(0, entered.load());
    lock.Release();
    WaitForThreads(threads);
    EXPECT_EQ(1, entered.load());
    EXPECT_EQ(0u, lock.GetParkedWaiters());
}

// Each release wakes one sleeper: with several parked at once, every one of them gets the lock in
// turn, alone, and a recursive hold by the first release does not give the lock away early.
TEST(MemoryLockTest, SeveralParkedWaitersAllGetTheLockInTurn)
{
    const int kWaiters = 3;
    MemoryLock lock;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> done{0};
    lock.Acquire();
    lock.Acquire();
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int i = 0; i < kWaiters; ++i)
    {
        threads.emplace_back(new FunctionThread([&] {
            lock.Acquire();
            lock.Acquire();
            if (inside.fetch_add(1) != 0)
                overlaps.fetch_add(1);
            inside.fetch_sub(1);
            lock.Release();
            lock.Release();
            done.fetch_add(1);
        }));
        threads.back()->Start(0);
    }
    WaitForParkedWaiters(lock, kWaiters);
    lock.Release();
    EXPECT_EQ(0, done.load());
    lock.Release();
    WaitForThreads(threads);
    EXPECT_EQ(kWaiters, done.load());
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(0u, lock.GetParkedWaiters());
}

// A lock one thread has taken many times in a row becomes its own; another thread that needs it
// still waits for the owner's release, the last of its nested holds, and gets it.
TEST(MemoryLockTest, ALockTakenOftenByOneThreadStillExcludesTheOthers)
{
    for (int holds : {1, 3})
    {
        SCOPED_TRACE(testing::Message() << holds << " nested holds");
        MemoryLock lock;
        for (int i = 0; i < 1000; ++i)
        {
            lock.Acquire();
            lock.Release();
        }
        EXPECT_EQ(g_MemoryLockReleaseByStore != 0 ? 1 : 0, lock.IsOwnedByCaller());
        for (int i = 0; i < holds; ++i)
            lock.Acquire();
        std::atomic<int> entered{0};
        std::vector<std::unique_ptr<FunctionThread>> threads;
        StartTaker(lock, entered, threads);
        for (int i = 1; i < holds; ++i)
            lock.Release();
        Thread::Sleep(50);
        EXPECT_EQ(0, entered.load());
        EXPECT_EQ(1, lock.IsHeldByCaller());
        lock.Release();
        WaitForThreads(threads);
        EXPECT_EQ(1, entered.load());
        EXPECT_EQ(0, lock.IsHeldByCaller());
        lock.Acquire();   // taken back: the word again
        lock.Release();
    }
}

// A take whose flag the caller keeps is given back by that flag alone: takes nested in between
// must leave the holder's word as they found it, and a take that got no flag (the lock not the
// caller's own yet) goes back the long way.
TEST(MemoryLockTest, AKeptTakeIsGivenBackWholeAfterNestedTakes)
{
    struct KeptCase
    {
        int owned;    // the caller made the lock its own first
        int nested;   // takes and releases between the kept take and its release
    };
    const KeptCase kCases[] = {{1, 0}, {1, 2}, {0, 0}, {0, 2}};
    for (const KeptCase& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "owned " << c.owned << ", nested " << c.nested);
        MemoryLock lock;
        if (c.owned)
            for (int i = 0; i < 1000; ++i)
            {
                lock.Acquire();
                lock.Release();
            }
        std::atomic<uint32_t>* pHeld = lock.AcquireHeld();
        EXPECT_EQ(c.owned && g_MemoryLockReleaseByStore != 0, pHeld != nullptr);
        for (int i = 0; i < c.nested; ++i)
            lock.Acquire();
        for (int i = 0; i < c.nested; ++i)
            lock.Release();
        EXPECT_EQ(1, lock.IsHeldByCaller());
        std::atomic<int> entered{0};
        std::vector<std::unique_ptr<FunctionThread>> threads;
        StartTaker(lock, entered, threads);
        Thread::Sleep(20);
        EXPECT_EQ(0, entered.load());
        lock.ReleaseHeld(pHeld);
        EXPECT_EQ(0, lock.IsHeldByCaller());
        WaitForThreads(threads);
        EXPECT_EQ(1, entered.load());
        lock.Acquire();
        EXPECT_EQ(1, lock.IsHeldByCaller());
        lock.Release();
        EXPECT_EQ(0, lock.IsHeldByCaller());
    }
}

// Threads that take the lock in bursts of their own, long and short, never hold it at once.
TEST(MemoryLockTest, BurstsOfSeveralThreadsNeverOverlap)
{
    const int kThreads = 3;
    const int kTakes = 20000;
    MemoryLock lock;
    long counter = 0;   // plain: only the lock keeps it whole
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::vector<std::unique_ptr<FunctionThread>> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(new FunctionThread([&, t] {
            for (int i = 0; i < kTakes; ++i)
            {
                lock.Acquire();
                if (inside.fetch_add(1) != 0)
                    overlaps.fetch_add(1);
                ++counter;
                inside.fetch_sub(1);
                lock.Release();
                if (i % (100 << t) == 0)
                    Thread::YieldCurrentThread();
            }
        }));
    }
    for (const std::unique_ptr<FunctionThread>& pThread : threads)
        pThread->Start(0);
    WaitForThreads(threads);
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ((long)kThreads * kTakes, counter);
}

namespace
{
// Stops the owner inside its window, once armed: before it raises its flag, then again after.
struct WindowSeam
{
    static std::atomic<int> s_Armed;
    static std::atomic<int> s_Stage;   // 1: stopped before the flag, 2: let go, 3: stopped after it, 4: let go
    static void Wait(int stage, int until)
    {
        s_Stage.store(stage);
        while (s_Stage.load() != until)
            Thread::YieldCurrentThread();
    }
    static void BeforeFlag()
    {
        if (s_Armed.load() != 0)
            Wait(1, 2);
    }
    static void AfterFlag()
    {
        if (s_Armed.exchange(0) != 0)
            Wait(3, 4);
    }
};
std::atomic<int> WindowSeam::s_Armed{0};
std::atomic<int> WindowSeam::s_Stage{0};

void WaitForStage(int stage)
{
    while (WindowSeam::s_Stage.load() != stage)
        Thread::YieldCurrentThread();
}
} // namespace

// An owner taken back from between its look at the owner and its flag raises that flag late. The
// thread that took the lock back must still give the word back, and the late owner must then get
// the lock by the word like any other thread.
TEST(MemoryLockTest, AnOwnerTakenBackFromInsideItsWindowLeavesTheLockWhole)
{
    if (!g_MemoryLockReleaseByStore)
        GTEST_SKIP() << "no barrier on all threads: the lock never has an owner";
    MemoryLockOf<WindowSeam> lock;
    std::atomic<int> ownerGotIt{0};
    FunctionThread owner([&] {
        for (int i = 0; i < 1000; ++i)   // the lock becomes this thread's
        {
            lock.Acquire();
            lock.Release();
        }
        WindowSeam::s_Armed.store(1);
        lock.Acquire();
        ownerGotIt.store(1);
        lock.Release();
    });
    owner.Start(0);
    WaitForStage(1);
    lock.Acquire();   // takes the lock back while the owner is inside its window
    WindowSeam::s_Stage.store(2);
    WaitForStage(3);   // the owner's flag is up, late
    lock.Release();
    WindowSeam::s_Stage.store(4);
    for (int i = 0; i < 5000 && !owner.IsDone(); ++i)
        Thread::Sleep(1);
    ASSERT_TRUE(owner.IsDone()) << "the word was never given back";
    EXPECT_EQ(1, ownerGotIt.load());
    lock.Acquire();
    lock.Release();
}
