/*
 * Compresses and expands data with zlib, either a whole block at once or piece by piece. Compress
 * and Decompress use a local zlib stream, so they leave a running piecewise task undisturbed. A
 * piecewise task begins with a Start call, is fed through the two fragment setters, advances with
 * ProcessFragments and finishes with the matching End call. CurrentState records which task holds
 * live zlib memory, and it decides what may start, which End is valid and what the destructor must
 * release.
 */
#include "Engine/IO/ZLibCompression.h"

#include "Engine/Core/Debug.h"
#include "Engine/Memory/MemoryManager.h"

ZLibCompression::ZLibCompression() : CurrentState(None), ZStream(), InputStreamEnded(0)
{
    HostZReset(&ZStream, zlibAlloc, zlibFree);
}

ZLibCompression::~ZLibCompression()
{
    if (CurrentState == StreamCompress)
        HostZDeflateEnd(&ZStream);
    else if (CurrentState == StreamDecompress)
        HostZInflateEnd(&ZStream);
}

// An unlisted level maps to 0, which in zlib means stored without compression.
int ZLibCompression::GetZLibLevel(CompressionLevelID compressionLevel)
{
    switch (compressionLevel)
    {
    case COMPLEVEL_FASTEST:
        return 1;
    case COMPLEVEL_FAST:
        return 3;
    case COMPLEVEL_NORMAL:
        return 6;
    case COMPLEVEL_MAX:
        return 9;
    default:
        return 0;
    }
}

// zlib's state lives in the overflow heap whenever there is one, whatever heap is current.
void* ZLibCompression::zlibAlloc(void*, unsigned int items, unsigned int size)
{
    // The scope steers VXmalloc to the chosen heap for this one allocation; the engine heap stands
    // in when there is no overflow heap.
    MemoryManager* pManager = MemoryManager::Instance();
    AllocationScope scope(pManager->GetHeap("Overflow") != nullptr ? "Overflow" : "Engine");
    return VXmalloc((unsigned long)items * size, __FILE__, __LINE__);
}

void ZLibCompression::zlibFree(void*, void* ptr)
{
    VXfree(ptr);
}

// Forgets the zlib stream without freeing its memory, so a live one must go through its HostZ end
// call first.
void ZLibCompression::Reset()
{
    HostZReset(&ZStream, zlibAlloc, zlibFree);
    CurrentState = None;
    InputStreamEnded = 0;
}

int ZLibCompression::Compress(unsigned char* pUncompressed, int uncompressedSize, unsigned char* pCompressed,
                              CompressionLevelID compressionLevel)
{
    if (pUncompressed == nullptr || pCompressed == nullptr || uncompressedSize < 0)
        return 0;
    HostZStream stream;
    HostZReset(&stream, zlibAlloc, zlibFree);
    if (HostZDeflateInit(&stream, GetZLibLevel(compressionLevel)) != HOSTZ_OK)
        return 0;
    HostZSetInput(&stream, pUncompressed, (unsigned int)uncompressedSize);
    // The room is the size of the input, so pCompressed must hold that many bytes, and a block
    // that does not shrink gives 0. The caller then has to keep it uncompressed.
    HostZSetOutput(&stream, pCompressed, (unsigned int)uncompressedSize);
    // A block that does not fit the room is a failure, not a cut-short success.
    int finished = HostZDeflate(&stream, HOSTZ_FINISH) == HOSTZ_STREAM_END;
    int result = (int)HostZTotalOut(&stream);
    HostZDeflateEnd(&stream);
    return finished ? result : 0;
}

int ZLibCompression::Decompress(unsigned char* pUncompressed, int uncompressedSize, unsigned char* pCompressed,
                                int compressedSize)
{
    if (pUncompressed == nullptr || pCompressed == nullptr || uncompressedSize < 0 || compressedSize < 0)
        return 0;
    HostZStream stream;
    HostZReset(&stream, zlibAlloc, zlibFree);
    if (HostZInflateInit(&stream) != HOSTZ_OK)
        return 0;
    HostZSetInput(&stream, pCompressed, (unsigned int)compressedSize);
    // uncompressedSize must be at least the full expanded size: a block that expands to 100 bytes
    // gives 100 with room for 100, and 0 with room for 99. A valid block with no content gives 0
    // as well.
    HostZSetOutput(&stream, pUncompressed, (unsigned int)uncompressedSize);
    // Truncated or corrupt data must not pass for a whole block.
    int finished = HostZInflate(&stream, HOSTZ_FINISH) == HOSTZ_STREAM_END;
    int result = (int)HostZTotalOut(&stream);
    HostZInflateEnd(&stream);
    return finished ? result : 0;
}

int ZLibCompression::CanStart()
{
    VX_ASSERT(CurrentState == None, "%s task already in progress on this object.",
              CurrentState == StreamCompress ? "Compression" : "Decompression");
    return CurrentState == None;
}

int ZLibCompression::StartDecompressStream()
{
    if (!CanStart())
        return 0;
    Reset();
    if (HostZInflateInit(&ZStream) != HOSTZ_OK)
        return 0;
    // Set only after zlib is initialised, so a failed start leaves None and nothing is released
    // that was never set up.
    CurrentState = StreamDecompress;
    return 1;
}

