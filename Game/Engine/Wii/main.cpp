/*
 * Runs the host loop, sleeping 33 ms a frame until the power button is pressed, and returns 2 on
 * bad options.
 */
#include "Engine/Thread.h"
#include "Host/HostOptions.h"
#include "Host/WiiSDK/OSHost.h"

#include <stdio.h>

int main(int argc, char** argv)
{
    OSHostSetCommandLine(argc, argv);
    HostOptions options;
    if (!HostParseOptions(argc, argv, &options))
        return 2;

    Thread::SetMainThreadId(Thread::GetCurrentThreadId());
    OSInitFastCast();
    long frames = 0;
    while (!OSHostIsPowerButtonPressed())
    {
        Thread::Sleep(33);
        ++frames;
        // A negative frame count means no limit.
        if (options.frames >= 0 && frames >= options.frames)
            OSHostPressPowerButton();
    }
    printf("Ran %ld frames\n", frames);
    return 0;
}
