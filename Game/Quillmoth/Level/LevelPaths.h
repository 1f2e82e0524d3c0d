// Paths and strands through a level: AI paths with the distances their walkers' scripts read, the
// silk line shot from one point to another over time, and mite swarms that roam a path, rush the
// player's character, bite it ever faster and die after enough hits.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Math/MatrixContainer.h"
#include "Engine/Math/Spline.h"
#include "Engine/Math/Volume.h"

class AssetHandle;

class AIPathEntityChannel : public TEntityTypeChannel<AIPathEntityChannel>
{
public:
    static const char* GetName() { return "AIPathEntityChannel"; }
    AIPathEntityChannel();
};

// Load-time form of an AIPathEntity, which has matching members for the path, the three distances,
// the timer and the colour. The numbers start at zero, so one that Populate leaves alone stays
// zero instead of being undefined.
class AIPathEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Spline       m_Path;
    float        m_DeviateDistance = 0.0f;
    float        m_TetherDistance = 0.0f;
    float        m_EngageDistance = 0.0f;
    float        m_EngageTimer = 0.0f;
    unsigned int m_EditorColor = 0;
};

class AIPathEntity : public Entity
{
    DECLARE_ENTITY_TYPE(AIPathEntity)

public:
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    // Points into the entity's own container, so the pointer is good only while the entity lives.
    // The proposed matrix is a separate member, so a proposed move can differ from the world
    // matrix.
    const Matrix*      GetWorldMatrix() override { return &m_MatrixContainer.m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_MatrixContainer.m_ProposedMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override;

    // Hands out m_Path, not m_OriginalPath, and by address instead of by copy, so a caller must
    // not keep the pointer longer than the entity.
    const Spline* GetPath() const { return &m_Path; }
    float         GetDeviateDistance() const { return m_DeviateDistance; }
    float         GetTetherDistance() const { return m_TetherDistance; }
    float         GetEngageDistance() const { return m_EngageDistance; }
    float         GetEngageTimer() const { return m_EngageTimer; }

private:
    MatrixContainer m_MatrixContainer;
    Spline          m_OriginalPath;
    Spline          m_Path;
    int             m_MatrixModified = 0;
    unsigned int    m_EditorColor = 0;
    float           m_DeviateDistance = 0.0f;
    float           m_TetherDistance = 0.0f;
    float           m_EngageDistance = 0.0f;
    float           m_EngageTimer = 0.0f;
};

class SilkLineEntityChannel : public TEntityTypeChannel<SilkLineEntityChannel>
{
public:
    static const char* GetName() { return "SilkLineEntityChannel"; }
    SilkLineEntityChannel();
};

class SilkLineEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    AssetHandle* m_pEffectHandle = nullptr;
    float        m_SilkAlpha = 0.0f;
};

class SilkLineEntity : public Entity
{
    DECLARE_ENTITY_TYPE(SilkLineEntity)

public:
    // One end of the strand. The struct gives its members no default values, so the handle and the
    // bone name must be written before they are read, unlike the entity's own numbers, which start
    // at zero.
    struct AttachPoint
    {
        Vector        point;
        EntityHandle* pEntityHandle;
        // The text is stored in the struct itself, with room for 63 characters plus the ending
        // zero, so whatever writes a name here has to respect that limit.
        char          boneName[64];
    };

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;

    void Fire(float time, EntityHandle* pStart, const char* pStartBone, EntityHandle* pEnd, const char* pEndBone);
    void Start(float time);
    void LerpSilkLine(float t);
    void GetPosition(Vector* pOut, const AttachPoint& point);

    // Where the strand's head was drawn last, and how far along it was.
    const Vector& GetHead() const { return m_Head; }
    float         GetLastFraction() const { return m_LastFraction; }
    unsigned int  GetEffectId() const { return m_EffectId; }

    // Static because a channel handler is a plain function without an object. The first handle
    // says which strand is meant, and the other arguments are those of Fire in the same order.
    static void OnFire(EntityHandle* pSilkLine, float time, EntityHandle* pStart, const char* pStartBone,
                       EntityHandle* pEnd, const char* pEndBone);

private:
    Matrix       m_CurrentMatrix;
    float        m_InterpolateTime = 0.0f;
    float        m_CurrentTime = 0.0f;
    unsigned int m_EffectId = 0;
    AttachPoint  m_StartPoint;
    AttachPoint  m_EndPoint;
    AssetHandle* m_pEffectHandle = nullptr;
    float        m_SilkAlpha = 0.0f;
    Vector       m_Head;
    float        m_LastFraction = 0.0f;
};

class MiteTuningEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    // The last two fields stand in the opposite order to those in MiteTuningEntity, so values have
    // to be copied by name; a block copy would swap the slow-down and wait-time percentages.
    float m_HP = 0.0f, m_Damage = 0.0f, m_DamageWaitTime = 0.0f, m_SlowDownDistance = 0.0f, m_AttackDistance = 0.0f,
          m_ActivationDistance = 0.0f, m_TravelSpeed = 0.0f, m_WaitTimeModifierPercentage = 0.0f,
          m_SlowDownPercentage = 0.0f;
};

