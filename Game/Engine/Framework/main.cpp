#include "Engine/Framework/Engine.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Thread.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/DVD.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/OSHost.h"
#include "Host/WiiSDK/VIHost.h"

#include <stdio.h>

// The engine's managers live until the program ends, as on the console: leak reports in a
// sanitizer build would only list them.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0";
}

namespace
{
long s_FrameLimit = -1;

// "--frames": the power button once that many frames were shown, the HOME menu's included, so that a
// run whose script leaves the menu open still ends. Handled between frames, so that exactly the frames
// asked for run.
void PowerAtFrameLimit(Engine* pEngine)
{
    if (s_FrameLimit < 0 || OSHostIsPowerButtonPressed() ||
        (long)pEngine->GetCurrentFrame() + (long)pEngine->GetMenuFrames() < s_FrameLimit)
        return;
    if (pEngine->GetMenuFrames() > 0 && WiiHBMManager::Instance.IsHBMActive())
        printf("quillmoth: %ld frames shown, the HOME menu open: the power button closes it\n", s_FrameLimit);
    OSHostPressPowerButton();
    Core::GetInputManager()->ProcessCallbacks();
}
} // namespace

int main(int argc, char** argv)
{
    // The console has no command line: the host reads what stands for the console's own state.
    // A log read through a pipe gets each line whole, never cut by the other stream's lines.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    OSHostSetCommandLine(argc, argv);
    HostOptions options;
    if (!HostParseOptions(argc, argv, &options) || !HostCheckDisc(argc > 0 ? argv[0] : "quillmoth", options))
        return 2;
    OSHostHandleButtonSignals();

    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    OSInitFastCast();
    DVDSetAutoFatalMessaging(1);

    Engine* pEngine = new Engine;
    if (!pEngine->Initialize("Engine", nullptr, 0))
    {
        delete pEngine;
        return 1;
    }

    s_FrameLimit = options.frames;
    pEngine->SetMenuFrameHook(&PowerAtFrameLimit);
    OSTime start = OSGetTime();
    // The console leaves through its power and reset buttons, the HOME menu or a disc error, all of
    // which end in a return to the system menu; here that ends the loop and the engine shuts down.
    OSHostSetOrderlyReturnToMenu(1);
    for (;;)
    {
        PowerAtFrameLimit(pEngine);
        if (OSHostIsReturnToMenuRequested() || !pEngine->Tick() || OSHostIsReturnToMenuRequested())
            break;
    }
    double seconds = (double)(OSGetTime() - start) / OS_TIMER_CLOCK;
    int screenshotFailed = 0;
    if (options.pScreenshot != nullptr)
    {
        // The host's copy of the picture is no part of the game: it stays out of the engine's heaps.
        AllocationScope hostScope(MemoryManager::Instance()->GetHostHeap());
        screenshotFailed = !VIHostWriteScreenshot(options.pScreenshot);
    }
    unsigned int frames = pEngine->GetCurrentFrame();

    pEngine->Uninitialize();
    delete pEngine;
    printf("Ran %u frames in %.2f s (%.2f frames per second)\n", frames, seconds,
           seconds > 0.0 ? frames / seconds : 0.0);
    fflush(stdout);
    return screenshotFailed ? 1 : 0;
}
