/*
 * Each call here treats the byte array inside HostZStream as zlib's own z_stream and hands it to
 * the matching zlib function, whose result code comes back unchanged. HostZReset comes first, then
 * one Init. Input and output are then set and Deflate or Inflate repeated, until the matching End
 * releases the state.
 */
#include "Host/ZLib.h"

#include <string.h>
#include <zlib.h>

static_assert(sizeof(z_stream) <= sizeof(HostZStream::host), "HostZStream too small");

static z_stream* Z(HostZStream* pStream) { return reinterpret_cast<z_stream*>(pStream->host); }
static const z_stream* Z(const HostZStream* pStream) { return reinterpret_cast<const z_stream*>(pStream->host); }

// The format was defined with this version; zlib accepts any 1.x caller that passes its record size.
static const char kZLibVersion[] = "1.2.1";

void HostZReset(HostZStream* pStream, HostZAllocFunction alloc, HostZFreeFunction free)
{
    // A reset between Init and End would wipe the stream's pointer to zlib's state, so End could
    // no longer free it.
    memset(pStream->host, 0, sizeof(pStream->host));
    z_stream* z = Z(pStream);
    z->zalloc = alloc;
    z->zfree = free;
    z->opaque = nullptr;
}

int HostZDeflateInit(HostZStream* pStream, int level)
{
    return deflateInit_(Z(pStream), level, kZLibVersion, (int)sizeof(z_stream));
}

int HostZDeflate(HostZStream* pStream, int flush)
{
    return deflate(Z(pStream), flush);
}

int HostZDeflateEnd(HostZStream* pStream)
{
    return deflateEnd(Z(pStream));
}

int HostZInflateInit(HostZStream* pStream)
{
    return inflateInit_(Z(pStream), kZLibVersion, (int)sizeof(z_stream));
}

int HostZInflate(HostZStream* pStream, int flush)
{
    return inflate(Z(pStream), flush);
}

int HostZInflateEnd(HostZStream* pStream)
{
    return inflateEnd(Z(pStream));
}

void HostZSetInput(HostZStream* pStream, const void* pData, unsigned int size)
{
    // Only the pointer is stored, so the buffer has to stay alive until avail_in reaches zero. The
    // cast is needed because next_in may be declared non-const.
    Z(pStream)->next_in = static_cast<Bytef*>(const_cast<void*>(pData));
    Z(pStream)->avail_in = size;
}

void HostZSetOutput(HostZStream* pStream, void* pData, unsigned int size)
{
    Z(pStream)->next_out = static_cast<Bytef*>(pData);
    Z(pStream)->avail_out = size;
}

unsigned int HostZAvailIn(const HostZStream* pStream) { return Z(pStream)->avail_in; }
unsigned int HostZAvailOut(const HostZStream* pStream) { return Z(pStream)->avail_out; }
unsigned long HostZTotalIn(const HostZStream* pStream) { return Z(pStream)->total_in; }
unsigned long HostZTotalOut(const HostZStream* pStream) { return Z(pStream)->total_out; }
