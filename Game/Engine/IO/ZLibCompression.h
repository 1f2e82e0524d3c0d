// The compressor of the compressed streams: zlib streams (RFC 1950) whose working memory comes
// from the memory manager.
#pragma once

#include "Engine/IO/ICompression.h"
#include "Host/ZLib.h"

// One object runs at most one piecewise task at a time, in either direction. It cannot be copied,
// since a copy would share zlib's memory and release it twice.
class ZLibCompression : public ICompression
{
public:
    // None also means that ZStream holds no zlib memory, so Start calls may reset it.
    enum State
    {
        None = 0,
        StreamCompress = 1,
        StreamDecompress = 2
    };

    ZLibCompression();
    virtual ~ZLibCompression();

    // One-shot calls: the bytes produced, or 0 unless zlib reached the end of the stream in the room given.
    virtual int  Compress(unsigned char* pUncompressed, int uncompressedSize, unsigned char* pCompressed,
                          CompressionLevelID compressionLevel);
    virtual int  Decompress(unsigned char* pUncompressed, int uncompressedSize, unsigned char* pCompressed,
                            int compressedSize);
    virtual int  StartDecompressStream();
    // Both End calls return the total bytes produced, or 0 when no matching task is running.
    virtual int  EndDecompressStream();
    virtual int  StartCompressStream(CompressionLevelID compressionLevel);
    virtual int  EndCompressStream();
    virtual void SetOutputFragmentBuffer(void* pFragmentBuffer, int fragmentSize);
    // Room still unused in the output fragment; at 0 the caller must supply a new one.
    virtual int  GetOutputFragmentBytesLeft() { return (int)HostZAvailOut(&ZStream); }
    virtual void SetInputFragmentBuffer(const void* pFragmentBuffer, int fragmentSize);
    // At 0 zlib has taken the whole input fragment, and the next one can be set.
    virtual int  GetInputFragmentBytesLeft() { return (int)HostZAvailIn(&ZStream); }
    virtual int  ProcessFragments(int* pOutputBytesWrittenThisCall, int* pInputBytesReadThisCall,
                                  int* pOutputBytesWrittenTotal, int* pInputBytesReadTotal);

    static int   GetZLibLevel(CompressionLevelID compressionLevel);
    static void* zlibAlloc(void* opaque, unsigned int items, unsigned int size);
    static void  zlibFree(void* opaque, void* ptr);

private:
    ZLibCompression(const ZLibCompression&) = delete;
    ZLibCompression& operator=(const ZLibCompression&) = delete;

    int  CanStart();
    void Reset();

    State       CurrentState;
    HostZStream ZStream;
    // Used only when compressing: 1 after a null input fragment, until Reset clears it.
    int         InputStreamEnded;
};
