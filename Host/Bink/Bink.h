// The video kit as the movie player calls it: movies opened from the disc, decoded frame by frame
// into frame buffers the caller registers, paced at the movie's (or an overriding) frame rate, with
// one chosen sound track played alongside. Decoding is libavformat's and libavcodec's; the sound
// track plays through OpenAL on the sound kit's device when one is up, else it is decoded and dropped.
//
// Our forms where the kit leaves them open:
// - Frame buffers: two, each with a Y plane, two chroma planes at half width and height and, for a
//   movie with alpha, an A plane; buffer widths are the movie's width rounded up to 64 and heights
//   rounded up to 16 (chroma: half of each), so every plane is whole GPU tiles.
// - Frame numbers count from 1; after the last frame is decoded the current frame equals the frame
//   count. Sound tracks are the movie's audio streams in file order.
// - Errors are texts: "ReadError" when the disc failed under a read, other texts when a movie cannot
//   be opened. The text stays until the next open or frame step succeeds.
#pragma once

#include <stdint.h>

enum : uint32_t
{
    BINKNOFRAMEBUFFERS = 0x00000400, // the caller registers the frame buffers
    BINKFRAMERATE = 0x00001000,      // pace at the rate given to BinkSetFrameRate
    BINKSNDTRACK = 0x00004000,       // play the tracks given to BinkSetSoundTrack
    BINKALPHA = 0x00100000           // decode the alpha plane when the movie has one
};

enum : int32_t
{
    BINKGOTOQUICK = 1,      // land on the frame without decoding the frames before it
    BINKGOTOQUICKSOUND = 2  // drop the sound queued before the jump
};

enum
{
    BINKMAXFRAMEBUFFERS = 2
};

struct BINKPLANE
{
    int32_t  Allocate;    // the kit uses this plane
    void*    Buffer;      // set by the caller before registering
    uint32_t BufferPitch; // bytes per row
};

struct BINKFRAMEPLANESET
{
    BINKPLANE YPlane;
    BINKPLANE cRPlane;
    BINKPLANE cBPlane;
    BINKPLANE APlane;
};

struct BINKFRAMEBUFFERS
{
    int32_t           TotalFrames;      // frame buffers in use
    uint32_t          YABufferWidth;
    uint32_t          YABufferHeight;
    uint32_t          cRcBBufferWidth;
    uint32_t          cRcBBufferHeight;
    uint32_t          FrameNum;         // the buffer holding the frame decoded last
    BINKFRAMEPLANESET Frames[BINKMAXFRAMEBUFFERS];
};

struct BINK
{
    uint32_t Width;
    uint32_t Height;
    uint32_t Frames;       // frame count
    uint32_t FrameNum;     // current frame, from 1
    uint32_t FrameRate;    // frames per FrameRateDiv seconds
    uint32_t FrameRateDiv;
    uint32_t Paused;
    uint32_t NumTracks;    // sound tracks in the file
    struct Impl;
    Impl*    pImpl;
};
typedef BINK* HBINK;

typedef void* (*BINKMEMALLOC)(uint32_t bytes);
typedef void (*BINKMEMFREE)(void* pMemory);

// The sound output and its memory callbacks; the console's mixer is played by the sound kit's device.
struct BINKAXCALLBACKS
{
    BINKMEMALLOC alloc;
    BINKMEMFREE  free;
};
typedef int32_t (*BINKSNDSYSOPEN)(void* pParam);
int32_t BinkOpenAX(void* pParam);
int32_t BinkSetSoundSystem(BINKSNDSYSOPEN open, void* pParam);

// The kit's own records (the handle) come from these; decoder memory is the decoding library's.
void BinkSetMemory(BINKMEMALLOC alloc, BINKMEMFREE free);
// Applies to the next open made with BINKFRAMERATE.
void BinkSetFrameRate(uint32_t rate, uint32_t rateDiv);
// Applies to the next open made with BINKSNDTRACK; the first track of the list is played.
void BinkSetSoundTrack(uint32_t count, const uint32_t* pTrackIds);

// Path on the disc; null with an error text when it cannot be opened or is no usable movie.
HBINK       BinkOpen(const char* pName, uint32_t flags);
const char* BinkGetError(void);
void        BinkClose(HBINK bink);

// Nonzero while the current frame is not due yet.
int32_t BinkWait(HBINK bink);
// Decodes the current frame into the next frame buffer; 0 when it could not be decoded.
int32_t BinkDoFrame(HBINK bink);
// Steps to the next frame; after the last one a movie starts again at frame 1.
void    BinkNextFrame(HBINK bink);
// Nonzero while the movie is more than a frame behind its clock.
int32_t BinkShouldSkip(HBINK bink);
int32_t BinkPause(HBINK bink, int32_t pause);
// 0 .. 32768 (full).
void    BinkSetVolume(HBINK bink, uint32_t trackId, int32_t volume);
void    BinkGoto(HBINK bink, uint32_t frame, int32_t flags);

void BinkGetFrameBuffersInfo(HBINK bink, BINKFRAMEBUFFERS* pBuffers);
// The kit keeps the record: FrameNum in it names the buffer decoded last.
void BinkRegisterFrameBuffers(HBINK bink, BINKFRAMEBUFFERS* pBuffers);

// Host extensions for tests and benchmarks.
// The clock that paces movies, in seconds; null goes back to the monotonic clock.
void     BinkHostSetClock(double (*now)(void));
// Sample frames of the sound track handed to the output since the movie was opened.
uint64_t BinkHostGetQueuedSoundFrames(HBINK bink);
// The output gain of the sound track (the last volume / 32768).
float    BinkHostGetSoundGain(HBINK bink);
