// Writing with positioning.
#pragma once

#include "Engine/IO/IOutputStream.h"

// CompressedOutputStream relies on both calls: Tell marks its length field, and Seek from the
// start returns there to fill it in.
class ISeekableOutputStream : public IOutputStream
{
public:
    enum SeekOrigin
    {
        SeekOrigin_Start = 0,
        SeekOrigin_Current = 1,
        SeekOrigin_End = 2
    };

    virtual ~ISeekableOutputStream() {}

    virtual int          Seek(SeekOrigin seekOrigin, int numBytes) = 0;
    virtual unsigned int Tell() = 0;
};
