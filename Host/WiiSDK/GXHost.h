// Host-side reach into the graphics stand-in: read-backs for screenshots and tests, the
// hand-off of a displayed frame buffer to the window, and counters for benchmarks.
#pragma once

#include <stdint.h>
#include <vector>

// 1 once GXInit found a GL context.
int GXHostIsReady(void);

// The embedded frame buffer (640 × 456), RGBA8, top row first.
int GXHostReadEfb(std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight);

// The picture the last display copy wrote into the external frame buffer at pXfb.
// Callable from any thread; it takes a context of its own. Returns 0 when nothing was copied there.
int GXHostReadFrameBuffer(const void* pXfb, std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight);

// The processor is about to read (writes 0) or has written (writes 1) memory through its cache:
// texture copies there are stored in the console's layout first, and a written one is the
// processor's from then on. Call after the copy is drawn (GXDrawDone).
void GXHostProcessorAccess(const void* pStart, uint32_t numBytes, int writes);

// Shows the external frame buffer on the window (no effect headless or off the graphics thread).
void GXHostPresent(const void* pXfb);

struct GXHostStats
{
    uint32_t programsBuilt;
    uint32_t texturesDecoded;
    uint32_t listsDecoded;
    uint32_t draws;
};
void GXHostGetStats(GXHostStats* pStats);
