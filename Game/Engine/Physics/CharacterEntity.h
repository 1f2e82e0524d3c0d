// Every animal and the human of the game: a model moved by a character proxy that walks floors, walls
// and ceilings, driven by its player's commands through scripts and a state machine, animated by
// several blended trees, tuned from the registry, tracking enemies and taking damage.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Volume.h"
#include "Engine/Physics/ClosestEntityPointCollector.h"
#include "Engine/Physics/TraversableType.h"
#include "Engine/Render/ModelEntity.h"
#include "Host/Havok/Collide/Collidable.h"

// The code below uses these types through pointers, which an incomplete type allows. A source file
// that dereferences or deletes one must include its real definition first: deleting an incomplete
// type can skip its destructor.
class AnimTree;
class AnimTreeComposite;
class AssetHandle;
class CharacterTuningEntity;
class LuaObject;
class PhantomHierarchyComponent;
class Player;
class Projectile;
class RegionCamera;
class RegistryHandle;
class StateMachine;
class hkaPose;
class hkpCharacterProxy;
class hkpRigidBody;
class hkpShapePhantom;
class hkpSimpleShapePhantom;
class hkpSphereShape;
struct hkpCharacterObjectInteractionEvent;
struct hkpCharacterObjectInteractionResult;
class hkpContactPointAddedEvent;

// The events characters, scripts, actions and the interface exchange; a child of the model channel.
class CharacterEntityChannel : public TEntityTypeChannel<CharacterEntityChannel>
{
public:
    // The string literal has static storage, so the returned pointer stays valid for the whole run
    // and need not be copied.
    static const char* GetName() { return "CharacterEntityChannel"; }
    CharacterEntityChannel();

private:
    void RegisterEvents();
    void RegisterEventsB();
};

// The value half of an EnemyTable entry. It holds no handle of its own, so once copied out of a
// table it no longer says which enemy it describes; keep the key beside it.
struct EnemyListData
{
    float DotProduct;
    float CollisionDistance;
};

// Equality looks at the handle alone, so a list searched by value treats two contacts with the
// same entity as one record. For example {A, p1} equals {A, p2} but differs from {B, p1}.
// Comparing contact points takes explicit code.
struct CharacterCollisionData
{
    // A plain pointer: copying or dropping the record neither retains nor releases the handle.
    EntityHandle* pCollidedWith;
    Vector        contactPoint;   // normal and distance of a contact, or what the caller chose to pass
    bool operator==(const CharacterCollisionData& other) const { return pCollidedWith == other.pCollidedWith; }
};

// Filled from XML through Populate and handed to the entity as a base EntityDesc pointer in
// Initialize and PostInitialize, so those methods must cast it back to this type before they can
// reach these fields.
class CharacterEntityDesc : public ModelEntityDesc
{
public:
    // The entity reuses this struct for its own m_Respawn, so a field added here appears in both
    // the description and the running character.
    struct Respawn
    {
        float time;
        int   enable;
    };

    CharacterEntityDesc();
    int Populate(IXMLReader* pIXMLReader) override;

    Respawn       m_Respawn;
    // The asset handles are raw pointers and this class declares no destructor, so destroying a
    // description does not release them by itself.
    AssetHandle*  m_pSMachineHandle;
    AssetHandle*  m_pAIDecisionScript;
    AssetHandle*  m_pScriptedModeScript;
    AssetHandle*  m_pObjectScript;
    AssetHandle*  m_pCombatPhysicsHandle;
    AssetHandle*  m_pCommandScript;
    AssetHandle*  m_pScriptedCommandScript;
    AssetHandle*  m_pCharacterProxyHandle;
    float         m_Mass;
    float         m_Strength;
    // Room for 63 characters and the terminating null; a longer tree name has to be cut or refused
    // when it is written.
    char          m_InitialAnimTree[64];
    // Three characters and a terminating null. The entity has a buffer of the same size and hands
    // it out as a C string, so a four-letter prefix would leave no room for the terminator.
    char          m_CharacterPrefix[4];
    unsigned char m_PlayerIsHuman;
    // Five tuning ids stand beside the five DifficultyMode values. SelectTuningObjectID picks by
    // mode and returns a reference instead of a copy, so copy the id if it must outlive the
    // description. A new difficulty needs an enum value, a field here and a case in that
    // selection.
    EntityID      m_TuningObject;
    EntityID      m_TuningObjectEasy;
    EntityID      m_TuningObjectVextra;
    EntityID      m_TuningObjectDifficulty3;
    EntityID      m_TuningObjectDifficulty4;
    int           m_AllowTargeting;
    Vector        m_ProxyOffset;
    Volume        m_ProxyVolume;
    float         m_YPivotOffset;
    float         m_SpineLength;
    EntityID      m_RoamPath;
    EntityID      m_FleePath;
    int           m_BeginInScriptedMode;
    int           m_AllowBreakout;
    float         m_ActivationDistance;
};

