/*
 * Counts frame marks in one atomic; relaxed order is enough because no other data depends on the
 * count.
 */
#include "Host/WiiSDK/PROFILER.h"

#include <atomic>

namespace
{
std::atomic<unsigned int> s_FrameMarks{0};
}

void WIIPROFILER_Init(void*, unsigned int, int) {}

void WIIPROFILER_MarkFrameBegin(void)
{
    s_FrameMarks.fetch_add(1, std::memory_order_relaxed);
}

unsigned int WIIPROFILER_GetFrameMarks(void)
{
    return s_FrameMarks.load(std::memory_order_relaxed);
}
