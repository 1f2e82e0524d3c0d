// Host-side control of the remote library: which remotes are present with which extension, their
// battery and the console's rumble setting, and what the program asked of the library.
#pragma once

#include "Host/WiiSDK/WPAD.h"

// Back to the start state: remote 0 present with a nunchuk, others absent, no callbacks, motor off.
void WPADHostReset(void);

// A remote appears (connect notice with 0) or changes its extension (extension notice with the type).
void WPADHostConnect(long chan, unsigned long devType);
// A remote goes away (connect notice with WPAD_ERR_NO_CONTROLLER).
void WPADHostDisconnect(long chan);
int  WPADHostIsPresent(long chan);
unsigned long WPADHostGetDevType(long chan);

void WPADHostSetBattery(long chan, int lowBat, int battery);
void WPADHostSetMotorEnabled(int enabled);
// Answers of WPADGetStatus before it reports ready (start-up waits them out).
void WPADHostSetBusyPolls(int polls);

int           WPADHostGetMotor(long chan);
int           WPADHostGetAcceptConnection(void);
unsigned long WPADHostGetDpdMode(long chan);
int           WPADHostIsAllocatorRegistered(void);
// Information requests answered so far on the channel.
int           WPADHostGetInfoRequests(long chan);
// The last auto-sleep time the program set, in minutes (0 until set).
int           WPADHostGetAutoSleepTime(void);
