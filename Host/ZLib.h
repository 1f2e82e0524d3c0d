// zlib behind a small surface, so that engine code never sees zlib's header. The stream record
// lives inside HostZStream; its memory comes from the allocation functions the caller gives.
#pragma once

enum
{
    HOSTZ_OK = 0,
    HOSTZ_STREAM_END = 1,
    HOSTZ_NEED_DICT = 2,
    HOSTZ_STREAM_ERROR = -2,
    HOSTZ_DATA_ERROR = -3,
    HOSTZ_MEM_ERROR = -4,
    HOSTZ_BUF_ERROR = -5
};

enum
{
    HOSTZ_NO_FLUSH = 0,
    HOSTZ_FINISH = 4
};

typedef void* (*HostZAllocFunction)(void* opaque, unsigned int items, unsigned int size);
typedef void (*HostZFreeFunction)(void* opaque, void* address);

struct HostZStream
{
    alignas(16) unsigned char host[128];
};

// Clears the record and sets its allocation functions (opaque pointer null).
void HostZReset(HostZStream* pStream, HostZAllocFunction alloc, HostZFreeFunction free);

// zlib streams (RFC 1950), 32 KiB window, default memory level and strategy.
int HostZDeflateInit(HostZStream* pStream, int level);
int HostZDeflate(HostZStream* pStream, int flush);
int HostZDeflateEnd(HostZStream* pStream);
int HostZInflateInit(HostZStream* pStream);
int HostZInflate(HostZStream* pStream, int flush);
int HostZInflateEnd(HostZStream* pStream);

void          HostZSetInput(HostZStream* pStream, const void* pData, unsigned int size);
void          HostZSetOutput(HostZStream* pStream, void* pData, unsigned int size);
unsigned int  HostZAvailIn(const HostZStream* pStream);
unsigned int  HostZAvailOut(const HostZStream* pStream);
unsigned long HostZTotalIn(const HostZStream* pStream);
unsigned long HostZTotalOut(const HostZStream* pStream);
