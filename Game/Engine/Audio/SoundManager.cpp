#include "Engine/Audio/SoundManager.h"

#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityDesc.h"

DEFINE_ENTITY_TYPE(SoundManager, "SoundManager", Entity, "SoundManager")

SoundManagerChannel::SoundManagerChannel()
    : TEntityTypeChannel<SoundManagerChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
}

void SoundManager::Register()
{
    Type.Register();
    TEntityTypeChannel<SoundManagerChannel>::Instance();
}

EntityTypeChannel* SoundManager::GetEntityTypeChannel()
{
    return TEntityTypeChannel<SoundManagerChannel>::Instance();
}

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
    if (m_RequiresUnInitialize)
        Entity::UnInitialize();
}

void SoundManager::PauseAllSounds(int pauseState, float, int)
{
    // Pauses nest: the sounds play again when the last pause is undone.
    if (pauseState)
        ++m_PauseCount;
    else if (m_PauseCount > 0)
        --m_PauseCount;
}
