// Temporary stand-in for the stream interfaces until the stream layer lands.
#pragma once

class IInputStream
{
public:
    virtual ~IInputStream() {}
    virtual void Close() = 0;
    virtual int  Read(void* pBuffer, int numBytes) = 0;
    virtual int  GetLastNumBytesRead() = 0;
    virtual int  Skip(int numBytes) = 0;
    virtual int  GetLength() = 0;
};

class IOutputStream
{
public:
    virtual ~IOutputStream() {}
    virtual void Close() = 0;
    virtual int  Write(const void* pBuffer, int numBytes) = 0;
    virtual int  GetLastNumBytesWritten() = 0;
};

class ISeekableOutputStream : public IOutputStream
{
public:
    enum SeekOrigin
    {
        SeekOrigin_Start = 0,
        SeekOrigin_Current = 1,
        SeekOrigin_End = 2
    };
    virtual int          Seek(SeekOrigin seekOrigin, int numBytes) = 0;
    virtual unsigned int Tell() = 0;
};

class ICompression
{
public:
    enum CompressionLevelID
    {
        COMPLEVEL_NONE = 0,
        COMPLEVEL_FASTEST = 1,
        COMPLEVEL_FAST = 2,
        COMPLEVEL_NORMAL = 3,
        COMPLEVEL_MAX = 4
    };
    virtual ~ICompression() {}
};
