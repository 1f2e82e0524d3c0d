// Inflates one compressed stream (a 32-bit big-endian body length, then a zlib stream) from the
// current position of another input stream, which it never opens, closes or owns.
#pragma once

#include "Engine/IO/ICompression.h"
#include "Engine/IO/IInputStream.h"

class CompressedInputStream : public IInputStream
{
public:
    CompressedInputStream();
    virtual ~CompressedInputStream();

    virtual void Close();
    // All or nothing: numBytes, or 0 with the bytes delivered in GetLastNumBytesRead.
    virtual int  Read(void* pBuffer, int numBytes);
    virtual int  GetLastNumBytesRead() { return m_LastNumBytesRead; }
    virtual int  Skip(int numBytes);
    // The refill buffer's size: the uncompressed length is not stored.
    virtual int  GetLength() { return m_BufferSize; }

    int Open(IInputStream* pIInputStream, ICompression* pICompression, int bufferSize);

private:
    CompressedInputStream(const CompressedInputStream&) = delete;
    CompressedInputStream& operator=(const CompressedInputStream&) = delete;

    int  Fill(int numBytes);
    void Release();

    IInputStream* m_pIInputStream;
    ICompression* m_pICompression;
    char*         m_pBuffers[1];
    int           m_NumBuffers;
    int           m_BufferSize;
    int           m_CurrentBuffer;
    int           m_EndOfStreamHit;
    int           m_CompressedStreamLen;
    int           m_CompressedReadSoFar;
    int           m_LastNumBytesRead;
};
