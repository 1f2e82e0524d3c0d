// The recursive lock of the heaps and of the memory manager (and of the script VM). Every
// allocation takes it, for tens of nanoseconds at a time, so a waiter spins on the word and then
// parks in the kernel; the holder enters the kernel on release only when someone is parked. The
// heaps never hold it across a wait for another thread; the script VM may (a debugger window), and
// its waiters then sleep in the kernel.
#pragma once

#include "Engine/Core/Thread.h"
#include "Host/HostSync.h"
#include "Host/WiiSDK/OS.h"

#include <atomic>
#include <stdint.h>

// The calling thread's id, looked up once per thread. Until then the word holds a value that no
// lock's owner has (ids count up from 1), so an owner's take compares it unchecked.
const uint32_t kMemoryLockNoThreadId = 0xFFFFFFFFu;
inline thread_local uint32_t t_MemoryLockThreadId = kMemoryLockNoThreadId;

inline uint32_t MemoryLockThreadId()
{
    uint32_t self = t_MemoryLockThreadId;
    if (self == kMemoryLockNoThreadId)
        self = t_MemoryLockThreadId = Thread::GetCurrentThreadId();
    return self;
}

// Set once, before the program starts threads, where the host offers a barrier on all threads:
// the locks' holders then give the lock back with a plain store, and a waiter pays for the
// ordering with that barrier before it sleeps. Until then (and where there is no such barrier) a
// release is an atomic exchange.
inline int g_MemoryLockReleaseByStore = 0;

inline void MemoryLockEnableReleaseByStore()
{
    int available = HostBarrierAllThreadsAvailable();
    if (g_MemoryLockReleaseByStore != available)
        g_MemoryLockReleaseByStore = available;
}

// With the barrier on all threads, a lock that one thread takes many times in a row becomes that
// thread's: it then takes and gives it back with plain stores (a flag that says it holds it). Any
// other thread first takes the word, then takes the lock back from its owner: it clears the owner,
// runs the barrier and waits until the owner's flag is down. The owner keeps a lock longer the more
// rarely that happens. Each owner raises a flag of its own (a slot), and a slot goes to another
// thread only after its last owner has taken the word again: an owner that was taken back from
// between its look at the owner and its flag may still write that flag once more. `Seam` lets the
// tests stop an owner inside that window; the program's lock has none.
struct MemoryLockNoSeam
{
    static void BeforeFlag() {}
    static void AfterFlag() {}
};

template <typename Seam>
class MemoryLockOf
{
public:
    constexpr MemoryLockOf()
        : m_State(State_Free), m_Waiters(0), m_Hold(0), m_Bias(0), m_SlotHeld{}, m_SlotUser{},
          m_LastTaker(0), m_Streak(0), m_HoldOff(kFirstHoldOff)
    {
    }

    // The owner's take and release run in line; every other case is a call (a nested take finds
    // the holder's word set). The owner's take writes its bias word as the holder's word: its id,
    // its slot, a depth of one.
    __attribute__((always_inline)) void Acquire() { AcquireHeld(); }

    __attribute__((always_inline)) void Release()
    {
        uint64_t hold = m_Hold.load(std::memory_order_relaxed);
        if (__builtin_expect((hold >> kDepthShift) == (kDepthOne | kByFlag) >> kDepthShift, 1))
            return ReleaseHeld(&m_SlotHeld[SlotOf(hold)]);
        ReleaseSlow();
    }

    // The same pair for a caller that keeps what the take hands back: the flag the owner raised,
    // null for every other take. Its release then needs no look at the holder's word, which the
    // caller's own takes in between (balanced) leave as they found it and no other thread writes
    // while the flag is up.
    __attribute__((always_inline)) std::atomic<uint32_t>* AcquireHeld()
    {
        uint32_t self = t_MemoryLockThreadId;
        uint64_t bias = m_Bias.load(std::memory_order_relaxed);
        if (__builtin_expect(BiasOwner(bias) == self && m_Hold.load(std::memory_order_relaxed) == 0, 1))
        {
            std::atomic<uint32_t>* pHeld = &m_SlotHeld[BiasSlot(bias)];
            Seam::BeforeFlag();
            pHeld->store(1, std::memory_order_relaxed);
            // A thread taking the lock back runs the barrier between clearing the owner and reading
            // the flag: it sees this store, or this thread sees the cleared owner.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            Seam::AfterFlag();
            if (__builtin_expect(m_Bias.load(std::memory_order_relaxed) == bias, 1))
            {
                m_Hold.store(bias, std::memory_order_relaxed);
                return pHeld;
            }
            pHeld->store(0, std::memory_order_release);
        }
        AcquireSlow(MemoryLockThreadId());
        return nullptr;
    }

