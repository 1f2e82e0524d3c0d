/*
 * Builds one event channel per creature kind as a child of the character channel. For each row of
 * CREATURE_KINDS a constructor is generated that walks the kind's event list and registers every
 * entry with the argument types its form stands for. The form is pasted onto a helper's name, so a
 * new form needs a helper with that suffix.
 */
#include "Quillmoth/Creatures/CreatureChannels.h"

#include "Engine/Physics/CharacterEntity.h"
#include "Quillmoth/Creatures/CreatureChannelEvents.h"

class Entity;
class EntityHandle;

namespace
{
void RegisterCreatureEvent_H(EventSystem::Channel* c, const char* pName)
{
    c->RegisterEvent<EntityHandle*>(pName);
}
void RegisterCreatureEvent_HFI(EventSystem::Channel* c, const char* pName)
{
    c->RegisterEvent<EntityHandle*, float, int>(pName);
}
void RegisterCreatureEvent_HI(EventSystem::Channel* c, const char* pName)
{
    c->RegisterEvent<EntityHandle*, int>(pName);
}
void RegisterCreatureEvent_HE(EventSystem::Channel* c, const char* pName)
{
    c->RegisterEvent<EntityHandle*, Entity*>(pName);
}
} // namespace

#define CREATURE_CHANNEL_EVENT(Sig, Name) RegisterCreatureEvent_##Sig(c, Name);
// The character channel's Instance() is the base's argument, so the parent is fetched before the
// child is built. Without an underlying channel the constructor returns and no event is
// registered. Only Kind is used; the other parameters are there because each row passes five
// values.
#define DEFINE_CREATURE_CHANNEL(Kind, Prefix, Walls, Ceilings, RootUpX)                                   \
    Kind##EntityChannel::Kind##EntityChannel()                                                             \
        : TEntityTypeChannel<Kind##EntityChannel>(TEntityTypeChannel<CharacterEntityChannel>::Instance())  \
    {                                                                                                      \
        EventSystem::Channel* c = m_pChannel;                                                               \
        if (c == nullptr)                                                                                  \
            return;                                                                                        \
        CREATURE_CHANNEL_EVENTS(Kind, CREATURE_CHANNEL_EVENT)                                              \
    }

CREATURE_KINDS(DEFINE_CREATURE_CHANNEL)

#undef DEFINE_CREATURE_CHANNEL
#undef CREATURE_CHANNEL_EVENT
