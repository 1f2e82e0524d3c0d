#include "Engine/Script/LuaVM.h"
#include "Host/HostSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Takes and gives back the lock n times, as a run of script calls does.
void TakeMany(LuaVMLock& lock, int n)
{
    for (int i = 0; i < n; ++i)
    {
        LuaVMLock::Scope scope(lock);
    }
}

// Only where the host has the all-thread barrier does a thread that takes the lock often own it.
bool OwnersAreMade()
{
    return HostBarrierAllThreadsAvailable() != 0;
}

// A thread that runs one job at a time when asked, and stays alive between jobs so that its thread
// stays the same to the lock.
class Worker
{
public:
    Worker() : m_Thread([this] { Run(); }) {}
    ~Worker()
    {
        Do(nullptr);
        m_Thread.join();
    }

    // Runs job on the worker and waits for it; null ends the worker.
    void Do(std::function<void()> job)
    {
        std::unique_lock<std::mutex> guard(m_Mutex);
        m_Job = job ? job : std::function<void()>([] {});
        m_Quit = !job;
        m_Pending = true;
        m_Wake.notify_all();
        m_Wake.wait(guard, [this] { return !m_Pending; });
    }

private:
    void Run()
    {
        for (;;)
        {
            std::unique_lock<std::mutex> guard(m_Mutex);
            m_Wake.wait(guard, [this] { return m_Pending; });
            m_Job();
            m_Pending = false;
            m_Wake.notify_all();
            if (m_Quit)
                return;
        }
    }

    std::mutex              m_Mutex;
    std::condition_variable m_Wake;
    std::function<void()>   m_Job;
    bool                    m_Pending = false;
    bool                    m_Quit = false;
    std::thread             m_Thread;
};
} // namespace

TEST(LuaVMLockTest, TheHolderReentersAndOthersWaitUntilItsLastRelease)
{
    // Once by the word, once as the lock's owner.
    for (int owned = 0; owned < 2; ++owned)
    {
        LuaVMLock lock;
        if (owned)
        {
            TakeMany(lock, 100000);
            EXPECT_EQ(OwnersAreMade(), lock.IsOwnedByCaller() != 0);
        }
        lock.Acquire();
        lock.Acquire();
        EXPECT_EQ(1, lock.IsHeld());
        std::atomic<int> entered{0};
        std::thread      other([&] {
            EXPECT_EQ(0, lock.IsHeld());
            LuaVMLock::Scope scope(lock);
            entered.store(1);
        });
        lock.Release();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_EQ(0, entered.load()) << "owned " << owned;
        lock.Release();
        other.join();
        EXPECT_EQ(1, entered.load());
        EXPECT_EQ(0, lock.IsHeld());
        EXPECT_EQ(0, lock.IsOwnedByCaller()) << "the other thread took the lock back";
    }
}

// Counts takes in a plain counter that only the lock keeps whole, and catches two holders at once.
struct GuardedCounter
{
    void Run(LuaVMLock& lock, int takes)
    {
        for (int i = 0; i < takes; ++i)
        {
            LuaVMLock::Scope scope(lock);
            if (m_Inside.fetch_add(1) != 0)
                m_Overlaps.fetch_add(1);
            // Held a while now and then, so a take that does not wait is caught inside.
            const long seen = m_Counter;
            for (volatile int spin = 0; spin < (i % 8 == 0 ? 400 : 0); ++spin)
            {
            }
            m_Counter = seen + 1;
            m_Inside.fetch_sub(1);
        }
    }

    long             m_Counter = 0;
    std::atomic<int> m_Inside{0};
    std::atomic<int> m_Overlaps{0};
};

// Threads that take the lock in runs, long and short, never hold it at once.
TEST(LuaVMLockTest, RunsOfSeveralThreadsNeverOverlap)
{
    const int                kThreads = 3;
    const int                kRounds = 40;
    LuaVMLock                lock;
    GuardedCounter           counter;
    long                     expected = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
            {
                counter.Run(lock, round % 4 == t ? 3000 : 20);
                std::this_thread::yield();
            }
        });
        for (int round = 0; round < kRounds; ++round)
            expected += round % 4 == t ? 3000 : 20;
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(0, counter.m_Overlaps.load());
    EXPECT_EQ(expected, counter.m_Counter);
}

// The script thread owns the lock and keeps taking it while the loader thread comes for it, over and
// over: the loader takes it back each time and never holds it together with the owner.
TEST(LuaVMLockTest, AnOwnerTakenBackFromWhileItKeepsTakingNeverOverlapsTheTaker)
{
    const int        kCycles = 30;
    LuaVMLock        lock;
    GuardedCounter   counter;
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::atomic<int> owned{0};
    std::thread      scripts([&] {
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            counter.Run(lock, 70000); // past the longest hold-off
            owned.fetch_add(lock.IsOwnedByCaller());
            ready.store(cycle + 1);
            while (done.load() <= cycle)
                counter.Run(lock, 50);
        }
    });
    std::thread loader([&] {
        for (int cycle = 0; cycle < kCycles; ++cycle)
        {
            while (ready.load() <= cycle)
                std::this_thread::yield();
            counter.Run(lock, 200);
            done.store(cycle + 1);
        }
    });
    scripts.join();
    loader.join();
    EXPECT_EQ(0, counter.m_Overlaps.load());
    EXPECT_EQ(OwnersAreMade() ? kCycles : 0, owned.load());
}

// A thread the lock was taken back from may still be looking at the lock as its owner: its flag
// is not lent to another thread until it has come back for the word.
TEST(LuaVMLockTest, AFlagIsNotLentOnWhileItsLastOwnerHasNotComeBack)
{
    if (!OwnersAreMade())
        GTEST_SKIP() << "no barrier on all threads here: the lock is always taken by its word";
    LuaVMLock lock;
    // Four owners in turn, each taken back from by this thread and never coming back.
    std::vector<std::unique_ptr<Worker>> owners;
    for (int i = 0; i < 4; ++i)
    {
        owners.emplace_back(new Worker);
        bool owned = false;
        owners.back()->Do([&] {
            TakeMany(lock, 100000);
            owned = lock.IsOwnedByCaller() != 0;
        });
        EXPECT_TRUE(owned) << i;
        TakeMany(lock, 1);
        EXPECT_EQ(0, lock.IsOwnedByCaller());
    }
    TakeMany(lock, 200000);
    EXPECT_EQ(0, lock.IsOwnedByCaller()) << "every flag waits for its last owner";

    // One of them comes back for the word: its flag is free again.
    bool owned = false;
    owners[2]->Do([&] {
        TakeMany(lock, 1);
        owned = lock.IsOwnedByCaller() != 0;
    });
    EXPECT_FALSE(owned);
    TakeMany(lock, 200000);
    EXPECT_EQ(1, lock.IsOwnedByCaller());
}
