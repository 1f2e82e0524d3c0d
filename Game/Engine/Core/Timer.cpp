/*
 * Measures intervals as differences of 64-bit tick readings, turned into seconds by the shared
 * m_Frequency.
 */
#include "Engine/Core/Timer.h"

#include "Host/WiiSDK/OS.h"

#include <float.h>

int64_t Timer::m_Frequency = 0;

Timer::Timer()
{
    Initialize();
}

void Timer::Initialize()
{
    m_BeginSampleTime = 0;
    m_TotalSampleTime = 0.0;
    m_MinSampleTime = 0.0f;
    m_MaxSampleTime = 0.0f;
    m_SampleCount = 0;
    // The static starts at zero before any constructor runs, so even a global timer finds it unset
    // and fills it.
    if (m_Frequency == 0)
        m_Frequency = OS_TIMER_CLOCK;
    Reset();
}

void Timer::Reset()
{
    m_TotalSampleTime = 0.0;
    m_MinSampleTime = FLT_MAX;
    m_MaxSampleTime = FLT_MIN;
    m_SampleCount = 0;
    StartSample();
}

void Timer::StartSample()
{
    m_BeginSampleTime = GetTime64();
}

float Timer::TestSample() const
{
    // Subtracting as integers first keeps short intervals exact; a float cannot hold a large tick
    // count precisely.
    return (float)(GetTime64() - m_BeginSampleTime) / (float)m_Frequency;
}

float Timer::MarkSample()
{
    int64_t now = GetTime64();
    float sample = (float)(now - m_BeginSampleTime) / (float)m_Frequency;
    if (sample < m_MinSampleTime)
        m_MinSampleTime = sample;
    if (sample > m_MaxSampleTime)
        m_MaxSampleTime = sample;
    m_TotalSampleTime += sample;
    ++m_SampleCount;
    // Reusing the same reading leaves no gap between consecutive samples.
    m_BeginSampleTime = now;
    return sample;
}

int64_t Timer::GetTime64()
{
    return OSGetTime();
}

unsigned int Timer::GetTime()
{
    return OSGetTick() / (OS_TIMER_CLOCK / 1000);
}