// Much of the work is split between a call that records state and a later step that uses it:
// ApplyForce adds to m_Forces, FaceEnemy has PerformFaceEnemy, and the tree calls have
// BlendAnimTrees. The time-driven steps take deltaSeconds. Most pointers kept here are bare, so
// the class must release what it owns explicitly, in UnInitialize or the destructor.
class CharacterEntity : public ModelEntity
{
    DECLARE_ENTITY_TYPE(CharacterEntity)

public:
    // The values are written out because SelectTuningObjectID takes the mode as a plain int.
    // Renumbering them changes which tuning a stored or passed number selects.
    enum DifficultyMode
    {
        DifficultyMode_Normal = 0,
        DifficultyMode_Easy = 1,
        DifficultyMode_Vextra = 2,
        DifficultyMode_Difficulty3 = 3,
        DifficultyMode_Difficulty4 = 4
    };

    struct Triangle
    {
        Vector corners[3];
    };
    // IKSetup reaches these through a bare pointer with numLegs as a separate count, so the
    // storage and the count have to change together.
    struct FootIKSetup
    {
        Vector m_OrientationPoint;
        int    m_FirstBone;
        int    m_LastBone;
    };
    // Three indices in place of three positions, unlike Triangle: the points have to be looked up
    // for the current pose before the triangle has a plane.
    struct OrientationTriangle
    {
        unsigned int indices[3];
    };
    // The two values are separate bits, so they can be tested with a mask and even combined, as 2
    // | 4 = 6. The type field is a plain unsigned int, so the compiler does not stop other values
    // from being stored in it.
    struct Alignment
    {
        enum
        {
            Alignment_Basic = 2,
            Alignment_Exact = 4
        };
        unsigned int type;
    };
    // Copying this struct copies the pFootIKSetup pointer, not the legs behind it, so two copies
    // would share one block. GetIKSetup returns a const reference, which avoids such a copy.
    struct IKSetup
    {
        Vector              feelerOffset[2];
        int                 wallFeeler[2];
        // Both feelerOffset and wallFeeler have two elements, so the valid range is 0 to 2. A
        // count of 3 would make a loop read index 2, past the end of both arrays.
        int                 numFeelers;
        float               feelerDistance;
        float               yPivotOffset;
        float               yIKBoneOffset;
        float               rayIKDistance;
        float               feelerWeight;
        float               groundNodeRayLength;
        FootIKSetup*        pFootIKSetup;
        int                 numLegs;
        OrientationTriangle orientationTriangle[3];
        Alignment           alignment;

        // The struct has no constructor, so its ints, floats and pointer hold no defined value
        // until this or another assignment sets them. Call it before anything reads numFeelers or
        // numLegs.
        void Initialize();
        // There is no destructor to do this work: an IKSetup that simply goes away leaves whatever
        // pFootIKSetup points to untouched.
        void Uninitialize();
    };
    // Groups what has to agree about the character's collision body: the offsets and volume that
    // place it and the Havok objects built from them. Changing an offset here does not by itself
    // move an existing proxy or phantom.
    struct ProxyData
    {
        Vector                 proxyOffset;
        Vector                 boxOffset;
        Volume                 proxyVolume;
        float                  yPivotOffset;
        hkpCharacterProxy*     pProxy;
        PhysicsComponent*      pPhysicsComponent;
        hkpSimpleShapePhantom* pBoxPhantom;

        void ResetData();
    };

    // Keyed by the handle's address, so a lookup matches the identical handle object and compares
    // nothing inside the entity. The handle must stay alive while it is a key.
    typedef ContainerHashTable<EntityHandle*, EnemyListData, PointerHash<void*>>        EnemyTable;
    // Tree names are hashed without regard to case, so Walk and walk name the same tree. The key
    // type is a bare const char pointer, which owns no text: the string behind it must last as
    // long as the entry.
    typedef ContainerHashTable<const char*, AnimTree*, NoCaseHash<const char*>>         AnimTreeTable;

    CharacterEntity();
    ~CharacterEntity() override;

    // The type, its channel and the channel's static handlers; the shared switches of the section
    // "Character" are made here too.
    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    // A constant answer: the second phase is requested whatever the description holds, so work
    // that needs other entities to exist can be left to PostInitialize.
    int                WantsPostInitialize() override { return 1; }
    void               PostInitialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    // The Entity:: prefix makes a direct, non-virtual call that passes over any override in
    // ModelEntity. Without a prefix the call would be virtual and recurse into this method.
    int                IsEnabled() override { return Entity::IsEnabled(); }
    void               Enable(int enable) override;
    void               Tick(float deltaSeconds) override;
    const char*        GetLuaObjectName(const char* pWhichObject) override;
    // Returns the address of the live member, so the contents change when the entity updates it.
    // Copy the matrix to keep one frame's value.
    const Matrix*      GetPreviousWorldMatrix() override { return &m_PreviousWorldMatrix; }
    void               FireCollisionTestEvent(EntityHandle* pObjToTest, hkpContactPointAddedEvent* pAddedEvent) override;
    void               Update() override;
    EntityDesc*        GetLoadingDesc() override;
    void               GetLinearVelocity(Vector* pOut) override;

