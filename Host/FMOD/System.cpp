/*
 * Opens the AL output, or a loopback device in its place, and runs a fixed set of channels that
 * each keep one AL source from init to release. createSound and createStream make sounds with a
 * decoded buffer; playSound attaches that buffer to a free channel, paused and silent, and then
 * lets it start. After that update must be called regularly: it opens queued streams, refreshes 3D
 * gains, repeats sounds with plays left, and frees finished channels before calling their end
 * callbacks. The Apply methods remember what was last sent to AL and send only changes.
 */
#include "Host/FMOD/FmodInternal.h"

#include <AL/efx.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
// Above zero, init goes straight to the loopback device at this rate; otherwise it tries the real
// output first. It has to be set before init to have an effect.
int s_LoopbackFrequency = 0;

LPALCLOOPBACKOPENDEVICESOFT           s_alcLoopbackOpenDevice = nullptr;
LPALCISRENDERFORMATSUPPORTEDSOFT      s_alcIsRenderFormatSupported = nullptr;
LPALCRENDERSAMPLESSOFT                s_alcRenderSamples = nullptr;

bool LoadLoopbackFunctions()
{
    if (s_alcLoopbackOpenDevice != nullptr)
        return true;
    // Asked of the null device, because these functions are needed to open the loopback device in
    // the first place.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return false;
    s_alcLoopbackOpenDevice = (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    s_alcIsRenderFormatSupported =
        (LPALCISRENDERFORMATSUPPORTEDSOFT)alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT");
    s_alcRenderSamples = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    return s_alcLoopbackOpenDevice != nullptr && s_alcRenderSamples != nullptr;
}

// On failure the device is closed and cleared again, so the system is not left holding half an
// output.
bool OpenLoopback(FMOD::System::Impl* s, int frequency)
{
    if (!LoadLoopbackFunctions())
        return false;
    s->pDevice = s_alcLoopbackOpenDevice(nullptr);
    if (s->pDevice == nullptr)
        return false;
    // Stereo float is the layout Host_Render hands out. The two auxiliary sends match the two
    // reverb slots, one for each instance.
    ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, frequency, ALC_HRTF_SOFT, ALC_FALSE, ALC_MAX_AUXILIARY_SENDS, 2, 0};
    s->pContext = alcCreateContext(s->pDevice, attrs);
    if (s->pContext == nullptr)
    {
        alcCloseDevice(s->pDevice);
        s->pDevice = nullptr;
        return false;
    }
    s->loopback = true;
    return true;
}

bool OpenOutput(FMOD::System::Impl* s)
{
    s->pDevice = alcOpenDevice(nullptr);
    if (s->pDevice == nullptr)
        return false;
    ALCint attrs[] = {ALC_MAX_AUXILIARY_SENDS, 2, 0};
    s->pContext = alcCreateContext(s->pDevice, attrs);
    if (s->pContext == nullptr)
    {
        alcCloseDevice(s->pDevice);
        s->pDevice = nullptr;
        return false;
    }
    return true;
}

// A region is read whole and bounded by the file's own size before anything is decoded.
bool ReadRegion(const std::string& path, unsigned int offset, unsigned int length, std::vector<unsigned char>* pOut)
{
    FILE* pFile = fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        return false;
    bool ok = fseek(pFile, 0, SEEK_END) == 0;
    long size = ok ? ftell(pFile) : -1;
    // A length of 0 means up to the end of the file: 1000 bytes with an offset of 200 give 800. An
    // offset right at the end leaves 0, which the next test refuses.
    if (length == 0 && size >= 0 && (unsigned long)size >= offset)
        length = (unsigned int)((unsigned long)size - offset);
    // Added in 64 bits, since two large 32-bit values could wrap: 4,000,000,000 + 500,000,000
    // would become 205,032,704 and seem to fit.
    ok = ok && size >= 0 && (unsigned long long)offset + length <= (unsigned long long)size && length > 0;
    if (ok)
    {
        pOut->resize(length);
        ok = fseek(pFile, (long)offset, SEEK_SET) == 0 && fread(pOut->data(), 1, length, pFile) == length;
    }
    fclose(pFile);
    return ok;
}
}

