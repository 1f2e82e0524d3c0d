#include "Engine/Core/Lock.h"

#include "Host/WiiSDK/OSHost.h"

Lock::Lock()
{
    OSInitMutex(&m_Lock);
}

// The mutex lives as long as the program: locks are often statics used during exit.
Lock::~Lock()
{
    OSHostForgetMutex(&m_Lock);
}

void Lock::Acquire()
{
    if (OSGetCurrentThread() != nullptr)
        OSLockMutex(&m_Lock);
}

void Lock::Release()
{
    if (OSGetCurrentThread() != nullptr)
        OSUnlockMutex(&m_Lock);
}

int Lock::TryAcquire()
{
    if (OSGetCurrentThread() != nullptr)
        return OSTryLockMutex(&m_Lock);
    return 0;
}

Semaphore::Semaphore()
{
    OSInitSemaphore(&m_Semaphore, 0);
}

Semaphore::~Semaphore()
{
}

void Semaphore::Signal()
{
    OSSignalSemaphore(&m_Semaphore);
}

void Semaphore::Wait()
{
    OSWaitSemaphore(&m_Semaphore);
}
