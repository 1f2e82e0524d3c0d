// The event layer of the sound kit: owns the system and forwards the listener, reverb and update.
// Event projects are not built yet: loading one answers FMOD_ERR_UNSUPPORTED.
#pragma once

#include "Host/FMOD/Fmod.h"

struct FMOD_EVENT_LOADINFO
{
    unsigned int size;
    char*        encryptionkey;
    float        sounddefentrylimit;
    unsigned int loadfrommemory_length;
};

namespace FMOD
{
class EventProject;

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
    FMOD_RESULT load(const char* pNameOrData, FMOD_EVENT_LOADINFO* pLoadInfo, EventProject** ppProject);

    System* m_pSystem;
};

FMOD_RESULT EventSystem_Create(EventSystem** ppEventSystem);
}
