// Places in a level where the player's character does something special: dig, chop, jump from a
// wall, hide, or finish an enemy. The characters' scripts carry out the action; a spot reports when
// its animation ran to its end, or when the player stands in its jump cone.
#pragma once

#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Math/MatrixContainer.h"
#include "Engine/Math/Volume.h"

class RegistryHandle;

class DigSpotEntityChannel : public TEntityTypeChannel<DigSpotEntityChannel>
{
public:
    static const char* GetName() { return "DigSpotEntityChannel"; }
    DigSpotEntityChannel();
};

class ChopSpotEntityChannel : public TEntityTypeChannel<ChopSpotEntityChannel>
{
public:
    static const char* GetName() { return "ChopSpotEntityChannel"; }
    ChopSpotEntityChannel();
};

class JumpSpotEntityChannel : public TEntityTypeChannel<JumpSpotEntityChannel>
{
public:
    static const char* GetName() { return "JumpSpotEntityChannel"; }
    JumpSpotEntityChannel();
};

class HideSpotEntityChannel : public TEntityTypeChannel<HideSpotEntityChannel>
{
public:
    static const char* GetName() { return "HideSpotEntityChannel"; }
    HideSpotEntityChannel();
};

// The trigger placed in the world from "StartTrigger", relative to the spot.
class DigSpotEntityDesc : public AnimatedModelEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Trigger m_Trigger;
    int     m_Horizontal = 1;
};

class ChopSpotEntityDesc : public AnimatedModelEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Trigger m_Trigger;
};

class JumpSpotEntityDesc : public AnimatedModelEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    float        m_MinRange = 15.0f;
    float        m_MaxRange = 500.0f;
    float        m_ConeAngle = 80.0f;   // degrees
    Matrix       m_ConeMatrix;          // world, once read
    unsigned int m_EditorColor = 0;
};

class HideSpotEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Trigger m_Trigger;
};

class FinishingMoveSpotEntityDesc : public MarkerEntityDesc
{
};

// A dig or chop spot: a model with a trigger, done once its animation ran to its end.
class DigSpotEntity : public AnimatedModelEntity
{
    DECLARE_ENTITY_TYPE(DigSpotEntity)

public:
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;
    void               ProcessAnimTreeEnded(int ranToEnd) override;

    int               IsHorizontal() const { return m_Horizontal; }
    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }

private:
    TriggerComponent m_TriggerComponent;
    int              m_Horizontal = 1;
};

class ChopSpotEntity : public AnimatedModelEntity
{
    DECLARE_ENTITY_TYPE(ChopSpotEntity)

public:
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;
    void               ProcessAnimTreeEnded(int ranToEnd) override;

    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }

private:
    TriggerComponent m_TriggerComponent;
};

class JumpSpotEntity : public AnimatedModelEntity
{
    DECLARE_ENTITY_TYPE(JumpSpotEntity)

public:
    // Where the player's character stands; by default the game root's player character.
    typedef int (*PlayerPositionFunction)(Vector* pOut);

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;

    int           IsInRange() const { return m_InRange; }
    const Matrix& GetConeMatrix() const { return m_ConeMatrix; }
    // 1 when the point lies in the cone between the two ranges.
    int           IsInCone(const Vector& position) const;

    static void SetPlayerPositionOf(PlayerPositionFunction pFunction) { s_pPlayerPositionOf = pFunction; }

private:
    float           m_MinRange = 15.0f;
    float           m_MaxRange = 500.0f;
    float           m_ConeAngle = 0.0f;   // radians, the half-angle about the cone matrix's up axis
    Matrix          m_ConeMatrix;
    unsigned int    m_EditorColor = 0;
    int             m_InRange = 0;
    RegistryHandle* m_pWallJumpUnlockHandle = nullptr;
    RegistryHandle* m_pAllAbilitiesCheatHandle = nullptr;

    static PlayerPositionFunction s_pPlayerPositionOf;
};

class HideSpotEntity : public Entity
{
    DECLARE_ENTITY_TYPE(HideSpotEntity)

public:
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const Matrix*      GetWorldMatrix() override { return &m_MatrixContainer.m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_MatrixContainer.m_ProposedMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               Update() override { m_MatrixContainer.m_WorldMatrix = m_MatrixContainer.m_ProposedMatrix; }
    EntityDesc*        GetLoadingDesc() override;

    TriggerComponent* GetTriggerComponent() { return &m_TriggerComponent; }

private:
    MatrixContainer  m_MatrixContainer;
    TriggerComponent m_TriggerComponent;
};

// A matrix in the level that scripts find by type.
class FinishingMoveSpotEntity : public MarkerEntity
{
    DECLARE_ENTITY_TYPE(FinishingMoveSpotEntity)

public:
    static void Register() { Type.Register(); }
    EntityDesc* GetLoadingDesc() override;
};
