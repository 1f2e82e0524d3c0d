#include "Host/FMOD/FmodEvent.h"
#include "Host/FMOD/FmodInternal.h"

FMOD_RESULT FMOD::EventSystem_Create(EventSystem** ppEventSystem)
{
    EventSystem* pEventSystem = FmodHost::New<EventSystem>();
    if (pEventSystem == nullptr)
        return FMOD_ERR_MEMORY;
    pEventSystem->m_pSystem = nullptr;
    FMOD_RESULT result = System_Create(&pEventSystem->m_pSystem);
    if (result != FMOD_OK)
    {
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
    if (m_pSystem != nullptr)
        m_pSystem->release();
    FmodHost::Delete(this);
    return FMOD_OK;
}

FMOD_RESULT FMOD::EventSystem::update() { return m_pSystem->update(); }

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

FMOD_RESULT FMOD::EventSystem::load(const char*, FMOD_EVENT_LOADINFO*, EventProject** ppProject)
{
    *ppProject = nullptr;
    return FMOD_ERR_UNSUPPORTED;
}
