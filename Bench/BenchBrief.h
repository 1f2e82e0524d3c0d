// A benchmark's own minimum time serves the ratio read from a full run; CI runs every benchmark only to
// see that it still runs (QM_BENCH_BRIEF set), and then a hundredth of a second does.
#pragma once

#include <stdlib.h>

inline double BenchMinTime(double seconds)
{
    const char* pBrief = getenv("QM_BENCH_BRIEF");
    return pBrief != nullptr && pBrief[0] != '\0' ? 0.01 : seconds;
}
