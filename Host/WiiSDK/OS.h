// Stand-in for the console's OS module: threads, mutexes, semaphores, the time base, the memory
// arenas and the ways a program leaves. Backed by pthreads and the monotonic clock.
#pragma once

#include <stdint.h>

typedef int64_t  OSTime;
typedef uint32_t OSTick;

// The time base counts at a quarter of the bus clock.
#define OS_BUS_CLOCK          243000000u
#define OS_TIMER_CLOCK        (OS_BUS_CLOCK / 4)
#define OSMillisecondsToTicks(ms) ((OSTime)(ms) * (OS_TIMER_CLOCK / 1000))
#define OSMicrosecondsToTicks(us) ((OSTime)(us) * (OS_TIMER_CLOCK / 125000) / 8)
#define OSTicksToMilliseconds(t)  ((t) / (OS_TIMER_CLOCK / 1000))

// Host state lives inside the records, so they need no allocation and nothing to release.
struct OSThread
{
    alignas(16) unsigned char host[192];
    uint32_t id;   // small unique id, never a truncated pointer; 0 until created
};

typedef void* (*OSThreadStartFunction)(void*);

enum
{
    OS_THREAD_ATTR_DETACH = 0x0001
};

struct OSMutex
{
    alignas(16) unsigned char host[48];
};

struct OSSemaphore
{
    alignas(16) unsigned char host[48];
};

// Threads. Priorities are advisory on the host; lower numbers run first on the console.
int       OSCreateThread(OSThread* thread, OSThreadStartFunction func, void* param, void* stack,
                         uint32_t stackSize, int priority, uint16_t attr);
int32_t   OSResumeThread(OSThread* thread);
int32_t   OSSuspendThread(OSThread* thread);
int       OSSetThreadPriority(OSThread* thread, int priority);
int       OSGetThreadPriority(OSThread* thread);
OSThread* OSGetCurrentThread(void);
void      OSYieldThread(void);
void      OSSleepTicks(OSTime ticks);

// Recursive mutexes.
void OSInitMutex(OSMutex* mutex);
void OSLockMutex(OSMutex* mutex);
void OSUnlockMutex(OSMutex* mutex);
int  OSTryLockMutex(OSMutex* mutex);

// Counting semaphores.
void    OSInitSemaphore(OSSemaphore* sem, int32_t count);
int32_t OSWaitSemaphore(OSSemaphore* sem);
int32_t OSSignalSemaphore(OSSemaphore* sem);
int32_t OSGetSemaphoreCount(OSSemaphore* sem);

// Time base.
OSTime OSGetTime(void);
OSTick OSGetTick(void);

// Memory arenas. Heaps take their regions by raising the low bound; nothing is given back.
void* OSGetMEM1ArenaLo(void);
void* OSGetMEM1ArenaHi(void);
void  OSSetMEM1ArenaLo(void* newLo);
void* OSGetMEM2ArenaLo(void);
void* OSGetMEM2ArenaHi(void);
void  OSSetMEM2ArenaLo(void* newLo);

// Data cache and processor ordering. The host's caches are coherent with the GL upload path, so
// these only mark where the console must write back before the graphics processor reads.
void DCStoreRange(void* pStart, uint32_t numBytes);
void DCFlushRange(void* pStart, uint32_t numBytes);
void DCInvalidateRange(void* pStart, uint32_t numBytes);
void PPCSync(void);

// Leaving the program.
struct GXColor;
void OSFatal(GXColor fg, GXColor bg, const char* msg);
// Prints the place and the message and stops the program.
void OSPanic(const char* file, int line, const char* msg, ...) __attribute__((format(printf, 3, 4)));
void OSReturnToMenu(void);
void OSRestart(uint32_t resetCode);
// The console's data management screen, where the player frees or deletes save files; the host
// has none, so the program ends as on a return to the menu.
void OSReturnToDataManager(void);
// Stops the processor for good: the host ends the program with a line.
void PPCHalt(void);

// How this run began: 0 after power-on, OS_RESETCODE_RESTART with the code given to OSRestart
// after a restart (the reset button's soft reset passes 1).
#define OS_RESETCODE_RESTART 0x80000000u
uint32_t OSGetResetCode(void);

// The calendar reading of a time-base value. month 0..11, mday 1..31, hour 0..23, wday 0 = Sunday,
// yday 0..365.
struct OSCalendarTime
{
    int sec;
    int min;
    int hour;
    int mday;
    int mon;
    int year;
    int wday;
    int yday;
    int msec;
    int usec;
};
// The host's time base runs from an arbitrary start: a value is read against the wall clock (local
// time) at the moment of the call, so OSGetTime() gives now.
void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* pTime);
void OSInitFastCast(void);

// The console's power and reset buttons. Their callbacks run in the buttons' own context, one at a
// time, and should only note the press.
typedef void (*OSPowerCallback)(void);
typedef void (*OSResetCallback)(void);
OSPowerCallback OSSetPowerCallback(OSPowerCallback callback);
OSResetCallback OSSetResetCallback(OSResetCallback callback);