    // The base class has no fallback tuning and answers null, so callers must test the result. A
    // subclass overrides this to supply one.
    virtual EntityHandle* GetDefaultTuningObject() { return nullptr; }
    virtual void          EnableProxies();
    // Takes the proxy as an argument instead of using m_Proxy directly, so a subclass with further
    // proxies can override EnableProxies and DisableProxies and pass its own ones through here.
    virtual void          EnableProxy(hkpCharacterProxy* pProxy);
    virtual void          EnableCombatCollision();
    virtual void          DisableProxies();
    virtual void          DisableProxy(hkpCharacterProxy* pProxy);
    virtual void          DisableCombatCollision();
    virtual void          Reset(const Matrix* pMatrix, int restart);
    virtual void          SetFalling(int enabled);
    virtual void          CreateNontraversables();
    virtual void          RenderDebugInfo();
    virtual void          InitFootIK();
    // The steps named OnPreTickPhysics_ below are not virtual: a subclass that overrides this
    // method can call them in its own order but cannot replace one of them on its own.
    virtual void          OnPreTickPhysics(float deltaSeconds);

    // ---- accessors ----
    Player*        GetPlayer() { return m_pPlayer; }
    StateMachine*  GetStateMachine() { return m_pCombatStateMachine; }
    int            GetRespawnEnable() const { return m_Respawn.enable; }
    float          GetRespawnTime() const { return m_Respawn.time; }
    // Points into the entity's own four-byte buffer, so it is valid only while the character
    // exists.
    const char*    GetCharacterPrefix() { return m_CharacterPrefix; }
    EntityHandle*  GetRoamPath() { return m_pRoamPath; }
    EntityHandle*  GetFleePath() { return m_pFleePath; }
    void           SetLevel(int level) { m_Level = level; }
    int            GetLevel() { return m_Level; }
    void           SetAllowTargeting(int allow) { m_AllowTargeting = allow; }
    int            GetAllowTargeting() { return m_AllowTargeting; }
    void           SetAttackWindowOpen(int open) { m_AttackWindowOpen = open; }
    int            IsAttackWindowOpen() { return m_AttackWindowOpen; }
    void           SetAttacker(EntityHandle* pAttacker) { m_pAttacker = pAttacker; }
    EntityHandle*  GetAttacker() { return m_pAttacker; }
    int            GetTandemPartner() { return m_TandemPartner; }
    void           SetTandemPartner(int tandemPartner);
    void           SetUseEntity(EntityHandle* pEntity) { m_pUseEntity = pEntity; }
    EntityHandle*  GetUseEntity() { return m_pUseEntity; }
    void           SetRotationTime(float time) { m_RotationTime = time; }
    float          GetRotationTime() { return m_RotationTime; }
    void           SetStunned(int stunned) { m_Stunned = stunned; }
    int            IsStunned() const { return m_Stunned; }
    int            IsFalling() { return m_Falling; }
    int            IsRootBoneUpX() { return m_RootBoneUpIsX; }
    int            IsAIActive() const { return m_AIActive; }
    EntityHandle*  GetCurrentSurface() { return m_pCurrentSurface; }
    TraversableType GetCurrentSurfaceType() { return m_CurrentSurfaceType; }
    float          GetCurrentSurfaceDamage() { return m_CurrentSurfaceDamage; }
    void           SetCurrentSurfaceDamage(float damage) { m_CurrentSurfaceDamage = damage; }
    const Vector&  GetCurrentSurfaceDamagePos() { return m_CurrentSurfaceDamagePos; }
    void           SetCurrentSurfaceDamagePos(const Vector& pos) { m_CurrentSurfaceDamagePos = pos; }
    void           SetRigidBodyLock(int lock);
    // Despite the name this assigns the argument and flips nothing: calling it twice with 1 leaves
    // alignment on. ToggleHandleNontraversable below works the same way.
    void           ToggleGroundAlignment(int enable) { m_AlignToGround = enable; }
    void           ToggleHandleNontraversable(int enable) { m_HandleNontraversable = enable; }
    void           ToggleGroundTraversable(int enable);
    void           ToggleWallTraversable(int enable);
    void           ToggleCeilingTraversable(int enable);
    unsigned int   GetTraversableFlags() const { return m_TraversableFlags; }
    void           SetTraversableLayerString(const char* pLayers);
    const char*    GetTraversableLayerString() { return m_TraversableLayerString; }
    // Hands out the list itself, so a caller's change takes effect on the character at once. Don't
    // add or remove entries while something else is walking it.
    ContainerList<EntityHandle*>* GetDisabledCollisions() { return &m_DisableCollision; }
    float          GetRadius();
    // Forces add up: (0, 10, 0) followed by (0, 5, 0) leaves (0, 15, 0) in m_Forces. Nothing here
    // resets the sum, so the code that consumes it must also clear it, or the same push acts again
    // on the next step.
    void           ApplyForce(Vector& force) { m_Forces += force; }
    const Vector&  GetForces() const { return m_Forces; }
    // Null for whatever index is passed, so callers must test the result before using it as a
    // string.
    const char*    GetRigidBodyName(int) { return nullptr; }
    void           StopSounds() {}
    float          GetMass() const { return m_Mass; }
    // The character keeps ownership, and UnInitialize can free the proxy. Ask again when it is
    // needed and test for null instead of storing the pointer.
    hkpCharacterProxy* GetProxy() const { return m_Proxy.pProxy; }
    hkpSimpleShapePhantom* GetBoxPhantom() const { return m_Proxy.pBoxPhantom; }
    const Vector&  GetProxyOffset() const { return m_Proxy.proxyOffset; }
    EntityHandle*  GetOwnHandle() const;
    EntityHandle*  GetTuningObject() const { return m_pTuningObject; }
    const IKSetup& GetIKSetup() const { return m_IKSetup; }
    // Name of the current state of the state machine, or null.
    const char*    GetCurrentStateName() const;

