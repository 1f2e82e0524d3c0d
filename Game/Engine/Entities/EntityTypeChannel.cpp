/*
 * Builds the tree of event channels: the root type channel, the type channels below it and,
 * through RegisterChannel, the channels of single entities. The base constructor registers the
 * channel and gives a parentless one its trigger events; only then does EntityChannel's body add
 * the rest. A type channel that could not be registered stays null, and the steps that add events
 * or unregister check for that.
 */
#include "Engine/Entities/EntityTypeChannel.h"

#include "Engine/Core/StringUtil.h"
#include "Engine/Entities/EntityChannel.h"

#include <string.h>

class EntityHandle;

// The name is an argument because GetEntityTypeName is still pure virtual while this constructor
// runs.
EntityTypeChannel::EntityTypeChannel(const char* pName, EntityTypeChannel* pParent) : m_pChannel(nullptr)
{
    if (strncmp(pName, "class ", 6) == 0)
        pName += 6;
    else if (strncmp(pName, "struct ", 7) == 0)
        pName += 7;
    m_pChannel = EventSystem::Instance()->RegisterChannel(pName, pParent != nullptr ? pParent->GetChannel() : nullptr);
    if (pParent == nullptr && m_pChannel != nullptr)
    {
        m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("TriggerEntered");
        m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("TriggerExited");
    }
}

EntityTypeChannel::~EntityTypeChannel()
{
    if (m_pChannel != nullptr)
        EventSystem::Instance()->UnregisterChannel(m_pChannel);
}

EventSystem::Channel* EntityTypeChannel::RegisterChannel(EntityID entityID)
{
    if (entityID == EntityID::m_Empty)
        return nullptr;
    // An identifier takes at most 36 characters, so with the underscore and the terminator a type
    // name of 90 fits.
    char name[128];
    VXFormat(name, sizeof(name), "%s_%s", GetEntityTypeName(), entityID.ToString());
    return EventSystem::Instance()->RegisterChannel(name, m_pChannel);
}

EntityChannel::EntityChannel() : TEntityTypeChannel<EntityChannel>(nullptr)
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("CustomEvent");
    m_pChannel->RegisterEvent<EntityHandle*>("SetCollectionFlags");
    m_pChannel->RegisterEvent<EntityHandle*>("RequestActivate");
    m_pChannel->RegisterEvent<EntityHandle*>("Activate");
    m_pChannel->RegisterEvent<EntityHandle*>("ForceActivate");
    m_pChannel->RegisterEvent<EntityHandle*>("Deactivate");
    m_pChannel->RegisterEvent<EntityHandle*, int>("Enable");
    m_pChannel->RegisterEvent<EntityHandle*, int>("Show");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("SendCustomEvent");
}
