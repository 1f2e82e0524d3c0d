// The eighteen creature kinds: each is a character that adds its type identity, its channel, the
// surfaces it walks, its foot and feeler set-up, its default tuning and, for eight kinds, a mechanic.
#pragma once

#include "Engine/Physics/CharacterEntity.h"
#include "Quillmoth/Creatures/CreatureChannels.h"
#include "Host/Havok/Math.h"

class EntityDesc;
class EntityHandle;

// What every kind declares.
#define CREATURE_KIND_COMMON(Kind)                                                                         \
    DECLARE_ENTITY_TYPE(Kind##Entity)                                                                      \
                                                                                                           \
public:                                                                                                    \
    static void           Register();                                                                      \
    void                  Initialize(const EntityDesc* pEntityDesc) override;                              \
    EntityTypeChannel*    GetEntityTypeChannel() override;                                                 \
    EntityHandle*         GetDefaultTuningObject() override;

// The kinds without data of their own.
#define DECLARE_PLAIN_CREATURE(Kind, FootIK)                                                               \
    class Kind##Entity : public CharacterEntity                                                            \
    {                                                                                                      \
        CREATURE_KIND_COMMON(Kind)                                                                         \
        FootIK                                                                                             \
    };

// Passed as the FootIK argument, this adds the override to the class, and the kind then has to
// define InitFootIK or the program does not link. The empty variant below adds nothing, so the
// three crickets keep the base's version.
#define CREATURE_OWN_FOOT_IK void InitFootIK() override;
#define CREATURE_BASE_FOOT_IK

DECLARE_PLAIN_CREATURE(BombardierBeetle, CREATURE_OWN_FOOT_IK)
DECLARE_PLAIN_CREATURE(Cricket1, CREATURE_BASE_FOOT_IK)
DECLARE_PLAIN_CREATURE(Cricket2, CREATURE_BASE_FOOT_IK)
DECLARE_PLAIN_CREATURE(Cricket3, CREATURE_BASE_FOOT_IK)
DECLARE_PLAIN_CREATURE(HornedLizard, CREATURE_OWN_FOOT_IK)
DECLARE_PLAIN_CREATURE(LeopardLizard, CREATURE_OWN_FOOT_IK)
DECLARE_PLAIN_CREATURE(PrayingMantis, CREATURE_OWN_FOOT_IK)
DECLARE_PLAIN_CREATURE(SoldierBeetle, CREATURE_OWN_FOOT_IK)
DECLARE_PLAIN_CREATURE(TarantulaHawkWasp, CREATURE_OWN_FOOT_IK)
DECLARE_PLAIN_CREATURE(WolfSpider, CREATURE_OWN_FOOT_IK)

#undef DECLARE_PLAIN_CREATURE

class TarantulaHawkWaspEntity;

class WidowWebSpotEntity;

// A character that keeps three web slots, addressed by index 0 to 2, and one current index.
// Scripts reach it through the two static handlers, which its Register attaches to the channel.
class BlackWidowEntity : public CharacterEntity
{
    // Declares the members each kind must have. The channel and default tuning getters get their
    // bodies from DEFINE_CREATURE_COMMON; Register and Initialize have to be defined for each
    // kind.
    CREATURE_KIND_COMMON(BlackWidow)

public:
    BlackWidowEntity();
    // The pill bug and the wood rat give the same answer, while the Gila monster and Brannick
    // override PostInitialize but leave this to the base.
    int  WantsPostInitialize() override { return 1; }
    void PostInitialize(const EntityDesc* pEntityDesc) override;
    void UnInitialize() override;
    void InitFootIK() override;

    int  IsWebActive(int index);
    void GetWebPosition(int index, Vector* pOut);
    int  GetCurrentWebIndex() const { return m_CurrentWebIndex; }
    // An index outside the slots, such as -1 or 3, gives null instead of reading past the array,
    // so callers have to test the result.
    WidowWebSpotEntity* GetWeb(int index) { return index >= 0 && index < 3 ? m_Webs[index] : nullptr; }

    static void OnLayWebTrap(EntityHandle* pHandle);
    static void OnKillCurrentWebTrap(EntityHandle* pHandle);

private:
    int                 m_WebsDeployed;
    // The size is repeated as the bound in GetWeb; change both together.
    WidowWebSpotEntity* m_Webs[3];
    // Handed out unchecked by GetCurrentWebIndex. Passing it through GetWeb catches a value that
    // names no slot.
    int                 m_CurrentWebIndex;
};

class RigidBodyHierarchyComponent;

// A character with a hierarchy of rigid bodies for its body, updated with the frame's time step.
// It refuses to start falling and answers EndEncounter with EncounterEnded.
class GilaMonsterEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(GilaMonster)

public:
    GilaMonsterEntity();
    void PostInitialize(const EntityDesc* pEntityDesc) override;
    void UnInitialize() override;
    void Tick(float deltaSeconds) override;
    void EnableProxies() override;
    void DisableProxies() override;
    // Passes only 0 on to the base; other values have no effect.
    void SetFalling(int enabled) override;
    void RenderDebugInfo() override;
    void InitFootIK() override;
    static void OnEndEncounter(EntityHandle* pHandle);

    void                         UpdateBodyCollision(float deltaSeconds);
    RigidBodyHierarchyComponent* GetBodyHierarchy() const { return m_pRBHierarchy; }

private:
    RigidBodyHierarchyComponent* m_pRBHierarchy;
};

