// The console's video interface: which external frame buffer the television shows, vertical
// retraces (a timer thread at the television's field rate) and their callbacks.
#pragma once

#include "Host/WiiSDK/GX.h"

#include <stdint.h>

typedef void (*VIRetraceCallback)(uint32_t retraceCount);

void              VIInit(void);
void              VIConfigure(const GXRenderModeObj* pMode);
uint32_t          VIGetTvFormat(void);
uint32_t          VIGetDTVStatus(void);
uint32_t          VIGetScanMode(void);
void              VISetNextFrameBuffer(void* pFrameBuffer);
void*             VIGetNextFrameBuffer(void);
void*             VIGetCurrentFrameBuffer(void);
void              VIFlush(void);
void              VIWaitForRetrace(void);
void              VISetBlack(int black);
void              VISetGamma(int gamma);
void              VIEnableDimming(int enable);
void              VISetTimeToDimming(int time);
uint32_t          VIGetNextField(void);
uint32_t          VIGetRetraceCount(void);
VIRetraceCallback VISetPreRetraceCallback(VIRetraceCallback callback);
VIRetraceCallback VISetPostRetraceCallback(VIRetraceCallback callback);
