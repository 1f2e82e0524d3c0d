/*
 * Takes the engine lock before reading the world pointer and lets it go last, so the mark and the
 * reference are undone while other threads are still kept out.
 */
#include "Engine/Physics/HavokWorldScopedWriteLock.h"

#include "Engine/Physics/HavokManager.h"
#include "Host/Havok/Dynamics/World.h"

Lock HavokWorldScopedWriteLock::s_Lock;

HavokWorldScopedWriteLock::HavokWorldScopedWriteLock()
{
    s_Lock.Acquire();
    m_pWorld = HavokManager::Instance()->GetWorld();
    if (m_pWorld != nullptr)
    {
        m_pWorld->addReference();
        m_pWorld->markForWrite();
    }
}

HavokWorldScopedWriteLock::~HavokWorldScopedWriteLock()
{
    if (m_pWorld != nullptr)
    {
        m_pWorld->unmarkForWrite();
        m_pWorld->removeReference();
    }
    s_Lock.Release();
}
