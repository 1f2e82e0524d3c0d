/*
 * Wraps one non-blocking stream socket and turns the outcome of its calls into a state that the
 * owner polls. Read and Write move nothing until Initialize has made the socket. Both report zero
 * bytes for a call that would block as well as for a failure, so a caller tells a lost stream by
 * GetState, which Read updates.
 */
#include "Engine/DevTools/Socket.h"

#include "Engine/Core/Debug.h"
#include "Host/WiiSDK/SO.h"

void Socket::Initialize()
{
    m_Socket = SOSocket(SO_PF_INET, SO_SOCK_STREAM, 0);
    VX_ASSERT(m_Socket >= 0, "SOSocket failed: %d", SOGetLastError());
    if (m_Socket >= 0)
        SOFcntl(m_Socket, SO_F_SETFL, SO_O_NONBLOCK);
    m_State = State_Unbound;
}

void Socket::Uninitialize()
{
    if (m_Socket != -1)
    {
        SOShutdown(m_Socket, SO_SHUT_RDWR);
        // Bounded: a peer that keeps sending cannot hold the shut-down.
        char scratch[1024];
        for (int i = 0; i < 64; ++i)
        {
            unsigned int amount = 0;
            Read(scratch, sizeof(scratch), &amount);
            if (amount == 0)
                break;
        }
        SOClose(m_Socket);
    }
    m_Socket = -1;
    // Set last, since the draining reads above may have marked the stream as lost.
    m_State = State_Invalid;
}

void Socket::Read(void* pBuffer, unsigned int size, unsigned int* pAmountRead)
{
    *pAmountRead = 0;
    if (m_Socket < 0 || size == 0)
        return;
    int result = SORecv(m_Socket, pBuffer, (int)(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), SO_MSG_DONTWAIT);
    if (result < 0)
    {
        int error = SOGetLastError();
        if (error == SO_EWOULDBLOCK)
            return;
        if (error == SO_ECONNRESET || error == SO_ENOTCONN)
            m_State = State_StreamLost;
        else
            StatusPrintf(SU_Engine, SI_Warning, "recv reported unhandled error: %d\n", error);
        return;
    }
    // Zero bytes mean that the peer closed its side; a zero-sized request cannot be mistaken for
    // this, as it returned earlier.
    if (result == 0)
    {
        m_State = State_StreamLost;
        return;
    }
    *pAmountRead = (unsigned int)result;
}

void Socket::Write(void* pBuffer, unsigned int size, unsigned int* pAmountWritten)
{
    *pAmountWritten = 0;
    if (m_Socket < 0 || size == 0)
        return;
    int result = SOSend(m_Socket, pBuffer, (int)(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), 0);
    if (result < 0)
    {
        int error = SOGetLastError();
        // A full send buffer is normal here: the caller sees zero bytes written and still holds
        // the data to offer again.
        if (error != SO_EWOULDBLOCK)
            StatusPrintf(SU_Engine, SI_Warning, "send reported error: %d\n", error);
        return;
    }
    *pAmountWritten = (unsigned int)result;
}
