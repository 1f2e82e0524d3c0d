#include "Engine/Audio/SoundManager.h"

#include "Engine/Entities/EntityDesc.h"

SoundManager::SoundManager() : m_PauseCount(0)
{
}

SoundManager::~SoundManager()
{
}

void SoundManager::Initialize(unsigned int, unsigned int, unsigned int)
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    Entity::Initialize(&desc);
}

void SoundManager::Uninitialize()
{
}

void SoundManager::PauseAllSounds(int pauseState, float, int)
{
    // Pauses nest: the sounds play again when the last pause is undone.
    if (pauseState)
        ++m_PauseCount;
    else if (m_PauseCount > 0)
        --m_PauseCount;
}
