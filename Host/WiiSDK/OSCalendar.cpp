// The calendar, the data management screen, the processor halt and the reset code of the OS stand-in.
#include "Host/WiiSDK/OS.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

void OSTicksToCalendarTime(OSTime ticks, OSCalendarTime* pTime)
{
    if (pTime == nullptr)
        return;
    struct timespec wall;
    clock_gettime(CLOCK_REALTIME, &wall);
    // Microseconds of the wall clock at the given tick, in 64 bits: the difference may be years.
    long long microseconds = (long long)wall.tv_sec * 1000000LL + wall.tv_nsec / 1000;
    microseconds += (long long)(ticks - OSGetTime()) * 8 / (OS_TIMER_CLOCK / 125000);
    long long seconds = microseconds / 1000000LL;
    long long fraction = microseconds % 1000000LL;
    if (fraction < 0)
    {
        fraction += 1000000LL;
        --seconds;
    }
    time_t    when = (time_t)seconds;
    struct tm local;
    localtime_r(&when, &local);
    pTime->sec = local.tm_sec;
    pTime->min = local.tm_min;
    pTime->hour = local.tm_hour;
    pTime->mday = local.tm_mday;
    pTime->mon = local.tm_mon;
    pTime->year = local.tm_year + 1900;
    pTime->wday = local.tm_wday;
    pTime->yday = local.tm_yday;
    pTime->msec = (int)(fraction / 1000);
    pTime->usec = (int)(fraction % 1000);
}

void OSReturnToDataManager(void)
{
    printf("OSReturnToDataManager: the data management screen is the host's; leaving the program\n");
    fflush(stdout);
    OSReturnToMenu();
}

void PPCHalt(void)
{
    printf("PPCHalt: processor halted\n");
    fflush(stdout);
    OSReturnToMenu();
}

uint32_t OSGetResetCode(void)
{
    const char* pCode = getenv("QM_OS_RESET_CODE");
    if (pCode == nullptr || pCode[0] == '\0')
        return 0;
    return (uint32_t)strtoul(pCode, nullptr, 10);
}