// A set of numbers that is an entity of its own, so several swarms can name the same one by
// EntityID. The fields are public and can be read directly, without getters.
class MiteTuningEntity : public Entity
{
    DECLARE_ENTITY_TYPE(MiteTuningEntity)

public:
    static void Register() { Type.Register(); }

    void        Initialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    EntityDesc* GetLoadingDesc() override;

    float m_HP = 0.0f, m_Damage = 0.0f, m_DamageWaitTime = 0.0f, m_SlowDownDistance = 0.0f, m_AttackDistance = 0.0f,
          m_ActivationDistance = 0.0f, m_TravelSpeed = 0.0f, m_SlowDownPercentage = 0.0f,
          m_WaitTimeModifierPercentage = 0.0f;
};

class MiteEntityChannel : public TEntityTypeChannel<MiteEntityChannel>
{
public:
    static const char* GetName() { return "MiteEntityChannel"; }
    MiteEntityChannel();
};

class MiteEntityDesc : public EntityDesc
{
public:
    int Populate(IXMLReader* pIXMLReader) override;

    Volume       m_EffectVolume;
    // The path is named by id, not by pointer, so the data can refer to an entity that has no
    // address yet. m_TuningObject works the same way, and MiteEntity has a handle member to go
    // with each of the two ids.
    EntityID     m_RoamPath;
    AssetHandle* m_pEffectAsset = nullptr;
    AssetHandle* m_pDamageEffectAsset = nullptr;
    AssetHandle* m_pSoundAsset = nullptr;
    EntityID     m_TuningObject;
};

class MiteEntity : public Entity
{
    DECLARE_ENTITY_TYPE(MiteEntity)

public:
    // The human player's character the swarm may chase; by default the scene's "Player1".
    typedef EntityHandle* (*PlayerFunction)();

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const Matrix*      GetWorldMatrix() override { return &m_MatrixContainer.m_WorldMatrix; }
    const Matrix*      GetProposedWorldMatrix() override { return &m_MatrixContainer.m_ProposedMatrix; }
    void               SetProposedWorldMatrix(const Matrix* pWorldMatrix) override;
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override;
    // Gives no fallback tuning in this class. A derived swarm can override it to supply one, so
    // calling code has to accept null.
    virtual EntityHandle* GetDefaultTuningObject() { return nullptr; }

    void  EnableEffect(int on);
    float GetSlowDownPercentage();

    EntityHandle* GetTarget() const { return m_pTarget; }
    float         GetHP() const { return m_HP; }
    float         GetDamageWaitTime() const { return m_DamageWaitTime; }
    float         GetDamageWaitTimeInitial() const { return m_DamageWaitTimeInitial; }
    int           GetDestinationIndex() const { return m_DestinationAIPathIndex; }

    // The function pointer is static, so one call changes it for all swarms at once, including
    // those already in the level.
    static void SetPlayerOf(PlayerFunction pFunction) { s_pPlayerOf = pFunction; }
    static void OnMitesSound(EntityHandle*) {}
    static void OnAttack(EntityHandle* pAttacker, int, const char*, int);

private:
    void Release();

    EntityHandle*   m_pTarget = nullptr;
    MatrixContainer m_MatrixContainer;
    AssetHandle*    m_pEffectAsset = nullptr;
    AssetHandle*    m_pDamageEffectAsset = nullptr;
    AssetHandle*    m_pSoundAsset = nullptr;
    EntityID        m_RoamID;
    unsigned int    m_EffectID = 0;
    unsigned int    m_DamageEffectID = 0;
    int             m_IsPlaying = 1;
    Volume          m_EffectVolume;
    Volume          m_InitialEffectVolume;
    // The current and the initial damage wait are held apart, so the time between bites can change
    // without losing the value it began with.
    float           m_HP = 0.0f, m_Damage = 0.0f, m_DamageWaitTime = 0.0f, m_DamageWaitTimeInitial = 0.0f;
    float           m_WaitTimeModifierPercentage = 0.0f, m_TravelSpeed = 0.0f;
    float           m_SlowDownDistance = 0.0f, m_AttackDistance = 0.0f, m_ActivationDistance = 0.0f;
    // Squares of the three distances above, which let a range check compare squared lengths and
    // skip the square root. With an attack distance of 5 the square is 25, and an offset of (3, 4,
    // 0) gives 9 + 16 = 25, just at the limit. Code that changes a distance must also renew its
    // square.
    float           m_SlowDownDistanceSquared = 0.0f, m_AttackDistanceSquared = 0.0f, m_ActivationDistanceSquared = 0.0f;
    float           m_SlowDownPercentage = 0.0f;
    float           m_MiteSoundEventTimer = 3.0f;
    int             m_DestinationAIPathIndex = 0;
    int             m_EffectVolumeChanged = 0;
    int             m_Entered = 0;
    EntityID        m_TuningObject;
    EntityHandle*   m_pTuningObject = nullptr;
    EntityHandle*   m_pRoamPath = nullptr;

    static PlayerFunction s_pPlayerOf;
};
