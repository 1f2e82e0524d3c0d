// Progress through a set of level entities: each member that reports itself collected sets its bit
// in saved registry words; listeners hear "Updated" and, at the goal, "Completed", and the collection
// then reports itself collected so that collections can be members of other collections.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Entities/EntityTypeChannel.h"

class RegistryHandle;

class CollectionEntityChannel : public TEntityTypeChannel<CollectionEntityChannel>
{
public:
    static const char* GetName() { return "CollectionEntityChannel"; }
    CollectionEntityChannel();
};

class CollectionEntityDesc : public EntityDesc
{
public:
    CollectionEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    EntityIDList m_EntityIdList;
    char         m_Description[64];
    int          m_GoalPoints;
    int          m_GoalRequiredTotal;
    int          m_ReactivateIfComplete;
    char         m_CollectionType[32];
    int          m_Shared;
    int          m_ExposeToFlash;
};

class CollectionEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CollectionEntity)

public:
    CollectionEntity();
    ~CollectionEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    EntityDesc*        GetLoadingDesc() override;

    // Adds this collection's verdicts to lists shared by all collections: collected members to
    // disable, or, for a completed collection that re-activates, to enable.
    virtual void GetCompletedEntities(EntityIDList* pDisableList, EntityIDList* pEnableList);
    virtual void OnSetCollectionFlags(EntityHandle* pEntity);

    int          GetCompleted() const { return m_CurrentCount >= m_GoalRequiredTotal ? 1 : 0; }
    int          GetPoints() const { return m_GoalPoints; }
    int          GetTotal() const { return m_GoalRequiredTotal; }
    int          GetCurrent() const { return m_CurrentCount; }
    const char*  GetDescription() const { return m_Description; }
    int          GetExposeToFlash() const { return m_ExposeToFlash; }
    const char*  GetCollectionType() const { return m_CollectionType; }
    int          GetNumKeys() const { return m_NumKeys; }
    unsigned int GetValue(int index);
    void         SetValue(int index, unsigned int value);
    void         UpdateCount();

    static void OnRequestStatus(EntityHandle* pMe);

private:
    EntityIDList     m_EntityIdList;
    char             m_Description[64];
    int              m_GoalPoints;
    int              m_CurrentCount;
    int              m_GoalRequiredTotal;
    int              m_NumKeys;
    RegistryHandle** m_pKeys;
    int              m_ReactivateIfComplete;
    char             m_CollectionType[32];
    int              m_Shared;
    int              m_ExposeToFlash;
};
