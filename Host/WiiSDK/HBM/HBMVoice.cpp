/*
 * Plays short menu sounds on an OpenAL context of their own. Load copies samples into a slot's
 * buffer, and Play binds that buffer to one of four shared sources and starts it; both open the
 * output on first use through Open. OpenAL calls act on whichever context is current, so every
 * method that touches sources or buffers sets up a ContextScope first. A failed Open is
 * remembered, and later calls then return 0 at once.
 */
#include "Host/WiiSDK/HBM/HBMVoice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <stdio.h>
#include <stdlib.h>

namespace
{
const int kSources = 4;

ALCdevice*  s_pDevice = nullptr;
ALCcontext* s_pContext = nullptr;
ALuint      s_Buffers[HBMVoice::kSlots] = {};
ALuint      s_Sources[kSources] = {};
int         s_NextSource = 0;

PFNALCSETTHREADCONTEXTPROC s_SetThreadContext = nullptr;
PFNALCGETTHREADCONTEXTPROC s_GetThreadContext = nullptr;

// The game's sound keeps the process-wide current context; the menu's is made current on the
// calling thread only, and the thread's own one comes back afterwards.
class ContextScope
{
public:
    ContextScope()
    {
        if (s_SetThreadContext != nullptr)
        {
            m_pPrevious = s_GetThreadContext();
            s_SetThreadContext(s_pContext);
        }
        else
        {
            m_pPrevious = alcGetCurrentContext();
            alcMakeContextCurrent(s_pContext);
        }
    }
    // Null is put back as well: a thread that had no context of its own then follows the
    // process-wide one again.
    ~ContextScope()
    {
        if (s_SetThreadContext != nullptr)
            s_SetThreadContext(m_pPrevious);
        else
            alcMakeContextCurrent(m_pPrevious);
    }

private:
    ALCcontext* m_pPrevious;
};

void CloseAtExit()
{
    HBMVoice::Instance()->Close();
}
} // namespace

HBMVoice* HBMVoice::Instance()
{
    static HBMVoice s_Voice;
    return &s_Voice;
}

void HBMVoice::SetEnabled(int enabled)
{
    m_Enabled = enabled ? 1 : 0;
}

