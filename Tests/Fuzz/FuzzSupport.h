// What every fuzz target of the stream readers shares: failed checks are answered at once and
// silently, since hostile input is expected to trip them.
#pragma once

#include "Engine/Debug.h"

inline AssertAction FuzzContinueQuietly(const AssertReport&)
{
    return AssertAction_Continue;
}

inline void FuzzQuietAsserts()
{
    SetAssertCaptureHook(FuzzContinueQuietly);
}