    // ---- physics pre-tick ----
    void CreateProxy(float strength);
    void OnPreTickPhysics_KeepOnRigidBody(int findSurface);
    void OnPreTickPhysics_Falling(int proxyEnabled);
    void OnPreTickPhysics_AlignToGround();
    void OnPreTickPhysics_Integrate(float deltaSeconds);
    void OnPreTickPhysics_ReorientProxy();
    int  HandleNontraversable(Matrix* pResult, const Matrix& matrix);
    void CheckFalling();
    void SnapProxyToMatrix(const Matrix& matrix);
    void RenderProxy(hkpCharacterProxy* pProxy, PhysicsComponent* pComponent);
    // The character position the proxy's phantom implies.
    void GetPositionFromProxy(Vector* pOut) const;

    // ---- surface finding ----
    int  IsEntityTraversable(EntityHandle* pEntity);
    // The search direction is a parameter because a character on a wall or ceiling has a down that
    // differs from the world's. Pass the character's own down there; a fixed world axis would look
    // past the surface it stands on.
    int  FindTraversableSurface(Vector* pHitAt, Vector* pHitNormal, const Vector& down, hkpRigidBody** ppRigidBody);
    int  FindGround(const Vector& from, float length, Vector* pHitAt, Vector* pHitNormal);
    void AlignToGround();
    // Of the three transform calculations with this argument list, this one alone returns a value,
    // so it can report a failure. The basic and exact versions return void, and their callers have
    // nothing to test.
    int  CalculateGroundNodeTransform(const hkaPose* pPose, const Matrix& matrix, Vector* pPosition, Vector* pUp);
    void CalculateBasicTransform(const hkaPose* pPose, const Matrix& matrix, Vector* pPosition, Vector* pUp);
    void CalculateExactTransform(const hkaPose* pPose, const Matrix& matrix, Vector* pPosition, Vector* pUp);
    void CheckFeelers(const hkaPose* pPose, const Matrix& matrix, Vector* pHitNormal, Vector* pHitPosition);

    // ---- tuning ----
    RegistryHandle* GetTuningVarHandle(const char* pTuningVarName);
    // The typed getters return a bare value, which leaves no room to say that a variable is
    // absent: a 0 may be a real setting. Code that must tell the two apart can start from
    // GetTuningVarHandle.
    int             GetTuningVarInt(const char* pTuningVarName);
    float           GetTuningVarFloat(const char* pTuningVarName);
    int             GetTuningVarBool(const char* pTuningVarName);
    const char*     GetTuningVarString(const char* pTuningVarName);
    // The description's tuning id for a difficulty mode.
    static const EntityID& SelectTuningObjectID(const CharacterEntityDesc* pDesc, int difficultyMode);

