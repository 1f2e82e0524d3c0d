// A window [origin, origin + length) of another seekable stream, read as a stream of its own.
// The window neither owns nor closes its source, and valid only while the source stays open.
#pragma once

#include "Engine/IO/ISeekableInputStream.h"

class BoundedInputStream : public ISeekableInputStream
{
public:
    BoundedInputStream();
    virtual ~BoundedInputStream() {}

    virtual void         Close() {}
    virtual int          Read(void* pBuffer, int numBytes);
    virtual int          GetLastNumBytesRead() { return m_LastNumBytesRead; }
    virtual int          Skip(int numBytes);
    virtual int          GetLength() { return m_DataLen; }
    virtual int          Seek(SeekOrigin seekOrigin, int numBytes);
    virtual unsigned int Tell() { return (unsigned int)(m_CurrentPos - m_DataOrigin); }

    void Initialize(ISeekableInputStream* pInputStream, int dataOrigin, int dataLen);
    // Where the next byte lies in the source: a streamed record is read again from there by offset.
    unsigned int GetSourcePosition() const { return (unsigned int)m_CurrentPos; }

private:
    int WindowEnd() const { return m_DataOrigin + m_DataLen; }
    void CheckSourcePosition();

    int                   m_DataLen;
    int                   m_DataOrigin;
    int                   m_LastNumBytesRead;
    ISeekableInputStream* m_pInputStream;
    int                   m_CurrentPos;   // a position of the source, not of the window
};
