#include "Engine/Core/Thread.h"

#include "Engine/Memory/Heap.h"
#include "Host/WiiSDK/OSHost.h"

unsigned int Thread::m_MainThreadId = 0;

// The calling thread's identity, kept by the thread itself: its owner may destroy the Thread
// object (and the OS record inside it) while the thread's exit still runs and allocates.
static thread_local unsigned int t_CurrentThreadId = 0;

// The console embeds a 256 KiB stack in the object; the host gives each thread its own.
static const uint32_t kThreadStackSize = 262144;

Thread::Thread()
    : m_Thread{{0}, 0}, m_Shutdown(0), m_ThreadDone(1)
{
}

Thread::~Thread()
{
    Stop();
}

void Thread::Start(int)
{
    m_Shutdown.store(0);
    m_ThreadDone.store(0);
    OSCreateThread(&m_Thread, &Thread::ThreadFunc, this, nullptr, kThreadStackSize,
                   VXTHREAD_PRIORITY_NORMAL, OS_THREAD_ATTR_DETACH);
    OSResumeThread(&m_Thread);
}

void* Thread::ThreadFunc(void* param)
{
    OSInitFastCast();
    Thread* pThread = static_cast<Thread*>(param);
    t_CurrentThreadId = pThread->m_Thread.id;
    pThread->OnThreadRun();
    // Cached pool blocks go home before anyone may see the thread done and destroy their heaps.
    Heap::FlushThreadCaches();
    pThread->m_ThreadDone.store(1);
    return nullptr;
}

void Thread::Stop()
{
    m_Shutdown.store(1);
    while (!m_ThreadDone.load())
        Sleep(0);
}

void Thread::Suspend()
{
    OSSuspendThread(&m_Thread);
}

void Thread::Resume()
{
    OSResumeThread(&m_Thread);
}

void Thread::SetPriority(ThreadPriority priority)
{
    OSSetThreadPriority(&m_Thread, (int)priority);
}

unsigned int Thread::GetCurrentThreadId()
{
    unsigned int id = t_CurrentThreadId;
    if (id != 0)
        return id;
    OSThread* pThread = OSGetCurrentThread();
    id = pThread != nullptr ? pThread->id : 0;
    t_CurrentThreadId = id;
    return id;
}

void Thread::Sleep(unsigned int ms)
{
    OSSleepTicks(OSMillisecondsToTicks(ms < 1 ? 1 : ms));
}

void Thread::SleepUntil(int64_t time)
{
    OSHostSleepUntil((OSTime)time);
}

void Thread::YieldCurrentThread()
{
    OSYieldThread();
}

void Thread::SetMainThreadId(unsigned int mainThreadId)
{
    m_MainThreadId = mainThreadId;
}

int Thread::IsMainThread()
{
    return GetCurrentThreadId() == m_MainThreadId ? 1 : 0;
}
