// The console's HOME-button menu library: a full-screen menu of its own that the game runs in place
// of its frame. The game hands it its data files (a layout archive per language with the entries'
// texts, a message table, a configuration and two sound archives, all formats of this library
// described in HBM.cpp), a work block and the remotes' samples; it answers which entry the player
// chose and draws itself with GX between the game's HBMBeginScene and HBMEndScene.
#pragma once

#include "Host/WiiSDK/KPAD.h"

#include <stdint.h>

// An allocator record of the memory library: the library is handed one but, as here, need not use it.
struct MEMAllocator;
typedef void* (*MEMFuncAllocatorAlloc)(MEMAllocator* pAllocator, unsigned long size);
typedef void (*MEMFuncAllocatorFree)(MEMAllocator* pAllocator, void* memBlock);
struct MEMAllocatorFunc
{
    MEMFuncAllocatorAlloc pfAlloc;
    MEMFuncAllocatorFree  pfFree;
};
struct MEMAllocator
{
    const MEMAllocatorFunc* pFunc;
    void*                   pHeap;
    uint32_t                param1;
    uint32_t                param2;
};

struct HBMVec2
{
    float x, y;
};

typedef int (*HBMSoundCallback)(int evt, int num);

struct HBMDataInfo
{
    void*            layoutBuf;
    void*            spkSeBuf;
    void*            msgBuf;
    void*            configBuf;
    void*            mem;
    HBMSoundCallback sound_callback;
    int              backFlag;
    int              region;
    int              cursor;
    int              messageFlag;
    uint32_t         configBufSize;
    uint32_t         memSize;
    float            frameDelta;
    HBMVec2          adjust;
    MEMAllocator*    pAllocator;
    // The host's library reads its files only within these sizes (0: the file is refused).
    uint32_t         layoutBufSize;
    uint32_t         spkSeBufSize;
    uint32_t         msgBufSize;
};

struct HBMKPadData
{
    KPADStatus* kpad;       // null: no remote on the channel
    HBMVec2     pos;        // the pointer, -1..1 across the screen
    uint32_t    use_devtype;
};

struct HBMControllerData
{
    HBMKPadData wiiCon[4];
};

enum HBMSelectBtnNum
{
    HBM_SELECT_NULL = -1,    // the menu stays open
    HBM_SELECT_HOMEBTN = 0,  // closed: back to the game
    HBM_SELECT_BTN1 = 1,     // the system menu
    HBM_SELECT_BTN2 = 2,     // reset
    HBM_SELECT_BTN3 = 3,
    HBM_SELECT_BTN4 = 4,
    HBM_SELECT_MAX
};

// Reads the files and takes the work block; the library is unusable (calc closes at once, draw
// draws nothing) when a file is missing or malformed. A second call replaces the first.
void HBMCreate(const HBMDataInfo* pHBInfo);
void HBMDelete(void);
// The menu's sounds (open, close, focus, select), converted into the sound buffer and played through
// the host's own output; the host reads the archive only within soundDataSize. A refused archive
// leaves the menu silent. The remote speaker's sounds come from the speaker archive of HBMCreate.
void HBMCreateSound(void* pSoundData, void* pMemBuf, uint32_t memSize, uint32_t soundDataSize);
void HBMDeleteSound(void);
void HBMUpdateSound(void);
// Per opening: the focus and the cursor start afresh, and the menu sounds its opening.
void HBMInit(void);
// 1: the layout is stretched by the record's adjust (the wide screen).
void HBMSetAdjustFlag(int flag);
// One frame of the menu from the remotes' samples: HBM_SELECT_NULL while it stays open. Plus and
// minus set the remote speaker's volume (0..5).
HBMSelectBtnNum HBMCalc(const HBMControllerData* pController);
void HBMDraw(void);

// Host only: the entry under focus (0 close, 1 system menu, 2 reset; -1 none) and the text of an
// entry of the loaded layout ("title", "btn1", "btn2", "close") or of the message table ("hint").
int         HBMHostGetFocus(void);
const char* HBMHostGetText(const char* pKey);
// Host only: 1 when the last HBMCreate made the menu from its files, 0 when it refused them.
int         HBMHostIsCreated(void);

// Host only: the menu's sounds as they were started, oldest first (the last 32 are kept).
struct HBMHostSoundPlay
{
    char  name[16];
    float gain;
    int   reachedOutput;   // a source of the host's output started it
};
int  HBMHostPopSound(HBMHostSoundPlay* pPlay);
void HBMHostClearSounds(void);
int  HBMHostGetSpeakerVolume(void);
void HBMHostSetSpeakerVolume(int volume);
// 0: no sound output is opened (the sounds are still recorded); for runs that must stay silent.
void HBMHostSetSoundOutput(int enabled);