    // ---- animation trees ----
    void  StartAnimTree(const char* pAnimTreeName, int loopAmount, float blendOutTime);
    void  StopAnimTree(const char* pAnimTreeName, float blendOutTime, bool ranToEnd);
    void  StopAllAnimTrees();
    void  SetAnimTreeBlendOutTime(const char* pAnimTreeName, float blendOutTime);
    void  BlendAnimTrees(float deltaSeconds);
    int   IsAnimTreePlaying(const char* pAnimTreeName);
    int   IsAnimTreePlaying();
    float GetAnimTreeDuration(const char* pAnimTreeName);
    float GetAnimTreeCurrentTime(const char* pAnimTreeName);
    // The result comes back in two parts, the matrix through deltaFrame and an int as the return
    // value. Check the int before applying the matrix.
    int   GetAnimTreeDeltaFrame(const char* pAnimTreeName, float startTime, float endTime, Matrix& deltaFrame);
    void  GetRootBoneMatrix(Matrix* pOut);
    void  SetAnimTreeInt(const char* pTree, const char* pVar, int value, int debugOuput);
    void  SetAnimTreeFloat(const char* pTree, const char* pVar, float value, int debugOuput);
    void  SetAnimTreeBool(const char* pTree, const char* pVar, int value, int debugOuput);
    void  SetAnimTreeVector(const char* pTree, const char* pVar, const Vector* pValue, int debugOuput);
    void  SetAnimTreeMatrix(const char* pTree, const char* pVar, const Matrix* pValue, int debugOuput);
    // Passes null as the value, so SetAnimTreeMatrix has to accept a null pValue. A change there
    // that reads the matrix without a test would break this call.
    void  SetAnimTreeNullMatrix(const char* pTree, const char* pVar) { SetAnimTreeMatrix(pTree, pVar, nullptr, 0); }
    void  SetAnimTreeString(const char* pTree, const char* pVar, const char* pValue, int debugOuput);
    int         GetAnimTreeInt(const char* pTree, const char* pVar);
    float       GetAnimTreeFloat(const char* pTree, const char* pVar);
    int         GetAnimTreeBool(const char* pTree, const char* pVar);
    Vector      GetAnimTreeVector(const char* pTree, const char* pVar);
    Matrix      GetAnimTreeMatrix(const char* pTree, const char* pVar);
    const char* GetAnimTreeString(const char* pTree, const char* pVar);
    // The getters above return plain values and cannot signal a missing variable, so ask the
    // matching Has method first whenever 0, an empty result or null would be misread as a real
    // value.
    int  HasAnimTreeInt(const char* pTree, const char* pVar);
    int  HasAnimTreeFloat(const char* pTree, const char* pVar);
    int  HasAnimTreeBool(const char* pTree, const char* pVar);
    int  HasAnimTreeVector(const char* pTree, const char* pVar);
    int  HasAnimTreeMatrix(const char* pTree, const char* pVar);
    int  HasAnimTreeString(const char* pTree, const char* pVar);
    void AddBonesToPartialBlend(const char* pTree, const char* pBone, int propogateChildren);
    void RemoveBonesFromPartialBlend(const char* pTree, const char* pBone, int propogateChildren);
    void IncludeDeltaTransform(const char* pTree, int includeDeltaTransform);
    void PrintCurrentAnimTrees();
    // The Asset versions are static and take no character, so they ask about a tree by name
    // without one having to play. They cover int, float, bool and string; vectors and matrices
    // have no counterpart here.
    static int         GetAnimTreeAssetInt(const char* pTree, const char* pVar);
    static float       GetAnimTreeAssetFloat(const char* pTree, const char* pVar);
    static int         GetAnimTreeAssetBool(const char* pTree, const char* pVar);
    static const char* GetAnimTreeAssetString(const char* pTree, const char* pVar);
    static int         HasAnimTreeAssetInt(const char* pTree, const char* pVar);
    static int         HasAnimTreeAssetFloat(const char* pTree, const char* pVar);
    static int         HasAnimTreeAssetBool(const char* pTree, const char* pVar);
    static int         HasAnimTreeAssetString(const char* pTree, const char* pVar);
    // Static, so that it can serve as a plain function pointer. It has no this, which leaves param
    // as its one argument able to identify the character concerned.
    static int AnimTreeEventCallback(const char* pName, unsigned long param);
    // Counts the fading trees alone. A character with two playing trees and one fading tree
    // answers 1.
    int  GetNumBlendingOutTrees() { return m_AnimTrees_BlendingOut.GetSize(); }

    // ---- enemies and targeting ----
    int           UpdateEnemies();
    // The two flags filter candidates by who controls them: 1, 0 asks for human players only, and
    // 0, 0 leaves neither kind acceptable.
    int           IsValidEnemy(EntityHandle* pTestHandle, int acceptHumanPlayers, int acceptAIPlayers);
    // A nonzero setAsCurrent makes the search change the current target as well. Pass 0 to look
    // without disturbing the target.
    EntityHandle* FindNearestEnemy(int setAsCurrent, int acceptHumanPlayers, int acceptAIPlayers);
    EntityHandle* FindTargetedEnemy(int setAsCurrent, int acceptHumanPlayers, int acceptAIPlayers);
    EntityHandle* GetNextTargetedEnemy(int lookLeft, int acceptHumanPlayers, int acceptAIPlayers);
    EntityHandle* FindEnemyOnLeft(int lookLeft, float currentDP, float* pCollisionDistance, int acceptHumanPlayers,
                                  int acceptAIPlayers);
    EntityHandle* FindEnemyOnRight(int lookLeft, float currentDP, float* pCollisionDistance, int acceptHumanPlayers,
                                   int acceptAIPlayers);
    EntityHandle* GetTargetedEnemy() { return m_pTargetedEnemy; }
    void          SetTargetedEnemy(EntityHandle* pEnemy);
    // Writes the field directly and so skips whatever else SetTargetedEnemy does. The enemy tables
    // keep their entries.
    void          ClearTargetedEnemy() { m_pTargetedEnemy = nullptr; }
    float         GetEnemyCollisionDistance(EntityHandle* pEnemy);
    // With no target, for instance after ClearTargetedEnemy, this passes null on, so
    // GetEnemyCollisionDistance needs an answer for a null enemy.
    float         GetTargetedEnemyCollisionDistance() { return GetEnemyCollisionDistance(m_pTargetedEnemy); }
    void          SetEnemySearchParams(float searchRangeInCM, float searchOffsetInCM, float searchArcInDegrees);
    void          GetEnemySearchParams(float* pRange, float* pOffset, float* pArc);
    float         GetEnemySearchParamRange() { return m_EnemySearchRange; }
    float         GetEnemySearchParamOffset() { return m_EnemySearchOffset; }
    float         GetEnemySearchParamArcInDegrees() { return m_EnemySearchArc; }
    void          SetEnemySearchPosition(const Vector* pPosition);
    // Drops only the flag. m_EnemySearchPositionOverride keeps its old value, so a reader must
    // test m_UseEnemySearchOverride before using the position.
    void          ClearEnemySearchPosition() { m_UseEnemySearchOverride = 0; }
    // Call this before a loop over GetNextEnemy. The cursor lives inside m_AllEnemies, so there is
    // a single enumeration per character: a nested loop, or a reset in the middle, moves the outer
    // loop too.
    void          ResetEnumerationAllEnemies() { m_AllEnemies.EnumReset(); }
    EntityHandle* GetNextEnemy();
    // This and the collision distance below are single fields that describe one enemy at a time.
    // Read them before asking for the next enemy, because they may then describe another.
    float         GetLastEnemyDot() { return m_LastEnemyDot; }
    float         GetLastEnemyCollisionDistance() { return m_LastEnemyCollisionDistance; }
    // The arguments have matching m_FaceEnemy fields, which let the request outlive this call, and
    // PerformFaceEnemy carries it out over time with deltaSeconds. Rotation, horizontal movement
    // and vertical movement are switched separately, so a character can turn towards an enemy
    // without moving.
    void          FaceEnemy(float, int rotate, int translateXZ, int translateY, float attackDistanceThreshold,
                            float maxTranslateDistance, const char* pTargetBoneName, Vector* pAlignPosition);
    void          PerformFaceEnemy(float deltaSeconds);
    // These three return the live tables, not copies. Running an enumeration on the result also
    // moves the cursor that ResetEnumerationAllEnemies resets.
    EnemyTable*   GetAllEnemies() { return &m_AllEnemies; }
    EnemyTable*   GetLeftEnemies() { return &m_LeftEnemies; }
    EnemyTable*   GetRightEnemies() { return &m_RightEnemies; }

