// Each creature kind's type channel, below the character channel: the events its scripts, state
// machines and actions exchange (CreatureChannelEvents.h).
#pragma once

#include "Engine/Entities/EntityTypeChannel.h"
#include "Quillmoth/Creatures/CreatureKinds.h"

#define DECLARE_CREATURE_CHANNEL(Kind, Prefix, Walls, Ceilings, RootUpX)                                  \
    class Kind##EntityChannel : public TEntityTypeChannel<Kind##EntityChannel>                             \
    {                                                                                                      \
    public:                                                                                                \
        static const char* GetName() { return #Kind "EntityChannel"; }                                     \
        Kind##EntityChannel();                                                                             \
    };

CREATURE_KINDS(DECLARE_CREATURE_CHANNEL)

#undef DECLARE_CREATURE_CHANNEL
