// Brings computer-controlled characters back once their announced delay has run out, only where the
// player cannot see it happen: behind the main camera, or for a character a human controls.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/EntityID.h"

class EntityHandle;

class AIRespawnManager
{
public:
    struct Respawn
    {
        float    time; // seconds left
        EntityID id;
    };

    static AIRespawnManager* Instance();

    void Initialize();
    void Uninitialize();
    void Tick(float deltaSeconds);

    void RemoveCharacterNotification(EntityID& id);
    int  IsQueued(EntityID& id);
    int  CheckRespawnList(EntityID id, int& index);
    int  CheckRespawnList(EntityID id);
    int  GetNumQueued() const { return m_RespawnList.GetSize(); }

private:
    AIRespawnManager();
    AIRespawnManager(const AIRespawnManager&) = delete;
    AIRespawnManager& operator=(const AIRespawnManager&) = delete;

    static void OnDie(EntityHandle* pHandle, float delay);
    static void OnEvade(EntityHandle* pHandle, float delay);
    static void OnCharacterUninitialized(const EntityID& id);

    ContainerList<Respawn> m_RespawnList;
    int                    m_HandlersAdded;
};
