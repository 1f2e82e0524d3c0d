// Host-side controls of the disc stand-in that the console does not have: where the disc is,
// and the faults a real drive shows (drive states, failing reads, failed disc checks).
#pragma once

#include "Host/WiiSDK/DVD.h"

// The directory that is the disc; null goes back to the --disc option. Forgets every entry number.
void DVDHostSetRoot(const char* pDirectory);

// The drive reports this state until it is set again. While it is no disc, wrong disc, retry or
// cover open, reads wait as on a drive that cannot read; while it is fatal, every read fails with the
// fatal result (after the console's fatal screen, when that is switched on).
void DVDHostSetDriveStatus(int32_t state);
// Result handed to the callback of every later disc check (0: no usable disc).
void DVDHostSetCheckDiskResult(int32_t result);
// The next count reads (blocking or queued) fail with result instead of reading.
void DVDHostFailReads(int count, int32_t result);
// Game name of the disc id; its fourth letter is the region.
void DVDHostSetGameName(const char gameName[4]);

// Sees every transfer before it is made; tests check the transfer rules and sizes with it.
typedef void (*DVDHostTransferHook)(const DVDFileInfo* fileInfo, const void* addr, int32_t length, int32_t offset);
void DVDHostSetTransferHook(DVDHostTransferHook hook);

// Transfers that broke the console's alignment rules since the start (they fail with a fatal result).
int DVDHostGetRuleViolations(void);
// Queued reads and disc checks not yet completed.
int DVDHostGetPendingCount(void);