    // ---- searches, triggers and bones ----
    void          PerformEntitySearch(float searchRangeInCM, unsigned int searchType);
    EntityHandle* FindNearbyEntity(float searchRangeInCM, float searchArcInDegrees, unsigned int entityType,
                                   int includeEnabled, int includeDisabled);
    EntityHandle* FindFirstTrigger();
    int           InTrigger(const char* pName);
    EntityHandle* FindTrigger(unsigned int entityType);
    EntityHandle* FindTriggerDot(unsigned int entityType, float minDot);
    void          AlignToEntity(EntityHandle* pEntity);
    void          AlignToEntityLook(EntityHandle* pEntity);
    Matrix        GetBoneMatrix(const char* pBoneName, const char* pAnimTreeName);
    Matrix        GetBoneMatrixNoAnimtree(const char* pBoneName);
    // GetBoneMatrix returns a matrix by value and cannot report an unknown bone, so test the name
    // here first.
    int           HasBone(const char* pBoneName);
    int           HasPhysicsBone(const char* pPhysicsBoneName);
    const char*   GetModelBoneName(const char* pPhysicsBoneName);
    int           IsPointBehindMe(Vector& point);
    Vector        GetDesiredIKPlacement(const Vector& worldPosition);
    Matrix        GetDesiredIKPlacement(const Matrix& worldMatrix);
    ContainerList<ClosestEntityPoint>* GetNearbyEntityList() { return &m_NearbyEntityList; }
    ContainerList<EntityHandle*>*      GetInTriggerList() { return &m_InTriggerList; }

    // ---- collisions and damage ----
    void AddToCollisionList(EntityHandle* pCollidedWith, hkContactPoint* pContactPoint);
    // Valid indices for GetCollidedEntity run from 0 to this count minus 1: with three collisions
    // they are 0, 1 and 2, and with none no index is valid. Read the count again after anything
    // that may change the list.
    int  GetCollidedEntityCount() { return m_CollidedEntities.GetSize(); }
    void GetCollidedEntity(CharacterCollisionData* pData, int index);
    void FireCharacterCollisionDetected(EntityHandle* pCollidedWith, hkContactPoint* pContactPoint);
    // The proxy reads pOutput after its listener returns, so any change to the interaction must be
    // written before this call ends. Storing either pointer for later use would leave it dangling.
    void FireModelCollisionDetected(EntityHandle* pCollidedWith, hkpCharacterObjectInteractionEvent* pInput,
                                    hkpCharacterObjectInteractionResult* pOutput);
    void FireProjectileCollisionDetected(EntityHandle* pCollidedWith, hkpCharacterObjectInteractionEvent* pInput,
                                         hkpCharacterObjectInteractionResult* pOutput);
    void OnCollisionDetected(EntityHandle* pMe, EntityHandle* pCollidedWith, Vector contactPosition,
                             Vector contactNormal, float contactDistance, float projectedVelocity, int meIdx,
                             int collidedIdx);
    // Colliding is the normal state, and m_DisableCollision lists the exceptions. Enabling an
    // entity that was never disabled should therefore find nothing to remove.
    void EnableCollision(EntityHandle* pEntity);
    void DisableCollision(EntityHandle* pEntity);
    void ClearDisableCollisionList();
    void CheckForSurfaceDamage(EntityHandle* pEntityHandle, const Vector& hitPos);
    void SetHotBoneInfo(int numIterations, int* pEnabledBoneIndices, unsigned int numBoneIndices);

