// What every fuzz target of the stream readers shares: failed checks are answered at once and
// silently, since hostile input is expected to trip them.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/IO/MemoryInputStream.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

inline AssertAction FuzzContinueQuietly(const AssertReport&)
{
    return AssertAction_Continue;
}

inline void FuzzQuietAsserts()
{
    SetAssertCaptureHook(FuzzContinueQuietly);
}

// Puts the fuzzer's bytes into a memory stream, as a loader's read-ahead block would hold them.
inline void FuzzFillStream(MemoryInputStream& stream, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    stream.Initialize((int)size);
    void* pData = nullptr;
    int   dataLen = 0;
    stream.Lock(&pData, &dataLen);
    memcpy(pData, data, size);
    stream.Unlock();
}
