// The kit's reverb on OpenAL Soft's EFX: instance n is an auxiliary slot holding a reverb effect set
// from the kit's properties (levels in millibels), and a channel's Room level for instance n is the
// gain of its send to that slot.
#include "Host/FMOD/FmodInternal.h"

#include <AL/efx.h>

#include <math.h>
#include <string.h>

#include <chrono>

namespace
{
// EFX is an extension, so its functions are looked up by name at run time. These stay null until
// LoadEfx has run on a device with the extension, which is what CloseReverb tests before it
// deletes anything.
LPALGENEFFECTS                s_alGenEffects = nullptr;
LPALDELETEEFFECTS             s_alDeleteEffects = nullptr;
LPALEFFECTI                   s_alEffecti = nullptr;
LPALEFFECTF                   s_alEffectf = nullptr;
LPALGENAUXILIARYEFFECTSLOTS   s_alGenAuxiliaryEffectSlots = nullptr;
LPALDELETEAUXILIARYEFFECTSLOTS s_alDeleteAuxiliaryEffectSlots = nullptr;
LPALAUXILIARYEFFECTSLOTI      s_alAuxiliaryEffectSloti = nullptr;
LPALGENFILTERS                s_alGenFilters = nullptr;
LPALDELETEFILTERS             s_alDeleteFilters = nullptr;
LPALFILTERI                   s_alFilteri = nullptr;
LPALFILTERF                   s_alFilterf = nullptr;

// True only when every entry point was found, so code that runs with efx set calls them without
// testing them one by one.
bool LoadEfx(ALCdevice* pDevice)
{
    if (pDevice == nullptr || !alcIsExtensionPresent(pDevice, "ALC_EXT_EFX"))
        return false;
    s_alGenEffects = (LPALGENEFFECTS)alGetProcAddress("alGenEffects");
    s_alDeleteEffects = (LPALDELETEEFFECTS)alGetProcAddress("alDeleteEffects");
    s_alEffecti = (LPALEFFECTI)alGetProcAddress("alEffecti");
    s_alEffectf = (LPALEFFECTF)alGetProcAddress("alEffectf");
    s_alGenAuxiliaryEffectSlots = (LPALGENAUXILIARYEFFECTSLOTS)alGetProcAddress("alGenAuxiliaryEffectSlots");
    s_alDeleteAuxiliaryEffectSlots = (LPALDELETEAUXILIARYEFFECTSLOTS)alGetProcAddress("alDeleteAuxiliaryEffectSlots");
    s_alAuxiliaryEffectSloti = (LPALAUXILIARYEFFECTSLOTI)alGetProcAddress("alAuxiliaryEffectSloti");
    s_alGenFilters = (LPALGENFILTERS)alGetProcAddress("alGenFilters");
    s_alDeleteFilters = (LPALDELETEFILTERS)alGetProcAddress("alDeleteFilters");
    s_alFilteri = (LPALFILTERI)alGetProcAddress("alFilteri");
    s_alFilterf = (LPALFILTERF)alGetProcAddress("alFilterf");
    return s_alGenEffects && s_alDeleteEffects && s_alEffecti && s_alEffectf && s_alGenAuxiliaryEffectSlots &&
           s_alDeleteAuxiliaryEffectSlots && s_alAuxiliaryEffectSloti && s_alGenFilters && s_alDeleteFilters &&
           s_alFilteri && s_alFilterf;
}

float Clamp(float value, float low, float high)
{
    // A NaN is the one value unequal to itself. It becomes low here, since it would fail both
    // range comparisons and pass through unchanged.
    return value != value ? low : (value < low ? low : (value > high ? high : value));
}

float MillibelsToGain(int millibels, float high)
{
    // 100 millibels are one decibel and 20 dB a factor of ten in amplitude, hence the 2000: 0
    // gives 1.0, -2000 gives 0.1 and -10000 gives 0.00001. Positive levels go above 1 until high
    // stops them.
    return Clamp(powf(10.0f, (float)millibels / 2000.0f), 0.0f, high);
}

// Seconds on a clock that never steps back, so idle times stay right when the system time is
// changed.
double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// Needs the context and maxChannels from init. Any failure leaves efx false, and the other reverb
// methods then do nothing, so sound plays on without reverb.
void FMOD::System::Impl::OpenReverb()
{
    efx = false;
    if (!HasAL() || !LoadEfx(pDevice))
        return;
    // Drops any older error, so that the check after the filters are made reports only on the
    // objects generated here.
    alGetError();
    s_alGenEffects(2, effects);
    s_alGenAuxiliaryEffectSlots(2, slots);
    numSends = (size_t)maxChannels * 2;
    sendFilters = (ALuint*)FmodHost::Alloc((unsigned int)(numSends * sizeof(ALuint)));
    sendOn = (unsigned char*)FmodHost::Alloc((unsigned int)numSends);
    if (sendFilters == nullptr || sendOn == nullptr)
    {
        // The filter array may exist but hold no names yet. A count of zero keeps CloseReverb from
        // passing its raw contents to AL.
        numSends = 0;
        CloseReverb();
        return;
    }
    memset(sendFilters, 0, numSends * sizeof(ALuint));
    memset(sendOn, 0, numSends);
    activeSends[0] = activeSends[1] = 0;
    slotAttached[0] = slotAttached[1] = false;
    s_alGenFilters((ALsizei)numSends, sendFilters);
    if (alGetError() != AL_NO_ERROR)
    {
        CloseReverb();
        return;
    }
    for (int i = 0; i < 2; ++i)
        s_alEffecti(effects[i], AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    for (size_t i = 0; i < numSends; ++i)
    {
        // The type comes first because the gains belong to the lowpass type. With the
        // high-frequency gain at 1 the filter acts as a plain volume control for its send.
        s_alFilteri(sendFilters[i], AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        s_alFilterf(sendFilters[i], AL_LOWPASS_GAINHF, 1.0f);
    }
    // Must be set before the loop below, as ApplyReverb returns at once while it is false.
    efx = true;
    // Silent until the first properties arrive.
    for (int i = 0; i < 2; ++i)
    {
        reverb[i].Instance = i;
        reverb[i].Room = -10000;
        ApplyReverb(i);
    }
}

// Serves both shutdown and a failed OpenReverb. It has to run while the context and the channels'
// sources still exist.
void FMOD::System::Impl::CloseReverb()
{
    if (HasAL() && s_alDeleteAuxiliaryEffectSlots != nullptr)
    {
        // AL refuses to delete a slot that a source still sends to, so the sends are cut first.
        for (int i = 0; i < maxChannels; ++i)
            if (pChannels != nullptr && pChannels[i].m_pImpl != nullptr && pChannels[i].m_pImpl->source != 0)
                ClearReverbSends(&pChannels[i]);
        if (slots[0] != 0)
            s_alDeleteAuxiliaryEffectSlots(2, slots);
        if (effects[0] != 0)
            s_alDeleteEffects(2, effects);
        if (sendFilters != nullptr && numSends > 0)
            s_alDeleteFilters((ALsizei)numSends, sendFilters);
    }
    slots[0] = slots[1] = effects[0] = effects[1] = 0;
    FmodHost::Free(sendFilters);
    FmodHost::Free(sendOn);
    sendFilters = nullptr;
    sendOn = nullptr;
    numSends = 0;
    activeSends[0] = activeSends[1] = 0;
    slotAttached[0] = slotAttached[1] = false;
    efx = false;
}

// Copies the stored properties into the AL effect object. Instances above 1 can be stored by
// setReverbProperties but have no slot, so they end here.
void FMOD::System::Impl::ApplyReverb(int instance)
{
    if (!efx || instance < 0 || instance > 1)
        return;
    const FMOD_REVERB_PROPERTIES& p = reverb[instance];
    ALuint effect = effects[instance];
    // AL rejects an out-of-range value and keeps the old one, so each property is clamped to its
    // legal range before it is sent.
    s_alEffectf(effect, AL_REVERB_GAIN, MillibelsToGain(p.Room, AL_REVERB_MAX_GAIN));
    s_alEffectf(effect, AL_REVERB_DECAY_TIME, Clamp(p.DecayTime, AL_REVERB_MIN_DECAY_TIME, AL_REVERB_MAX_DECAY_TIME));
    s_alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, MillibelsToGain(p.Reflections, AL_REVERB_MAX_REFLECTIONS_GAIN));
    s_alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY,
                Clamp(p.ReflectionsDelay, AL_REVERB_MIN_REFLECTIONS_DELAY, AL_REVERB_MAX_REFLECTIONS_DELAY));
    s_alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, MillibelsToGain(p.Reverb, AL_REVERB_MAX_LATE_REVERB_GAIN));
    s_alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY,
                Clamp(p.ReverbDelay, AL_REVERB_MIN_LATE_REVERB_DELAY, AL_REVERB_MAX_LATE_REVERB_DELAY));
    s_alEffectf(effect, AL_REVERB_DIFFUSION, Clamp(p.EnvDiffusion, AL_REVERB_MIN_DIFFUSION, AL_REVERB_MAX_DIFFUSION));
    // A slot takes an effect's settings when the effect is attached again.
    if (slotAttached[instance])
        s_alAuxiliaryEffectSloti(slots[instance], AL_EFFECTSLOT_EFFECT, (ALint)effect);
}

