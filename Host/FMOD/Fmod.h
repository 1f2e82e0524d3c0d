// The sound kit as the sound manager calls it: a system of pooled channels playing sounds decoded
// from memory banks or from regions of package files, a master channel group, two reverb instances
// and a custom 3D rolloff. It plays through OpenAL Soft; decoding is libsndfile's.
//
// Our forms where the kit leaves them open:
// - A sound bank (the body of a non-streamed wave record) is one WAV, FLAC or Ogg Vorbis file image;
//   it holds one sub-sound, the sound itself. A hardware sound ignores the loop count: under
//   FMOD_LOOP_NORMAL it loops until stopped, and the manager replays counted loops itself.
// - A stream region is such a file image inside a package file, at a byte offset and length.
// - Without an output device the system opens a loopback device that renders into nothing, so a
//   machine without sound plays silently. Tests ask for the loopback device and read its mix back.
#pragma once

#include <cstddef>

enum FMOD_RESULT
{
    FMOD_OK = 0,
    FMOD_ERR_FILE_NOTFOUND = 23,
    FMOD_ERR_FORMAT = 25,
    FMOD_ERR_INVALID_HANDLE = 36,
    FMOD_ERR_INVALID_PARAM = 37,
    FMOD_ERR_MEMORY = 43,
    FMOD_ERR_NOTREADY = 54,
    FMOD_ERR_OUTPUT_INIT = 60,
    FMOD_ERR_UNSUPPORTED = 78
};

typedef unsigned int FMOD_MODE;
enum : unsigned int
{
    FMOD_DEFAULT = 0x00000000,
    FMOD_LOOP_OFF = 0x00000001,
    FMOD_LOOP_NORMAL = 0x00000002,
    FMOD_2D = 0x00000008,
    FMOD_3D = 0x00000010,
    FMOD_HARDWARE = 0x00000020,
    FMOD_SOFTWARE = 0x00000040,
    FMOD_OPENMEMORY = 0x00000800,
    FMOD_NONBLOCKING = 0x00010000,
    FMOD_3D_CUSTOMROLLOFF = 0x04000000,
    FMOD_LOWMEM = 0x08000000
};

enum FMOD_OPENSTATE
{
    FMOD_OPENSTATE_READY = 0,
    FMOD_OPENSTATE_LOADING,
    FMOD_OPENSTATE_ERROR,
    FMOD_OPENSTATE_CONNECTING,
    FMOD_OPENSTATE_BUFFERING,
    FMOD_OPENSTATE_SEEKING,
    FMOD_OPENSTATE_STREAMING
};

enum FMOD_CHANNEL_CALLBACKTYPE
{
    FMOD_CHANNEL_CALLBACKTYPE_END = 0
};

enum
{
    FMOD_CHANNEL_FREE = -1
};

struct FMOD_VECTOR
{
    float x, y, z;
};

struct FMOD_CREATESOUNDEXINFO
{
    int          cbsize;
    unsigned int length;     // bytes of the image (memory) or of the region (file)
    unsigned int fileoffset; // start of the region in the file
    unsigned char reserved[96];
};

struct FMOD_REVERB_PROPERTIES
{
    int          Instance;
    int          Environment;
    float        EnvSize;
    float        EnvDiffusion;
    int          Room;
    int          RoomHF;
    int          RoomLF;
    float        DecayTime;
    float        DecayHFRatio;
    float        DecayLFRatio;
    int          Reflections;
    float        ReflectionsDelay;
    float        ReflectionsPan[3];
    int          Reverb;
    float        ReverbDelay;
    float        ReverbPan[3];
    float        EchoTime;
    float        EchoDepth;
    float        ModulationTime;
    float        ModulationDepth;
    float        AirAbsorptionHF;
    float        HFReference;
    float        LFReference;
    float        RoomRolloffFactor;
    float        Diffusion;
    float        Density;
    unsigned int Flags;
};

struct FMOD_REVERB_CHANNELPROPERTIES
{
    int          Direct;
    int          DirectHF;
    int          Room;
    int          RoomHF;
    int          Obstruction;
    float        ObstructionLFRatio;
    int          Occlusion;
    float        OcclusionLFRatio;
    float        OcclusionRoomRatio;
    float        OcclusionDirectRatio;
    int          Exclusion;
    float        ExclusionLFRatio;
    int          OutsideVolumeHF;
    float        DopplerFactor;
    float        RolloffFactor;
    float        RoomRolloffFactor;
    float        AirAbsorptionFactor;
    unsigned int Flags;
};

// Flags of a channel's reverb record: bit 8 << n sends to instance n.
enum : unsigned int
{
    FMOD_REVERB_CHANNELFLAGS_INSTANCE0 = 0x00000008,
    FMOD_REVERB_MAXINSTANCES = 4
};