int ZLibCompression::StartCompressStream(CompressionLevelID compressionLevel)
{
    if (!CanStart())
        return 0;
    Reset();
    if (HostZDeflateInit(&ZStream, GetZLibLevel(compressionLevel)) != HOSTZ_OK)
        return 0;
    CurrentState = StreamCompress;
    return 1;
}

int ZLibCompression::EndDecompressStream()
{
    VX_ASSERT(CurrentState == StreamDecompress, "No decompression in progress.");
    if (CurrentState != StreamDecompress)
        return 0;
    // The total has to be read before the next two calls wipe the stream.
    int result = (int)HostZTotalOut(&ZStream);
    HostZInflateEnd(&ZStream);
    Reset();
    return result;
}

// Output zlib still holds is lost here. The caller first ends the input with a null fragment and
// calls ProcessFragments, with fresh output room as needed, until it returns 0.
int ZLibCompression::EndCompressStream()
{
    VX_ASSERT(CurrentState == StreamCompress, "No compression in progress.");
    if (CurrentState != StreamCompress)
        return 0;
    int result = (int)HostZTotalOut(&ZStream);
    HostZDeflateEnd(&ZStream);
    Reset();
    return result;
}

void ZLibCompression::SetOutputFragmentBuffer(void* pFragmentBuffer, int fragmentSize)
{
    VX_ASSERT(pFragmentBuffer != nullptr, "Invalid parameter.");
    VX_ASSERT(HostZAvailOut(&ZStream) == 0, "The currently set output fragment is not empty");
    if (pFragmentBuffer == nullptr)
        return;
    // zlib keeps this pointer and writes to it during ProcessFragments, so the memory must stay
    // valid until then. A negative size counts as 0.
    HostZSetOutput(&ZStream, pFragmentBuffer, fragmentSize > 0 ? (unsigned int)fragmentSize : 0u);
}

void ZLibCompression::SetInputFragmentBuffer(const void* pFragmentBuffer, int fragmentSize)
{
    VX_ASSERT(HostZAvailIn(&ZStream) == 0, "The currently set input fragment is not empty");
    if (CurrentState == StreamCompress)
    {
        VX_ASSERT(!InputStreamEnded, "Input stream was ended, no more input data allowed.\r\n This may be caused by "
                                     "accidentally calling this function previously with lpFragmentBuffer == NULL.");
        if (InputStreamEnded)
            return;
        // When compressing, a null fragment marks the end of the input, and later fragments are
        // turned away. Expanding needs no such mark, because a zlib stream carries its own end.
        if (pFragmentBuffer == nullptr)
        {
            HostZSetInput(&ZStream, nullptr, 0);
            InputStreamEnded = 1;
            return;
        }
    }
    else
    {
        VX_ASSERT(pFragmentBuffer != nullptr, "Invalid parameter.");
        if (pFragmentBuffer == nullptr)
            return;
    }
    HostZSetInput(&ZStream, pFragmentBuffer, fragmentSize > 0 ? (unsigned int)fragmentSize : 0u);
}

int ZLibCompression::ProcessFragments(int* pOutputBytesWrittenThisCall, int* pInputBytesReadThisCall,
                                      int* pOutputBytesWrittenTotal, int* pInputBytesReadTotal)
{
    VX_ASSERT(CurrentState != None, "ProcessFragments() called outside of Start*Stream() and End*Stream().");
    // No work is reported outside a stream, so a caller that loops on this stops.
    if (CurrentState == None)
        return 0;

    // Taken before zlib runs, because the work of this call is the drop in both: output room going
    // from 4096 to 1000 means 3096 bytes written.
    unsigned int availIn = HostZAvailIn(&ZStream);
    unsigned int availOut = HostZAvailOut(&ZStream);
    int code;
    if (CurrentState == StreamDecompress)
    {
        code = HostZInflate(&ZStream, HOSTZ_NO_FLUSH);
        VX_ASSERT(code == HOSTZ_OK || code == HOSTZ_STREAM_END, "ZLib inflate() returned the following error: %i", code);
    }
    else
    {
        // Once the input has ended, each call asks zlib to finish. It may take several calls with
        // new output buffers before the stream end is reached.
        code = HostZDeflate(&ZStream, InputStreamEnded ? HOSTZ_FINISH : HOSTZ_NO_FLUSH);
        VX_ASSERT(code == HOSTZ_OK || code == HOSTZ_STREAM_END, "ZLib deflate() returned the following error: %i", code);
    }

    if (pOutputBytesWrittenThisCall != nullptr)
        *pOutputBytesWrittenThisCall = (int)(availOut - HostZAvailOut(&ZStream));
    if (pInputBytesReadThisCall != nullptr)
        *pInputBytesReadThisCall = (int)(availIn - HostZAvailIn(&ZStream));
    if (pOutputBytesWrittenTotal != nullptr)
        *pOutputBytesWrittenTotal = (int)HostZTotalOut(&ZStream);
    if (pInputBytesReadTotal != nullptr)
        *pInputBytesReadTotal = (int)HostZTotalIn(&ZStream);
    // 1 means call again. 0 covers the end of the stream and any zlib error alike, including the
    // one for a call that could make no progress.
    return code == HOSTZ_OK ? 1 : 0;
}
