// An owned heap buffer of fixed length read as a seekable stream; its owner fills it between
// Lock and Unlock.
#pragma once

#include "Engine/IO/ISeekableInputStream.h"

class MemoryInputStream : public ISeekableInputStream
{
public:
    MemoryInputStream();
    virtual ~MemoryInputStream();

    virtual void         Close();
    virtual int          Read(void* pBuffer, int numBytes);
    virtual int          GetLastNumBytesRead() { return m_LastNumBytesRead; }
    virtual int          Skip(int numBytes);
    virtual int          GetLength() { return m_DataLen; }
    virtual int          Seek(SeekOrigin seekOrigin, int numBytes);
    virtual unsigned int Tell() { return (unsigned int)m_CurrentPos; }

    // Allocates from the heap current on the calling thread; the contents start undefined.
    void Initialize(int dataLen);
    int  Lock(void** pData, int* pDataLen);
    void Unlock();

private:
    MemoryInputStream(const MemoryInputStream&) = delete;
    MemoryInputStream& operator=(const MemoryInputStream&) = delete;

    char* m_pData;
    int   m_DataLen;
    int   m_CurrentPos;
    int   m_IsLocked;
    int   m_LastNumBytesRead;
};
