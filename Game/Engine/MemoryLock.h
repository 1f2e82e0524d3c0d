// The recursive lock of the heaps and of the memory manager. Every allocation takes it, for tens
// of nanoseconds at a time, so a waiter spins briefly on the word and then parks in the kernel;
// the holder enters the kernel on release only when someone is parked. It is never held across a
// wait for another thread.
#pragma once

#include "Engine/Thread.h"
#include "Host/HostSync.h"
#include "Host/WiiSDK/OS.h"

#include <atomic>
#include <stdint.h>

// The calling thread's id, looked up once per thread.
inline thread_local uint32_t t_MemoryLockThreadId = 0;

inline uint32_t MemoryLockThreadId()
{
    uint32_t self = t_MemoryLockThreadId;
    if (self == 0)
        self = t_MemoryLockThreadId = Thread::GetCurrentThreadId();
    return self;
}

class MemoryLock
{
public:
    constexpr MemoryLock() : m_State(State_Free), m_Owner(0), m_Depth(0) {}

    void Acquire()
    {
        uint32_t self = MemoryLockThreadId();
        if (m_Owner.load(std::memory_order_relaxed) == self)
        {
            ++m_Depth;
            return;
        }
        uint32_t expected = State_Free;
        if (!m_State.compare_exchange_strong(expected, State_Held, std::memory_order_acquire, std::memory_order_relaxed))
            AcquireContended();
        m_Owner.store(self, std::memory_order_relaxed);
        m_Depth = 1;
    }

    void Release()
    {
        if (--m_Depth != 0)
            return;
        m_Owner.store(0, std::memory_order_relaxed);
        if (m_State.exchange(State_Free, std::memory_order_release) == State_Parked)
            HostFutexWake(Word(), 1);
    }

private:
    enum : uint32_t
    {
        State_Free = 0,
        State_Held = 1,
        State_Parked = 2   // held, and a waiter may sleep in the kernel
    };

    void AcquireContended()
    {
        // Most holds last tens of nanoseconds: a short spin usually wins without a system call.
        for (int spins = 0; spins < 128; ++spins)
        {
            Pause();
            uint32_t state = m_State.load(std::memory_order_relaxed);
            if (state == State_Parked)
                break;
            uint32_t expected = State_Free;
            if (state == State_Free &&
                m_State.compare_exchange_weak(expected, State_Held, std::memory_order_acquire, std::memory_order_relaxed))
                return;
        }
        // Whoever takes the lock from here on marks it parked, so its release wakes the next one.
        while (m_State.exchange(State_Parked, std::memory_order_acquire) != State_Free)
            HostFutexWait(Word(), State_Parked);
    }

    volatile uint32_t* Word() { return reinterpret_cast<volatile uint32_t*>(&m_State); }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    MemoryLock(const MemoryLock&) = delete;
    MemoryLock& operator=(const MemoryLock&) = delete;

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the kernel waits on a plain 32-bit word");

    std::atomic<uint32_t> m_State;
    std::atomic<uint32_t> m_Owner;   // thread id of the holder, 0 when free
    uint32_t              m_Depth;
};

// A recursive lock that one thread takes almost always alone (a thread's own signature list):
// taking it is one compare-and-swap and giving it back a plain store; a rare waiter spins and then
// yields the processor.
class MemoryOwnerLock
{
public:
    constexpr MemoryOwnerLock() : m_Owner(0), m_Depth(0) {}

    void Acquire()
    {
        uint32_t self = MemoryLockThreadId();
        if (m_Owner.load(std::memory_order_relaxed) == self)
        {
            ++m_Depth;
            return;
        }
        uint32_t expected = 0;
        if (!m_Owner.compare_exchange_strong(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
            AcquireContended(self);
        m_Depth = 1;
    }

    void Release()
    {
        if (--m_Depth == 0)
            m_Owner.store(0, std::memory_order_release);
    }

private:
    void AcquireContended(uint32_t self)
    {
        for (uint32_t spins = 0;; ++spins)
        {
            uint32_t expected = 0;
            if (m_Owner.load(std::memory_order_relaxed) == 0 &&
                m_Owner.compare_exchange_weak(expected, self, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            if (spins >= 64)
                OSYieldThread();
#if defined(__x86_64__) || defined(__i386__)
            else
                __builtin_ia32_pause();
#endif
        }
    }

    MemoryOwnerLock(const MemoryOwnerLock&) = delete;
    MemoryOwnerLock& operator=(const MemoryOwnerLock&) = delete;

    std::atomic<uint32_t> m_Owner;   // thread id of the holder, 0 when free
    uint32_t              m_Depth;
};

template <class LockType>
class MemoryScopeLock
{
public:
    explicit MemoryScopeLock(LockType& lock) : m_Lock(lock) { m_Lock.Acquire(); }
    ~MemoryScopeLock() { m_Lock.Release(); }

private:
    MemoryScopeLock(const MemoryScopeLock&) = delete;
    MemoryScopeLock& operator=(const MemoryScopeLock&) = delete;

    LockType& m_Lock;
};
