// The editor link's I/O thread: one read and one write per wake-up, woken by the main thread's tick.
#pragma once

#include "Engine/Core/Lock.h"
#include "Engine/Core/Thread.h"

class NetworkThread : public Thread
{
public:
    NetworkThread() {}
    ~NetworkThread() override;

    void Wake() { m_Wake.Signal(); }
    // Wakes the thread so that it sees the request, then waits until it has returned.
    void Shutdown();

protected:
    void OnThreadRun() override;

private:
    Semaphore m_Wake;
};
