/*
 * Starts the console socket library with the engine's own allocator, shuts it down again, and
 * drives a socket's connection to a host. Initialize must succeed before Uninitialize has anything
 * to do. BindSocket makes one connection attempt per call and records the outcome in the socket's
 * state, so its caller repeats it until that state settles.
 */
#include "Engine/DevTools/Network.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/DevTools/Socket.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/WiiSDK/SO.h"

namespace
{
// Pre-created: the socket library allocates from its own threads.
ProfilerCounter* s_pMallocCount = nullptr;
ProfilerCounter* s_pFreeCount = nullptr;

// Runs inside the "Debug" allocation scope, and counts only while the profiler is enabled. The
// block is 32 bytes larger than asked for.
void* AllocForSocket(unsigned long, long size)
{
    AllocationScope scope("Debug");
    if (s_pMallocCount != nullptr && Profiler::Instance()->IsEnabled())
        s_pMallocCount->IncrementValue();
    return VXmalloc((unsigned long)size + 32, __FILE__, __LINE__);
}

void FreeForSocket(unsigned long, void* ptr, long)
{
    AllocationScope scope("Debug");
    if (s_pFreeCount != nullptr)
        s_pFreeCount->SetDefaultValue(0);
    VXfree(ptr);
}
}  // namespace

Network* Network::Instance()
{
    static Network s_Instance;
    return &s_Instance;
}

void Network::Initialize()
{
    s_pMallocCount = ProfilerCounter::GetCounter("Network\\MallocCount");
    s_pMallocCount->SetDefaultValue(0);
    s_pMallocCount->SetFrameReset(true);
    s_pFreeCount = ProfilerCounter::GetCounter("Network\\FreeCount");
    s_pFreeCount->SetDefaultValue(0);
    s_pFreeCount->SetFrameReset(true);

    SOLibraryConfig config = {AllocForSocket, FreeForSocket};
    int result = SOInit(&config);
    // Startup runs only if the init succeeded. An error from either leaves m_Initialized at 0, so
    // Uninitialize will not call the library's shutdown.
    if (result == 0)
        result = SOStartup();
    if (result != 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "Error %d occured starting up the network\n", result);
        m_Initialized = 0;
        return;
    }
    m_Initialized = 1;
}

void Network::Uninitialize()
{
    if (!m_Initialized)
        return;
    SOCleanup();
    SOFinish();
    m_Initialized = 0;
}

void Network::BindSocket(const char* pIp, unsigned short port, Socket* pSocket)
{
    Socket::State state = pSocket->GetState();
    // Sockets already bound or lost are left alone, so a late extra call cannot disturb them.
    if (state != Socket::State_Unbound && state != Socket::State_Binding)
        return;

    SOSockAddrIn addr;
    addr.len = 8;
    addr.family = SO_PF_INET;
    addr.port = SOHtoNs(port);
    if (!SOInetAtoN(pIp, &addr.addr))
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview host '%s' is not an IPv4 address\n", pIp);
        // A malformed address will not improve by trying again, so the socket leaves the
        // connecting states at once.
        pSocket->SetState(Socket::State_StreamLost);
        return;
    }
    // A connect in progress is probed by connecting again: it answers in progress, connected or
    // the connection's own error, where an empty read cannot tell them apart.
    int result = SOConnect(pSocket->GetDescriptor(), &addr);
    if (result == 0)
    {
        pSocket->SetState(Socket::State_Bound);
        return;
    }
    int error = SOGetLastError();
    // In progress keeps the socket in Binding for the next call; other errors end the attempt.
    pSocket->SetState(error == SO_EINPROGRESS ? Socket::State_Binding : Socket::State_StreamLost);
}
