// What every fuzz target shares. Failed checks are answered at once and silently, since hostile
// input is expected to trip them, and the engine's log is dropped (QM_FUZZ_VERBOSE=1 keeps it):
// a long run would otherwise write gigabytes of reports. libFuzzer's own allocations (corpus,
// mutations, tables) go to the C library through the host heap; only the code under test
// allocates from the console-sized "Engine" heap.
#pragma once

#include "Engine/Core/Debug.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

inline AssertAction FuzzContinueQuietly(const AssertReport&)
{
    return AssertAction_Continue;
}

inline void FuzzQuietAsserts()
{
    SetAssertCaptureHook(FuzzContinueQuietly);
}

// Under every run the main thread's heap is the host's, so whatever libFuzzer allocates between
// runs never reaches the engine's heaps. Made before libFuzzer's main starts.
inline int FuzzPutHostHeapUnderRuns()
{
    const char* pVerbose = getenv("QM_FUZZ_VERBOSE");
    if (pVerbose == nullptr || pVerbose[0] == '\0' || pVerbose[0] == '0')
    {
        // The engine logs to stdout; libFuzzer reports on stderr.
        int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
        {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    MemoryManager* pManager = MemoryManager::Instance();
    // The heaps of the program's start-up, "Overflow" among them, with no registry to read.
    pManager->Initialize();
    pManager->PushHeap(pManager->GetHostHeap());
    return 1;
}
inline const int g_FuzzHostHeapUnderRuns = FuzzPutHostHeapUnderRuns();

// Opened first in every target's entry: the run allocates in "Engine", as the program's main
// thread does, and asserts are answered silently.
class FuzzRun
{
public:
    FuzzRun() : m_Scope("Engine") { FuzzQuietAsserts(); }

private:
    AllocationScope m_Scope;
};

// Puts the fuzzer's bytes into a memory stream, as a loader's read-ahead block would hold them.
// 0, the stream left empty, when there are no bytes or the stream could not take them all.
inline int FuzzFillStream(MemoryInputStream& stream, const uint8_t* data, size_t size)
{
    if (size == 0 || size > 0x7fffffff)
        return 0;
    stream.Initialize((int)size);
    void* pData = nullptr;
    int   dataLen = 0;
    if (!stream.Lock(&pData, &dataLen))
        return 0;
    int filled = pData != nullptr && (size_t)dataLen == size;
    if (filled)
        memcpy(pData, data, size);
    stream.Unlock();
    return filled;
}
