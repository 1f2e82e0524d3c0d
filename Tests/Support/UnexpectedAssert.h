// The hook every test runs under: a failed check that no test captures fails the running test.
#pragma once

#include "Engine/Core/Debug.h"

AssertAction FailUnexpectedAssert(const AssertReport& report);

// Ends a test's own capture: failed checks fail the test again.
inline void EndAssertCapture()
{
    SetAssertCaptureHook(&FailUnexpectedAssert);
}
