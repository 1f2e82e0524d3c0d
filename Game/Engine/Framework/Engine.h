// The spine of the program: ordered start-up, one frame per Tick at a locked rate, shutdown.
#pragma once

#include "Engine/Data/RegistryFloat.h"
#include "Engine/Core/Timer.h"

#include <atomic>

class Engine
{
public:
    Engine();
    ~Engine();

    int  Initialize(const char* pRegistryName, char** ppArgs, int numArgs);
    int  Tick();
    void Uninitialize();

    void UpdateFrameTiming();
    void SetupFrameRender();
    int  InRenderSafeBlock() const;

    float        GetDeltaSeconds() const { return m_DeltaSeconds; }
    float        GetDeltaSecondsClamp() const { return m_DeltaSecondsClamp * m_TimeScale; }
    // Both read by the render thread while the main thread runs the next frame.
    unsigned int GetCurrentFrame() const { return m_CurrentFrame.load(std::memory_order_relaxed); }
    float        GetFPS() const { return m_FPS; }
    float        GetUnsyncedFPS() const { return m_UnsyncedFPS; }
    float        GetIdleSeconds() const { return m_IdleSeconds; }
    float        GetTimestamp() const { return m_Timestamp.load(std::memory_order_relaxed); }
    float        GetUnclampedDeltaSeconds() const { return m_UnclampedDeltaSeconds; }

    // Frames the HOME menu showed: the game's frames stand still while it is open.
    unsigned int GetMenuFrames() const { return m_MenuFrames; }
    // Runs before each frame of the HOME menu, as the program's own loop runs before each game frame.
    typedef void (*MenuFrameHook)(Engine* pEngine);
    void SetMenuFrameHook(MenuFrameHook hook) { m_MenuFrameHook = hook; }

    // Test aid: sees the name of every start-up, frame and shutdown step as it runs.
    typedef void (*StepObserver)(const char* pStep);
    static void SetStepObserver(StepObserver observer) { s_StepObserver = observer; }

private:
    int          m_RenderEnabled;
    int          m_CallRender;
    int          m_InRenderSafeBlock;
    float        m_FPS;
    float        m_UnsyncedFPS;
    std::atomic<unsigned int> m_CurrentFrame;
    std::atomic<float>        m_Timestamp{0.0f};   // the tick timer's total, as of the last frame
    float        m_UnclampedDeltaSeconds;
    float        m_DeltaSeconds;
    float        m_DeltaSecondsClamp;
    float        m_LastDeltaSeconds;
    float        m_IdleSeconds;
    float        m_TimeScale;
    Timer        m_TickTimer;
    unsigned int  m_MenuFrames = 0;
    MenuFrameHook m_MenuFrameHook = nullptr;

    static StepObserver s_StepObserver;
};

class Random;
// The generator seeded from the clock at start-up (Math::VXRand always starts from the same state).
extern Random g_VXRand;

// Settings "FPSLock" and "DeltaSecondsClamp" under "Engine"; read at every use.
extern RegistryFloat g_FPSLock;
extern RegistryFloat g_DeltaSecondsClamp;
