// Stand-in for the console's socket library (the editor link only), on POSIX sockets.
#pragma once

#include <stdint.h>

// Declares the constants, address types and calls through which the program opens, uses and closes
// a TCP connection. Errors are negative codes fetched with SOGetLastError after a call returns -1.
enum
{
    SO_PF_INET = 2,
    SO_SOCK_STREAM = 1,
    SO_F_SETFL = 4,
    SO_O_NONBLOCK = 1,
    SO_MSG_DONTWAIT = 4,
    SO_SHUT_RDWR = 2,

    // Would-block and in-progress share the value -6, so a caller cannot tell them apart.
    SO_EWOULDBLOCK = -6,
    SO_EINPROGRESS = -6,
    SO_ECONNRESET = -15,
    SO_ENOTCONN = -56,
    SO_ECONNREFUSED = -61,
    SO_EINVAL = -28,
    SO_EOTHER = -1
};

typedef void* (*SOAllocFunc)(unsigned long name, long size);
typedef void (*SOFreeFunc)(unsigned long name, void* ptr, long size);

struct SOLibraryConfig
{
    SOAllocFunc alloc;
    SOFreeFunc  free;
};

struct SOInAddr
{
    uint32_t addr;   // network order
};

// SOConnect reads only port and addr; len and family have no effect on the connection.
struct SOSockAddrIn
{
    uint8_t  len;
    uint8_t  family;
    uint16_t port;   // network order
    SOInAddr addr;
};

int SOInit(const SOLibraryConfig* pConfig);
int SOStartup(void);
int SOCleanup(void);
int SOFinish(void);

int      SOSocket(int family, int type, int protocol);
int      SOFcntl(int s, int cmd, int value);
int      SOConnect(int s, const SOSockAddrIn* pAddr);
int      SORecv(int s, void* pBuffer, int size, int flags);
int      SOSend(int s, const void* pBuffer, int size, int flags);
int      SOShutdown(int s, int how);
int      SOClose(int s);
int      SOGetLastError(void);
uint16_t SOHtoNs(uint16_t value);
// 1 when the text is a dotted IPv4 address.
int      SOInetAtoN(const char* pText, SOInAddr* pAddr);
