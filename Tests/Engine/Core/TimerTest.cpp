/*
 * Runs the timer on a hand-driven clock, so elapsed times are exact. The clock variable is shared
 * by the tests and is moved only between calls; each test installs it first and detaches it at the
 * end.
 */
#include "Engine/Core/Timer.h"
#include "Host/WiiSDK/OSHost.h"

#include <gtest/gtest.h>

namespace
{
OSTime s_Now = 5000;
OSTime Now() { return s_Now; }
void   Advance(double seconds) { s_Now += (OSTime)(seconds * OS_TIMER_CLOCK); }
} // namespace

TEST(TimerTest, SamplesKeepStatistics)
{
    OSHostSetTimeSource(Now);
    Timer timer;
    EXPECT_EQ(0u, timer.GetSampleCount());
    EXPECT_EQ(0.0f, timer.GetMinSampleTime());
    EXPECT_EQ(0.0f, timer.GetMaxSampleTime());

    Advance(0.25);
    float first = timer.MarkSample();
    EXPECT_FLOAT_EQ(0.25f, first);
    EXPECT_FLOAT_EQ(first, timer.GetMinSampleTime());
    EXPECT_FLOAT_EQ(first, timer.GetMaxSampleTime());
    EXPECT_FLOAT_EQ(first, timer.GetTotalSampleTime());
    // No time has passed since the mark, so this reads 0. It is not counted as a sample: the
    // minimum below is 0.125.
    EXPECT_EQ(0.0f, timer.TestSample());

    Advance(0.5);
    timer.StartSample();   // drops the time since the last mark
    Advance(0.125);
    EXPECT_FLOAT_EQ(0.125f, timer.MarkSample());
    EXPECT_FLOAT_EQ(0.125f, timer.GetMinSampleTime());
    EXPECT_FLOAT_EQ(0.25f, timer.GetMaxSampleTime());
    // 0.25 + 0.125; the half second before StartSample is missing.
    EXPECT_FLOAT_EQ(0.375f, timer.GetTotalSampleTime());
    OSHostSetTimeSource(nullptr);
}

TEST(TimerTest, MillisecondClockWrapsWithTheTickCounter)
{
    OSHostSetTimeSource(Now);
    // The value is 2^32, whose low 32 bits are 0, hence 0 ms; one second of ticks later reads
    // 1000.
    s_Now = (OSTime)0xFFFFFFFFull + 1;   // the 32-bit tick counter has just wrapped
    EXPECT_EQ(0u, Timer::GetTime());
    s_Now += OS_TIMER_CLOCK;
    EXPECT_EQ(1000u, Timer::GetTime());
    OSHostSetTimeSource(nullptr);
}