    __attribute__((always_inline)) void ReleaseHeld(std::atomic<uint32_t>* pHeld)
    {
        if (__builtin_expect(pHeld != nullptr, 1))
        {
            // The holder's word is put back before the flag goes down: a thread taking the lock
            // back writes it as soon as it sees the flag down.
            m_Hold.store(0, std::memory_order_relaxed);
            pHeld->store(0, std::memory_order_release);
            return;
        }
        ReleaseSlow();
    }

    int IsHeldByCaller() const { return HolderOf(m_Hold.load(std::memory_order_relaxed)) == MemoryLockThreadId() ? 1 : 0; }
    // 1 when the lock is the calling thread's own: it takes it without the word.
    int IsOwnedByCaller() const
    {
        return BiasOwner(m_Bias.load(std::memory_order_relaxed)) == MemoryLockThreadId() ? 1 : 0;
    }

    // Threads that gave up spinning and sleep, or are about to, until a release wakes them.
    uint32_t GetParkedWaiters() const { return m_Waiters.load(std::memory_order_relaxed); }

private:
    __attribute__((noinline)) void AcquireSlow(uint32_t self)
    {
        uint64_t hold = m_Hold.load(std::memory_order_relaxed);
        if (HolderOf(hold) == self)
        {
            m_Hold.store(hold + kDepthOne, std::memory_order_relaxed);
            return;
        }
        uint32_t expected = State_Free;
        if (!m_State.compare_exchange_strong(expected, State_Held, std::memory_order_acquire, std::memory_order_relaxed))
            AcquireContended();
        // The owner may still hold the lock by its flag and keeps the holder's fields until its
        // release: they are written only once it is taken back.
        uint64_t bias = m_Bias.load(std::memory_order_relaxed);
        if (bias != 0 && BiasOwner(bias) != self)
            RevokeBias(bias);
        else if (bias == 0)
            CountTake(self);
        m_Hold.store(kDepthOne | self, std::memory_order_relaxed);
    }

    __attribute__((noinline)) void ReleaseSlow()
    {
        uint64_t hold = m_Hold.load(std::memory_order_relaxed) - kDepthOne;
        if ((hold >> kDepthShift) > kByFlag >> kDepthShift)
        {
            m_Hold.store(hold, std::memory_order_relaxed);
            return;
        }
        m_Hold.store(0, std::memory_order_relaxed);
        // The holder's own record of how it took the lock: a flag may be raised late by a thread
        // that was taken back from, so the flags cannot tell.
        if (hold & kByFlag)
        {
            m_SlotHeld[SlotOf(hold)].store(0, std::memory_order_release);
            return;
        }
        if (g_MemoryLockReleaseByStore)
        {
            // A waiter that counted itself before its barrier is seen here; one that counts itself
            // later sees the free word before it sleeps.
            m_State.store(State_Free, std::memory_order_release);
            std::atomic_signal_fence(std::memory_order_seq_cst);
        }
        else
        {
            m_State.exchange(State_Free, std::memory_order_seq_cst);
        }
        if (m_Waiters.load(std::memory_order_seq_cst) != 0)
            HostFutexWake(Word(), 1);
    }

    enum : uint32_t
    {
        State_Free = 0,
        State_Held = 1
    };

    // Parking costs a barrier on every thread, so a waiter spins long first, in pauses that
    // double up to kMaxDelay (tuned on four threads freeing and allocating at once).
    enum { kSpins = 1024, kMaxDelay = 64, kYields = 32 };
    // Takes in a row by one thread before the lock becomes its own; doubled at each take-back.
    enum : uint32_t { kFirstHoldOff = 64, kMaxHoldOff = 65536 };

    enum : uint32_t { kSlots = 4 };

