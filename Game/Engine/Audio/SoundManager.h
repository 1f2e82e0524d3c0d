// The sound manager entity over the sound kit's event system.
#pragma once

#include "Engine/Entities/Entity.h"

DECLARE_ENTITY_CHANNEL(SoundManagerChannel)

class SoundManager : public Entity
{
    DECLARE_ENTITY_TYPE(SoundManager)

public:
    static void        Register();
    EntityTypeChannel* GetEntityTypeChannel() override;
    SoundManager();
    ~SoundManager() override;

    void Initialize(unsigned int maxVirtualChannels, unsigned int maxStreams, unsigned int maxDsps);
    void Uninitialize();
    void PauseAllSounds(int pauseState, float fadeTime, int allowNewSounds);

    int GetPauseCount() const { return m_PauseCount; }

private:
    int m_PauseCount;
};
