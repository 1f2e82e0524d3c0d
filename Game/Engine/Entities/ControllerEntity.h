// Plays a keyframe animation authored in the editor onto one other entity of the level: every tick
// each keyframe track's value goes to the controlled entity as a named value, which the entity
// interprets (the base entity knows the transform "Transform").
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Matrix.h"

class AssetHandle;

namespace AnimTreeNodes
{
class IBlendedAnim;
}

// The running animation tree a controller drives, made from its tree asset.
class ControllerAnimTree
{
public:
    virtual ~ControllerAnimTree() {}
    virtual void                         Tick(float deltaSeconds, int* pLooped) = 0;
    virtual AnimTreeNodes::IBlendedAnim* GetBlendedAnim() = 0;
    virtual void                         ResetAnimations() = 0;
};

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
    // Makes the running tree of a tree asset for an owner; the animation subsystem installs it.
    typedef ControllerAnimTree* (*AnimTreeFactory)(AssetHandle* pAnimTreeHandle, EntityHandle* pEntityHandle);

    ControllerEntity();
    ~ControllerEntity() override;

    static void Register() { Type.Register(); }
    static void SetAnimTreeFactory(AnimTreeFactory pFactory) { s_pAnimTreeFactory = pFactory; }

    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Tick(float deltaSeconds) override;
    EntityDesc* GetLoadingDesc() override;

    // Starts from the beginning: the controlled entity back where it stood, the animation reset.
    virtual void OnActivate(EntityHandle* pMe);
    void         OnPostAssetReloaded(AssetHandle* pAssetHandle);

    EntityHandle* GetControlledEntity() const { return m_pEntityHandle; }

private:
    void ReleaseTree();

    Matrix              m_InitialEntityMatrix;
    ControllerAnimTree* m_pAnimTree;
    AssetHandle*        m_pAnimTreeHandle;
    EntityHandle*       m_pEntityHandle;
    int                 m_Listening;

    static AnimTreeFactory s_pAnimTreeFactory;
};
