// Deflates what is written into a seekable output stream as one compressed stream; on Close it
// goes back and fills in the body length. Never opens, closes or owns its destination.
#pragma once

#include "Engine/IO/ICompression.h"
#include "Engine/IO/IOutputStream.h"
#include "Engine/IO/ISeekableOutputStream.h"

class CompressedOutputStream : public IOutputStream
{
public:
    CompressedOutputStream();
    // Finishes an open stream exactly as Close does.
    virtual ~CompressedOutputStream();

    virtual void Close();
    virtual int  Write(const void* pBuffer, int numBytes);
    virtual int  GetLastNumBytesWritten() { return m_LastNumBytesWritten; }

    int Open(ISeekableOutputStream* pISeekableOutputStream, ICompression* pICompression,
             ICompression::CompressionLevelID compressionLevel, int bufferSize);

private:
    CompressedOutputStream(const CompressedOutputStream&) = delete;
    CompressedOutputStream& operator=(const CompressedOutputStream&) = delete;

    void Abandon();

    ISeekableOutputStream* m_pISeekableOutputStream;
    ICompression*          m_pICompression;
    char*                  m_pBuffers[1];
    int                    m_NumBuffers;
    int                    m_BufferSize;
    int                    m_CurrentBuffer;
    unsigned int           m_TopOfStreamOffset;
    int                    m_LastNumBytesWritten;
};
