// Checks raised by the memory manager. The assert window, or a test's hook, may allocate while it
// shows one; further checks on that thread are dropped meanwhile, so that allocation cannot raise
// the same check again and recurse.
#pragma once

#include "Engine/Core/Debug.h"

extern thread_local int t_MemoryReportDepth;

#define MEMORY_ASSERT(condition, ...)                                                                  \
    do                                                                                                 \
    {                                                                                                  \
        if (t_MemoryReportDepth == 0 && !(condition))                                                  \
        {                                                                                              \
            ++t_MemoryReportDepth;                                                                     \
            VX_ASSERT(condition, __VA_ARGS__);                                                         \
            --t_MemoryReportDepth;                                                                     \
        }                                                                                              \
    } while (0)
