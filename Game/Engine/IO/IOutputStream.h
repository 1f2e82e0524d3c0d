// Sequential writing.
#pragma once

class IOutputStream
{
public:
    virtual ~IOutputStream() {}

    virtual void Close() = 0;
    // 1 when every byte was accepted.
    virtual int  Write(const void* pBuffer, int numBytes) = 0;
    virtual int  GetLastNumBytesWritten() = 0;
};