    // ---- scripts, state machine, camera ----
    void   InitializeLuaObjects();
    void   UninitializeLuaObjects();
    void   StartStateMachine(int forceReset);
    void   StopStateMachine();
    void   SetScriptedModeActive(int active);
    int    GetScriptedModeActive() { return m_ScriptedModeActive; }
    void   OnRegionCameraIndexChanged(RegionCamera* pCameraBehavior, EntityHandle* pOldRegion, EntityHandle* pNewRegion);
    void   OnCameraBehaviorChanged(int oldIndex, int newIndex);
    // The stick is an input because, together with m_LastCameraMatrix, m_LastJoyDirection and
    // m_SwitchedCameras, it allows steering to stay in the old camera's frame after a cut.
    // Otherwise a stick held still would suddenly send the character another way.
    Matrix GetCurrentCameraWorldMatrix(float stickX, float stickY);
    int    IsHoldingCameraFrame() const { return m_SwitchedCameras; }

    // ---- member handlers ----
    void OnReactionStarting(EntityHandle* pMe, EntityHandle* pOther, int isLight, float, const char*, int, const char*, int);
    void OnStunned(EntityHandle* pMe);
    void OnPackageUnloaded(unsigned int packageId);

    // ---- static handlers of the type channel ----
    static void OnEnableProxy(EntityHandle* pMe);
    // The static handlers are installed once for the type, so they have no this and receive the
    // character as pMe. They must get from the handle to the entity before touching any member.
    static void OnDisableProxy(EntityHandle* pMe);
    static void OnEnableCollision(EntityHandle* pMe, EntityHandle* pOther);
    static void OnDisableCollision(EntityHandle* pMe, EntityHandle* pOther);
    static void OnWarpToMatrix(EntityHandle* pMe, Matrix* pMatrix);
    static void OnWarpToMarker(EntityHandle* pMe, EntityHandle* pMarker);
    static void OnAnimTreeEvent(EntityHandle* pMe, const char* pAnimTreeEvent);
    static void OnAllowTargeting(EntityHandle* pMe, int allow);
    static void OnBeginScriptedMode(EntityHandle* pMe, int allowBreakout);
    static void OnEndScriptedMode(EntityHandle* pMe);
    static void OnTriggerEntered(EntityHandle* pMe, EntityHandle* pTriggerParent);
    static void OnTriggerExited(EntityHandle* pMe, EntityHandle* pTriggerParent);
    static void OnDie(EntityHandle* pMe, float);

    // Whether a handle is the character of a human player (action and time-scale nodes ask it).
    static int IsHumanCharacter(EntityHandle* pHandle);

    // Told of every character that uninitialises, so that nothing keeps a respawn pending for it.
    typedef void (*UninitializeListener)(const EntityID& id);
    // A plain function pointer carries no context, so a listener has to find its own state, and a
    // capturing lambda does not fit. It is given an id and no pointer, which remains usable as a
    // key after the character is gone.
    static void SetUninitializeListener(UninitializeListener pListener);

protected:
    Matrix                       m_PreviousWorldMatrix;
    IKSetup                      m_IKSetup;
    AssetHandle*                 m_pSMachineAssetHandle;
    StateMachine*                m_pCombatStateMachine;
    AssetHandle*                 m_pCommandScript;
    AssetHandle*                 m_pScriptedCommandScript;
    LuaObject*                   m_pLuaObject;
    LuaObject*                   m_pAIDecisionLuaObject;
    LuaObject*                   m_pScriptedModeLuaObject;
    PhantomHierarchyComponent*   m_pCombatCollision;
    EntityHandle*                m_pTuningObject;
    EntityHandle*                m_pRoamPath;
    EntityHandle*                m_pFleePath;
    ContainerList<EntityHandle*> m_DisableCollision;
    ContainerList<ClosestEntityPoint> m_NearbyEntityList;
    // Havok shapes are reference counted and a phantom refers to its shape. Take the phantom out
    // of use before giving up the shape, or the phantom is left with a dead one.
    hkpSphereShape*              m_pEntitySearchShape;
    hkpShapePhantom*             m_pEntitySearchPhantom;
    int                          m_EntitySearchValid;
    ContainerList<EntityHandle*> m_InTriggerList;
    ProxyData                    m_Proxy;
    int                          m_RootBoneUpIsX;
    EntityHandle*                m_pCurrentSurface;
    TraversableType              m_CurrentSurfaceType;
    float                        m_CurrentSurfaceDamage;
    Vector                       m_CurrentSurfaceDamagePos;
    // Together with m_RigidBodyMatrix this allows a character to ride a moving body. If the stored
    // matrix has the body at x = 2 and it is now at x = 3, a character at x = 5 belongs at 6. The
    // two must be set together: an old matrix paired with a new body would give a false jump.
    hkpRigidBody*                m_pCurrentRigidBody;
    Matrix                       m_RigidBodyMatrix;
    int                          m_RigidBodyLock;
    Player*                      m_pPlayer;
    Matrix                       m_LastCameraMatrix;
    int                          m_SwitchedCameras;
    Vector                       m_LastJoyDirection;
    float                        m_Mass;
    float                        m_SpineLength;
    int                          m_AlignToGround;
    int                          m_HandleNontraversable;
    char                         m_TraversableLayerString[64];
    EntityHandle*                m_pAttacker;
    int                          m_TandemPartner;
    // The three tables store EnemyListData by value, so an enemy listed in more than one has
    // independent copies. Updating its distance in one leaves the others stale, and removing it
    // from one does not remove it from the rest.
    EnemyTable                   m_LeftEnemies;
    EnemyTable                   m_RightEnemies;
    EnemyTable                   m_AllEnemies;
    float                        m_LastEnemyDot;
    float                        m_LastEnemyCollisionDistance;
    EntityHandle*                m_pTargetedEnemy;
    float                        m_EnemySearchRange;
    float                        m_EnemySearchOffset;
    // Held in degrees, since GetEnemySearchParamArcInDegrees returns it unconverted. The standard
    // trigonometric functions take radians, so 90 must become about 1.571 before a cosine is
    // taken.
    float                        m_EnemySearchArc;
    int                          m_TargetHumans;
    int                          m_TargetAI;
    int                          m_FaceEnemyRotate;
    int                          m_FaceEnemyTranslateXZ;
    int                          m_FaceEnemyTranslateY;
    float                        m_FaceEnemyDistanceThreshold;
    float                        m_FaceEnemyMaxTranslate;
    // An own buffer, so the name passed to FaceEnemy need not outlive that call. It holds 63
    // characters and the terminator.
    char                         m_FaceEnemyBone[64];
    // Tells whether m_FaceEnemyAlignPosition holds a request: a vector has no null, so the absence
    // of pAlignPosition needs a separate flag.
    int                          m_FaceEnemyUseAlignPosition;
    Vector                       m_FaceEnemyAlignPosition;
    int                          m_UseEnemySearchOverride;
    Vector                       m_EnemySearchPositionOverride;
    int                          m_AllowTargeting;
    int                          m_ScriptedModeActive;
    int                          m_AttackWindowOpen;
    float                        m_RotationTime;
    int                          m_Level;
    char                         m_CharacterPrefix[4];
    AnimTreeComposite*           m_pAnimTreeComposite;
    AnimTreeTable                m_AnimTrees_Playing;
    // A separate table with the same kind of key, so one name can be present in both when a tree
    // starts again while its earlier run is still fading. A lookup by name has to decide which
    // table it means.
    AnimTreeTable                m_AnimTrees_BlendingOut;
    EntityHandle*                m_pUseEntity;
    Vector                       m_Forces;
    unsigned int                 m_TraversableFlags;
    CharacterEntityDesc::Respawn m_Respawn;
    // One byte wide, while SetFalling and IsFalling deal in int. Stick to 0 and 1: a value of 256
    // stored here would become 0 and read as not falling.
    unsigned char                m_Falling;
    int                          m_HeavyReactStartedOnGround;
    int                          m_Stunned;
    ContainerList<CharacterCollisionData> m_CollidedEntities;
    int                          m_AIActive;
    // A squared limit is compared with a squared length, which saves a square root. A distance of
    // 20 is 400 here, so the description's plain m_ActivationDistance must be squared before it is
    // stored.
    float                        m_ActivationDistanceSquared;
    float                        m_PositionInterpolation;
    Vector                       m_DebugPhantomTop;
    Vector                       m_DebugPhantomBottom;
    float                        m_PhantomRadius;

