// The event layer of the sound kit: owns the system, forwards the listener, reverb and update, and
// plays the events of projects loaded from memory.
//
// A project image is our own form, every number big-endian:
//   u32 magic 'QEVP' (0x51455650), u32 version 1, u16 number of top-level groups, then the groups.
//   group := u8 name length (1-63), name, u16 number of events, the events,
//            u16 number of sub-groups, the sub-groups (at most 8 levels deep)
//   event := u8 name length (1-63), name, u32 mode (FMOD_2D or FMOD_3D, with FMOD_3D_CUSTOMROLLOFF),
//            u8 parameter count (at most 16), u8 number of sound definitions (at most 8),
//            each a u8 length (1-255) and the path of a wave
// and nothing after the last group. A project holds at most 1024 groups and 4096 events. Names hold
// no '/' and no NUL. The image is checked whole before anything is made: a bad one answers
// FMOD_ERR_FORMAT.
//
// A playing event asks its user for each sound definition through the sound-definition-create
// callback (param1 the path, param2 a FMOD::Sound** to fill). FMOD_ERR_NOTREADY asks again on the
// next update; success with no sound leaves that definition silent. Each sound plays on a channel of
// the system whose user data is the event, with the event's mode, volume, position and reverb sends;
// the sound-definition-start callback follows. When every channel has ended the event calls back
// "finished"; unless that callback started it again, it then gives each sound back through the
// sound-definition-release callback (param2 the sound). A started event that starts again keeps its
// sounds. `stop` gives the sounds back and then calls back "finished" when the event was playing.
// All callbacks run on the calling thread, inside `update`, `start` or `stop`.
#pragma once

#include "Host/FMOD/Fmod.h"

struct FMOD_EVENT_LOADINFO
{
    unsigned int size;
    char*        encryptionkey;
    float        sounddefentrylimit;
    unsigned int loadfrommemory_length;
};

typedef unsigned int FMOD_EVENT_MODE;
enum : unsigned int
{
    FMOD_EVENT_DEFAULT = 0,
    FMOD_EVENT_INFOONLY = 4
};

enum FMOD_EVENT_CALLBACKTYPE
{
    FMOD_EVENT_CALLBACKTYPE_SYNCPOINT = 0,
    FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_START,
    FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_END,
    FMOD_EVENT_CALLBACKTYPE_STOLEN,
    FMOD_EVENT_CALLBACKTYPE_EVENTFINISHED,
    FMOD_EVENT_CALLBACKTYPE_NET_MODIFIED,
    FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_CREATE,
    FMOD_EVENT_CALLBACKTYPE_SOUNDDEF_RELEASE
};

// Event properties by index: an int value, except the Doppler scale (a float).
enum
{
    FMOD_EVENTPROPERTY_PRIORITY = 11,
    FMOD_EVENTPROPERTY_MODE = 14,
    FMOD_EVENTPROPERTY_3D_DOPPLERSCALE = 22,
    FMOD_EVENTPROPERTY_ONESHOT = 34
};

enum : unsigned int
{
    FMOD_EVENT_PROJECT_MAGIC = 0x51455650,
    FMOD_EVENT_PROJECT_VERSION = 1,
    FMOD_EVENT_MAX_DEPTH = 8,
    FMOD_EVENT_MAX_GROUPS = 1024,
    FMOD_EVENT_MAX_EVENTS = 4096,
    FMOD_EVENT_MAX_PARAMS = 16,
    FMOD_EVENT_MAX_SOUNDDEFS = 8
};

namespace FMOD
{
class Event;
class EventGroup;
class EventProject;
class EventSystem;
}

typedef FMOD_RESULT (*FMOD_EVENT_CALLBACK)(FMOD::Event* pEvent, FMOD_EVENT_CALLBACKTYPE type, void* pParam1,
                                           void* pParam2, void* pUserData);

