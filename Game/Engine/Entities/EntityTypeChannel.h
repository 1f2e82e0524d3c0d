// A type channel: the event channel of an entity class, under the channel of its base class. Every
// live entity's own channel hangs below its class's type channel, so a handler added once on a type
// channel hears that event from every entity of the class and of the classes derived from it.
#pragma once

#include "Engine/Entities/EntityID.h"
#include "Engine/Events/EventSystem.h"

class EntityTypeChannel
{
public:
    // Registers the channel under pName ("class " or "struct " in front skipped) below pParent's.
    EntityTypeChannel(const char* pName, EntityTypeChannel* pParent);
    virtual ~EntityTypeChannel();
    virtual const char* GetEntityTypeName() = 0;

    EventSystem::Channel* GetChannel() const { return m_pChannel; }
    // An entity's own channel "<type channel>_<identifier>" below this one; the caller owns it.
    // Null for the empty identifier and for a name that is already registered.
    EventSystem::Channel* RegisterChannel(EntityID entityID);

protected:
    EventSystem::Channel* m_pChannel;

private:
    EntityTypeChannel(const EntityTypeChannel&) = delete;
    EntityTypeChannel& operator=(const EntityTypeChannel&) = delete;
};

// The one instance of channel class T, made on first use; T names itself through T::GetName().
template <class T>
class TEntityTypeChannel : public EntityTypeChannel
{
public:
    static TEntityTypeChannel<T>* Instance()
    {
        static T s_Instance;
        return &s_Instance;
    }

    explicit TEntityTypeChannel(EntityTypeChannel* pParent) : EntityTypeChannel(T::GetName(), pParent) {}
    const char* GetEntityTypeName() override { return T::GetName(); }
};

// The channel class pattern: CLASS's type channel under PARENT's, declaring no event of its own.
#define DECLARE_ENTITY_CHANNEL(Class)                                                                      \
    class Class : public TEntityTypeChannel<Class>                                                         \
    {                                                                                                      \
    public:                                                                                                \
        static const char* GetName() { return #Class; }                                                    \
        Class();                                                                                           \
    };
