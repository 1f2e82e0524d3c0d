// The recursive lock of the heaps and of the memory manager. Every allocation takes it, for tens
// of nanoseconds at a time, so it spins on one atomic word and yields the processor only when the
// holder keeps it longer; it is never held across a wait for another thread.
#pragma once

#include "Engine/Thread.h"
#include "Host/WiiSDK/OS.h"

#include <atomic>
#include <stdint.h>

// The calling thread's id, looked up once per thread.
inline thread_local uint32_t t_MemoryLockThreadId = 0;

class MemoryLock
{
public:
    MemoryLock() : m_Owner(0), m_Depth(0) {}

    void Acquire()
    {
        uint32_t self = t_MemoryLockThreadId;
        if (self == 0)
            self = t_MemoryLockThreadId = Thread::GetCurrentThreadId();
        if (m_Owner.load(std::memory_order_relaxed) == self)
        {
            ++m_Depth;
            return;
        }
        uint32_t spins = 0;
        for (;;)
        {
            // Waiters read the word and try to take it only once it looks free.
            uint32_t expected = 0;
            if (m_Owner.load(std::memory_order_relaxed) == 0 &&
                m_Owner.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
                break;
            if (++spins >= 64)
            {
                spins = 0;
                OSYieldThread();
            }
            else
            {
                Pause();
            }
        }
        m_Depth = 1;
    }

    void Release()
    {
        if (--m_Depth == 0)
            m_Owner.store(0, std::memory_order_release);
    }

private:
    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    MemoryLock(const MemoryLock&) = delete;
    MemoryLock& operator=(const MemoryLock&) = delete;

    std::atomic<uint32_t> m_Owner;   // thread id of the holder, 0 when free
    uint32_t              m_Depth;
};

class MemoryScopeLock
{
public:
    explicit MemoryScopeLock(MemoryLock& lock) : m_Lock(lock) { m_Lock.Acquire(); }
    ~MemoryScopeLock() { m_Lock.Release(); }

private:
    MemoryScopeLock(const MemoryScopeLock&) = delete;
    MemoryScopeLock& operator=(const MemoryScopeLock&) = delete;

    MemoryLock& m_Lock;
};
