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
    threads.emplace_back(new FunctionThread([&] {
        lock.Acquire();
        entered.store(1);
        lock.Release();
    }));
    threads[0]->Start(0);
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
