// Stand-in for the console's internal flash memory: the title's files in a host directory
// (--nand), with the console's result codes. All calls are synchronous.
#pragma once

#include <stdint.h>

#define NAND_RESULT_OK             0
#define NAND_RESULT_ACCESS         (-1)
#define NAND_RESULT_ALLOC_FAILED   (-2)
#define NAND_RESULT_BUSY           (-3)
#define NAND_RESULT_CORRUPT        (-4)
#define NAND_RESULT_ECC_CRIT       (-5)
#define NAND_RESULT_EXISTS         (-6)
#define NAND_RESULT_INVALID        (-8)
#define NAND_RESULT_MAXBLOCKS      (-9)
#define NAND_RESULT_MAXFD          (-10)
#define NAND_RESULT_MAXFILES       (-11)
#define NAND_RESULT_NOEXISTS       (-12)
#define NAND_RESULT_NOTEMPTY       (-13)
#define NAND_RESULT_OPENFD         (-14)
#define NAND_RESULT_AUTHENTICATION (-15)
#define NAND_RESULT_MAXDEPTH       (-16)
#define NAND_RESULT_UNKNOWN        (-64)
#define NAND_RESULT_FATAL_ERROR    (-128)

#define NAND_MAX_PATH 64
#define NAND_FSBLOCK_SIZE 16384

// Access modes of NANDOpen.
#define NAND_ACCESS_READ  1
#define NAND_ACCESS_WRITE 2
#define NAND_ACCESS_RW    3

// Answer bits of NANDCheck.
#define NAND_CHECK_HOME_INSSPACE 0x1
#define NAND_CHECK_HOME_INSINODE 0x2
#define NAND_CHECK_SYS_INSSPACE  0x4
#define NAND_CHECK_SYS_INSINODE  0x8

struct NANDFileInfo
{
    int     fd;
    uint8_t access;
};

int32_t NANDGetHomeDir(char* path);
int32_t NANDCheck(uint32_t fsBlock, uint32_t inode, uint32_t* answer);
int32_t NANDCreate(const char* path, uint8_t perm, uint8_t attr);
int32_t NANDOpen(const char* path, NANDFileInfo* info, uint8_t accType);
int32_t NANDGetLength(NANDFileInfo* info, uint32_t* length);
int32_t NANDRead(NANDFileInfo* info, void* buf, uint32_t length);
int32_t NANDWrite(NANDFileInfo* info, const void* buf, uint32_t length);
int32_t NANDClose(NANDFileInfo* info);
int32_t NANDMove(const char* path, const char* destDir);
int32_t NANDDelete(const char* path);

// The save banner record that the data management screen shows for the title's files, as stored:
// every multi-byte field and text unit is big-endian.
#define NAND_BANNER_SIGNATURE        0x5749424Eu
#define NAND_BANNER_TITLE_MAX        32
#define NAND_BANNER_ICON_MAX_FRAME   8
#define NAND_BANNER_TEXTURE_SIZE     (192 * 64 * 2)
#define NAND_BANNER_ICON_SIZE        (48 * 48 * 2)

struct NANDBanner
{
    uint8_t signature[4];
    uint8_t flag[4];
    uint8_t iconSpeed[2];   // 2 bits per icon frame, frame i in bits 2i and 2i+1
    uint8_t reserved[22];
    uint8_t comment[2][NAND_BANNER_TITLE_MAX * 2];   // title and subtitle, UTF-16, zero-padded
    uint8_t bannerTexture[NAND_BANNER_TEXTURE_SIZE];
    uint8_t iconTexture[NAND_BANNER_ICON_MAX_FRAME][NAND_BANNER_ICON_SIZE];
};

// Clears the record, writes the signature and the flags and copies each zero-terminated text of at
// most 32 units; a null or empty text becomes a single space.
void NANDInitBanner(NANDBanner* pBanner, uint32_t flag, const uint16_t* pTitle, const uint16_t* pComment);

// Host controls: the directory that is the flash memory (null: the --nand option), a quota
// standing for the console's free space, and a hook called at each step of a write, for tests
// that stop the program part-way. The directory must be the stand-in's own: one that carries its
// marker file, or an empty one (which then gets it); any other makes every call fail with
// NAND_RESULT_ACCESS. NANDHostRootProblem tells why a directory would be refused (null: usable).
void NANDHostSetRoot(const char* pRoot);
const char* NANDHostRootProblem(const char* pRoot);
void NANDHostSetQuota(uint32_t fsBlocks, uint32_t inodes);
typedef void (*NANDHostStepHook)(const char* pStep);
void NANDHostSetStepHook(NANDHostStepHook hook);
