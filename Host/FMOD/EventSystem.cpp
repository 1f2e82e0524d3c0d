/*
 * Plays events, each a list of sound paths described in a project image held in memory. Loading
 * parses the whole image first, then builds the project with its groups and one info-only event
 * per description; playable instances are made or reused when asked for. Starting an instance
 * marks its slots, and Advance, run from start and from every update, asks the event's callback
 * for the sounds and plays those that are ready. Channel ends only mark slots; FinishIfDone later
 * reports the end, gives the sounds back and frees the instance for reuse. Callbacks may re-enter
 * start and stop, so the code around them compares the event's generation before and after.
 */
#include "Host/FMOD/FmodEvent.h"
#include "Host/FMOD/FmodInternal.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace
{
struct EventDesc
{
    std::string              name;
    FMOD_MODE                mode = FMOD_2D;
    int                      numParams = 0;
    // The order matters: entry i belongs to slot i of an instance.
    std::vector<std::string> sounds;
};

// Projects load on the loader thread while the main thread plays: the set of live events has a lock.
std::mutex&            LiveLock()
{
    static std::mutex s_Lock;
    return s_Lock;
}
// Addresses of all events, info-only ones included, from NewEvent to DeleteEvent. A lookup
// compares addresses and never reads through the pointer, so it can be asked about one whose event
// is already deleted.
std::set<const void*>& LiveEvents()
{
    static std::set<const void*> s_Events;
    return s_Events;
}

// Reads the image front to back with numbers in big-endian order: the bytes 01 02 give 258 from
// U16. A read that would pass the end returns false and stores nothing, and the parsers give up at
// the first false.
class ImageReader
{
public:
    ImageReader(const unsigned char* p, unsigned int length) : m_p(p), m_Length(length) {}

    bool U8(unsigned int* pValue)
    {
        if (m_Pos + 1 > m_Length)
            return false;
        *pValue = m_p[m_Pos++];
        return true;
    }
    bool U16(unsigned int* pValue)
    {
        // With one byte left, say position 9 of 10, 9 + 2 exceeds 10 and the read is refused.
        if (m_Pos + 2 > m_Length)
            return false;
        *pValue = (unsigned int)m_p[m_Pos] << 8 | m_p[m_Pos + 1];
        m_Pos += 2;
        return true;
    }
    bool U32(unsigned int* pValue)
    {
        if (m_Pos + 4 > m_Length)
            return false;
        *pValue = (unsigned int)m_p[m_Pos] << 24 | (unsigned int)m_p[m_Pos + 1] << 16 |
                  (unsigned int)m_p[m_Pos + 2] << 8 | m_p[m_Pos + 3];
        m_Pos += 4;
        return true;
    }
    // A name: 1 to maxLength bytes, no NUL; with noSlash, no '/' either (paths are built from names).
    bool Name(unsigned int maxLength, bool noSlash, std::string* pOut)
    {
        unsigned int length = 0;
        // U8 has already stepped over the length byte, so the last test counts from the first
        // character: in a 4 byte image 03 'a' 'b' 'c' the position is 1, and 1 + 3 just fits.
        if (!U8(&length) || length == 0 || length > maxLength || m_Pos + length > m_Length)
            return false;
        for (unsigned int i = 0; i < length; ++i)
            if (m_p[m_Pos + i] == 0 || (noSlash && m_p[m_Pos + i] == '/'))
                return false;
        if (pOut != nullptr)
            pOut->assign((const char*)m_p + m_Pos, length);
        m_Pos += length;
        return true;
    }
    bool AtEnd() const { return m_Pos == m_Length; }

private:
    const unsigned char* m_p;
    unsigned int         m_Length;
    unsigned int         m_Pos = 0;
};

// One group as parsed; the kit's objects are made from it only once the whole image has passed.
struct GroupDesc
{
    std::string            name;
    std::vector<EventDesc> events;
    std::vector<GroupDesc> groups;
};

// Running totals for the whole image: one object goes through the entire recursion, so the limits
// hold for a project and not for each group.
struct ParseCounts
{
    unsigned int groups = 0;
    unsigned int events = 0;
};

// Reads one group in the order of the format: name, event count, events, subgroup count, then the
// subgroups by recursion. On false pOut may be half filled, and the caller drops the whole result.
bool ParseGroup(ImageReader& r, unsigned int depth, ParseCounts& counts, GroupDesc* pOut)
{
    // Top groups have depth 0, so the nesting has at most FMOD_EVENT_MAX_DEPTH levels, which also
    // bounds the recursion.
    if (depth >= FMOD_EVENT_MAX_DEPTH || ++counts.groups > FMOD_EVENT_MAX_GROUPS)
        return false;
    unsigned int numEvents = 0, numGroups = 0;
    if (!r.Name(63, true, &pOut->name) || !r.U16(&numEvents))
        return false;
    // Tested before the resize, so a huge count in a bad image costs no memory.
    if (counts.events + numEvents > FMOD_EVENT_MAX_EVENTS)
        return false;
    counts.events += numEvents;
    pOut->events.resize(numEvents);
    for (EventDesc& e : pOut->events)
    {
        unsigned int numParams = 0, numSounds = 0;
        if (!r.Name(63, true, &e.name) || !r.U32(&e.mode) || !r.U8(&numParams) || !r.U8(&numSounds) ||
            numParams > FMOD_EVENT_MAX_PARAMS || numSounds > FMOD_EVENT_MAX_SOUNDDEFS)
            return false;
        // Exactly one of FMOD_2D and FMOD_3D must be set, and the only other bit let through is
        // FMOD_3D_CUSTOMROLLOFF; an image that asks for looping is refused.
        if ((e.mode & (FMOD_2D | FMOD_3D)) == 0 || (e.mode & (FMOD_2D | FMOD_3D)) == (FMOD_2D | FMOD_3D) ||
            (e.mode & ~(FMOD_2D | FMOD_3D | FMOD_3D_CUSTOMROLLOFF)) != 0)
            return false;
        e.numParams = (int)numParams;
        e.sounds.resize(numSounds);
        // Paths may hold slashes, and 255 is the most a length byte can say.
        for (std::string& path : e.sounds)
            if (!r.Name(255, false, &path))
                return false;
    }
    // The test at the top has kept counts.groups within the limit, so the subtraction cannot wrap.
    // With a limit of 100 and 40 groups counted, 60 subgroups pass and 61 do not. Each subgroup is
    // still counted when it is parsed itself.
    if (!r.U16(&numGroups) || numGroups > FMOD_EVENT_MAX_GROUPS - counts.groups)
        return false;
    pOut->groups.resize(numGroups);
    for (GroupDesc& g : pOut->groups)
        if (!ParseGroup(r, depth + 1, counts, &g))
            return false;
    return true;
}

bool ParseProject(const unsigned char* pData, unsigned int length, std::vector<GroupDesc>* pGroups)
{
    if (pData == nullptr)
        return false;
    ImageReader  r(pData, length);
    unsigned int magic = 0, version = 0, numGroups = 0;
    if (!r.U32(&magic) || magic != FMOD_EVENT_PROJECT_MAGIC || !r.U32(&version) ||
        version != FMOD_EVENT_PROJECT_VERSION || !r.U16(&numGroups) || numGroups > FMOD_EVENT_MAX_GROUPS)
        return false;
    ParseCounts counts;
    pGroups->resize(numGroups);
    for (GroupDesc& g : *pGroups)
        if (!ParseGroup(r, 0, counts, &g))
            return false;
    // Bytes left over after the last group make the image invalid.
    return r.AtEnd();
}

// One sound of an instance on its way through a play: pending until the callback has answered,
// then waiting for the sound to open, then played, then ended. A sound that fails at any of these
// steps gets both played and ended, so it does not hold up the end of the event.
struct Slot
{
    FMOD::Sound*   pSound = nullptr;
    FMOD::Channel* pChannel = nullptr;
    bool           pending = false; // the sound is still to be asked for
    // The one attempt to play has been made, whether or not it succeeded.
    bool           played = false;
    bool           ended = false;
};
}

