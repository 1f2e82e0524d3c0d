// RGBA8 pictures as PNG files: screenshots and the reference pictures of the rendering tests.
#pragma once

#include <stdint.h>
#include <vector>

// Rows top first, 4 bytes a pixel. Returns 1 on success.
int PngWrite(const char* pPath, const uint8_t* pRgba, int width, int height);
// Any PNG, expanded to RGBA8. Returns 1 on success, 0 for a missing or broken file.
int PngRead(const char* pPath, std::vector<uint8_t>* pRgba, int* pWidth, int* pHeight);
