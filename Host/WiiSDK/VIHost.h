// Host-side control of the video interface: stepped retraces for tests and the screenshot the
// program writes at exit for --screenshot.
#pragma once

#include <stdint.h>
#include <vector>

// With manual retraces no timer runs: VIHostRetrace (and VIWaitForRetrace) step one retrace.
void VIHostSetManualRetrace(int manual);
void VIHostRetrace(void);

// The frame the television shows now (black while the screen is blacked), RGBA8, top row first.
int VIHostReadDisplayedFrame(std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight);

// Writes the displayed frame as PNG; while the screen is blacked (the program blacks it before it
// leaves), the last frame shown before. Returns 1 on success; 0 (with a message) when no frame was
// ever shown or the file cannot be written.
int VIHostWriteScreenshot(const char* pPath);

// Stops the retrace timer; VIInit starts it again.
void VIHostShutdown(void);