// Muting overrides the product without changing volume, so unmuting brings the old level back. A
// volume of 0.8 with a rolloff of 0.5 sends 0.4.
void FMOD::System::Impl::ApplyGain(FMOD::Channel* pChannel)
{
    Channel::Impl* c = pChannel->m_pImpl;
    if (!HasAL() || c->source == 0)
        return;
    float gain = c->mute ? 0.0f : c->volume * c->rolloff;
    // Every AL call takes the context's lock: an unchanged gain is not sent again.
    if (gain == c->alGain)
        return;
    c->alGain = gain;
    alSourcef(c->source, AL_GAIN, gain);
}

// A channel sounds only when it has started and neither it nor the master group is paused. The
// group's flag is kept apart from the channel's, so resuming the group leaves individually paused
// channels paused.
void FMOD::System::Impl::ApplyPaused(FMOD::Channel* pChannel)
{
    Channel::Impl* c = pChannel->m_pImpl;
    bool pause = c->paused || master.m_Paused || !c->started;
    if (!HasAL() || c->source == 0 || pause == c->alPaused)
        return;
    c->alPaused = pause;
    if (pause)
        alSourcePause(c->source);
    else
        alSourcePlay(c->source);
}

// Distance matters only to a 3D channel with custom rolloff and a callback to ask; all others keep
// a factor of 1. The result is only stored, and ApplyGain must follow to make it heard.
void FMOD::System::Impl::UpdateRolloff(FMOD::Channel* pChannel)
{
    Channel::Impl* c = pChannel->m_pImpl;
    c->rolloff = 1.0f;
    if ((c->mode & FMOD_3D) == 0 || (c->mode & FMOD_3D_CUSTOMROLLOFF) == 0 || rolloff == nullptr)
        return;
    float dx = c->pos.x - listenerPos.x, dy = c->pos.y - listenerPos.y, dz = c->pos.z - listenerPos.z;
    float factor = rolloff(pChannel, std::sqrt(dx * dx + dy * dy + dz * dz));
    // The callback's answer is held to 0 through 1, and a NaN becomes silence instead of reaching
    // AL as a gain.
    c->rolloff = factor != factor ? 0.0f : factor < 0.0f ? 0.0f : factor > 1.0f ? 1.0f : factor;
}

// Returns a channel to its unused state without running its end callback; update does that itself.
void FMOD::System::Impl::FreeChannel(FMOD::Channel* pChannel)
{
    Channel::Impl* c = pChannel->m_pImpl;
    if (HasAL() && c->source != 0)
    {
        // AL does not let the buffer of a playing source be changed, so the stop comes first.
        // Letting go of the buffer is what allows Sound::release to delete it.
        alSourceStop(c->source);
        alSourcei(c->source, AL_BUFFER, 0);
        ClearReverbSends(pChannel);
    }
    // The source and the owner outlive each sound, so they are carried across the reset; losing
    // the source name here would leak it.
    ALuint source = c->source;
    FMOD::System* pSystem = c->pSystem;
    *c = Channel::Impl();
    c->source = source;
    c->pSystem = pSystem;
}

// Reads the file region and decodes all of it into the sound's buffer on the calling thread. The
// state always ends as READY or ERROR, which is what playSound and createStream test.
void FMOD::System::Impl::OpenStream(FMOD::Sound* pSound)
{
    Sound::Impl* d = pSound->m_pImpl;
    std::vector<unsigned char> image;
    if (!ReadRegion(d->path, d->offset, d->length, &image) ||
        !FmodHost::DecodeImage(image.data(), image.size(), d->buffer, &d->lengthMs))
        d->state = FMOD_OPENSTATE_ERROR;
    else
        d->state = FMOD_OPENSTATE_READY;
}

