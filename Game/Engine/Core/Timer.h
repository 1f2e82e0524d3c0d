// Stopwatch over the console's time base, with sample statistics.
#pragma once

#include <stdint.h>

class Timer
{
public:
    Timer();

    void  Initialize();
    void  Reset();
    void  StartSample();
    float TestSample() const;
    float MarkSample();

    float        GetTotalSampleTime() const { return (float)m_TotalSampleTime; }
    float        GetMinSampleTime() const { return m_SampleCount != 0 ? m_MinSampleTime : 0.0f; }
    float        GetMaxSampleTime() const { return m_SampleCount != 0 ? m_MaxSampleTime : 0.0f; }
    unsigned int GetSampleCount() const { return m_SampleCount; }

    static int64_t      GetTime64();
    static unsigned int GetTime();

private:
    int64_t      m_BeginSampleTime;
    // Kept in double: a float total stops growing after a few days of frames.
    double       m_TotalSampleTime;
    float        m_MinSampleTime;
    float        m_MaxSampleTime;
    unsigned int m_SampleCount;

    static int64_t m_Frequency;
};
