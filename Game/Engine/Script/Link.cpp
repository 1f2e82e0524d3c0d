/*
 * Loads the named transitions of a state machine and keeps a list of the links that exist. Loading
 * takes two steps: Initialize stores the machine, and PostInitialize asks it for the target state,
 * so the machine must know its states by then. The list and the serial numbers let a script's
 * handle be tested against a freed or reused address.
 */
#include "Engine/Script/Link.h"

#include "Engine/Containers/ContainerList.h"
#include "Engine/Memory/AllocationScope.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Script/StateMachine.h"

#include <atomic>

namespace
{
ContainerList<const Link*>& LiveLinks()
{
    static ContainerList<const Link*>* s_pLinks =
        NewResident<ContainerList<const Link*>>(__FILE__, __LINE__, 64, -1, 2147483647);
    return *s_pLinks;
}
std::atomic<unsigned long long> s_LinkSerials{0};
} // namespace

// The counter is raised before it is read, so the first link gets 1 and 0 stays free to mean not
// live.
Link::Link() : m_LiveSerial(++s_LinkSerials), m_pNextState(nullptr), m_pStateMachine(nullptr)
{
    m_Name[0] = '\0';
    {
        // The list outlives every level's heap.
        AllocationScope scope("Engine");
        LiveLinks().Add(this);
    }
}

Link::~Link()
{
    LiveLinks().RemoveItem(this);
}

int Link::IsLive(const Link* pLink)
{
    // Only the address is searched for; the link itself is not read, so a freed one may be asked
    // about.
    return LiveLinks().GetIndex(0, pLink) != -1;
}

unsigned long long Link::LiveSerialOf(const Link* pLink)
{
    return IsLive(pLink) ? pLink->m_LiveSerial : 0;
}

void Link::Initialize(IXMLReader* pIXMLReader, StateMachine* pStateMachine)
{
    ObjectUtil::GetString(pIXMLReader, "Name", m_Name, sizeof(m_Name), "");
    ObjectUtil::GetEntityID(pIXMLReader, "Guid", &m_LinkID);
    m_pStateMachine = pStateMachine;
}

void Link::PostInitialize(IXMLReader* pIXMLReader)
{
    VX_ASSERT(m_pStateMachine != nullptr, "Link::PostInitialize() - No state machine set. Have you called Initialize() first?");
    if (m_pStateMachine == nullptr)
        return;
    EntityID nextState;
    ObjectUtil::GetEntityID(pIXMLReader, "NextState", &nextState);
    m_pNextState = m_pStateMachine->GetState(nextState);
}