int HBMVoice::Open()
{
    // Tested before m_Enabled, so SetEnabled(0) does not silence an output that is already open.
    if (m_Opened)
        return 1;
    if (!m_Enabled || m_OpenFailed)
        return 0;
    if (alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"))
    {
        s_SetThreadContext = (PFNALCSETTHREADCONTEXTPROC)alcGetProcAddress(nullptr, "alcSetThreadContext");
        s_GetThreadContext = (PFNALCGETTHREADCONTEXTPROC)alcGetProcAddress(nullptr, "alcGetThreadContext");
        // Both or neither: ContextScope tests only the setter and then calls the getter too.
        if (s_SetThreadContext == nullptr || s_GetThreadContext == nullptr)
            s_SetThreadContext = nullptr, s_GetThreadContext = nullptr;
    }
    s_pDevice = alcOpenDevice(nullptr);
    s_pContext = s_pDevice != nullptr ? alcCreateContext(s_pDevice, nullptr) : nullptr;
    if (s_pContext == nullptr)
    {
        if (s_pDevice != nullptr)
            alcCloseDevice(s_pDevice);
        s_pDevice = nullptr;
        m_OpenFailed = 1;
        fprintf(stderr, "HBM: no sound output can be opened; the menu is silent\n");
        return 0;
    }
    {
        ContextScope scope;
        // Drops any older error, so that the check below speaks for these two calls alone.
        alGetError();
        alGenSources(kSources, s_Sources);
        alGenBuffers(kSlots, s_Buffers);
        if (alGetError() != AL_NO_ERROR)
        {
            fprintf(stderr, "HBM: the sound output has no room for the menu's sounds; the menu is silent\n");
            m_OpenFailed = 1;
        }
        // Relative to the listener, a source at its default position sits at the listener,
        // wherever that is.
        for (int i = 0; i < kSources && !m_OpenFailed; ++i)
            alSourcei(s_Sources[i], AL_SOURCE_RELATIVE, AL_TRUE);
    }
    // The scope above has ended, so the context is no longer current when it is destroyed.
    if (m_OpenFailed)
    {
        alcDestroyContext(s_pContext);
        alcCloseDevice(s_pDevice);
        s_pContext = nullptr;
        s_pDevice = nullptr;
        return 0;
    }
    m_Opened = 1;
    // A static initialiser runs once, so reopening after Close does not register the exit handler
    // again.
    static int s_AtExit = atexit(CloseAtExit);
    (void)s_AtExit;
    return 1;
}

int HBMVoice::Load(int slot, const int16_t* pSamples, uint32_t count, uint32_t rate)
{
    if (slot < 0 || slot >= kSlots || pSamples == nullptr || count == 0 || !Open())
        return 0;
    ContextScope scope;
    alGetError();
    // A buffer that a source still holds cannot be refilled.
    for (int i = 0; i < kSources; ++i)
    {
        ALint buffer = 0;
        alGetSourcei(s_Sources[i], AL_BUFFER, &buffer);
        if ((ALuint)buffer == s_Buffers[slot])
        {
            alSourceStop(s_Sources[i]);
            alSourcei(s_Sources[i], AL_BUFFER, 0);
        }
    }
    alBufferData(s_Buffers[slot], AL_FORMAT_MONO16, pSamples, (ALsizei)(count * sizeof(int16_t)), (ALsizei)rate);
    return alGetError() == AL_NO_ERROR;
}

// Parts the sources from their buffers but keeps the buffers themselves, which a later Load
// refills.
void HBMVoice::UnloadAll()
{
    if (!m_Opened)
        return;
    ContextScope scope;
    for (int i = 0; i < kSources; ++i)
    {
        alSourceStop(s_Sources[i]);
        alSourcei(s_Sources[i], AL_BUFFER, 0);
    }
    alGetError();
}

int HBMVoice::Play(int slot, float gain)
{
    if (slot < 0 || slot >= kSlots || !Open())
        return 0;
    ContextScope scope;
    alGetError();
    // A free source, or else the one started longest ago.
    int chosen = -1;
    // With s_NextSource at 2 the order is 2, 3, 0, 1. If 2 and 3 play and 0 does not, 0 is chosen
    // and the next search starts at 1; if all four play, 2 is cut off and the next search starts
    // at 3.
    for (int i = 0; i < kSources && chosen < 0; ++i)
    {
        int source = (s_NextSource + i) % kSources;
        ALint state = AL_STOPPED;
        alGetSourcei(s_Sources[source], AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            chosen = source;
    }
    if (chosen < 0)
        chosen = s_NextSource;
    s_NextSource = (chosen + 1) % kSources;
    ALuint source = s_Sources[chosen];
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, (ALint)s_Buffers[slot]);
    alSourcef(source, AL_GAIN, gain);
    alSourcePlay(source);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    ++m_Starts;
    return 1;
}

int HBMVoice::Update()
{
    if (!m_Opened)
        return 0;
    ContextScope scope;
    int playing = 0;
    for (int i = 0; i < kSources; ++i)
    {
        ALint state = AL_STOPPED;
        alGetSourcei(s_Sources[i], AL_SOURCE_STATE, &state);
        playing += state == AL_PLAYING;
    }
    return playing;
}

// Sources go before buffers, since a buffer still attached to a source cannot be deleted. With
// m_Opened back at 0, a later Load or Play opens the output anew.
void HBMVoice::Close()
{
    if (!m_Opened)
        return;
    {
        ContextScope scope;
        alSourceStopv(kSources, s_Sources);
        alDeleteSources(kSources, s_Sources);
        alDeleteBuffers(kSlots, s_Buffers);
    }
    alcDestroyContext(s_pContext);
    alcCloseDevice(s_pDevice);
    s_pContext = nullptr;
    s_pDevice = nullptr;
    m_Opened = 0;
}
