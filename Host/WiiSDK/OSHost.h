// Host-side controls of the OS stand-in that the console does not have: a replaceable clock and
// sleep for deterministic timing tests, and the power and reset buttons.
#pragma once

#include "Host/WiiSDK/OS.h"

typedef OSTime (*OSHostTimeSource)(void);
typedef void (*OSHostSleepHook)(OSTime ticks);

// Null restores the monotonic clock and the real sleep.
void OSHostSetTimeSource(OSHostTimeSource source);
void OSHostSetSleepHook(OSHostSleepHook hook);

// Sleeps until the clock reads deadline (OSGetTime ticks); through the hooks when they are set.
void OSHostSleepUntil(OSTime deadline);

// The power button (window closed, SIGTERM, --frames reached) and the reset button (SIGHUP). A
// press runs the registered power callback on the pressing thread (from a signal: on the buttons'
// own thread); a press before any callback is registered is delivered at registration.
void OSHostPressPowerButton(void);
void OSHostPressResetButton(void);
int  OSHostIsPowerButtonPressed(void);
int  OSHostIsResetButtonPressed(void);
void OSHostClearResetButton(void);

// SIGTERM and SIGINT press the power button and SIGHUP the reset button. A second SIGTERM or
// SIGINT ends the program at once with a line, whatever it is doing (exit code 128 + signal).
// Called before the program starts its threads: they and the caller leave those signals to a
// thread of the host's own.
void OSHostHandleButtonSignals(void);

// With orderly on (and no exit hook), OSReturnToMenu only records the request and returns, so that
// the program's loop shuts the engine down in order and writes its screenshot.
void OSHostSetOrderlyReturnToMenu(int orderly);
int  OSHostIsReturnToMenuRequested(void);

// The code of the last OSRestart since the start or the clear (-1: none); tests with an exit hook
// tell a restart from a return to the menu by it.
int64_t OSHostGetLastRestartCode(void);
void    OSHostClearLastRestartCode(void);

// The program's arguments, kept so that OSRestart can start it again.
void OSHostSetCommandLine(int argc, char** argv);

// How the program leaves; replaceable so tests can observe a fatal message instead of exiting.
typedef void (*OSHostExitHook)(int code, const char* message);
void OSHostSetExitHook(OSHostExitHook hook);

// 1 when the calling thread was started through OSCreateThread; threads the program did not
// create (main, library workers) answer 0.
int OSHostIsProgramThread(void);
// The console's mutexes are never destroyed, and the engine's heaps hand their memory out again
// without the C library seeing it freed: the thread sanitizer would take a new lock made there for
// the old one and report orders the two never formed. A lock that goes away says so here.
void OSHostForgetMutex(OSMutex* mutex);