namespace FMOD
{
class Event
{
public:
    FMOD_RESULT getInfo(int* pIndex, char** ppName, void* pInfo);
    FMOD_RESULT getNumParameters(int* pCount);
    FMOD_RESULT getPropertyByIndex(int propertyIndex, void* pValue, bool thisInstance = true);
    FMOD_RESULT setPropertyByIndex(int propertyIndex, void* pValue, bool thisInstance = true);
    FMOD_RESULT setUserData(void* pUserData);
    FMOD_RESULT getUserData(void** ppUserData);
    FMOD_RESULT setCallback(FMOD_EVENT_CALLBACK callback, void* pUserData);
    FMOD_RESULT start();
    FMOD_RESULT stop(bool immediate = false);
    FMOD_RESULT set3DAttributes(const FMOD_VECTOR* pPos, const FMOD_VECTOR* pVel, const FMOD_VECTOR* pOrientation = nullptr);
    FMOD_RESULT setVolume(float volume);
    FMOD_RESULT getVolume(float* pVolume);
    FMOD_RESULT setPaused(bool paused);
    FMOD_RESULT getPaused(bool* pPaused);
    FMOD_RESULT setMute(bool mute);
    FMOD_RESULT getMute(bool* pMute);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_CHANNELPROPERTIES* pProps);

    // Host extensions: whether a pointer names a live event of the kit (channel user data may be one),
    // whether the event is playing, and how many of its sounds play now.
    static bool Host_IsEvent(const void* p);
    bool        Host_IsPlaying() const;
    int         Host_GetNumPlayingSounds() const;

    struct Impl;
    Impl* m_pImpl;
};

class EventGroup
{
public:
    FMOD_RESULT getInfo(int* pIndex, char** ppName);
    FMOD_RESULT getNumEvents(int* pCount);
    FMOD_RESULT getNumGroups(int* pCount);
    FMOD_RESULT getGroupByIndex(int index, bool cacheEvents, EventGroup** ppGroup);
    FMOD_RESULT getEventByIndex(int index, FMOD_EVENT_MODE mode, Event** ppEvent);
    FMOD_RESULT setUserData(void* pUserData);
    FMOD_RESULT getUserData(void** ppUserData);

    struct Impl;
    Impl* m_pImpl;
};

class EventProject
{
public:
    FMOD_RESULT getNumGroups(int* pCount);
    FMOD_RESULT getGroupByIndex(int index, bool cacheEvents, EventGroup** ppGroup);
    FMOD_RESULT release();

    struct Impl;
    Impl* m_pImpl;
};

class EventSystem
{
public:
    FMOD_RESULT init(int maxChannels, unsigned int flags, void* pExtraDriverData, unsigned int eventFlags);
    FMOD_RESULT release();
    FMOD_RESULT update();
    FMOD_RESULT getSystemObject(System** ppSystem);
    FMOD_RESULT getVersion(unsigned int* pVersion);
    FMOD_RESULT set3DListenerAttributes(int listener, const FMOD_VECTOR* pPos, const FMOD_VECTOR* pVel,
                                        const FMOD_VECTOR* pForward, const FMOD_VECTOR* pUp);
    FMOD_RESULT setReverbProperties(const FMOD_REVERB_PROPERTIES* pProps);
    FMOD_RESULT getReverbProperties(FMOD_REVERB_PROPERTIES* pProps);
    // Loads a project image from memory (pNameOrData with loadfrommemory_length); the kit keeps no
    // pointer into it.
    FMOD_RESULT load(const char* pNameOrData, FMOD_EVENT_LOADINFO* pLoadInfo, EventProject** ppProject);

    // Host extension: checks a project image as `load` does, without a system. FMOD_OK or FMOD_ERR_FORMAT.
    static FMOD_RESULT Host_CheckProjectImage(const unsigned char* pData, unsigned int length);

    System* m_pSystem;
    struct Impl;
    Impl* m_pImpl;
};

FMOD_RESULT EventSystem_Create(EventSystem** ppEventSystem);
}
