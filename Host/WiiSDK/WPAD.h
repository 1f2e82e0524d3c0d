// The console's remote library: connection and extension notices, controller information, data
// formats, the pointer camera and the rumble motor. Notices arrive in the library's own context.
#pragma once

#include <stdint.h>

enum
{
    WPAD_CHAN0 = 0,
    WPAD_CHAN1 = 1,
    WPAD_CHAN2 = 2,
    WPAD_CHAN3 = 3,
    WPAD_MAX_CONTROLLERS = 4
};

// Results of notices and probes, and error codes of samples.
enum
{
    WPAD_ERR_NONE = 0,
    WPAD_ERR_NO_CONTROLLER = -1,
    WPAD_ERR_BUTTONS_ONLY = -2,
    WPAD_ERR_TRANSFER = -3,
    WPAD_ERR_INVALID = -4
};

// Device types: the remote alone answers 0, or 251 and 252 while its extension port is settling.
enum
{
    WPAD_DEV_CORE = 0,
    WPAD_DEV_NUNCHUK = 1,
    WPAD_DEV_CLASSIC = 2,
    WPAD_DEV_CORE_SETTLING_A = 251,
    WPAD_DEV_CORE_SETTLING_B = 252,
    WPAD_DEV_NONE = 253
};

enum
{
    WPAD_STATUS_DISABLED = 0,
    WPAD_STATUS_READY = 3
};

enum
{
    WPAD_MOTOR_STOP = 0,
    WPAD_MOTOR_RUMBLE = 1
};

typedef void* (*WPADAllocFunc)(unsigned long size);
typedef int (*WPADFreeFunc)(void* ptr);
typedef void (*WPADCallback)(long chan, long result);

struct WPADInfo
{
    int     lowBat;  // nonzero when the battery is low
    uint8_t battery; // charge level 0..4
};

void         WPADRegisterAllocator(WPADAllocFunc alloc, WPADFreeFunc free);
long         WPADGetStatus(void);
// Both return the callback they replace. A remote already present is announced at once.
WPADCallback WPADSetConnectCallback(long chan, WPADCallback callback);
WPADCallback WPADSetExtensionCallback(long chan, WPADCallback callback);
// 0 with the device type, or WPAD_ERR_NO_CONTROLLER.
long         WPADProbe(long chan, unsigned long* pType);
void         WPADDisconnect(long chan);
long         WPADSetDataFormat(long chan, unsigned long format);
unsigned long WPADGetDataFormat(long chan);
// Camera modes 0 (off), 1, 3 and 5; the callback reports the change's result.
long         WPADControlDpd(long chan, unsigned long mode, WPADCallback callback);
int          WPADIsDpdEnabled(long chan);
void         WPADSetAcceptConnection(int accept);
// Fills *pInfo and answers through the callback, 0 or WPAD_ERR_NO_CONTROLLER.
long         WPADGetInfoAsync(long chan, WPADInfo* pInfo, WPADCallback callback);
void         WPADControlMotor(long chan, unsigned long command);
// Minutes without input after which the remotes switch themselves off (0: never).
void         WPADSetAutoSleepTime(uint8_t minutes);
// The console's rumble setting.
int          WPADIsMotorEnabled(void);