// Loaded projects form a list through their own links: the system's memory holds no container of
// its own that grows with loads.
struct FMOD::EventSystem::Impl
{
    // Guards the head and the links of the project list. Callbacks of events are not run under it
    // by update or release.
    std::recursive_mutex lock;
    EventProject*        pHead = nullptr;
};

struct FMOD::EventProject::Impl
{
    EventSystem*             pEventSystem = nullptr;
    EventProject*            pNext = nullptr;
    EventProject*            pPrev = nullptr;
    // May hold null where a group could not be allocated, which keeps the other indexes right.
    std::vector<EventGroup*> groups;    // top level
    // The owning list: nested groups are in it too, and there are no nulls.
    std::vector<EventGroup*> allGroups; // every group, for freeing
    std::vector<Event*>      instances; // playable instances of every event
};

struct FMOD::EventGroup::Impl
{
    EventProject*            pProject = nullptr;
    int                      index = 0;
    std::string              name;
    std::vector<EventDesc>   events;
    // Runs parallel to events: the same index names the same event, with null where the allocation
    // failed.
    std::vector<Event*>      infoEvents;
    std::vector<EventGroup*> groups;
    void*                    pUserData = nullptr;
};

struct FMOD::Event::Impl
{
    EventGroup*         pGroup = nullptr;
    int                 index = 0;
    // Marks the shared event that only describes; it cannot be started, and its sound settings
    // cannot be changed.
    bool                infoOnly = true;
    // Set while a caller holds the instance; once clear, getEventByIndex may hand it to someone
    // else.
    bool                claimed = false;
    bool                playing = false;
    // Goes up when the instance is handed out, started, stopped or finished. Code that runs a
    // callback keeps the old number and gives way if it has moved.
    unsigned int        generation = 0;
    void*               pUserData = nullptr;
    FMOD_EVENT_CALLBACK callback = nullptr;
    // Handed to the callback; separate from pUserData, which setUserData keeps for the caller.
    void*               pCallbackData = nullptr;
    FMOD_MODE           mode = FMOD_2D;
    int                 priority = 128;
    float               doppler = 1.0f;
    int                 oneShot = 0;
    float               volume = 1.0f;
    bool                paused = false;
    bool                mute = false;
    FMOD_VECTOR         pos = {0, 0, 0};
    FMOD_REVERB_CHANNELPROPERTIES reverb[2] = {};
    // Only instances marked here are sent to new channels; the others stay as the channel has
    // them.
    bool                reverbSet[2] = {false, false};
    std::vector<Slot>   slots;

