// What the sound kit's objects keep behind their public faces; shared by its source files only.
#pragma once

#include "Host/FMOD/Fmod.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <sndfile.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FmodHost
{
void* Alloc(unsigned int size);
void  Free(void* p);

template <class T>
T* New()
{
    void* p = Alloc(sizeof(T));
    return p != nullptr ? new (p) T() : nullptr;
}
template <class T>
void Delete(T* p)
{
    if (p != nullptr)
    {
        p->~T();
        Free(p);
    }
}

// Decodes a WAV/FLAC/Ogg file image into the AL buffer (0: decode only). 0 when it is no such image.
int DecodeImage(const unsigned char* pData, size_t length, ALuint buffer, unsigned int* pLengthMs);

// One stream's decoding. Everything but the two atomics is guarded by the system's stream lock.
struct StreamState
{
    enum
    {
        kBuffers = 4,
        kChunkFrames = 4096, // about 85 ms at 48 kHz; the queue holds about a third of a second
        kPrimeBuffers = 2
    };

    FMOD::Sound*   pOwner = nullptr;
    std::string    path;
    unsigned int   offset = 0;
    unsigned int   length = 0; // 0: to the end of the file
    FILE*          pFile = nullptr;
    SNDFILE*       pSnd = nullptr;
    SF_INFO        info = {};
    long long      regionBase = 0;
    long long      regionLength = 0;
    long long      regionPos = 0;
    unsigned int   lengthMs = 0;
    ALuint         buffers[kBuffers] = {};
    ALuint         freeList[kBuffers] = {};
    int            numFree = 0;
    FMOD::Channel* pChannel = nullptr; // the channel playing the stream, if any
    ALuint         source = 0;
    bool           started = false; // the channel has been unpaused once
    bool           paused = true;
    bool           eof = false;     // the last chunk is queued
    int            passesLeft = 0;  // further passes of the region; negative: endless
    std::atomic<int>  state{FMOD_OPENSTATE_LOADING};
    std::atomic<bool> starving{false};
};

bool OpenStreamState(StreamState* s, bool hasAL);
void CloseStreamState(StreamState* s, bool hasAL);
// Unqueues the played buffers and queues up to maxBuffers new chunks; the count queued.
int  FillStream(StreamState* s, int maxBuffers);
void ServiceStream(StreamState* s, bool hasAL);
// The last chunk has been queued and played.
bool StreamFinished(StreamState* s);
// How full the queue of decoded chunks not yet played is, 0-100; 100 once the last chunk is queued.
unsigned int BufferedPercent(StreamState* s, bool hasAL);
}

struct FMOD::Sound::Impl
{
    FMOD::System*  pSystem = nullptr;
    FMOD::Sound*   pParent = nullptr; // set on the sub-sound
    FMOD::Sound*   pSub = nullptr;
    ALuint         buffer = 0;
    FMOD_MODE      mode = 0;
    FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
    bool           isStream = false;
    bool           hardware = false; // hardware voices loop for ever under FMOD_LOOP_NORMAL
    unsigned int   lengthMs = 0;
    FmodHost::StreamState* pStream = nullptr; // a stream's decoding, owned by the system's list
};

struct FMOD::Channel::Impl
{
    FMOD::System*          pSystem = nullptr;
    ALuint                 source = 0;
    FMOD::Sound*           pSound = nullptr;
    bool                   inUse = false;
    bool                   started = false;
    bool                   paused = false;
    bool                   alPaused = false;
    bool                   mute = false;
    float                  volume = 1.0f;
    float                  pan = 0.0f;
    float                  rolloff = 1.0f;
    float                  alGain = -1.0f; // last gain given to the source; -1 before the first
    float                  doppler = 1.0f;
    int                    priority = 128;
    FMOD_MODE              mode = FMOD_2D;
    int                    loopCount = -1;
    int                    playsLeft = 0;
    FMOD_VECTOR            pos = {0, 0, 0};
    void*                  pUserData = nullptr;
    FMOD_CHANNEL_CALLBACK  callback = nullptr;
    FMOD_REVERB_CHANNELPROPERTIES reverb[FMOD_REVERB_MAXINSTANCES] = {};
};

struct FMOD::System::Impl
{
    ALCdevice*              pDevice = nullptr;
    ALCcontext*             pContext = nullptr;
    bool                    loopback = false;
    bool                    initialised = false;
    int                     maxChannels = 0;
    FMOD::Channel*          pChannels = nullptr;
    FMOD_3D_ROLLOFFCALLBACK rolloff = nullptr;
    FMOD_VECTOR             listenerPos = {0, 0, 0};
    FMOD::ChannelGroup      master = {nullptr, false};
    int                     speakerMode = 0;
    FMOD_REVERB_PROPERTIES  reverb[FMOD_REVERB_MAXINSTANCES] = {};
    // Streams and their decoder thread; the lock is taken by every call that touches a stream.
    std::recursive_mutex                 streamLock;
    std::condition_variable_any          wake;
    std::thread                          decoder;
    bool                                 quit = false;
    std::vector<FmodHost::StreamState*>  streams;
    // Reverb instances 0 and 1 are EFX reverb slots when the device has them; each channel sends to
    // them through two filters of its own whose gain is its send level.
    bool                    efx = false;
    ALuint                  effects[2] = {0, 0};
    ALuint                  slots[2] = {0, 0};
    // From the kit's own memory, as its channels are: 2 per channel each.
    ALuint*                 sendFilters = nullptr;
    unsigned char*          sendOn = nullptr; // the send has a gain above 0
    size_t                  numSends = 0;
    // A slot is mixed only while channels send to it, and for its tail after the last one stopped.
    int                     activeSends[2] = {0, 0};
    bool                    slotAttached[2] = {false, false};
    double                  idleSince[2] = {0.0, 0.0};

    bool HasAL() const { return pContext != nullptr; }
    void ApplyGain(FMOD::Channel* pChannel);
    void ApplyPaused(FMOD::Channel* pChannel);
    void UpdateRolloff(FMOD::Channel* pChannel);
    void FreeChannel(FMOD::Channel* pChannel);
    void StartDecoder();
    void StopDecoder();
    void AttachStream(FMOD::Channel* pChannel, FmodHost::StreamState* pStream);
    void OpenReverb();
    void CloseReverb();
    void ApplyReverb(int instance);
    void ApplyReverbSend(FMOD::Channel* pChannel, int instance);
    void ClearReverbSends(FMOD::Channel* pChannel);
    void UpdateReverbSlots();
    void SetSend(size_t index, int instance, bool on);
};