    // The holder's word: its thread id in the low half; above it its slot, a bit when it holds the
    // lock by that slot's flag, and its depth. An owner's bias word is the word it holds by.
    static constexpr uint64_t kByFlag = 1ull << 40;
    static constexpr uint64_t kDepthOne = 1ull << 41;
    static constexpr uint32_t kDepthShift = 40;
    static uint32_t HolderOf(uint64_t hold) { return (uint32_t)hold; }
    static uint32_t SlotOf(uint64_t hold) { return (uint32_t)(hold >> 32) & 0xffu; }
    static uint32_t BiasOwner(uint64_t bias) { return HolderOf(bias); }
    static uint32_t BiasSlot(uint64_t bias) { return SlotOf(bias); }

    // Runs with the word held and no owner: the caller is past any late flag write of its own, so
    // the slots it last used are free again.
    void CountTake(uint32_t self)
    {
        for (uint32_t& user : m_SlotUser)
            if (user == self)
                user = 0;
        if (m_LastTaker != self)
        {
            m_LastTaker = self;
            m_Streak = 1;
            return;
        }
        if (++m_Streak < m_HoldOff || !g_MemoryLockReleaseByStore)
            return;
        for (uint32_t slot = 0; slot < kSlots; ++slot)
            if (m_SlotUser[slot] == 0)
            {
                m_SlotUser[slot] = self;
                m_Bias.store(kDepthOne | kByFlag | ((uint64_t)slot << 32) | self, std::memory_order_relaxed);
                return;
            }
    }

    // Runs with the word held: no other thread can make the lock its own meanwhile. The slot stays
    // its last owner's until that thread takes the word.
    void RevokeBias(uint64_t bias)
    {
        m_Bias.store(0, std::memory_order_relaxed);
        HostBarrierAllThreads();
        for (uint32_t spins = 0; m_SlotHeld[BiasSlot(bias)].load(std::memory_order_acquire) != 0; ++spins)
            if (spins < 64)
                Pause();
            else
                OSYieldThread();
        m_LastTaker = 0;
        m_Streak = 0;
        if (m_HoldOff < kMaxHoldOff)
            m_HoldOff *= 2;
    }

    int TryTake()
    {
        uint32_t expected = State_Free;
        return m_State.load(std::memory_order_relaxed) == State_Free &&
               m_State.compare_exchange_weak(expected, State_Held, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void AcquireContended()
    {
        // Most holds last tens of nanoseconds: a spin usually wins without a system call, and
        // backing off leaves the word's cache line to the holder.
        for (int spins = 0, delay = 1; spins < kSpins; spins += delay, delay = delay < kMaxDelay ? delay * 2 : delay)
        {
            for (int i = 0; i < delay; ++i)
                Pause();
            if (TryTake())
                return;
        }
        // A holder that is not running (more threads than processors) needs this one's processor
        // more than a waiter needs to spin on.
        for (int yields = 0; yields < kYields; ++yields)
        {
            OSYieldThread();
            if (TryTake())
                return;
        }
        // Once counted and past the barrier, a waiter is seen by every later release for as long
        // as it stays counted; the release that ran through the barrier left the word free.
        m_Waiters.fetch_add(1, std::memory_order_seq_cst);
        if (g_MemoryLockReleaseByStore)
            HostBarrierAllThreads();
        while (!TryTake())
            HostFutexWait(Word(), State_Held);
        m_Waiters.fetch_sub(1, std::memory_order_relaxed);
    }

    volatile uint32_t* Word() { return reinterpret_cast<volatile uint32_t*>(&m_State); }

    static void Pause()
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }

    MemoryLockOf(const MemoryLockOf&) = delete;
    MemoryLockOf& operator=(const MemoryLockOf&) = delete;

    static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the kernel waits on a plain 32-bit word");

    std::atomic<uint32_t> m_State;
    std::atomic<uint32_t> m_Waiters;
    std::atomic<uint64_t> m_Hold;              // the holder's word, 0 when free
    std::atomic<uint64_t> m_Bias;              // the owning thread's holder word, 0 for none
    std::atomic<uint32_t> m_SlotHeld[kSlots];  // raised while a slot's owner holds the lock by it
    uint32_t              m_SlotUser[kSlots];  // kept by the word's holder: who may still write a slot
    uint32_t              m_LastTaker;         // these three are kept by the word's holder
    uint32_t              m_Streak;
    uint32_t              m_HoldOff;
};

using MemoryLock = MemoryLockOf<MemoryLockNoSeam>;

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
