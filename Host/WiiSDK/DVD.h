// Stand-in for the console SDK's disc module over a host directory that plays the game disc.
// Transfers keep the console's rules: destination aligned to 32 bytes, length a multiple of 32,
// file offset a multiple of 4. Asynchronous reads and disc checks run on one worker thread.
#pragma once


#include <stdint.h>

// Drive states of DVDGetDriveStatus.
enum
{
    DVD_STATE_FATAL_ERROR = -1,
    DVD_STATE_END = 0,
    DVD_STATE_BUSY = 1,
    DVD_STATE_WAITING = 2,
    DVD_STATE_COVER_CLOSED = 3,
    DVD_STATE_NO_DISK = 4,
    DVD_STATE_COVER_OPEN = 5,
    DVD_STATE_WRONG_DISK = 6,
    DVD_STATE_MOTOR_STOPPED = 7,
    DVD_STATE_PAUSING = 8,
    DVD_STATE_IGNORED = 9,
    DVD_STATE_CANCELED = 10,
    DVD_STATE_RETRY = 11
};

// Negative read results.
enum
{
    DVD_RESULT_GOOD = 0,
    DVD_RESULT_FATAL_ERROR = -1,
    DVD_RESULT_IGNORED = -2,
    DVD_RESULT_CANCELED = -3
};

struct DVDDiskID
{
    char    gameName[4];
    char    company[2];
    uint8_t diskNumber;
    uint8_t gameVersion;
};

struct DVDCommandBlock;
typedef void (*DVDCBCallback)(int32_t result, DVDCommandBlock* block);

struct DVDCommandBlock
{
    int32_t       state;
    DVDCBCallback callback;
    void*         userData;   // free for the caller; the SDK never touches it
};

struct DVDFileInfo;
typedef void (*DVDCallback)(int32_t result, DVDFileInfo* fileInfo);

struct DVDFileInfo
{
    DVDCommandBlock cb;
    uint32_t        startAddr;   // the entry number on the host
    uint32_t        length;      // file size in bytes
    DVDCallback     callback;
    int             hostFd;      // -1 while closed
};

int32_t DVDConvertPathToEntrynum(const char* pathPtr);
int     DVDFastOpen(int32_t entrynum, DVDFileInfo* fileInfo);
int     DVDClose(DVDFileInfo* fileInfo);

// Blocking read: the bytes read, or a negative result.
int32_t DVDReadPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset, int32_t prio);
// Queues a read; the callback runs on the worker thread. 1 when queued.
int     DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, int32_t length, int32_t offset,
                         DVDCallback callback, int32_t prio);

// The console's own fatal disc-error screen, switched on at start-up.
void       DVDSetAutoFatalMessaging(int enable);
int        DVDGetAutoFatalMessaging(void);
int32_t    DVDGetDriveStatus(void);
DVDDiskID* DVDGetCurrentDiskID(void);
// Checks the disc in the background; the callback's result is 0 when no usable disc is in.
int        DVDCheckDiskAsync(DVDCommandBlock* block, DVDCBCallback callback);
