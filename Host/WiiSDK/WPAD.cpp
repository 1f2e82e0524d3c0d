/*
 * Simulates the console's remotes with a small table of channel states, with no real device behind
 * it. The WPAD calls are the program's side, while the WPADHost calls connect, disconnect and
 * adjust remotes and read back what the program set. State changes happen under s_Lock; the
 * callback is copied there and called after the lock is released, in the calling thread. The table
 * fills itself with defaults on first use, so no start-up call is needed.
 */
#include "Host/WiiSDK/WPAD.h"

#include "Host/WiiSDK/WPADHost.h"

#include <mutex>

namespace
{
// One channel's state. The settings are kept while present is 0, so a remote that connects again
// finds its callbacks, data format and pointer mode as they were.
struct Remote
{
    int           present;
    unsigned long devType;
    WPADCallback  connectCallback;
    WPADCallback  extensionCallback;
    unsigned long dataFormat;
    unsigned long dpdMode;
    int           motor;
    int           lowBat;
    int           battery;
    int           infoRequests;
};

// Guards the table and the flags below it; the helpers ResetLocked and EnsureInitialized expect it
// to be held already.
std::recursive_mutex s_Lock;
Remote               s_Remotes[WPAD_MAX_CONTROLLERS];
WPADAllocFunc        s_Alloc = nullptr;
WPADFreeFunc         s_Free = nullptr;
int                  s_AcceptConnection = 1;
int                  s_MotorEnabled = 1;
// How many more WPADGetStatus calls will answer that the library is not ready.
int                  s_BusyPolls = 0;
int                  s_Initialized = 0;

// Starts with one remote, on channel 0 with a nunchuk, and battery level 4 on every channel.
// Registered callbacks are dropped without being told.
void ResetLocked()
{
    for (Remote& remote : s_Remotes)
        remote = Remote{0, WPAD_DEV_NONE, nullptr, nullptr, 0, 0, 0, 0, 4, 0};
    s_Remotes[0].present = 1;
    s_Remotes[0].devType = WPAD_DEV_NUNCHUK;
    s_Alloc = nullptr;
    s_Free = nullptr;
    s_AcceptConnection = 1;
    s_MotorEnabled = 1;
    s_BusyPolls = 0;
    s_Initialized = 1;
}

// Called under s_Lock by the entry points that need the defaults, so whichever comes first sets
// them up. Without it, channel 0 would appear empty until a reset.
void EnsureInitialized()
{
    if (!s_Initialized)
        ResetLocked();
}

int ValidChannel(long chan)
{
    return chan >= 0 && chan < WPAD_MAX_CONTROLLERS;
}

// The library's context: notices from any thread of the stand-in run one at a time, so receivers
// see a single producer. Made outside the state lock: a handler may call back into the library.
std::recursive_mutex& NoticeLock()
{
    // Allocated once and not deleted, so the lock still exists while static objects are destroyed
    // at exit. It is recursive because a handler may trigger another notice on the same thread,
    // which then runs nested instead of blocking.
    static std::recursive_mutex* s_pLock = new std::recursive_mutex;
    return *s_pLock;
}

// Call it with s_Lock released. Otherwise one thread could hold the state lock and wait for the
// notice lock, while a handler on another thread holds the notice lock and waits for the state.
void Notify(WPADCallback callback, long chan, long result)
{
    if (callback == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> guard(NoticeLock());
    callback(chan, result);
}
} // namespace

void WPADHostReset(void)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    ResetLocked();
}

void WPADRegisterAllocator(WPADAllocFunc alloc, WPADFreeFunc free)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    s_Alloc = alloc;
    s_Free = free;
}

// Each busy answer uses up one poll: after WPADHostSetBusyPolls(2) two calls return 1 and the
// third returns WPAD_STATUS_READY.
long WPADGetStatus(void)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    if (s_BusyPolls > 0)
    {
        --s_BusyPolls;
        return 1;
    }
    return WPAD_STATUS_READY;
}

