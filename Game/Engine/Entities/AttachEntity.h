// Glues level entities to a source entity, or to one of its bones, so that they follow it every
// tick: with the source's full transform, its position only, or turned to point at it. Offsets are
// measured when an entity is attached; the list is rebuilt on package loads and unloads and on a new
// source ("SetSource").
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Math/Matrix.h"

enum AttachType
{
    AttachType_PositionOnly = 0,
    AttachType_FullTransform = 1,
    AttachType_PointAt = 2
};

class AttachEntityChannel : public TEntityTypeChannel<AttachEntityChannel>
{
public:
    static const char* GetName() { return "AttachEntityChannel"; }
    AttachEntityChannel();
};

class AttachEntityDesc : public EntityDesc
{
public:
    AttachEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    AttachType   m_AttachType;
    EntityIDList m_AttachList;
    EntityID     m_SourceEntity;
    char         m_BoneName[64];
};

class AttachEntity : public Entity
{
    DECLARE_ENTITY_TYPE(AttachEntity)

public:
    struct AttachPoint
    {
        Matrix        offsetMatrix;
        EntityHandle* pEntityHandle;
        bool          operator==(const AttachPoint& other) const { return pEntityHandle == other.pEntityHandle; }
    };

    AttachEntity();
    ~AttachEntity() override;

    static void       Register();
    static AttachType AttachTypeFromString(const char* pString);

    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;

    void   RebuildList();
    Matrix GetSourceMatrix();

    int                GetNumAttached() const { return m_AttachList.GetSize(); }
    const char*        GetBoneName() const { return m_pBoneName; }
    AttachPoint        GetAttached(int index) const { return m_AttachList.Get(index); }
    AttachType         GetAttachType() const { return m_AttachType; }

    static void OnSetSource(EntityHandle* pMyHandle, EntityHandle* pSourceEntity);
    void        OnPackageLoaded(unsigned int id);
    void        OnPackageUnloaded(unsigned int id);

private:
    EntityIDList               m_AttachIdList;
    EntityID                   m_SourceEntityId;
    AttachType                 m_AttachType;
    ContainerList<AttachPoint> m_AttachList;
    EntityHandle*              m_pSourceEntityHandle;
    char*                      m_pBoneName;
    int                        m_Listening;
};
