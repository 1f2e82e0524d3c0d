// The console's remote sampling library: buffered samples of a remote and its extension, with the
// pointer computed from the sensor bar.
#pragma once

#include "Host/WiiSDK/MTX.h"

#include <stdint.h>

// Bits of the remote's hold, trig and release words (the nunchuk's two buttons included).
enum
{
    KPAD_BUTTON_LEFT = 0x0001,
    KPAD_BUTTON_RIGHT = 0x0002,
    KPAD_BUTTON_DOWN = 0x0004,
    KPAD_BUTTON_UP = 0x0008,
    KPAD_BUTTON_PLUS = 0x0010,
    KPAD_BUTTON_2 = 0x0100,
    KPAD_BUTTON_1 = 0x0200,
    KPAD_BUTTON_B = 0x0400,
    KPAD_BUTTON_A = 0x0800,
    KPAD_BUTTON_MINUS = 0x1000,
    KPAD_BUTTON_Z = 0x2000,
    KPAD_BUTTON_C = 0x4000,
    KPAD_BUTTON_HOME = 0x8000
};

// Bits of the classic controller's own words.
enum
{
    KPAD_CL_BUTTON_UP = 0x0001,
    KPAD_CL_BUTTON_LEFT = 0x0002,
    KPAD_CL_BUTTON_R = 0x0004,
    KPAD_CL_BUTTON_X = 0x0008,
    KPAD_CL_BUTTON_A = 0x0010,
    KPAD_CL_BUTTON_Y = 0x0020,
    KPAD_CL_BUTTON_B = 0x0040,
    KPAD_CL_BUTTON_L = 0x0080,
    KPAD_CL_BUTTON_PLUS = 0x0400,
    KPAD_CL_BUTTON_HOME = 0x0800,
    KPAD_CL_BUTTON_MINUS = 0x1000,
    KPAD_CL_BUTTON_DOWN = 0x4000,
    KPAD_CL_BUTTON_RIGHT = 0x8000
};

enum
{
    KPAD_MAX_READ_BUFS = 16
};

struct KPADVec2
{
    float x, y;
};

struct KPADNunchukStatus
{
    KPADVec2 stick;     // -1..1
    Vec      acc;       // in units of gravity
    float    acc_value; // length of acc
    float    acc_speed; // change of acc since the previous sample
};

struct KPADClassicStatus
{
    uint32_t hold, trig, release;
    KPADVec2 lstick, rstick; // -1..1
    float    ltrigger, rtrigger; // 0..1
};

struct KPADStatus
{
    uint32_t          hold, trig, release;
    Vec               acc; // in units of gravity
    float             acc_value;
    float             acc_speed;
    KPADVec2          pos;     // -1..1 across the screen, when dpd_valid_fg is 1 or 2
    KPADVec2          horizon; // the remote's roll as the sensor bar sees it
    float             dist;    // from the sensor bar, in metres
    int8_t            dpd_valid_fg;
    int8_t            err; // WPAD_ERR_*
    uint8_t           dev_type;
    KPADNunchukStatus nunchuk;
    KPADClassicStatus classic;
};

void    KPADInit(void);
// Up to length samples of the channel, sample 0 the newest; 0 when none arrived since the last read.
int32_t KPADRead(long chan, KPADStatus* samplingBufs, uint32_t length);
void    KPADSetPosParam(long chan, float playRadius, float sensitivity);
void    KPADSetHoriParam(long chan, float playRadius, float sensitivity);
void    KPADSetDistParam(long chan, float playRadius, float sensitivity);
void    KPADEnableDPD(long chan);
void    KPADDisableDPD(long chan);
