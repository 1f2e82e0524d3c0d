// Hooks at world creation and destruction for stepping the world on several threads. The world is
// stepped on the main thread only, so they do nothing; the members are kept for that day.
#pragma once

#include "Engine/Core/Lock.h"

class hkpWorld;

class HavokMultithreadingUtil
{
public:
    struct Barrier
    {
        Barrier() : m_Count(0) {}
        Lock  m_Lock;
        Event m_Event;
        int   m_Count;
    };

    HavokMultithreadingUtil() : m_ActiveThreadCount(0) {}

    void initMultithreading(hkpWorld* pWorld) {}
    void quitMultithreading() {}

    static HavokMultithreadingUtil Instance;

private:
    Lock    m_Lock;
    int     m_ActiveThreadCount;
    Barrier m_WaitForProcess;
    Barrier m_WaitForInit;
    Barrier m_WaitForBegin;
    Barrier m_WaitForEnd;
    Barrier m_DoneBarrier;
    Barrier m_ThreadBarrier;
};
