// The engine's linear congruential generator with 15-bit results.
#pragma once

class Random
{
public:
    constexpr Random() : m_Seed(1), m_TimesCalled(0) {}

    void seed(unsigned int val)
    {
        m_Seed = val;
        m_TimesCalled = 0;
    }

    // 0 to 32767.
    int rand()
    {
        ++m_TimesCalled;
        m_Seed = m_Seed * 1103515245u + 12345u;
        return (int)((m_Seed >> 16) & 0x7FFF);
    }
    int operator()() { return rand(); }
    // 0 to 32767/32768 in steps of 1/32768; 1.0 never comes.
    float frand() { return (float)rand() / 32768.0f; }

    unsigned int GetSeed() const { return m_Seed; }
    unsigned int GetTimesCalled() const { return m_TimesCalled; }

private:
    unsigned int m_Seed;
    unsigned int m_TimesCalled;
};