// Counts the live sends of each instance and attaches the effect when the first one opens. Only a
// change of state gets past the first test, so repeated calls cannot count a send twice.
void FMOD::System::Impl::SetSend(size_t index, int instance, bool on)
{
    if (index >= numSends || (sendOn[index] != 0) == on)
        return;
    sendOn[index] = on ? 1 : 0;
    activeSends[instance] += on ? 1 : -1;
    // Zero is reached only by switching the last send off. With two sends open, the first to close
    // leaves 1 and nothing happens; the second leaves 0 and starts the idle time that
    // UpdateReverbSlots measures.
    if (activeSends[instance] == 0)
        idleSince[instance] = Now();
    else if (!slotAttached[instance])
    {
        slotAttached[instance] = true;
        s_alAuxiliaryEffectSloti(slots[instance], AL_EFFECTSLOT_EFFECT, (ALint)effects[instance]);
    }
}

// Detaches the effect from a slot that has had no sends for longer than its reverb can ring. Doing
// it as soon as the last send closes would cut off the audible tail.
void FMOD::System::Impl::UpdateReverbSlots()
{
    if (!efx)
        return;
    double now = Now();
    for (int i = 0; i < 2; ++i)
    {
        const FMOD_REVERB_PROPERTIES& p = reverb[i];
        // Decay plus both delays plus a quarter second of margin: a decay of 1.5 s with delays of
        // 0.02 and 0.03 s keeps the slot attached for 1.8 s.
        double tail = Clamp(p.DecayTime, 0.0f, AL_REVERB_MAX_DECAY_TIME) + Clamp(p.ReflectionsDelay, 0.0f, 0.3f) +
                      Clamp(p.ReverbDelay, 0.0f, 0.1f) + 0.25;
        if (slotAttached[i] && activeSends[i] == 0 && now - idleSince[i] > tail)
        {
            slotAttached[i] = false;
            s_alAuxiliaryEffectSloti(slots[i], AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        }
    }
}

void FMOD::System::Impl::ApplyReverbSend(FMOD::Channel* pChannel, int instance)
{
    Channel::Impl* c = pChannel->m_pImpl;
    if (!efx || c->source == 0 || instance < 0 || instance > 1)
        return;
    // Each channel owns two neighbouring entries, so channel 3 with instance 1 uses entry 7.
    // pChannel must point into pChannels for this to hold.
    size_t index = (size_t)(pChannel - pChannels) * 2 + (size_t)instance;
    if (index >= numSends)
        return;
    float gain = MillibelsToGain(c->reverb[instance].Room, 1.0f);
    // Below -60 dB a send is as good as none.
    if (gain < 0.001f)
        gain = 0.0f;
    // Comes before the source is connected, so the slot already holds its effect when sound
    // reaches it.
    SetSend(index, instance, gain > 0.0f);
    // AL copies a filter's settings when the filter is given to a source. The gain is therefore
    // set first, and the source call below is needed after each change.
    s_alFilterf(sendFilters[index], AL_LOWPASS_GAIN, gain);
    alSource3i(c->source, AL_AUXILIARY_SEND_FILTER, gain > 0.0f ? (ALint)slots[instance] : AL_EFFECTSLOT_NULL, instance,
               (ALint)sendFilters[index]);
}

// FreeChannel calls this before it resets the channel, so that a reused channel starts dry and the
// send counts stay true.
void FMOD::System::Impl::ClearReverbSends(FMOD::Channel* pChannel)
{
    Channel::Impl* c = pChannel->m_pImpl;
    if (!efx || c->source == 0)
        return;
    size_t base = (size_t)(pChannel - pChannels) * 2;
    for (int i = 0; i < 2; ++i)
    {
        SetSend(base + (size_t)i, i, false);
        alSource3i(c->source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, i, AL_FILTER_NULL);
    }
}
