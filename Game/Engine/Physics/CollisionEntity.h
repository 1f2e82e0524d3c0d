// Invisible collision placed in a level: walls, floors and blockers made from a physics asset or a
// simple volume, with the surface kind characters read and the damage they take from touching it.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/MatrixContainer.h"
#include "Engine/Math/Volume.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/TraversableType.h"

class AssetHandle;

DECLARE_ENTITY_CHANNEL(CollisionEntityChannel)

class CollisionEntityDesc : public EntityDesc
{
public:
    CollisionEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle*    m_pPhysicsHandle;
    int             m_UseVolume;
    Volume          m_Volume;
    CollisionLayer  m_CollisionLayer;
    TraversableType m_TraversableType;
    float           m_CharacterDamage;
};

class CollisionEntity : public Entity
{
    DECLARE_ENTITY_TYPE(CollisionEntity)

public:
    CollisionEntity();
    ~CollisionEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    const Matrix*      GetWorldMatrix() override { return &m_Matrices.m_WorldMatrix; }
    PhysicsComponent*  GetPhysicsComponent() override { return m_pPhysicsComponent; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_Matrices.m_ProposedMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    // Queues "OnCollisionDetected" on the entity's own channel for each manifold contact.
    void               FireCollisionDetectedEvent(EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent) override;
    void               FireCollisionTestEvent(EntityHandle*, hkpContactPointAddedEvent*) override {}
    // After the physics step: an entity with a component moves only with its bodies.
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override;

    TraversableType GetTraversableType() const { return m_TraversableType; }
    float           GetCharacterDamage() const { return m_CharacterDamage; }

private:
    PhysicsComponent* m_pPhysicsComponent;   // owned
    TraversableType   m_TraversableType;
    float             m_CharacterDamage;
    MatrixContainer   m_Matrices;
};
