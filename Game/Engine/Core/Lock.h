// Recursive lock, its scope holder, a counting semaphore and the empty barrier event.
#pragma once

#include "Host/WiiSDK/OS.h"

class Lock
{
public:
    Lock();
    ~Lock();

    // On a caller without a current OS thread, Acquire and Release do nothing and TryAcquire
    // answers 0.
    void Acquire();
    void Release();
    int  TryAcquire();

private:
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    OSMutex m_Lock;
};

// Holds a reference, so the lock must outlive the scope.
class ScopeLock
{
public:
    explicit ScopeLock(Lock& lock) : m_Lock(lock) { m_Lock.Acquire(); }
    ~ScopeLock() { m_Lock.Release(); }

private:
    ScopeLock(const ScopeLock&) = delete;
    ScopeLock& operator=(const ScopeLock&) = delete;

    Lock& m_Lock;
};

class Semaphore
{
public:
    // The count starts at 0: a Wait blocks until a Signal has been given, before or after it.
    Semaphore();
    ~Semaphore();

    void Signal();
    void Wait();

private:
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    OSSemaphore m_Semaphore;
};

class Event
{
public:
    Event() {}
    ~Event() {}
};