// Returns the previous callback, or null for a bad channel. If a remote is already present, the
// new callback is told before this returns; otherwise it would not hear of a connection made
// earlier.
WPADCallback WPADSetConnectCallback(long chan, WPADCallback callback)
{
    if (!ValidChannel(chan))
        return nullptr;
    WPADCallback old;
    int          announce;
    {
        std::lock_guard<std::recursive_mutex> guard(s_Lock);
        EnsureInitialized();
        old = s_Remotes[chan].connectCallback;
        s_Remotes[chan].connectCallback = callback;
        announce = s_Remotes[chan].present;
    }
    if (announce)
        Notify(callback, chan, WPAD_ERR_NONE);
    return old;
}

// Unlike the connect callback, this one is not called on registration; it waits for the next
// change of device type.
WPADCallback WPADSetExtensionCallback(long chan, WPADCallback callback)
{
    if (!ValidChannel(chan))
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    WPADCallback old = s_Remotes[chan].extensionCallback;
    s_Remotes[chan].extensionCallback = callback;
    return old;
}

// On failure the type is still written, as WPAD_DEV_NONE, so the caller never reads an unset
// value. pType may be null.
long WPADProbe(long chan, unsigned long* pType)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    if (!ValidChannel(chan) || !s_Remotes[chan].present)
    {
        if (pType != nullptr)
            *pType = WPAD_DEV_NONE;
        return WPAD_ERR_NO_CONTROLLER;
    }
    if (pType != nullptr)
        *pType = s_Remotes[chan].devType;
    return WPAD_ERR_NONE;
}

// Takes the same path as a host disconnect, so the connect callback hears of it too.
void WPADDisconnect(long chan)
{
    WPADHostDisconnect(chan);
}

// The format is stored even when no remote is present; the error return tells only of the absence.
long WPADSetDataFormat(long chan, unsigned long format)
{
    if (!ValidChannel(chan))
        return WPAD_ERR_NO_CONTROLLER;
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    s_Remotes[chan].dataFormat = format;
    return s_Remotes[chan].present ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
}

unsigned long WPADGetDataFormat(long chan)
{
    if (!ValidChannel(chan))
        return 0;
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return s_Remotes[chan].dataFormat;
}

// The callback runs before the function returns and gets the same result. For a bad channel it is
// not called at all.
long WPADControlDpd(long chan, unsigned long mode, WPADCallback callback)
{
    if (!ValidChannel(chan))
        return WPAD_ERR_NO_CONTROLLER;
    long result;
    {
        std::lock_guard<std::recursive_mutex> guard(s_Lock);
        EnsureInitialized();
        s_Remotes[chan].dpdMode = mode;
        result = s_Remotes[chan].present ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
    }
    Notify(callback, chan, result);
    return result;
}

int WPADIsDpdEnabled(long chan)
{
    if (!ValidChannel(chan))
        return 0;
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return s_Remotes[chan].present && s_Remotes[chan].dpdMode != 0;
}

void WPADSetAcceptConnection(int accept)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    s_AcceptConnection = accept != 0;
}

// On a valid channel the return value is WPAD_ERR_NONE even with no remote; the callback's result
// reports the absence. pInfo is filled before the callback runs and left untouched when no remote
// is present. The request is counted either way.
long WPADGetInfoAsync(long chan, WPADInfo* pInfo, WPADCallback callback)
{
    if (!ValidChannel(chan))
        return WPAD_ERR_NO_CONTROLLER;
    long result;
    {
        std::lock_guard<std::recursive_mutex> guard(s_Lock);
        EnsureInitialized();
        Remote& remote = s_Remotes[chan];
        ++remote.infoRequests;
        result = remote.present ? WPAD_ERR_NONE : WPAD_ERR_NO_CONTROLLER;
        if (remote.present && pInfo != nullptr)
        {
            pInfo->lowBat = remote.lowBat;
            pInfo->battery = (uint8_t)remote.battery;
        }
    }
    Notify(callback, chan, result);
    return WPAD_ERR_NONE;
}

