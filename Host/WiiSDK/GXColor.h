/*
 * A plain colour value of four bytes, one for each channel.
 */
#pragma once

#include <stdint.h>

struct GXColor
{
    uint8_t r, g, b, a;
};
