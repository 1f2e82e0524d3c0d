// Entity identifiers held by value, as level data lists them: document order and duplicates kept.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/EntityID.h"

class EntityIDList
{
public:
    // How a list of ids combines with a kind filter (lights): every entity that passes, only the
    // listed ones that pass, or the listed ones whatever the filter plus every one that passes.
    enum SearchType
    {
        SearchIncludeAll = 0,
        SearchIncludeOnly = 1,
        SearchIncludeAdditional = 2
    };

    explicit EntityIDList(int size);

    int      GetSize() const { return m_EntityIDList.GetSize(); }
    EntityID Get(int index) const { return m_EntityIDList.Get(index); }
    void     Get(int index, EntityID* pEntityID) const { *pEntityID = m_EntityIDList.Get(index); }
    int      Contains(EntityID entityID) const { return GetIndex(entityID) != -1 ? 1 : 0; }
    int      GetIndex(const EntityID& entityID) const { return m_EntityIDList.GetIndex(entityID); }

    void Add(EntityID entityID) { m_EntityIDList.Add(entityID); }
    // 1 when appended, 0 when an equal identifier is already there.
    int  AddUnique(EntityID entityID);
    // The last identifier takes the place of the removed one, so order is not kept.
    int  Remove(EntityID entityID);
    void Clear() { m_EntityIDList.Clear(); }
    void Copy(const EntityIDList* pContainer) { m_EntityIDList.Copy(&pContainer->m_EntityIDList); }

private:
    EntityIDList(const EntityIDList&) = delete;
    EntityIDList& operator=(const EntityIDList&) = delete;

    ContainerList<EntityID> m_EntityIDList;
};