void WPADControlMotor(long chan, unsigned long command)
{
    if (!ValidChannel(chan))
        return;
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    // A command other than rumble stops the motor, and an absent remote cannot start it.
    s_Remotes[chan].motor = command == WPAD_MOTOR_RUMBLE && s_Remotes[chan].present;
}

int WPADIsMotorEnabled(void)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return s_MotorEnabled;
}

// The earlier state picks the notice. An empty channel becomes present and the connect callback
// gets WPAD_ERR_NONE. A present remote whose type differs, say a nunchuk being attached, sends the
// new type to the extension callback. The same type again sends nothing.
void WPADHostConnect(long chan, unsigned long devType)
{
    if (!ValidChannel(chan))
        return;
    WPADCallback callback;
    long         result;
    {
        std::lock_guard<std::recursive_mutex> guard(s_Lock);
        EnsureInitialized();
        Remote& remote = s_Remotes[chan];
        if (remote.present && remote.devType == devType)
            return;
        if (remote.present)
        {
            callback = remote.extensionCallback;
            result = (long)devType;
        }
        else
        {
            callback = remote.connectCallback;
            result = WPAD_ERR_NONE;
            remote.present = 1;
        }
        // Stored before the notice goes out, so a handler calling WPADProbe already sees the new
        // type.
        remote.devType = devType;
    }
    Notify(callback, chan, result);
}

// Stops the motor and reports through the connect callback with WPAD_ERR_NO_CONTROLLER. A channel
// already empty gives no second notice.
void WPADHostDisconnect(long chan)
{
    if (!ValidChannel(chan))
        return;
    WPADCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(s_Lock);
        EnsureInitialized();
        Remote& remote = s_Remotes[chan];
        if (!remote.present)
            return;
        remote.present = 0;
        remote.motor = 0;
        callback = remote.connectCallback;
    }
    Notify(callback, chan, WPAD_ERR_NO_CONTROLLER);
}

int WPADHostIsPresent(long chan)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return ValidChannel(chan) && s_Remotes[chan].present;
}

unsigned long WPADHostGetDevType(long chan)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return ValidChannel(chan) && s_Remotes[chan].present ? s_Remotes[chan].devType : (unsigned long)WPAD_DEV_NONE;
}

// Stored whether or not a remote is present; WPADGetInfoAsync hands the values out once one is.
void WPADHostSetBattery(long chan, int lowBat, int battery)
{
    if (!ValidChannel(chan))
        return;
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    s_Remotes[chan].lowBat = lowBat;
    s_Remotes[chan].battery = battery;
}

void WPADHostSetMotorEnabled(int enabled)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    s_MotorEnabled = enabled != 0;
}

// Zero or a negative count makes WPADGetStatus report ready at once.
void WPADHostSetBusyPolls(int polls)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    s_BusyPolls = polls;
}

int WPADHostGetMotor(long chan)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return ValidChannel(chan) && s_Remotes[chan].motor;
}

int WPADHostGetAcceptConnection(void)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return s_AcceptConnection;
}

// Gives the last mode set even with no remote present, whereas WPADIsDpdEnabled also requires one.
unsigned long WPADHostGetDpdMode(long chan)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return ValidChannel(chan) ? s_Remotes[chan].dpdMode : 0;
}

// Needs no defaults set up first: both pointers start null, so the answer before any registration
// is 0. Both functions must be given to count.
int WPADHostIsAllocatorRegistered(void)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    return s_Alloc != nullptr && s_Free != nullptr;
}

// Counts requests since the defaults were last set, including those made with no remote present.
int WPADHostGetInfoRequests(long chan)
{
    std::lock_guard<std::recursive_mutex> guard(s_Lock);
    EnsureInitialized();
    return ValidChannel(chan) ? s_Remotes[chan].infoRequests : 0;
}

namespace
{
// Kept apart from the table: s_Lock does not guard it and WPADHostReset does not change it.
int s_WPADAutoSleepMinutes = 0;
} // namespace

void WPADSetAutoSleepTime(uint8_t minutes)
{
    s_WPADAutoSleepMinutes = minutes;
}

int WPADHostGetAutoSleepTime(void)
{
    return s_WPADAutoSleepMinutes;
}