    const EventDesc& Desc() const { return pGroup->m_pImpl->events[(size_t)index]; }
    FMOD::System*    GetSystem() const { return pGroup->m_pImpl->pProject->m_pImpl->pEventSystem->m_pSystem; }
};

namespace
{
// Without a callback the answer is FMOD_OK and the parameters stay untouched. For a
// SOUNDDEF_CREATE that means a null sound, which Advance counts as failed.
FMOD_RESULT Call(FMOD::Event* pEvent, FMOD_EVENT_CALLBACKTYPE type, void* pParam1, void* pParam2)
{
    FMOD::Event::Impl* e = pEvent->m_pImpl;
    if (e->callback == nullptr)
        return FMOD_OK;
    return e->callback(pEvent, type, pParam1, pParam2, e->pCallbackData);
}

FMOD::Event* NewEvent(FMOD::EventGroup* pGroup, int index, bool infoOnly)
{
    FMOD::Event* pEvent = FmodHost::New<FMOD::Event>();
    if (pEvent == nullptr)
        return nullptr;
    pEvent->m_pImpl = FmodHost::New<FMOD::Event::Impl>();
    if (pEvent->m_pImpl == nullptr)
    {
        FmodHost::Delete(pEvent);
        return nullptr;
    }
    pEvent->m_pImpl->pGroup = pGroup;
    pEvent->m_pImpl->index = index;
    pEvent->m_pImpl->infoOnly = infoOnly;
    pEvent->m_pImpl->mode = pGroup->m_pImpl->events[(size_t)index].mode;
    // Entered last, when the record is complete, so an event found in the set can be read.
    std::lock_guard<std::mutex> lock(LiveLock());
    LiveEvents().insert(pEvent);
    return pEvent;
}

void DeleteEvent(FMOD::Event* pEvent)
{
    {
        // Leaves the set before its memory goes, so Host_IsEvent no longer vouches for it. The
        // inner block drops the lock before the deletes.
        std::lock_guard<std::mutex> lock(LiveLock());
        LiveEvents().erase(pEvent);
    }
    FmodHost::Delete(pEvent->m_pImpl);
    FmodHost::Delete(pEvent);
}

// Builds a group and, by recursion, those below it, and takes name and events out of desc by
// swapping. Returns null when the group itself cannot be allocated; failures further down show up
// as null entries in its lists.
FMOD::EventGroup* NewGroup(FMOD::EventProject* pProject, GroupDesc& desc, int index)
{
    FMOD::EventGroup* pGroup = FmodHost::New<FMOD::EventGroup>();
    if (pGroup == nullptr)
        return nullptr;
    pGroup->m_pImpl = FmodHost::New<FMOD::EventGroup::Impl>();
    if (pGroup->m_pImpl == nullptr)
    {
        FmodHost::Delete(pGroup);
        return nullptr;
    }
    FMOD::EventGroup::Impl* g = pGroup->m_pImpl;
    g->pProject = pProject;
    g->index = index;
    g->name.swap(desc.name);
    g->events.swap(desc.events);
    // Entered before the subgroups are built, so ReleaseProject reaches every group that was
    // allocated.
    pProject->m_pImpl->allGroups.push_back(pGroup);
    for (size_t i = 0; i < g->events.size(); ++i)
        g->infoEvents.push_back(NewEvent(pGroup, (int)i, true));
    for (size_t i = 0; i < desc.groups.size(); ++i)
        g->groups.push_back(NewGroup(pProject, desc.groups[i], (int)i));
    return pGroup;
}

// Stops the event's channels without a callback; its sounds stay with it.
void StopChannels(FMOD::Event* pEvent)
{
    for (Slot& slot : pEvent->m_pImpl->slots)
    {
        if (slot.pChannel != nullptr)
        {
            void* pUserData = nullptr;
            // The user data must still name this event: a stale channel fails the call, and a
            // channel that now serves another owner must not be cut off.
            if (slot.pChannel->getUserData(&pUserData) == FMOD_OK && pUserData == pEvent)
                slot.pChannel->stop();
        }
        slot.pChannel = nullptr;
    }
}

// Gives each sound back to the game through SOUNDDEF_RELEASE and leaves all slots blank.
void ReleaseSounds(FMOD::Event* pEvent)
{
    FMOD::Event::Impl* e = pEvent->m_pImpl;
    for (size_t i = 0; i < e->slots.size(); ++i)
    {
        FMOD::Sound* pSound = e->slots[i].pSound;
        // Cleared before the callback, so a stop from inside it finds no sound here and cannot
        // give the same one back twice.
        e->slots[i] = Slot();
        if (pSound != nullptr)
            Call(pEvent, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_RELEASE, (void*)e->Desc().sounds[i].c_str(), pSound);
    }
}

// Marks the slot whose channel has ended and does no more; reporting the finished event is left to
// FinishIfDone at the next update. The user data is looked up among the live events before it is
// used as one.
FMOD_RESULT EventChannelEnd(FMOD::Channel* pChannel, FMOD_CHANNEL_CALLBACKTYPE, void*, void*)
{
    void* pUserData = nullptr;
    if (pChannel->getUserData(&pUserData) != FMOD_OK || !FMOD::Event::Host_IsEvent(pUserData))
        return FMOD_OK;
    for (Slot& slot : ((FMOD::Event*)pUserData)->m_pImpl->slots)
        if (slot.pChannel == pChannel)
        {
            slot.pChannel = nullptr;
            slot.ended = true;
        }
    return FMOD_OK;
}

// Gives a new channel the settings collected on the event so far. From then on the event's own
// setters pass changes of volume, mute, position and reverb straight to it.
void ApplyToChannel(FMOD::Event::Impl* e, FMOD::Channel* pChannel)
{
    pChannel->setVolume(e->volume);
    pChannel->setMute(e->mute);
    if (e->mode & FMOD_3D)
    {
        pChannel->set3DAttributes(&e->pos, nullptr);
        pChannel->set3DDopplerLevel(e->doppler);
    }
    for (int i = 0; i < 2; ++i)
        if (e->reverbSet[i])
            pChannel->setReverbProperties(&e->reverb[i]);
}

// Asks for the sounds still missing and plays those that are ready. Callbacks may stop or restart
// the event: the walk ends as soon as the generation moves.
void Advance(FMOD::Event* pEvent)
{
    FMOD::Event::Impl* e = pEvent->m_pImpl;
    unsigned int       generation = e->generation;
    for (size_t i = 0; i < e->slots.size() && e->playing && e->generation == generation; ++i)
    {
        // Refers to the group's description and not to a slot, so it stays good while callbacks
        // change the slots.
        const std::string& path = e->Desc().sounds[i];
        if (e->slots[i].pending)
        {
            FMOD::Sound* pSound = nullptr;
            FMOD_RESULT  result = Call(pEvent, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_CREATE, (void*)path.c_str(), &pSound);
            if (!e->playing || e->generation != generation)
                return;
            // The slot stays pending, and the next update asks again.
            if (result == FMOD_ERR_NOTREADY)
                continue;
            e->slots[i].pending = false;
            e->slots[i].pSound = result == FMOD_OK ? pSound : nullptr;
            // Any other failure, or success without a sound, settles the slot as done.
            if (e->slots[i].pSound == nullptr)
            {
                e->slots[i].played = true;
                e->slots[i].ended = true;
            }
        }
        // Looked up only now, because the callback above may have touched the slots.
        Slot& slot = e->slots[i];
        if (slot.pending || slot.played || slot.pSound == nullptr || slot.pSound->m_pImpl == nullptr)
            continue;
        FMOD_OPENSTATE state = FMOD_OPENSTATE_READY;
        slot.pSound->getOpenState(&state, nullptr, nullptr);
        if (state == FMOD_OPENSTATE_ERROR)
        {
            slot.played = true;
            slot.ended = true;
            continue;
        }
        // Still opening: the slot is left as it is and tried again at the next update.
        if (state != FMOD_OPENSTATE_READY && state != FMOD_OPENSTATE_STREAMING)
            continue;
        FMOD::Channel* pChannel = nullptr;
        // Set before the attempt, so a playSound that fails is not repeated on every update.
        slot.played = true;
        // Started paused, so that callback, mode and volume are in place before the setPaused
        // below lets it sound.
        if (e->GetSystem()->playSound(FMOD_CHANNEL_FREE, slot.pSound, true, &pChannel) != FMOD_OK)
        {
            slot.ended = true;
            continue;
        }
        slot.pChannel = pChannel;
        pChannel->setUserData(pEvent);
        pChannel->setCallback(FMOD_CHANNEL_CALLBACKTYPE_END, EventChannelEnd, 0);
        pChannel->setMode(e->mode);
        // A count of 0 asks for no further passes.
        pChannel->setLoopCount(0);
        pChannel->setPriority(e->priority);
        ApplyToChannel(e, pChannel);
        // When the event is paused the channel stays unstarted until Event::setPaused(false)
        // reaches it.
        pChannel->setPaused(e->paused);
        Call(pEvent, FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START, (void*)path.c_str(), slot.pSound);
    }
}

// Ends the event once all its slots have been tried and have ended. An event without sounds passes
// the loop at once, so it finishes at the first update after its start.
void FinishIfDone(FMOD::Event* pEvent)
{
    FMOD::Event::Impl* e = pEvent->m_pImpl;
    if (!e->playing)
        return;
    for (const Slot& slot : e->slots)
        if (slot.pending || !slot.played || !slot.ended)
            return;
    e->playing = false;
    // State and generation move before the callback, so a start or stop made inside it shows as a
    // further change.
    unsigned int generation = ++e->generation;
    Call(pEvent, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, nullptr, nullptr);
    // Started again or stopped inside the callback: that call has dealt with the sounds.
    if (e->generation != generation || e->playing)
        return;
    // The sounds are still held during the finished callback and go back only afterwards; stop
    // does it the other way round.
    ReleaseSounds(pEvent);
    e->claimed = false;
}

// Stops first, while groups and descriptions still exist, since the release callbacks need the
// sound paths. Then the instances go, then the groups with their info events, and the project
// last.
void ReleaseProject(FMOD::EventProject* pProject)
{
    FMOD::EventProject::Impl* p = pProject->m_pImpl;
    // Walked by index because callbacks out of stop may ask for events and so lengthen this list.
    for (size_t i = 0; i < p->instances.size(); ++i)
        if (p->instances[i]->m_pImpl->playing || p->instances[i]->m_pImpl->claimed)
            p->instances[i]->stop(true);
    for (FMOD::Event* pEvent : p->instances)
        DeleteEvent(pEvent);
    for (FMOD::EventGroup* pGroup : p->allGroups)
    {
        for (FMOD::Event* pEvent : pGroup->m_pImpl->infoEvents)
            if (pEvent != nullptr)
                DeleteEvent(pEvent);
        FmodHost::Delete(pGroup->m_pImpl);
        FmodHost::Delete(pGroup);
    }
    FmodHost::Delete(p);
    FmodHost::Delete(pProject);
}
}

