// Base of every thread the program starts itself; subclasses implement OnThreadRun and poll
// m_Shutdown so that Stop can end them.
#pragma once

#include "Host/WiiSDK/OS.h"

#include <atomic>

enum ThreadPriority
{
    VXTHREAD_PRIORITY_HIGH = 5,
    VXTHREAD_PRIORITY_NORMAL = 16,
    VXTHREAD_PRIORITY_LOW = 25
};

class Thread
{
public:
    Thread();
    virtual ~Thread();

    void Start(int unused);
    void Stop();
    void Suspend();
    void Resume();
    void SetPriority(ThreadPriority priority);
    int  IsDone() const { return m_ThreadDone.load() ? 1 : 0; }

    static unsigned int GetCurrentThreadId();
    static void         Sleep(unsigned int ms);
    // Until Timer::GetTime64() reads time: one wake-up, however long the wait.
    static void         SleepUntil(int64_t time);
    static void         YieldCurrentThread();
    static void         SetMainThreadId(unsigned int mainThreadId);
    static int          IsMainThread();

protected:
    virtual void OnThreadRun() = 0;

    OSThread              m_Thread;
    std::atomic<uint8_t>  m_Shutdown;
    std::atomic<uint8_t>  m_ThreadDone;

private:
    static void* ThreadFunc(void* param);

    static unsigned int m_MainThreadId;
};
