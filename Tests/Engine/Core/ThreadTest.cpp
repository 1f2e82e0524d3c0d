/*
 * Tests threads, the recursive lock and the semaphore with small Thread subclasses whose
 * OnThreadRun records results in atomics. The test starts one, waits until IsDone turns true, then
 * reads the result; initial values such as -1 show whether the body ran at all. The last test
 * follows a thread past the end of its Thread object, using a thread-local destructor that runs as
 * the thread exits.
 */
#include "Engine/Core/Lock.h"
#include "Engine/Core/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdlib.h>
#include <string.h>

namespace
{
class CountingThread : public Thread
{
public:
    std::atomic<int> loops{0};

protected:
    void OnThreadRun() override
    {
        // The body returns only once m_Shutdown is set, so the test that uses it depends on Stop
        // to end the loop.
        while (!m_Shutdown.load())
        {
            ++loops;
            Sleep(1);
        }
    }
};

class LockHolder : public Thread
{
public:
    explicit LockHolder(Lock& lock) : m_HeldLock(lock) {}
    std::atomic<int> tryResult{-1};

protected:
    // The attempt has to come from a second thread, since a recursive lock lets its owner in
    // again. A successful attempt is released at once, on the thread that took it.
    void OnThreadRun() override { tryResult = m_HeldLock.TryAcquire(); if (tryResult) m_HeldLock.Release(); }

private:
    Lock& m_HeldLock;
};

void WaitDone(Thread& thread)
{
    while (!thread.IsDone())
        Thread::Sleep(1);
}
} // namespace

TEST(ThreadTest, NewThreadIsDoneAndStopReturnsAtOnce)
{
    CountingThread thread;
    EXPECT_EQ(1, thread.IsDone());
    thread.Stop();
    EXPECT_EQ(1, thread.IsDone());
}

TEST(ThreadTest, StopEndsARunningThread)
{
    CountingThread thread;
    thread.Start(0);
    EXPECT_EQ(0, thread.IsDone());
    // Two loops prove that the body is running before Stop is called; otherwise Stop might meet a
    // thread that had not got that far.
    while (thread.loops.load() < 2)
        Thread::Sleep(1);
    thread.Stop();
    EXPECT_EQ(1, thread.IsDone());
}

TEST(ThreadTest, RecursiveLockRefusesTryAcquireFromAnotherThread)
{
    Lock lock;
    lock.Acquire();
    lock.Acquire();
    lock.Release();
    LockHolder other(lock);
    other.Start(0);
    WaitDone(other);
    EXPECT_EQ(0, other.tryResult.load());   // still held once

    lock.Release();
    // The same object is started a second time, which is done only after IsDone reported the first
    // run finished.
    other.Start(0);
    WaitDone(other);
    EXPECT_EQ(1, other.tryResult.load());
}

TEST(ThreadTest, SemaphoreStartsAtZero)
{
    Semaphore semaphore;
    class Waiter : public Thread
    {
    public:
        explicit Waiter(Semaphore& s) : m_Sem(s) {}
        std::atomic<int> passed{0};

    protected:
        void OnThreadRun() override { m_Sem.Wait(); ++passed; m_Sem.Wait(); ++passed; }

    private:
        Semaphore& m_Sem;
    } waiter(semaphore);
    waiter.Start(0);
    // Gives the waiter time to reach its first Wait. If the semaphore began above zero, passed
    // would have risen by now.
    Thread::Sleep(20);
    EXPECT_EQ(0, waiter.passed.load());
    semaphore.Signal();
    semaphore.Signal();
    WaitDone(waiter);
    EXPECT_EQ(2, waiter.passed.load());
}

TEST(ThreadTest, MainThreadIsKnownOnlyOnItsOwnThread)
{
    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    EXPECT_EQ(1, Thread::IsMainThread());
    class Probe : public Thread
    {
    public:
        std::atomic<int> isMain{-1};

    protected:
        void OnThreadRun() override { isMain = IsMainThread(); }
    } probe;
    probe.Start(0);
    WaitDone(probe);
    EXPECT_EQ(0, probe.isMain.load());
}

namespace
{
// What a thread's exit sees: the test lets it go on only after the Thread object is gone.
struct ExitWatch
{
    std::atomic<int>          objectGone{0};
    std::atomic<int>          seen{0};
    std::atomic<unsigned int> idAtExit{0};
};
ExitWatch* g_pExitWatch = nullptr;

struct ExitProbe
{
    int armed = 0;
    ~ExitProbe()
    {
        // Threads that never armed their probe leave here, without touching g_pExitWatch, which is
        // null outside the one test.
        if (!armed)
            return;
        // The wait is bounded at 5000 sleeps, so a failure ends the test and does not hang the
        // thread.
        for (int i = 0; i < 5000 && !g_pExitWatch->objectGone.load(); ++i)
            Thread::Sleep(1);
        // The id is stored before seen is raised, because the test reads the id once it sees the
        // flag.
        g_pExitWatch->idAtExit = Thread::GetCurrentThreadId();
        g_pExitWatch->seen = 1;
    }
};
thread_local ExitProbe t_ExitProbe;

class ExitingThread : public Thread
{
public:
    std::atomic<unsigned int> idWhileRunning{0};

protected:
    void OnThreadRun() override
    {
        idWhileRunning = m_Thread.id;
        // Using the thread-local here constructs it on this thread, and so its destructor runs at
        // this thread's exit.
        t_ExitProbe.armed = 1;
    }
};
} // namespace

TEST(ThreadTest, ExitingThreadKnowsItsIdAfterItsObjectIsDestroyed)
{
    ExitWatch watch;
    g_pExitWatch = &watch;
    // From the C library, so that a read of the destroyed object is caught.
    void* pStorage = malloc(sizeof(ExitingThread));
    ExitingThread* pThread = new (pStorage) ExitingThread;
    pThread->Start(0);
    // IsDone must turn true before the thread's exit code finishes: the probe is then still
    // waiting for objectGone, which is set further down.
    WaitDone(*pThread);
    unsigned int id = pThread->idWhileRunning.load();
    pThread->~ExitingThread();
    memset(pStorage, 0xEE, sizeof(ExitingThread));
    free(pStorage);
    watch.objectGone = 1;
    for (int i = 0; i < 5000 && !watch.seen.load(); ++i)
        Thread::Sleep(1);
    EXPECT_EQ(1, watch.seen.load());
    EXPECT_NE(0u, id);
    EXPECT_EQ(id, watch.idAtExit.load());
    g_pExitWatch = nullptr;
}