// ---------------------------------------------------------------------------------------------------
// Event system

FMOD_RESULT FMOD::EventSystem_Create(EventSystem** ppEventSystem)
{
    EventSystem* pEventSystem = FmodHost::New<EventSystem>();
    if (pEventSystem == nullptr)
        return FMOD_ERR_MEMORY;
    pEventSystem->m_pSystem = nullptr;
    pEventSystem->m_pImpl = FmodHost::New<EventSystem::Impl>();
    // The sound system is created only when the record could be allocated; on failure both objects
    // are deleted and ppEventSystem is not written.
    FMOD_RESULT result = pEventSystem->m_pImpl != nullptr ? System_Create(&pEventSystem->m_pSystem) : FMOD_ERR_MEMORY;
    if (result != FMOD_OK)
    {
        FmodHost::Delete(pEventSystem->m_pImpl);
        FmodHost::Delete(pEventSystem);
        return result;
    }
    *ppEventSystem = pEventSystem;
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::init(int maxChannels, unsigned int flags, void* pExtraDriverData, unsigned int)
{
    return m_pSystem->init(maxChannels, flags, pExtraDriverData);
}

FMOD_RESULT FMOD::EventSystem::release()
{
    for (;;)
    {
        // The head is read anew each round, as release unlinks the project. All projects go before
        // the sound system, whose channels their events still have to stop.
        EventProject* pProject = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lock(m_pImpl->lock);
            pProject = m_pImpl->pHead;
        }
        if (pProject == nullptr)
            break;
        pProject->release();
    }
    if (m_pSystem != nullptr)
        m_pSystem->release();
    FmodHost::Delete(m_pImpl);
    FmodHost::Delete(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::update()
{
    // Runs before the events, so slots whose channels end during it can already count towards
    // finishing in this pass.
    FMOD_RESULT result = m_pSystem->update();
    // A copy, because the callbacks below run without the lock and may add instances to the lists
    // being walked. An event stopped by an earlier callback of this pass is passed over, since
    // Advance and FinishIfDone both test playing.
    std::vector<Event*> playing;
    {
        std::lock_guard<std::recursive_mutex> lock(m_pImpl->lock);
        for (EventProject* pProject = m_pImpl->pHead; pProject != nullptr; pProject = pProject->m_pImpl->pNext)
            for (Event* pEvent : pProject->m_pImpl->instances)
                if (pEvent->m_pImpl->playing)
                    playing.push_back(pEvent);
    }
    // A callback may stop or restart any event; projects go only through release, never from here.
    for (Event* pEvent : playing)
    {
        Advance(pEvent);
        FinishIfDone(pEvent);
    }
    return result;
}

FMOD_RESULT FMOD::EventSystem::getSystemObject(System** ppSystem)
{
    *ppSystem = m_pSystem;
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::getVersion(unsigned int* pVersion)
{
    *pVersion = 0x00010000;
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::set3DListenerAttributes(int listener, const FMOD_VECTOR* pPos, const FMOD_VECTOR* pVel,
                                                       const FMOD_VECTOR* pForward, const FMOD_VECTOR* pUp)
{
    return m_pSystem->set3DListenerAttributes(listener, pPos, pVel, pForward, pUp);
}

FMOD_RESULT FMOD::EventSystem::setReverbProperties(const FMOD_REVERB_PROPERTIES* pProps)
{
    return m_pSystem->setReverbProperties(pProps);
}

FMOD_RESULT FMOD::EventSystem::getReverbProperties(FMOD_REVERB_PROPERTIES* pProps)
{
    return m_pSystem->getReverbProperties(pProps);
}

// The same parse as load, with nothing built from it.
FMOD_RESULT FMOD::EventSystem::Host_CheckProjectImage(const unsigned char* pData, unsigned int length)
{
    std::vector<GroupDesc> groups;
    return ParseProject(pData, length, &groups) ? FMOD_OK : FMOD_ERR_FORMAT;
}

FMOD_RESULT FMOD::EventSystem::load(const char* pNameOrData, FMOD_EVENT_LOADINFO* pLoadInfo, EventProject** ppProject)
{
    if (ppProject == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *ppProject = nullptr;
    // Projects come from memory only: the package already holds the image.
    if (pLoadInfo == nullptr || pLoadInfo->loadfrommemory_length == 0 || pNameOrData == nullptr)
        return FMOD_ERR_UNSUPPORTED;
    std::vector<GroupDesc> groups;
    if (!ParseProject((const unsigned char*)pNameOrData, pLoadInfo->loadfrommemory_length, &groups))
        return FMOD_ERR_FORMAT;
    EventProject* pProject = FmodHost::New<EventProject>();
    if (pProject == nullptr)
        return FMOD_ERR_MEMORY;
    pProject->m_pImpl = FmodHost::New<EventProject::Impl>();
    if (pProject->m_pImpl == nullptr)
    {
        FmodHost::Delete(pProject);
        return FMOD_ERR_MEMORY;
    }
    pProject->m_pImpl->pEventSystem = this;
    for (size_t i = 0; i < groups.size(); ++i)
        pProject->m_pImpl->groups.push_back(NewGroup(pProject, groups[i], (int)i));
    {
        // Held only for the linking, so parsing and building on the loader thread do not hold up
        // update. From here on update sees the project.
        std::lock_guard<std::recursive_mutex> lock(m_pImpl->lock);
        pProject->m_pImpl->pNext = m_pImpl->pHead;
        if (m_pImpl->pHead != nullptr)
            m_pImpl->pHead->m_pImpl->pPrev = pProject;
        m_pImpl->pHead = pProject;
    }
    *ppProject = pProject;
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------------
// Projects and groups

FMOD_RESULT FMOD::EventProject::getNumGroups(int* pCount)
{
    *pCount = (int)m_pImpl->groups.size();
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventProject::getGroupByIndex(int index, bool, EventGroup** ppGroup)
{
    *ppGroup = nullptr;
    if (index < 0 || index >= (int)m_pImpl->groups.size() || m_pImpl->groups[(size_t)index] == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *ppGroup = m_pImpl->groups[(size_t)index];
    return FMOD_OK;
}

// Unlinks the project under the lock, then frees it outside, so update cannot find one that is
// being taken apart. With A, B, C in the list, releasing B joins A to C, and releasing A makes B
// the head. The project pointer is dead afterwards, as are its groups and events.
FMOD_RESULT FMOD::EventProject::release()
{
    EventSystem::Impl* s = m_pImpl->pEventSystem->m_pImpl;
    {
        std::lock_guard<std::recursive_mutex> lock(s->lock);
        if (m_pImpl->pPrev != nullptr)
            m_pImpl->pPrev->m_pImpl->pNext = m_pImpl->pNext;
        else if (s->pHead == this)
            s->pHead = m_pImpl->pNext;
        if (m_pImpl->pNext != nullptr)
            m_pImpl->pNext->m_pImpl->pPrev = m_pImpl->pPrev;
    }
    ReleaseProject(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::getInfo(int* pIndex, char** ppName)
{
    if (pIndex != nullptr)
        *pIndex = m_pImpl->index;
    if (ppName != nullptr)
        *ppName = (char*)m_pImpl->name.c_str();
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::getNumEvents(int* pCount)
{
    *pCount = (int)m_pImpl->events.size();
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::getNumGroups(int* pCount)
{
    *pCount = (int)m_pImpl->groups.size();
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::getGroupByIndex(int index, bool, EventGroup** ppGroup)
{
    *ppGroup = nullptr;
    if (index < 0 || index >= (int)m_pImpl->groups.size() || m_pImpl->groups[(size_t)index] == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    *ppGroup = m_pImpl->groups[(size_t)index];
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::getEventByIndex(int index, FMOD_EVENT_MODE mode, Event** ppEvent)
{
    *ppEvent = nullptr;
    if (index < 0 || index >= (int)m_pImpl->events.size() || m_pImpl->infoEvents[(size_t)index] == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // The info event is shared by all callers and needs no giving back.
    if (mode & FMOD_EVENT_INFOONLY)
    {
        *ppEvent = m_pImpl->infoEvents[(size_t)index];
        return FMOD_OK;
    }
    // An instance that nobody holds any more is handed out again.
    EventProject::Impl* p = m_pImpl->pProject->m_pImpl;
    Event*              pEvent = nullptr;
    // Reuse keeps the list as long as the most instances of an event held at one time, however
    // often it is played.
    for (Event* pInstance : p->instances)
        if (!pInstance->m_pImpl->claimed && pInstance->m_pImpl->pGroup == this && pInstance->m_pImpl->index == index)
        {
            pEvent = pInstance;
            break;
        }
    if (pEvent == nullptr)
    {
        pEvent = NewEvent(this, index, false);
        if (pEvent == nullptr)
            return FMOD_ERR_MEMORY;
        p->instances.push_back(pEvent);
    }
    Event::Impl* e = pEvent->m_pImpl;
    EventGroup*  pGroup = e->pGroup;
    // Carried over the reset and raised by one, from 7 to 8 for instance, so code still holding
    // the old number sees that the instance has changed hands. The reset loses no sounds, as a
    // claim is cleared only after they were released.
    unsigned int generation = e->generation;
    *e = Event::Impl();
    e->pGroup = pGroup;
    e->index = index;
    e->infoOnly = false;
    e->claimed = true;
    e->generation = generation + 1;
    e->mode = m_pImpl->events[(size_t)index].mode;
    *ppEvent = pEvent;
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::setUserData(void* pUserData)
{
    m_pImpl->pUserData = pUserData;
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventGroup::getUserData(void** ppUserData)
{
    *ppUserData = m_pImpl->pUserData;
    return FMOD_OK;
}

// ---------------------------------------------------------------------------------------------------
// Events

bool FMOD::Event::Host_IsEvent(const void* p)
{
    if (p == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(LiveLock());
    return LiveEvents().count(p) != 0;
}

bool FMOD::Event::Host_IsPlaying() const { return m_pImpl->playing; }

int FMOD::Event::Host_GetNumPlayingSounds() const
{
    int count = 0;
    // Counts slots with a channel, paused ones included.
    for (const Slot& slot : m_pImpl->slots)
        count += slot.pChannel != nullptr ? 1 : 0;
    return count;
}

FMOD_RESULT FMOD::Event::getInfo(int* pIndex, char** ppName, void*)
{
    if (pIndex != nullptr)
        *pIndex = m_pImpl->index;
    if (ppName != nullptr)
        *ppName = (char*)m_pImpl->Desc().name.c_str();
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::getNumParameters(int* pCount)
{
    *pCount = m_pImpl->Desc().numParams;
    return FMOD_OK;
}

// pValue must point to the type of the property: float for the doppler scale, unsigned int for the
// mode, int for the others. Info events may be read too.
FMOD_RESULT FMOD::Event::getPropertyByIndex(int propertyIndex, void* pValue, bool)
{
    if (pValue == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    switch (propertyIndex)
    {
    case FMOD_EVENTPROPERTY_PRIORITY: *(int*)pValue = m_pImpl->priority; return FMOD_OK;
    case FMOD_EVENTPROPERTY_MODE: *(unsigned int*)pValue = m_pImpl->mode; return FMOD_OK;
    case FMOD_EVENTPROPERTY_3D_DOPPLERSCALE: *(float*)pValue = m_pImpl->doppler; return FMOD_OK;
    case FMOD_EVENTPROPERTY_ONESHOT: *(int*)pValue = m_pImpl->oneShot; return FMOD_OK;
    default: return FMOD_ERR_INVALID_PARAM;
    }
}

FMOD_RESULT FMOD::Event::setPropertyByIndex(int propertyIndex, void* pValue, bool)
{
    // Info events are shared, so their properties cannot be changed.
    if (pValue == nullptr || m_pImpl->infoOnly)
        return FMOD_ERR_INVALID_PARAM;
    // The values are only stored: Advance hands them to channels it starts later, and those
    // already playing keep what they have.
    switch (propertyIndex)
    {
    case FMOD_EVENTPROPERTY_PRIORITY: m_pImpl->priority = *(int*)pValue; return FMOD_OK;
    case FMOD_EVENTPROPERTY_MODE:
    {
        unsigned int mode = *(unsigned int*)pValue;
        if ((mode & (FMOD_2D | FMOD_3D)) == 0)
            return FMOD_ERR_INVALID_PARAM;
        m_pImpl->mode = mode;
        return FMOD_OK;
    }
    case FMOD_EVENTPROPERTY_3D_DOPPLERSCALE: m_pImpl->doppler = *(float*)pValue; return FMOD_OK;
    case FMOD_EVENTPROPERTY_ONESHOT: m_pImpl->oneShot = *(int*)pValue; return FMOD_OK;
    default: return FMOD_ERR_INVALID_PARAM;
    }
}

FMOD_RESULT FMOD::Event::setUserData(void* pUserData)
{
    m_pImpl->pUserData = pUserData;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::getUserData(void** ppUserData)
{
    *ppUserData = m_pImpl->pUserData;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::setCallback(FMOD_EVENT_CALLBACK callback, void* pUserData)
{
    if (m_pImpl->infoOnly)
        return FMOD_ERR_INVALID_HANDLE;
    m_pImpl->callback = callback;
    m_pImpl->pCallbackData = pUserData;
    return FMOD_OK;
}

// Starts, or restarts from the beginning. The caller must hold the instance: after it has finished
// or been stopped the claim is gone, and a new one has to come from getEventByIndex.
FMOD_RESULT FMOD::Event::start()
{
    Impl* e = m_pImpl;
    if (e->infoOnly || !e->claimed)
        return FMOD_ERR_INVALID_HANDLE;
    StopChannels(this);
    e->slots.resize(e->Desc().sounds.size());
    for (Slot& slot : e->slots)
    {
        slot.pChannel = nullptr;
        slot.played = false;
        slot.ended = false;
        // A sound kept from an earlier start is played again without asking for it; only empty
        // slots ask.
        slot.pending = slot.pSound == nullptr;
    }
    e->playing = true;
    // Makes an Advance further up the stack, whose callback led here, end its walk.
    ++e->generation;
    Advance(this);
    return FMOD_OK;
}

// Cuts the sounds off at once, whatever the flag says, and gives them back before the finished
// callback is made. An instance that was held but not playing gets no such callback.
FMOD_RESULT FMOD::Event::stop(bool)
{
    Impl* e = m_pImpl;
    if (e->infoOnly)
        return FMOD_ERR_INVALID_HANDLE;
    bool wasPlaying = e->playing;
    StopChannels(this);
    e->playing = false;
    // Moved before the release callbacks, so a start or stop from inside them shows below and this
    // call then leaves the rest to it.
    unsigned int generation = ++e->generation;
    ReleaseSounds(this);
    if (wasPlaying && e->generation == generation)
        Call(this, FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED, nullptr, nullptr);
    // An event started again by a callback stays claimed.
    if (e->generation == generation && !e->playing)
        e->claimed = false;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::set3DAttributes(const FMOD_VECTOR* pPos, const FMOD_VECTOR*, const FMOD_VECTOR*)
{
    if (m_pImpl->infoOnly)
        return FMOD_ERR_INVALID_HANDLE;
    // Null keeps the last position, which is sent again to the running channels.
    if (pPos != nullptr)
        m_pImpl->pos = *pPos;
    for (Slot& slot : m_pImpl->slots)
        if (slot.pChannel != nullptr)
            slot.pChannel->set3DAttributes(&m_pImpl->pos, nullptr);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::setVolume(float volume)
{
    if (m_pImpl->infoOnly)
        return FMOD_ERR_INVALID_HANDLE;
    // Kept on the event as well, for sounds that become ready later.
    m_pImpl->volume = volume < 0.0f ? 0.0f : volume;
    for (Slot& slot : m_pImpl->slots)
        if (slot.pChannel != nullptr)
            slot.pChannel->setVolume(m_pImpl->volume);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::getVolume(float* pVolume)
{
    *pVolume = m_pImpl->volume;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::setPaused(bool paused)
{
    if (m_pImpl->infoOnly)
        return FMOD_ERR_INVALID_HANDLE;
    // Channels made while the event was paused have not started yet; unpausing here starts them.
    m_pImpl->paused = paused;
    for (Slot& slot : m_pImpl->slots)
        if (slot.pChannel != nullptr)
            slot.pChannel->setPaused(paused);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::getPaused(bool* pPaused)
{
    *pPaused = m_pImpl->paused;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::setMute(bool mute)
{
    if (m_pImpl->infoOnly)
        return FMOD_ERR_INVALID_HANDLE;
    m_pImpl->mute = mute;
    for (Slot& slot : m_pImpl->slots)
        if (slot.pChannel != nullptr)
            slot.pChannel->setMute(mute);
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::getMute(bool* pMute)
{
    *pMute = m_pImpl->mute;
    return FMOD_OK;
}

FMOD_RESULT FMOD::Event::setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* pProps)
{
    if (m_pImpl->infoOnly || pProps == nullptr)
        return FMOD_ERR_INVALID_PARAM;
    // Flags may name both instances, and each gets the whole record. The channels below receive
    // the same pProps and pick by the same bits.
    for (int i = 0; i < 2; ++i)
        if (pProps->Flags & (FMOD_REVERB_CHANNELFLAGS_INSTANCE0 << i))
        {
            m_pImpl->reverb[i] = *pProps;
            m_pImpl->reverbSet[i] = true;
        }
    for (Slot& slot : m_pImpl->slots)
        if (slot.pChannel != nullptr)
            slot.pChannel->setReverbProperties(pProps);
    return FMOD_OK;
}
