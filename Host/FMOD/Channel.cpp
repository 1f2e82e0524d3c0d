/*
 * Works one voice through its handle: the setters keep their value in the channel's record and,
 * where it can be heard at once, pass it on to the OpenAL source or to the owning system's
 * helpers. A channel begins to sound at the first setPaused(false), which reads the mode and loop
 * count stored until then, so these are set beforehand. Commands for the controller speaker play
 * nothing here; they are logged in one list that the FMOD_Host functions read and clear.
 */
#include "Host/FMOD/FmodInternal.h"

#include <cmath>

namespace
{
// Never destroyed: the engine's heaps that hold its items are gone before static destructors run.
std::vector<FMOD_ControllerCall>& FmodControllerCalls()
{
    static std::vector<FMOD_ControllerCall>* s_pCalls = new std::vector<FMOD_ControllerCall>;
    return *s_pCalls;
}
} // namespace

// A stale channel (its sound ended or was stopped) refuses every call, as the kit's handles do.
#define CHANNEL_CHECK()                                                                                \
    if (m_pImpl == nullptr || !m_pImpl->inUse)                                                         \
    return FMOD_ERR_INVALID_HANDLE

FMOD_RESULT FMOD::Channel::stop()
{
    CHANNEL_CHECK();
    // Stopping is no end of the sound: no end callback.
    m_pImpl->pSystem->m_pImpl->FreeChannel(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPaused(bool paused)
{
    CHANNEL_CHECK();
    m_pImpl->paused = paused;
    System::Impl* s = m_pImpl->pSystem->m_pImpl;
    if (!paused && !m_pImpl->started)
    {
        // The loop settings are read only on this first unpause; a later setLoopCount changes the
        // stored number but not playsLeft.
        m_pImpl->started = true;
        bool loopNormal = (m_pImpl->mode & FMOD_LOOP_NORMAL) != 0;
        bool hardware = m_pImpl->pSound != nullptr && m_pImpl->pSound->m_pImpl->hardware;
        // With FMOD_LOOP_NORMAL, a loop count of -1 gives endless and playsLeft 0, while 2 gives
        // playsLeft 2 and no endless loop. A hardware sound in that mode loops endlessly whatever
        // the count.
        bool endless = loopNormal && (m_pImpl->loopCount < 0 || hardware);
        m_pImpl->playsLeft = loopNormal && !hardware && m_pImpl->loopCount > 0 ? m_pImpl->loopCount : 0;
        s->UpdateRolloff(this);
        s->ApplyGain(this);
        FmodHost::StreamState* pStream = m_pImpl->pSound != nullptr ? m_pImpl->pSound->m_pImpl->pStream : nullptr;
        if (pStream != nullptr)
        {
            // A stream's decoder plays the further passes; its queue never loops by itself.
            std::lock_guard<std::recursive_mutex> lock(s->streamLock);
            m_pImpl->playsLeft = 0;
            // The stream is started only for the channel it is bound to; another channel on the
            // same sound must not set it going.
            if (pStream->pChannel == this)
            {
                pStream->started = true;
                // Passes left for the decoder: 0 without looping, -1 for endless, else the loop
                // count itself.
                pStream->passesLeft = !loopNormal ? 0 : m_pImpl->loopCount < 0 ? -1 : m_pImpl->loopCount;
            }
            s->wake.notify_all();
        }
        else if (s->HasAL())
            alSourcei(m_pImpl->source, AL_LOOPING, endless ? AL_TRUE : AL_FALSE);
    }
    // Comes last, so that gain and looping are in place before the source may run.
    s->ApplyPaused(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getPaused(bool* pPaused)
{
    CHANNEL_CHECK();
    *pPaused = m_pImpl->paused;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setVolume(float volume)
{
    CHANNEL_CHECK();
    // Negative volumes become silence; there is no upper limit here.
    m_pImpl->volume = volume < 0.0f ? 0.0f : volume;
    m_pImpl->pSystem->m_pImpl->ApplyGain(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getVolume(float* pVolume)
{
    CHANNEL_CHECK();
    *pVolume = m_pImpl->volume;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPan(float pan)
{
    CHANNEL_CHECK();
    // The clamp keeps 1 - pan * pan from going negative under the root. The source then sits on a
    // half circle of radius 1 before the listener: pan 0 gives (0, 0, -1), pan 0.6 gives (0.6, 0,
    // -0.8).
    pan = pan < -1.0f ? -1.0f : pan > 1.0f ? 1.0f : pan;
    m_pImpl->pan = pan;
    if (m_pImpl->pSystem->m_pImpl->HasAL() && (m_pImpl->mode & FMOD_3D) == 0)
        alSource3f(m_pImpl->source, AL_POSITION, pan, 0.0f, -std::sqrt(1.0f - pan * pan));
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setMute(bool mute)
{
    CHANNEL_CHECK();
    m_pImpl->mute = mute;
    m_pImpl->pSystem->m_pImpl->ApplyGain(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getMute(bool* pMute)
{
    CHANNEL_CHECK();
    *pMute = m_pImpl->mute;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setPriority(int priority)
{
    CHANNEL_CHECK();
    if (priority < 0 || priority > 256)
        return FMOD_ERR_INVALID_PARAM;
    m_pImpl->priority = priority;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setMode(FMOD_MODE mode)
{
    CHANNEL_CHECK();
    // Replaces the whole mode, loop bits included.
    m_pImpl->mode = mode;
    if (m_pImpl->pSystem->m_pImpl->HasAL())
    {
        bool is3D = (mode & FMOD_3D) != 0;
        // A 2D source is placed relative to the listener, straight ahead. That is the centre
        // position, so a pan has to be set after the mode.
        alSourcei(m_pImpl->source, AL_SOURCE_RELATIVE, is3D ? AL_FALSE : AL_TRUE);
        if (is3D)
            alSource3f(m_pImpl->source, AL_POSITION, m_pImpl->pos.x, m_pImpl->pos.y, m_pImpl->pos.z);
        else
            alSource3f(m_pImpl->source, AL_POSITION, 0.0f, 0.0f, -1.0f);
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setLoopCount(int loopCount)
{
    CHANNEL_CHECK();
    m_pImpl->loopCount = loopCount;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DAttributes(const FMOD_VECTOR* pPos, const FMOD_VECTOR*)
{
    CHANNEL_CHECK();
    if (pPos != nullptr)
        m_pImpl->pos = *pPos;
    System::Impl* s = m_pImpl->pSystem->m_pImpl;
    if (s->HasAL() && (m_pImpl->mode & FMOD_3D) != 0)
        alSource3f(m_pImpl->source, AL_POSITION, m_pImpl->pos.x, m_pImpl->pos.y, m_pImpl->pos.z);
    // Before the start the position is only stored; the first unpause works out rolloff and gain
    // from it.
    if (m_pImpl->started)
    {
        s->UpdateRolloff(this);
        s->ApplyGain(this);
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::set3DDopplerLevel(float level)
{
    CHANNEL_CHECK();
    m_pImpl->doppler = level;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* pProps)
{
    CHANNEL_CHECK();
    // One call can set several instances: each one whose bit is in Flags gets the whole record.
    for (unsigned int i = 0; i < FMOD_REVERB_MAXINSTANCES; ++i)
        if (pProps->Flags & (FMOD_REVERB_CHANNELFLAGS_INSTANCE0 << i))
        {
            m_pImpl->reverb[i] = *pProps;
            m_pImpl->pSystem->m_pImpl->ApplyReverbSend(this, (int)i);
        }
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getReverbProperties(FMOD_REVERB_CHANNELPROPERTIES* pProps)
{
    CHANNEL_CHECK();
    // The caller picks the instance through Flags; with several bits set the lowest one answers,
    // and the record, Flags included, is overwritten.
    for (unsigned int i = 0; i < FMOD_REVERB_MAXINSTANCES; ++i)
        if (pProps->Flags & (FMOD_REVERB_CHANNELFLAGS_INSTANCE0 << i))
        {
            *pProps = m_pImpl->reverb[i];
            return FMOD_OK;
        }
    return FMOD_ERR_INVALID_PARAM;
}

FMOD_RESULT FMOD::Channel::setCallback(FMOD_CHANNEL_CALLBACKTYPE type, FMOD_CHANNEL_CALLBACK callback, int)
{
    CHANNEL_CHECK();
    if (type != FMOD_CHANNEL_CALLBACKTYPE_END)
        return FMOD_ERR_INVALID_PARAM;
    m_pImpl->callback = callback;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::setUserData(void* pUserData)
{
    CHANNEL_CHECK();
    m_pImpl->pUserData = pUserData;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Channel::getUserData(void** ppUserData)
{
    CHANNEL_CHECK();
    *ppUserData = m_pImpl->pUserData;
    return FMOD_OK;
}

// Unlike the other calls this one takes a stale channel: it answers false with FMOD_OK.
FMOD_RESULT FMOD::Channel::isPlaying(bool* pPlaying)
{
    *pPlaying = m_pImpl != nullptr && m_pImpl->inUse;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Wii_Controller_Command(int remote, int command)
{
    // The first field tells the kinds of entry apart: 0 is a command to a remote, 1 a speaker
    // mask, which has no remote and so carries -1.
    FmodControllerCalls().push_back({0, remote, (unsigned int)command});
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetControllerSpeaker(FMOD::Channel* pChannel, unsigned int mask)
{
    if (pChannel == nullptr || pChannel->m_pImpl == nullptr || !pChannel->m_pImpl->inUse)
        return FMOD_ERR_INVALID_HANDLE;
    FmodControllerCalls().push_back({1, -1, mask});
    return FMOD_OK;
}

int FMOD_Host_GetControllerCallCount() { return (int)FmodControllerCalls().size(); }

FMOD_ControllerCall FMOD_Host_GetControllerCall(int index)
{
    // An index out of range gives a record whose first field is -1, which no logged entry has.
    if (index < 0 || index >= (int)FmodControllerCalls().size())
        return {-1, -1, 0};
    return FmodControllerCalls()[(size_t)index];
}

void FMOD_Host_ClearControllerCalls() { FmodControllerCalls().clear(); }
