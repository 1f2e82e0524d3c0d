// Host-side control of the sampling library: where samples come from (queued test samples first,
// then the --input script, then the window's keyboard and mouse, else a remote lying still), and
// what the program set.
#pragma once

#include "Host/WiiSDK/KPAD.h"

// Back to the start state: no queued samples, no script, default parameters, pointer processing on.
void KPADHostReset(void);

// The next read of the channel returns exactly these samples (sample 0 the newest); each call
// queues one read.
void KPADHostQueueRead(long chan, const KPADStatus* pSamples, int count);

// Replaces the input script (null: none). Returns 1 when the text is understood; otherwise prints
// the bad line and keeps no script.
int KPADHostSetScriptText(const char* pText);
int KPADHostLoadScript(const char* pPath);
// Runs the script's lines that are due; the library also does this on every read.
void KPADHostRunScript(void);

// Someone can still press a button: a window is open, the script has lines left, or reads are queued.
int KPADHostHasLiveInput(void);

// Seconds of the script clock (from KPADInit, on the OS clock).
float KPADHostGetScriptSeconds(void);

int  KPADHostIsDPDEnabled(long chan);
void KPADHostGetPosParam(long chan, float* pPlayRadius, float* pSensitivity);
void KPADHostGetHoriParam(long chan, float* pPlayRadius, float* pSensitivity);
void KPADHostGetDistParam(long chan, float* pPlayRadius, float* pSensitivity);
