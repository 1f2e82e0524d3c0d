// Frame profiler: timers, counters and allocation trackers reported to the editor.
#pragma once

class Profiler
{
public:
    static Profiler* Instance();

    void Initialize();
    void BeginFrame();
    void EndFrame();

private:
    Profiler() {}
};

class ProfilerCounter
{
public:
    ProfilerCounter() : m_Value(0.0f) {}
    void  SetValue(float value) { m_Value = value; }
    void  SetValue(unsigned int value) { m_Value = (float)value; }
    float GetValue() const { return m_Value; }

private:
    float m_Value;
};

class ProfilerTimer_Scope
{
public:
    explicit ProfilerTimer_Scope(const char* pName) {}
    ~ProfilerTimer_Scope() {}
};

class ProfilerAllocTracker_Scope
{
public:
    explicit ProfilerAllocTracker_Scope(const char* pName) {}
    ~ProfilerAllocTracker_Scope() {}
};

class ProfilerCounter_Scope
{
public:
    explicit ProfilerCounter_Scope(const char* pName);
    ~ProfilerCounter_Scope() {}
    ProfilerCounter* GetCounter() { return m_pCounter; }

private:
    ProfilerCounter* m_pCounter;
};

// The setting "Enabled" under "Profiler"; a registry value once the registry exists.
extern bool g_Profiler_Enabled;
