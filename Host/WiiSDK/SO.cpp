/*
 * Wraps POSIX sockets behind the console's call shapes: SOSocket makes a TCP socket, SOFcntl sets
 * its blocking mode, and SOConnect, SORecv and SOSend work on the plain host descriptor it
 * returned. A failing call returns -1 and leaves a translated code in a per-thread variable, which
 * SOGetLastError reads. A successful call does not clear that code, so it means something only
 * right after a failure.
 */
#include "Host/WiiSDK/SO.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// The library reports its errors per thread, like errno.
thread_local int t_LastError = 0;

int MapErrno(int error)
{
    switch (error)
    {
    // Where both names share one number, a second case label would not compile, hence the guard.
    case EAGAIN:
#if EAGAIN != EWOULDBLOCK
    case EWOULDBLOCK:
#endif
    // A connect still under way is reported as would-block, so a caller simply tries again.
    case EINPROGRESS:
    case EALREADY:
        return SO_EWOULDBLOCK;
    case ECONNRESET:
    case EPIPE:
        return SO_ECONNRESET;
    case ENOTCONN:
        return SO_ENOTCONN;
    case ECONNREFUSED:
        return SO_ECONNREFUSED;
    case EINVAL:
        return SO_EINVAL;
    default:
        return SO_EOTHER;
    }
}

// Call it straight after the failing host call, before anything else can overwrite errno.
int Fail()
{
    t_LastError = MapErrno(errno);
    return -1;
}
}  // namespace

// Host sockets need no library start-up; these keep the console's call order.
int SOInit(const SOLibraryConfig*) { return 0; }
int SOStartup(void) { return 0; }
int SOCleanup(void) { return 0; }
int SOFinish(void) { return 0; }

int SOSocket(int family, int type, int protocol)
{
    if (family != SO_PF_INET || type != SO_SOCK_STREAM)
    {
        t_LastError = SO_EINVAL;
        return -1;
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, protocol);
    if (s < 0)
        return Fail();
    // Sends small messages at once instead of gathering them; a failure here is ignored.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return s;
}

int SOFcntl(int s, int cmd, int value)
{
    if (cmd != SO_F_SETFL)
    {
        t_LastError = SO_EINVAL;
        return -1;
    }
    // Reads the flags first so that only the non-blocking bit changes.
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0)
        return Fail();
    flags = (value & SO_O_NONBLOCK) ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(s, F_SETFL, flags) < 0 ? Fail() : 0;
}

int SOConnect(int s, const SOSockAddrIn* pAddr)
{
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_port = pAddr->port;
    addr.sin_addr.s_addr = pAddr->addr.addr;
    if (connect(s, (const sockaddr*)&addr, sizeof(addr)) == 0)
        return 0;
    // Repeating a non-blocking connect after it has completed gives EISCONN, which counts as
    // success.
    if (errno == EISCONN)
        return 0;
    return Fail();
}

int SORecv(int s, void* pBuffer, int size, int flags)
{
    if (size < 0)
    {
        t_LastError = SO_EINVAL;
        return -1;
    }
    ssize_t n = recv(s, pBuffer, (size_t)size, (flags & SO_MSG_DONTWAIT) ? MSG_DONTWAIT : 0);
    return n < 0 ? Fail() : (int)n;
}

int SOSend(int s, const void* pBuffer, int size, int flags)
{
    (void)flags;
    if (size < 0)
    {
        t_LastError = SO_EINVAL;
        return -1;
    }
    // Without MSG_NOSIGNAL, a closed peer would raise SIGPIPE instead of returning EPIPE. The
    // count returned may be less than size.
    ssize_t n = send(s, pBuffer, (size_t)size, MSG_NOSIGNAL);
    return n < 0 ? Fail() : (int)n;
}

int SOShutdown(int s, int how)
{
    (void)how;
    return shutdown(s, SHUT_RDWR) < 0 ? Fail() : 0;
}

int SOClose(int s)
{
    return close(s) < 0 ? Fail() : 0;
}

int SOGetLastError(void)
{
    return t_LastError;
}

uint16_t SOHtoNs(uint16_t value)
{
    return htons(value);
}

int SOInetAtoN(const char* pText, SOInAddr* pAddr)
{
    in_addr addr;
    if (pText == nullptr || inet_pton(AF_INET, pText, &addr) != 1)
        return 0;
    pAddr->addr = addr.s_addr;
    return 1;
}