// The ball's parameters, read at the pill bug's own level of its level data.
class PillbugEntityDesc : public CharacterEntityDesc
{
public:
    // The floats below have no value of their own until a constructor or Populate gives them one.
    PillbugEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    // PillbugEntity has a field of the same name and type for each of these nine parameters, so a
    // new one has to be added to both classes.
    Vector m_BallPivotOffset;
    float  m_BallRadius;
    float  m_BallMass;
    float  m_BallLinearDamping;
    float  m_BallAngularDamping;
    float  m_BallFriction;
    float  m_BallRestitution;
    float  m_BallMaxLinearVelocity;
    float  m_BallMaxAngularVelocity;
};

// A character that can also be a rolling rigid body. The ball's parameters arrive through
// PillbugEntityDesc and are kept on the entity, and a flag tells whether the ball is active. It
// overrides the velocity getter and the step before physics, as the body can move by other means
// than the character's.
class PillbugEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(Pillbug)

public:
    PillbugEntity();
    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Update() override;
    // Overridden because this kind's level data has fields that CharacterEntityDesc does not know.
    EntityDesc* GetLoadingDesc() override;
    void        GetLinearVelocity(Vector* pOut) override;
    void        OnPreTickPhysics(float deltaSeconds) override;

    // Reports the ball's flag, not the state of an animation: FoldUp and EnableBall are different
    // events.
    int           IsRolledUp() const { return m_IsRBActive; }
    // Returns the body whether or not the ball is active; ask IsRolledUp for that.
    hkpRigidBody* GetBall() const { return m_pRigidBody; }
    // Only stores the offset. A body that is already placed does not move by this call.
    void          SetBallPivotOffset(const Vector& offset) { m_BallPivotOffset = offset; }
    // Where the ball's centre goes for the character's matrix.
    void          GetBallPlacement(const Matrix& world, hkTransform* pOut) const;

    // Each takes just the handle, the form in which EnableBall and DisableBall are registered on
    // the channel.
    static void OnEnableBall(EntityHandle* pHandle);
    static void OnDisableBall(EntityHandle* pHandle);

private:
    hkpRigidBody* m_pRigidBody;
    unsigned char m_IsRBActive;
    Vector        m_BallPivotOffset;
    float         m_BallRadius;
    float         m_BallMass;
    float         m_BallLinearDamping;
    float         m_BallAngularDamping;
    float         m_BallFriction;
    float         m_BallRestitution;
    float         m_BallMaxLinearVelocity;
    float         m_BallMaxAngularVelocity;
};

class MatrixFilter;

// A character with two rigid bodies at its head and a filter for its enemy's matrix. FollowHead
// places both bodies, so they stay together on the bone, while EnableHeadSphere decides whether
// the head body is in the world. Like the Gila monster, it does not start falling.
class RattlesnakeEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(Rattlesnake)

public:
    RattlesnakeEntity();
    void UnInitialize() override;
    void Tick(float deltaSeconds) override;
    void SetFalling(int enabled) override;
    static void OnEndEncounter(EntityHandle* pHandle);

    // 1 puts the head body into the world, 0 takes it out; anything else does nothing.
    void   EnableHeadSphere(int enable);
    // Both filtered getters return by value and are not const, so they cannot be called through a
    // const entity.
    Vector GetFilteredEnemyPosition();
    Matrix GetFilteredEnemyMatrix();

    hkpRigidBody* GetHeadSphere() const { return m_pHeadSphere; }
    hkpRigidBody* GetGroundHitHeadSphere() const { return m_pGroundHitHeadSphere; }
    // Places both head bodies on the head bone.
    void          FollowHead();

