#include "Engine/Core/Profiler.h"

#include "Engine/Memory/MemoryManager.h"

bool g_Profiler_Enabled = false;

Profiler* Profiler::Instance()
{
    static Profiler s_Profiler;
    return &s_Profiler;
}

void Profiler::Initialize()
{
    AllocationScope scope("Debug", "Profiler");
}

void Profiler::BeginFrame()
{
}

void Profiler::EndFrame()
{
}

ProfilerCounter_Scope::ProfilerCounter_Scope(const char*)
{
    // One shared sink until the profiler keeps named counters.
    static ProfilerCounter s_Counter;
    m_pCounter = &s_Counter;
}