void FMOD::System::Host_UseLoopback(int frequency) { s_LoopbackFrequency = frequency; }

bool FMOD::System::Host_IsLoopback() const { return m_pImpl->loopback; }

// pFrames needs room for two floats per frame, so 512 frames take 1024 floats. A loopback device
// advances only as it is rendered, so sounds on it progress and end only through these calls.
int FMOD::System::Host_Render(float* pFrames, int numFrames)
{
    if (!m_pImpl->loopback || s_alcRenderSamples == nullptr || numFrames <= 0)
        return 0;
    s_alcRenderSamples(m_pImpl->pDevice, pFrames, numFrames);
    return numFrames;
}

FMOD_RESULT FMOD::System_Create(System** ppSystem)
{
    System* pSystem = FmodHost::New<System>();
    if (pSystem == nullptr)
        return FMOD_ERR_MEMORY;
    pSystem->m_pImpl = FmodHost::New<System::Impl>();
    if (pSystem->m_pImpl == nullptr)
    {
        FmodHost::Delete(pSystem);
        return FMOD_ERR_MEMORY;
    }
    // The group reaches the channels through this pointer when it is paused or resumed.
    pSystem->m_pImpl->master.m_pSystem = pSystem;
    *ppSystem = pSystem;
    return FMOD_OK;
}

// Accepts 1 to 4096 channels, once. With no device at all it still sets up the channels and counts
// as initialised, but returns FMOD_ERR_OUTPUT_INIT.
FMOD_RESULT FMOD::System::init(int maxChannels, unsigned int, void*)
{
    Impl* s = m_pImpl;
    if (s->initialised || maxChannels <= 0 || maxChannels > 4096)
        return FMOD_ERR_INVALID_PARAM;
    // No output device (or none wanted): the loopback device mixes into nothing, so play goes on.
    bool open = s_LoopbackFrequency > 0 ? OpenLoopback(s, s_LoopbackFrequency) : OpenOutput(s) || OpenLoopback(s, 48000);
    if (open)
    {
        // AL calls act on the current context, so this comes before the sources are generated.
        // Distance attenuation is then turned off in AL, leaving it to UpdateRolloff.
        alcMakeContextCurrent(s->pContext);
        alDistanceModel(AL_NONE);
    }
    s->maxChannels = maxChannels;
    s->pChannels = (Channel*)FmodHost::Alloc(sizeof(Channel) * (unsigned int)maxChannels);
    if (s->pChannels == nullptr)
        return FMOD_ERR_MEMORY;
    for (int i = 0; i < maxChannels; ++i)
    {
        s->pChannels[i].m_pImpl = FmodHost::New<Channel::Impl>();
        Channel::Impl* c = s->pChannels[i].m_pImpl;
        c->pSystem = this;
        if (open)
        {
            alGenSources(1, &c->source);
            // The device may have fewer sources than channels wanted. Such a channel keeps source
            // 0, which ApplyGain, ApplyPaused and the reverb sends check for and skip.
            if (alGetError() != AL_NO_ERROR)
                c->source = 0;
        }
    }
    // Comes after the channels, as it sizes its send tables from maxChannels, and needs the
    // current context.
    s->OpenReverb();
    s->initialised = true;
    return open ? FMOD_OK : FMOD_ERR_OUTPUT_INIT;
}

// Tears down in reverse: reverb, sources, context, then device. Sounds must be released earlier,
// because Sound::release works through this system and its channels.
FMOD_RESULT FMOD::System::release()
{
    Impl* s = m_pImpl;
    s->CloseReverb();
    for (int i = 0; i < s->maxChannels; ++i)
    {
        Channel::Impl* c = s->pChannels[i].m_pImpl;
        if (s->HasAL() && c->source != 0)
        {
            alSourceStop(c->source);
            alDeleteSources(1, &c->source);
        }
        FmodHost::Delete(c);
    }
    FmodHost::Free(s->pChannels);
    if (s->pContext != nullptr)
    {
        // A context should not be destroyed while it is current. One that belongs to somebody else
        // is left in place.
        if (alcGetCurrentContext() == s->pContext)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(s->pContext);
    }
    if (s->pDevice != nullptr)
        alcCloseDevice(s->pDevice);
    FmodHost::Delete(s);
    FmodHost::Delete(this);
    return FMOD_OK;
}

