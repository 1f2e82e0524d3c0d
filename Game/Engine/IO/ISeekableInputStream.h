// Reading with positioning.
#pragma once

#include "Engine/IO/IInputStream.h"

// BoundedInputStream and MemoryInputStream add numBytes, which may be negative, to the chosen
// origin and refuse targets outside the stream.
class ISeekableInputStream : public IInputStream
{
public:
    enum SeekOrigin
    {
        SeekOrigin_Start = 0,
        SeekOrigin_Current = 1,
        SeekOrigin_End = 2
    };

    virtual ~ISeekableInputStream() {}

    virtual int          Seek(SeekOrigin seekOrigin, int numBytes) = 0;
    virtual unsigned int Tell() = 0;
};
