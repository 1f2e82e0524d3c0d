/*
 * Adds an identifier only when no equal one is held, and tells by 1 or 0 whether the list changed.
 */
#include "Engine/Entities/EntityIDList.h"

EntityIDList::EntityIDList(int size) : m_EntityIDList(size, -1, 2147483647)
{
}

int EntityIDList::AddUnique(EntityID entityID)
{
    if (Contains(entityID))
        return 0;
    m_EntityIDList.Add(entityID);
    return 1;
}

int EntityIDList::Remove(EntityID entityID)
{
    return m_EntityIDList.RemoveItem(entityID) ? 1 : 0;
}
