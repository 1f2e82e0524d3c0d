// Holds the physics world for writing: every change to the world and every query against it runs
// inside one. Nests on one thread.
#pragma once

#include "Engine/Core/Lock.h"

class hkpWorld;

class HavokWorldScopedWriteLock
{
public:
    // Without a world it takes the engine lock only, and GetWorld() is null.
    HavokWorldScopedWriteLock();
    ~HavokWorldScopedWriteLock();

    hkpWorld* GetWorld() const { return m_pWorld; }

    static Lock s_Lock;

private:
    HavokWorldScopedWriteLock(const HavokWorldScopedWriteLock&) = delete;
    HavokWorldScopedWriteLock& operator=(const HavokWorldScopedWriteLock&) = delete;

    hkpWorld* m_pWorld;
};