// Runs on the caller's thread, and so do the end callbacks it makes.
FMOD_RESULT FMOD::System::update()
{
    Impl* s = m_pImpl;
    std::vector<Sound*> opening;
    // The queue is emptied before the work starts, so a stream that an end callback queues further
    // down waits for the next update.
    opening.swap(s->openingStreams);
    for (Sound* pSound : opening)
        s->OpenStream(pSound);
    s->UpdateReverbSlots();
    for (int i = 0; i < s->maxChannels; ++i)
    {
        Channel*       pChannel = &s->pChannels[i];
        Channel::Impl* c = pChannel->m_pImpl;
        if (!c->inUse || !c->started)
            continue;
        // The listener or the channel may have moved since the last update, so the gain of a 3D
        // channel is worked out afresh each time.
        if ((c->mode & FMOD_3D) != 0)
        {
            s->UpdateRolloff(pChannel);
            s->ApplyGain(pChannel);
        }
        if (!s->HasAL() || c->alPaused)
            continue;
        ALint state = AL_STOPPED;
        alGetSourcei(c->source, AL_SOURCE_STATE, &state);
        if (state != AL_STOPPED)
            continue;
        // playsLeft counts the passes still to come: with 2, the source is restarted twice, and
        // the third stop ends the sound. No callback runs for the passes between.
        if (c->playsLeft > 0)
        {
            --c->playsLeft;
            alSourceRewind(c->source);
            alSourcePlay(c->source);
            continue;
        }
        // Saved first because FreeChannel wipes both.
        FMOD_CHANNEL_CALLBACK callback = c->callback;
        void*                 pUserData = c->pUserData;
        s->FreeChannel(pChannel);
        // The sound is gone before the callback runs, so the callback may play the next one at once;
        // the channel still answers for its user data while the callback runs.
        c->inUse = true;
        c->started = true;
        // If the callback calls update itself, this makes the inner call pass over the channel, so
        // its end is not reported twice.
        c->alPaused = true;
        c->pUserData = pUserData;
        if (callback != nullptr)
            callback(pChannel, FMOD_CHANNEL_CALLBACKTYPE_END, nullptr, nullptr);
        // Only now can playSound take this channel; a sound started inside the callback went to
        // another one.
        c->inUse = false;
        c->started = false;
        c->pUserData = nullptr;
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::getVersion(unsigned int* pVersion)
{
    *pVersion = 0x00010000;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::setSpeakerMode(int speakerMode)
{
    m_pImpl->speakerMode = speakerMode;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::set3DRolloffCallback(FMOD_3D_ROLLOFFCALLBACK callback)
{
    m_pImpl->rolloff = callback;
    return FMOD_OK;
}

// Only listener 0 exists, and the velocity is ignored. The position is kept even without AL,
// because UpdateRolloff measures distances from it.
FMOD_RESULT FMOD::System::set3DListenerAttributes(int listener, const FMOD_VECTOR* pPos, const FMOD_VECTOR*,
                                                  const FMOD_VECTOR* pForward, const FMOD_VECTOR* pUp)
{
    if (listener != 0)
        return FMOD_ERR_INVALID_PARAM;
    if (pPos != nullptr)
        m_pImpl->listenerPos = *pPos;
    if (!m_pImpl->HasAL())
        return FMOD_OK;
    alListener3f(AL_POSITION, m_pImpl->listenerPos.x, m_pImpl->listenerPos.y, m_pImpl->listenerPos.z);
    // AL takes both directions in a single call, so one without the other leaves the orientation
    // as it was.
    if (pForward != nullptr && pUp != nullptr)
    {
        ALfloat orientation[6] = {pForward->x, pForward->y, pForward->z, pUp->x, pUp->y, pUp->z};
        alListenerfv(AL_ORIENTATION, orientation);
    }
    return FMOD_OK;
}

// The Instance field picks the entry, and the whole struct replaces what was there. It is stored
// first because ApplyReverb reads the stored copy.
FMOD_RESULT FMOD::System::setReverbProperties(const FMOD_REVERB_PROPERTIES* pProps)
{
    if (pProps->Instance < 0 || pProps->Instance >= (int)FMOD_REVERB_MAXINSTANCES)
        return FMOD_ERR_INVALID_PARAM;
    m_pImpl->reverb[pProps->Instance] = *pProps;
    m_pImpl->ApplyReverb(pProps->Instance);
    return FMOD_OK;
}

// Instance is an input here: the caller sets it to choose which entry is copied back.
FMOD_RESULT FMOD::System::getReverbProperties(FMOD_REVERB_PROPERTIES* pProps)
{
    if (pProps->Instance < 0 || pProps->Instance >= (int)FMOD_REVERB_MAXINSTANCES)
        return FMOD_ERR_INVALID_PARAM;
    *pProps = m_pImpl->reverb[pProps->Instance];
    return FMOD_OK;
}

// Takes only sounds in memory, with their size in pExInfo->length. On any failure *ppSound stays
// null and the AL buffer is given back.
FMOD_RESULT FMOD::System::createSound(const char* pNameOrData, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* pExInfo,
                                      Sound** ppSound)
{
    *ppSound = nullptr;
    if ((mode & FMOD_OPENMEMORY) == 0 || pExInfo == nullptr || pNameOrData == nullptr)
        return FMOD_ERR_UNSUPPORTED;
    Impl*  s = m_pImpl;
    ALuint buffer = 0;
    // Generated before decoding so that DecodeImage can fill it. Without AL it stays 0, and the
    // sound still gets its length.
    if (s->HasAL())
        alGenBuffers(1, &buffer);
    unsigned int lengthMs = 0;
    if (!FmodHost::DecodeImage((const unsigned char*)pNameOrData, pExInfo->length, buffer, &lengthMs))
    {
        if (buffer != 0)
            alDeleteBuffers(1, &buffer);
        return FMOD_ERR_FORMAT;
    }
    Sound* pSound = FmodHost::New<Sound>();
    Sound::Impl* d = FmodHost::New<Sound::Impl>();
    if (pSound == nullptr || d == nullptr)
    {
        FmodHost::Delete(pSound);
        FmodHost::Delete(d);
        if (buffer != 0)
            alDeleteBuffers(1, &buffer);
        return FMOD_ERR_MEMORY;
    }
    d->pSystem = this;
    d->buffer = buffer;
    d->mode = mode;
    d->hardware = (mode & FMOD_HARDWARE) != 0;
    d->lengthMs = lengthMs;
    pSound->m_pImpl = d;
    pSound->m_Starving = false;
    *ppSound = pSound;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::createStream(const char* pName, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* pExInfo,
                                       Sound** ppSound)
{
    *ppSound = nullptr;
    if (pName == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Opened only to see that it exists, so a missing file is reported at once even for a
    // non-blocking stream. Later failures of such a stream show only in its open state.
    FILE* pFile = fopen(pName, "rb");
    if (pFile == nullptr)
        return FMOD_ERR_FILE_NOTFOUND;
    fclose(pFile);
    Impl*        s = m_pImpl;
    Sound*       pSound = FmodHost::New<Sound>();
    Sound::Impl* d = FmodHost::New<Sound::Impl>();
    if (pSound == nullptr || d == nullptr)
    {
        FmodHost::Delete(pSound);
        FmodHost::Delete(d);
        return FMOD_ERR_MEMORY;
    }
    d->pSystem = this;
    d->mode = mode;
    d->isStream = true;
    d->path = pName;
    d->offset = pExInfo != nullptr ? pExInfo->fileoffset : 0;
    d->length = pExInfo != nullptr ? pExInfo->length : 0;
    if (s->HasAL())
        alGenBuffers(1, &d->buffer);
    pSound->m_pImpl = d;
    pSound->m_Starving = false;
    if (mode & FMOD_NONBLOCKING)
    {
        // While it is LOADING, playSound answers FMOD_ERR_NOTREADY. The next update opens the
        // stream.
        d->state = FMOD_OPENSTATE_LOADING;
        s->openingStreams.push_back(pSound);
    }
    else
    {
        s->OpenStream(pSound);
        if (d->state == FMOD_OPENSTATE_ERROR)
        {
            // Frees the half-made sound along with its buffer. It was never queued, so update
            // cannot meet it.
            pSound->release();
            return FMOD_ERR_FORMAT;
        }
    }
    *ppSound = pSound;
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::playSound(int channelIndex, Sound* pSound, bool paused, Channel** ppChannel)
{
    *ppChannel = nullptr;
    Impl* s = m_pImpl;
    if (pSound == nullptr || pSound->m_pImpl == nullptr)
        return FMOD_ERR_INVALID_HANDLE;
    if (pSound->m_pImpl->state != FMOD_OPENSTATE_READY)
        return FMOD_ERR_NOTREADY;
    Channel* pChannel = nullptr;
    // A negative index takes the lowest free channel. Any other index must itself be free: a busy
    // channel is not stolen, and the call fails.
    for (int i = 0; i < s->maxChannels && pChannel == nullptr; ++i)
        if (!s->pChannels[i].m_pImpl->inUse && (channelIndex < 0 || channelIndex == i))
            pChannel = &s->pChannels[i];
    if (pChannel == nullptr)
        return FMOD_ERR_UNSUPPORTED;
    Channel::Impl* c = pChannel->m_pImpl;
    c->inUse = true;
    c->pSound = pSound;
    c->mode = pSound->m_pImpl->mode;
    // Claimed as paused even when the caller wants it playing, so that setPaused(false) below sees
    // a change and starts the source.
    c->paused = true;
    c->alPaused = true;
    if (s->HasAL() && c->source != 0)
    {
        alSourcei(c->source, AL_BUFFER, (ALint)pSound->m_pImpl->buffer);
        // Silent until the first ApplyGain, so no sound leaks out at the previous user's level.
        // alGain has to match, or ApplyGain could take the real gain as already sent.
        alSourcef(c->source, AL_GAIN, 0.0f);
        c->alGain = 0.0f;
    }
    pChannel->setMode(c->mode);
    *ppChannel = pChannel;
    if (!paused)
        pChannel->setPaused(false);
    return FMOD_OK;
}

FMOD_RESULT FMOD::System::getMasterChannelGroup(ChannelGroup** ppGroup)
{
    *ppGroup = &m_pImpl->master;
    return FMOD_OK;
}

// Counts claimed channels, so paused ones are included, as is a channel whose end callback is
// running.
FMOD_RESULT FMOD::System::getChannelsPlaying(int* pCount)
{
    int count = 0;
    for (int i = 0; i < m_pImpl->maxChannels; ++i)
        count += m_pImpl->pChannels[i].m_pImpl->inUse ? 1 : 0;
    *pCount = count;
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::setPaused(bool paused)
{
    // Set before the loop, because ApplyPaused reads it to decide each channel's state. Channels
    // claimed later pick it up in their own ApplyPaused call.
    m_Paused = paused;
    System::Impl* s = m_pSystem->m_pImpl;
    for (int i = 0; i < s->maxChannels; ++i)
        if (s->pChannels[i].m_pImpl->inUse)
            s->ApplyPaused(&s->pChannels[i]);
    return FMOD_OK;
}

FMOD_RESULT FMOD::ChannelGroup::getPaused(bool* pPaused)
{
    *pPaused = m_Paused;
    return FMOD_OK;
}