    // One scratch list shared by all characters. Its contents last until the next user, so finish
    // with it or copy it before calling anything that might fill it for another character.
    static ContainerList<EntityHandle*> m_TempEntityList;

private:
    // A proxy callback may run while scripts delete the character: the flag keeps UnInitialize from
    // freeing the proxy under the kit's feet until the integration returns.
    int m_InProxyIntegration;
    // Remembers a release that was asked for while m_InProxyIntegration was set. Once the
    // integration has returned and cleared that flag, this one must be checked and ReleaseProxy
    // run, or the proxy would outlive its character.
    int m_ProxyReleasePending;
    // Makes adding and removing the handler repeatable. A handler added twice would run the
    // pre-tick twice per step, and one left behind would call into a destroyed character.
    int m_PreTickHandlerAdded;
    // Tracks whether the combat phantoms are in the physics world, so that enabling twice does not
    // add them twice and disabling twice does not remove what is not there.
    int m_CombatCollisionInWorld;
    // Guards teardown of a character that was constructed but never initialised: its lists and
    // tables must not be walked or freed before they are set up.
    int m_ContainersReady;   // the lists and tables are initialised

    void AddPreTickHandler();
    void RemovePreTickHandler();
    // Must not run during the integration, where Havok is still using the proxy further up the
    // call stack.
    void ReleaseProxy();
    AnimTree* FindPlayingTree(const char* pName);
    // The tables hold bare pointers, so the tree's entry has to go as well; a later blend or
    // lookup would otherwise reach freed memory.
    void DeleteTree(AnimTree* pTree);
};

// The proxy's point collector: triggers hear the character and let it through, entities it passes
// through are dropped, and only points of owned objects are kept.
class ProxyPointCollector : public hkpAllCdPointCollector
{
public:
    explicit ProxyPointCollector(EntityHandle* pOwner) : m_pCharacterEntityHandle(pOwner) {}
    // Havok calls this once per candidate point, and the base class version is what stores a point
    // in the hit list. A point that is not forwarded to it never reaches the proxy, so it cannot
    // block the character.
    void addCdPoint(const hkpCdPoint& point) override;

    // Borrowed from the creator: the handle must stay valid for as long as the proxy may report
    // points to this collector.
    EntityHandle* m_pCharacterEntityHandle;
};