private:
    hkpRigidBody* m_pHeadSphere;
    hkpRigidBody* m_pGroundHitHeadSphere;
    MatrixFilter* m_pEnemyFilter;
};

// A character with a body hierarchy like the Gila monster's, which also remembers a world matrix
// between calls. It overrides the proxies' switching, the reset and the velocity getter, and
// shares the falling rule and the EndEncounter answer with the Gila monster and the rattlesnake.
class BrannickEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(Brannick)

public:
    BrannickEntity();
    void PostInitialize(const EntityDesc* pEntityDesc) override;
    void UnInitialize() override;
    void Tick(float deltaSeconds) override;
    void Update() override;
    void GetLinearVelocity(Vector* pOut) override;
    void EnableProxies() override;
    void DisableProxies() override;
    void Reset(const Matrix* pMatrix, int restart) override;
    void SetFalling(int enabled) override;
    void RenderDebugInfo() override;
    void InitFootIK() override;
    // These three virtuals are first declared here, not in the base, so they can be called only
    // through a BrannickEntity.
    virtual void   UpdateCrawlCollision(float deltaSeconds);
    virtual Matrix GetProposedBoneMatrixNoAnimtree(const char* pBoneName);
    virtual void   UpdateShotty();
    static void OnEndEncounter(EntityHandle* pHandle);

    RigidBodyHierarchyComponent* GetBodyHierarchy() const { return m_pRBHierarchy; }

private:
    RigidBodyHierarchyComponent* m_pRBHierarchy;
    Matrix                       m_LastWorldMatrix;
};

// Adds no data of its own: its check box lives in the proxy data it inherits. Its Initialize gives
// a human player's scorpion a wider set of surfaces than others of its kind.
class ScorpionEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(Scorpion)

public:
    void CreateNontraversables() override;
    void InitFootIK() override;
};

// Built like the scorpion, but it walks ceilings as well as walls and uses the plain Initialize,
// without a special case for a human player.
class TarantulaEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(Tarantula)

public:
    void CreateNontraversables() override;
    void InitFootIK() override;
};

// The path a called rat runs, read at the wood rat's own level of its level data.
class WoodRatEntityDesc : public CharacterEntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    // The level data names the path by id, whereas the entity keeps a handle; the id has to be
    // resolved and passed to SetCallPath before the entity has a path.
    EntityID m_CallPath;
};

// A character that can howl, be called along a path and be set upright. The static handlers take
// the event's handle, while the members of similar name work on the entity itself.
class WoodRatEntity : public CharacterEntity
{
    CREATURE_KIND_COMMON(WoodRat)

public:
    WoodRatEntity();
    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Tick(float deltaSeconds) override;
    EntityDesc* GetLoadingDesc() override;
    void        InitFootIK() override;

    void           Howl();
    void           Call();
    WoodRatEntity* FindRat();
    void           SetUpright(int upright);
    // Gives the flag as it stands; it says nothing about whether a path has been set.
    int            IsCalled() const { return m_Called; }
    // The level's path entity the rat runs when called; the level's path entities own the type.
    void           SetCallPath(EntityHandle* pPath) { m_pCallPath = pPath; }

    static void OnHowl(EntityHandle* pHandle);
    // The second argument matches the handle and int form of SetUpright in the channel's list.
    // Changing one without the other breaks the match between event and handler.
    static void OnSetUpright(EntityHandle* pHandle, int upright);
    // The wood rat's channel list has no event of this name, so do not look there for its trigger.
    static void OnCallPathEnd(EntityHandle* pHandle);

private:
    int                          m_CallRatCount;
    EntityHandle*                m_pCallPath;
    int                          m_Called;
    RigidBodyHierarchyComponent* m_pRBHierarchyProxyReplace;
};

namespace Creatures
{
// Registers the eighteen kinds, their channels and static handlers, then their tuning kinds, in the
// game root's order; the encounter and respawn managers' channels are made too.
void RegisterAll();
// The prefix of a creature kind ("SCO"), or null for an entity of no creature kind.
const char* GetKindPrefix(Entity* pEntity);
} // namespace Creatures
