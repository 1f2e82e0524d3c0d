// Plays a keyframe animation authored in the editor onto one other entity of the level: every tick
// each keyframe track's value goes to the controlled entity as a named value, which the entity
// interprets (the base entity knows the transform "Transform").
#pragma once

#include "Engine/Animation/AnimTree.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"

class AssetHandle;

class ControllerEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle* m_pAnimTreeHandle = nullptr;
    EntityID     m_EntityId;
    int          m_Started = 0;
};

class ControllerEntity : public Entity
{
    DECLARE_ENTITY_TYPE(ControllerEntity)

public:
    ControllerEntity();
    ~ControllerEntity() override;

    static void Register() { Type.Register(); }

    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Tick(float deltaSeconds) override;
    EntityDesc* GetLoadingDesc() override;

    // Starts from the beginning: the controlled entity back where it stood, the animation reset.
    virtual void OnActivate(EntityHandle* pMe);
    void         OnPostAssetReloaded(AssetHandle* pAssetHandle);

    EntityHandle* GetControlledEntity() const { return m_pEntityHandle; }
    AnimTree*     GetAnimTree() { return &m_AnimTree; }

private:
    Matrix        m_InitialEntityMatrix;
    AnimTree      m_AnimTree;
    AssetHandle*  m_pAnimTreeHandle;
    EntityHandle* m_pEntityHandle;
    int           m_Listening;
};