struct FMOD_WII_INFO
{
    int dvdreadpriority;
    int muteremotespeakerifnosound;
};

namespace FMOD
{
class System;
class Sound;
class Channel;
class ChannelGroup;
}

typedef FMOD_RESULT (*FMOD_CHANNEL_CALLBACK)(FMOD::Channel* pChannel, FMOD_CHANNEL_CALLBACKTYPE type,
                                             void* pCommandData1, void* pCommandData2);
typedef float (*FMOD_3D_ROLLOFFCALLBACK)(FMOD::Channel* pChannel, float distance);
typedef void* (*FMOD_MEMORY_ALLOCCALLBACK)(unsigned int size, unsigned int type);
typedef void* (*FMOD_MEMORY_REALLOCCALLBACK)(void* ptr, unsigned int size, unsigned int type);
typedef void (*FMOD_MEMORY_FREECALLBACK)(void* ptr, unsigned int type);

namespace FMOD
{
FMOD_RESULT Memory_Initialize(void* pPool, int poolLength, FMOD_MEMORY_ALLOCCALLBACK alloc,
                              FMOD_MEMORY_REALLOCCALLBACK realloc, FMOD_MEMORY_FREECALLBACK free);
FMOD_RESULT Debug_SetLevel(unsigned int level);
FMOD_RESULT System_Create(System** ppSystem);

class Sound
{
public:
    FMOD_RESULT release();
    FMOD_RESULT getSubSound(int index, Sound** ppSubSound);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT getMode(FMOD_MODE* pMode);
    FMOD_RESULT getOpenState(FMOD_OPENSTATE* pState, unsigned int* pPercentBuffered, bool* pStarving);
    FMOD_RESULT getLength(unsigned int* pMilliseconds);

    // Test hooks: a stream that reports starving, or that fails to open.
    void Host_SetStarving(bool starving) { m_Starving = starving; }

    struct Impl;
    Impl* m_pImpl;
    bool  m_Starving;
};

class ChannelGroup
{
public:
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* pPaused);

    System* m_pSystem;
    bool    m_Paused;
};

class Channel
{
public:
    FMOD_RESULT stop();
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* pPaused);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* pVolume);
    FMOD_RESULT setPan(float pan);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* pMute);
    FMOD_RESULT setPriority(int priority);
    FMOD_RESULT setMode(FMOD_MODE mode);
    FMOD_RESULT setLoopCount(int loopCount);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pPos, const FMOD_VECTOR* pVel);
    FMOD_RESULT set3DDopplerLevel(float level);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* pProps);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* pProps);
    FMOD_RESULT setCallback(FMOD_CHANNEL_CALLBACKTYPE type, FMOD_CHANNEL_CALLBACK callback, int command);
    FMOD_RESULT setUserData(void* pUserData);
    FMOD_RESULT getUserData(void** ppUserData);
    FMOD_RESULT isPlaying(bool* pPlaying);

    struct Impl;
    Impl* m_pImpl;
};

class System
{
public:
    FMOD_RESULT init(int maxChannels, unsigned int flags, void* pExtraDriverData);
    FMOD_RESULT release();
    FMOD_RESULT update();
    FMOD_RESULT getVersion(unsigned int* pVersion);
    FMOD_RESULT setSpeakerMode(int speakerMode);
    FMOD_RESULT set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pPos, const FMOD_VECTOR* pVel,
                                        const FMOD_VECTOR* pForward, const FMOD_VECTOR* pUp);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_PROPERTIES* pProps);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_PROPERTIES* pProps);
    FMOD_RESULT createSound(const char* pNameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* pExInfo, Sound** ppSound);
    FMOD_RESULT createStream(const char* pName, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* pExInfo, Sound** ppSound);
    FMOD_RESULT playSound(int channelIndex, Sound* pSound, bool paused, Channel** ppChannel);
    FMOD_RESULT getMasterChannelGroup(ChannelGroup** ppGroup);
    FMOD_RESULT getChannelsPlaying(int* pCount);

    // Host extensions. Before init: open the loopback device at that rate in place of the output.
    static void Host_UseLoopback(int frequency);
    // Renders interleaved stereo float frames of the loopback device; 0 when there is none.
    int  Host_Render(float* pFrames, int numFrames);
    bool Host_IsLoopback() const;

    struct Impl;
    Impl* m_pImpl;
};
}

// Remote-speaker commands: the stand-in has no remote speakers and records each call for tests.
FMOD_RESULT FMOD_Wii_Controller_Command(int remote, int command);
FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Channel* pChannel, unsigned int mask);
struct FMOD_ControllerCall
{
    int          kind; // 0 command, 1 speaker routing
    int          remote;
    unsigned int value;
};
int                 FMOD_Host_GetControllerCallCount();
FMOD_ControllerCall FMOD_Host_GetControllerCall(int index);
void                FMOD_Host_ClearControllerCalls();
