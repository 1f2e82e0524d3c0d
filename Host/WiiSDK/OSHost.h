// Host-side controls of the OS stand-in that the console does not have: a replaceable clock and
// sleep for deterministic timing tests, and the power and reset buttons.
#pragma once

#include "Host/WiiSDK/OS.h"

typedef OSTime (*OSHostTimeSource)(void);
typedef void (*OSHostSleepHook)(OSTime ticks);

// Null restores the monotonic clock and the real sleep.
void OSHostSetTimeSource(OSHostTimeSource source);
void OSHostSetSleepHook(OSHostSleepHook hook);

// The power button (window closed, SIGTERM, --frames reached) and the reset button (SIGHUP).
void OSHostPressPowerButton(void);
void OSHostPressResetButton(void);
int  OSHostIsPowerButtonPressed(void);
int  OSHostIsResetButtonPressed(void);
void OSHostClearResetButton(void);

// SIGTERM and SIGINT press the power button and SIGHUP the reset button. A second SIGTERM or
// SIGINT ends the program at once with a line, whatever it is doing (exit code 128 + signal).
void OSHostHandleButtonSignals(void);

// The program's arguments, kept so that OSRestart can start it again.
void OSHostSetCommandLine(int argc, char** argv);

// How the program leaves; replaceable so tests can observe a fatal message instead of exiting.
typedef void (*OSHostExitHook)(int code, const char* message);
void OSHostSetExitHook(OSHostExitHook hook);

// 1 when the calling thread was started through OSCreateThread; threads the program did not
// create (main, library workers) answer 0.
int OSHostIsProgramThread(void);
