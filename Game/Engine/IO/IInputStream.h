// Sequential reading; every asset loader takes one.
#pragma once

class IInputStream
{
public:
    virtual ~IInputStream() {}

    virtual void Close() = 0;
    // The number of bytes delivered.
    virtual int  Read(void* pBuffer, int numBytes) = 0;
    virtual int  GetLastNumBytesRead() = 0;
    virtual int  Skip(int numBytes) = 0;
    virtual int  GetLength() = 0;
};
