/*
 * Runs one AsyncUpdate per signal; Shutdown sets the flag before signalling, so the woken loop
 * sees it and ends.
 */
#include "Engine/DevTools/NetworkThread.h"

#include "Engine/DevTools/RealtimePreview.h"

NetworkThread::~NetworkThread()
{
}

void NetworkThread::Shutdown()
{
    m_Shutdown.store(1);
    m_Wake.Signal();
    Stop();
}

void NetworkThread::OnThreadRun()
{
    while (!m_Shutdown.load())
    {
        RealtimePreview::Instance()->AsyncUpdate();
        m_Wake.Wait();
    }
}
