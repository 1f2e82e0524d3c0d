/*
 * Runs a game character: a model whose movement goes through a physics proxy, whose behaviour
 * comes from a state machine and Lua scripts, and whose pose comes from blended animation trees. A
 * description is read from level data, Initialize builds the character's own parts, and
 * PostInitialize looks up other entities, enters the physics world and starts the scripts. Each
 * Tick then takes decisions, commands, state and animation in that order, and Update hands the
 * proposed matrix to the model. UnInitialize takes everything down again, with the base class
 * last. The static event handlers find their character through the handle sent with the event.
 */
#include "Engine/Physics/CharacterEntity.h"

#include "Engine/Animation/AnimTree.h"
#include "Engine/Animation/AnimTreeComposite.h"
#include "Engine/Animation/AnimTreeNodes.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraType.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraCharacterQueries.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/DevTools/DebugOverlay.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/Player.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterCollisionListener.h"
#include "Engine/Physics/CharacterTuningEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhantomHierarchyComponent.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Render/Renderable.h"
#include "Engine/Render/Viewport.h"
#include "Engine/Script/LuaObject.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/State.h"
#include "Engine/Script/StateMachine.h"
#include "Engine/Entities/VolumeEntity.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Animation/hkaRagdollInstance.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

#include <stdio.h>
#include <vector>
#include <string.h>
#include <strings.h>

DEFINE_ENTITY_TYPE(CharacterEntity, "CharacterEntity", ModelEntity, "VX.Data.Level.CharacterEntityData")

ContainerList<EntityHandle*> CharacterEntity::m_TempEntityList;

namespace
{
// Has no data of its own, so one object can be added to each proxy. PostInitialize adds it, and
// ReleaseProxy removes it before giving up the proxy.
CharacterCollisionListener s_CharacterCollisionListener;
int                        s_TempEntityListReady = 0;

void CharacterCopyBounded(char* pDest, const char* pSource, size_t size)
{
    if (pSource == nullptr)
        pSource = "";
    // strncpy writes no terminator when the source fills the space, hence the explicit zero
    // afterwards. With a size of 8, a ten-letter name keeps its first 7 letters. The size must be
    // at least 1.
    strncpy(pDest, pSource, size - 1);
    pDest[size - 1] = '\0';
}

// A mass that is not a finite positive number would make the integration divide by zero or carry
// NaN into the proxy; such a character moves as if it had unit mass.
float CharacterSaneMass(float mass)
{
    // NaN fails both comparisons and infinity fails the second, so each of them gives 1, as do 0
    // and -5. A mass of 80 stays 80.
    return (mass > 0.0f && mass < 3.0e38f) ? mass : 1.0f;
}
} // namespace

// ---- what the anim tree's pose nodes ask of a character and of a physics asset ----

namespace
{
CharacterEntity* CharacterLinkOf(EntityHandle* pHandle)
{
    // The link functions below are given plain entity handles. A null handle, an unloaded entity
    // or an entity of another type gives null here, and the callers then do nothing or use a
    // neutral answer.
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    return pEntity != nullptr && pEntity->IsTypeOf(CharacterEntity::Type.Id) ? static_cast<CharacterEntity*>(pEntity) : nullptr;
}
int CharacterLinkIsCharacter(EntityHandle* pHandle)
{
    return CharacterLinkOf(pHandle) != nullptr ? 1 : 0;
}
void CharacterLinkToggleGroundAlignment(EntityHandle* pHandle, int enable)
{
    if (CharacterEntity* p = CharacterLinkOf(pHandle))
        p->ToggleGroundAlignment(enable);
}
void CharacterLinkPlacement(EntityHandle* pHandle, const Matrix& proposed, Matrix* pPlacement)
{
    // Without a character the proposed matrix is passed on unchanged, so the pose node gets a
    // placement either way.
    CharacterEntity* p = CharacterLinkOf(pHandle);
    *pPlacement = p != nullptr ? p->GetDesiredIKPlacement(proposed) : proposed;
}
void CharacterLinkHotBones(EntityHandle* pHandle, int numIterations, int* pIndices, unsigned int count)
{
    if (CharacterEntity* p = CharacterLinkOf(pHandle))
        p->SetHotBoneInfo(numIterations, pIndices, count);
}
// The entries are matched by position, so their order must follow the members of CharacterLink.
const AnimTreeNodes::CharacterLink kCharacterLink = {CharacterLinkIsCharacter, CharacterLinkToggleGroundAlignment,
                                                     CharacterLinkPlacement, CharacterLinkHotBones};

// The body names of the first system and of the ragdoll of a loaded physics asset, looked up by name
// in the database; valid until the next call.
int CharacterPhysicsBodyNames(const char* pName, const char* const** ppSystem, int* pNumSystem,
                              const char* const** ppRagdoll, int* pNumRagdoll)
{
    // The arrays handed out are the storage of these vectors, so the next call overwrites them, on
    // whichever thread it comes. The names are not copied either: they belong to the bodies and
    // last only as long as the asset stays loaded.
    static std::vector<const char*> s_System, s_Ragdoll;
    s_System.clear();
    s_Ragdoll.clear();
    *ppSystem = *ppRagdoll = nullptr;
    *pNumSystem = *pNumRagdoll = 0;
    Database*    pDatabase = Core::GetDatabase();
    AssetHandle* pHandle =
        (pDatabase != nullptr && pName != nullptr) ? pDatabase->GetAssetHandle(pName, PhysicsAsset::Type.Id, 0) : nullptr;
    if (pHandle == nullptr || !pHandle->IsAssetLoaded())
        return 0;
    PhysicsAsset*         pAsset = static_cast<PhysicsAsset*>((Asset*)pHandle->GetAsset());
    hkRootLevelContainer* pRoot = pAsset != nullptr ? pAsset->GetRootContainer() : nullptr;
    if (pRoot == nullptr)
        return 0;
    hkpPhysicsData*     pData = static_cast<hkpPhysicsData*>(pRoot->findObjectByType("hkpPhysicsData"));
    hkaRagdollInstance* pRagdoll = static_cast<hkaRagdollInstance*>(pRoot->findObjectByType("hkaRagdollInstance"));
    // Only the first physics system is listed. A null body still adds a null name, so that an
    // index in the list is also the index of the body; callers must expect null entries.
    if (pData != nullptr && !pData->getPhysicsSystems().empty() && pData->getPhysicsSystems()[0] != nullptr)
        for (hkpRigidBody* pBody : pData->getPhysicsSystems()[0]->getRigidBodies())
            s_System.push_back(pBody != nullptr ? pBody->getName() : nullptr);
    if (pRagdoll != nullptr)
        for (hkpRigidBody* pBody : pRagdoll->getRigidBodyArray())
            s_Ragdoll.push_back(pBody != nullptr ? pBody->getName() : nullptr);
    *ppSystem = s_System.data();
    *pNumSystem = (int)s_System.size();
    *ppRagdoll = s_Ragdoll.data();
    *pNumRagdoll = (int)s_Ragdoll.size();
    return 1;
}
const AnimTreeNodes::PhysicsBodyNames kPhysicsBodyNames = {CharacterPhysicsBodyNames};
} // namespace

// ---- channel ----

CharacterEntityChannel::CharacterEntityChannel()
    : TEntityTypeChannel<CharacterEntityChannel>(TEntityTypeChannel<ModelEntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // Declares the name and argument types of each event. They agree with the handlers that
    // Register adds later: WarpToMatrix, for example, carries a handle and a Matrix pointer, which
    // are the parameters of OnWarpToMatrix. A change to one of these types has to be made in the
    // handler as well.
    EventSystem::Channel* c = m_pChannel;
    c->RegisterEvent<EntityHandle*>("EnableProxy");
    c->RegisterEvent<EntityHandle*>("DisableProxy");
    c->RegisterEvent<EntityHandle*, EntityHandle*>("EnableCollision");
    c->RegisterEvent<EntityHandle*, EntityHandle*>("DisableCollision");
    c->RegisterEvent<EntityHandle*, Matrix*>("WarpToMatrix");
    c->RegisterEvent<EntityHandle*, EntityHandle*>("WarpToMarker");
    c->RegisterEvent<EntityHandle*, int>("AllowTargeting");
    c->RegisterEvent<EntityHandle*, int>("BeginScriptedMode");
    c->RegisterEvent<EntityHandle*>("EndScriptedMode");
    c->RegisterEvent<EntityHandle*, float>("SetDelay");
    c->RegisterEvent<EntityHandle*, const char*, int>("ChangeState");
    c->RegisterEvent<EntityHandle*, const char*>("ListenForStateChange");
    c->RegisterEvent<EntityHandle*, EntityHandle*, float>("MoveToCharacter");
    c->RegisterEvent<EntityHandle*, EntityHandle*, int>("SetTargetedCharacter");
    c->RegisterEvent<EntityHandle*>("ClearTargetedCharacter");
    c->RegisterEvent<EntityHandle*, Vector, float>("MoveToPoint");
    c->RegisterEvent<EntityHandle*, EntityHandle*, int>("FollowPath");
    c->RegisterEvent<EntityHandle*, EntityHandle*, int, int, float, int>("FollowPath2");
    c->RegisterEvent<EntityHandle*, const char*, int, float, int, EntityHandle*>("StartAnimTree");
    c->RegisterEvent<EntityHandle*, const char*, float>("StopAnimTree");
    c->RegisterEvent<EntityHandle*, EntityHandle*, bool, int>("BossBattle");
    c->RegisterEvent<EntityHandle*, int, int, const char*, float, EntityHandle*, const char*, const char*>(
        "RequestPlayerInput");
    c->RegisterEvent<EntityHandle*, float>("ApplyDamage");
    RegisterEvents();
    RegisterEventsB();
}

void CharacterEntityChannel::RegisterEvents()
{
    EventSystem::Channel* c = m_pChannel;
    c->RegisterEvent<EntityHandle*, EntityHandle*, Vector, Vector, float, int, int>("OnCharacterCollisionDetected");
    c->RegisterEvent<EntityHandle*, EntityHandle*, Vector, Vector, float, float, int, int>("OnModelCollisionDetected");
    c->RegisterEvent<EntityHandle*, Projectile*, Vector, Vector, float, float>("OnProjectileCollisionDetected");
    // This event and the two AnimTree events below are registered only when GetEvent does not find
    // them already, so that an existing declaration is not made twice.
    if (c->GetEvent("OnPhantomHierarchyCollisionDetected", 0) == nullptr)
        c->RegisterEvent<EntityHandle*, EntityHandle*, int, int>("OnPhantomHierarchyCollisionDetected");
    if (c->GetEvent("AnimTreeEnded", 0) == nullptr)
        c->RegisterEvent<EntityHandle*, const char*, int>("AnimTreeEnded");
    if (c->GetEvent("AnimTreeEvent", 0) == nullptr)
        c->RegisterEvent<EntityHandle*, const char*>("AnimTreeEvent");
    c->RegisterEvent<EntityHandle*, const char*, const char*>("CharacterStateChanged");
    c->RegisterEvent<EntityHandle*, EntityHandle*>("DroppedItem");
    c->RegisterEvent<EntityHandle*>("EnteredTandem");
    c->RegisterEvent<EntityHandle*, Vector, Vector>("HitGroundFromFall");
    c->RegisterEvent<EntityHandle*, float>("Die");
    c->RegisterEvent<EntityHandle*, float>("Evade");
    c->RegisterEvent<EntityHandle*, int, const char*, int>("Attack");
    c->RegisterEvent<EntityHandle*, const char*>("AttackFinished");
    c->RegisterEvent<>("Respawn");
    c->RegisterEvent<EntityHandle*, float, float, float>("HealthChanged");
    c->RegisterEvent<EntityHandle*, float, float>("PoisonStarted");
    c->RegisterEvent<EntityHandle*>("PoisonEnded");
    c->RegisterEvent<EntityHandle*>("Stunned");
    c->RegisterEvent<EntityHandle*, Vector>("StealthShudder");
    c->RegisterEvent<EntityHandle*>("EscapedFromWeb");
    c->RegisterEvent<EntityHandle*, EntityHandle*, int, float, const char*, int, const char*, int>("ReactionStarting");
    c->RegisterEvent<EntityHandle*>("FiringWebShot");
    c->RegisterEvent<EntityHandle*, int>("ShowFinishingMove");
    c->RegisterEvent<EntityHandle*, int>("HideFinishingMove");
    c->RegisterEvent<EntityHandle*, EntityHandle*>("ReticleHighlightedEnemy");
    c->RegisterEvent<EntityHandle*, EntityHandle*>("ReticleHighlightedWallJump");
    c->RegisterEvent<EntityHandle*>("ReticleUnhighlightedEnemy");
    c->RegisterEvent<EntityHandle*>("ReticleUnhighlightedWallJump");
    // Sent by the base on the own channel; declared here so that the send finds it.
    c->RegisterEvent<EntityHandle*>("SetCollectionFlags");
}

void CharacterEntityChannel::RegisterEventsB()
{
    EventSystem::Channel* c = m_pChannel;
    // The answers to the scripted commands. Each one carries only the character's handle, which is
    // why a single loop can register them all.
    static const char* const kAnswers[] = {"BeginScriptedModeCompleted", "EndScriptedModeCompleted",
                                           "SetDelayCompleted", "ChangeStateCompleted",
                                           "ListenForStateChangeCompleted", "MoveToCharacterCompleted",
                                           "SetTargetedCharacterCompleted", "ClearTargetedCharacterCompleted",
                                           "MoveToPointCompleted", "FollowPathCompleted", "FollowPath2Completed",
                                           "StartAnimTreeCompleted", "StopAnimTreeCompleted",
                                           "RequestPlayerInputCompleted"};
    for (const char* pName : kAnswers)
        c->RegisterEvent<EntityHandle*>(pName);
    c->RegisterEvent<EntityHandle*, const char*, int, int>("StruckFX");
    c->RegisterEvent<EntityHandle*, float, float, float>("PlayerHealthChanged");
    c->RegisterEvent<EntityHandle*>("ShowPlayerHealth");
    c->RegisterEvent<EntityHandle*>("HidePlayerHealth");
    c->RegisterEvent<EntityHandle*>("PlayerDie");
    c->RegisterEvent<EntityHandle*>("PlayerExpUpdate");
    c->RegisterEvent<EntityHandle*, const char*>("PlayerUpgradeUnlocked");
    c->RegisterEvent<EntityHandle*, int, const char*, int>("PlayerInputResult");
    c->RegisterEvent<EntityHandle*>("AI_Activated");
    c->RegisterEvent<EntityHandle*>("AI_Deactivated");
    c->RegisterEvent<EntityHandle*>("CombatStateMachineDeactivated");
}

// ---- small records ----

void CharacterEntity::IKSetup::Initialize()
{
    // Drops the pointer without freeing it, so a record that has been in use must go through
    // Uninitialize first. The lengths set here are also the lower limits that InitFootIK keeps for
    // a plain character.
    pFootIKSetup = nullptr;
    numLegs = 0;
    wallFeeler[0] = wallFeeler[1] = -1;
    numFeelers = 0;
    rayIKDistance = 3.0f;
    groundNodeRayLength = 20.0f;
    feelerOffset[0].Set(0.0f, 0.0f, 0.0f, 0.0f);
    feelerOffset[1].Set(0.0f, 0.0f, 0.0f, 0.0f);
    feelerDistance = 1.0f;
    feelerWeight = 1.0f;
    yIKBoneOffset = 0.0f;
    yPivotOffset = 0.0f;
    memset(orientationTriangle, 0, sizeof(orientationTriangle));
    alignment.type = 0;
}

void CharacterEntity::IKSetup::Uninitialize()
{
    // The block is given back through VXfree, so it has to come from the VX allocation functions.
    // Clearing the pointer makes a second call harmless, and clearing numLegs keeps the count in
    // step with the missing data.
    if (pFootIKSetup != nullptr)
        VXfree(pFootIKSetup);
    pFootIKSetup = nullptr;
    numLegs = 0;
}

void CharacterEntity::ProxyData::ResetData()
{
    // Forgets the pointers without releasing what they point to, which is the work of ReleaseProxy
    // and UnInitialize. The offsets and the volume are left alone, but yPivotOffset is cleared, so
    // Initialize must call this before it copies the description's values.
    yPivotOffset = 0.0f;
    pProxy = nullptr;
    pPhysicsComponent = nullptr;
    pBoxPhantom = nullptr;
}

// ---- description ----

CharacterEntityDesc::CharacterEntityDesc()
    : m_pSMachineHandle(nullptr), m_pAIDecisionScript(nullptr), m_pScriptedModeScript(nullptr),
      m_pObjectScript(nullptr), m_pCombatPhysicsHandle(nullptr), m_pCommandScript(nullptr),
      m_pScriptedCommandScript(nullptr), m_pCharacterProxyHandle(nullptr), m_Mass(0.0f), m_Strength(0.0f),
      m_PlayerIsHuman(0), m_AllowTargeting(1), m_ProxyOffset(0.0f, 0.0f, 0.0f, 0.0f), m_YPivotOffset(0.0f),
      m_SpineLength(0.0f), m_BeginInScriptedMode(0), m_AllowBreakout(0), m_ActivationDistance(0.0f)
{
    m_Respawn.time = 0.0f;
    m_Respawn.enable = 0;
    m_InitialAnimTree[0] = '\0';
    m_CharacterPrefix[0] = '\0';
}

int CharacterEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = ModelEntityDesc::Populate(pIXMLReader);
    // The reader's position is remembered and put back on both ways out, so the caller finds the
    // reader where it was.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CharacterEntity::Type.Name) : nullptr;
    // Without this class's part in the data, the fields keep the defaults of the constructor and
    // the result is 0, whatever the base class returned.
    if (hBase == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "CharacterEntityDesc::Populate - no %s part in the level data; re-export the level.\n",
                     CharacterEntity::Type.Name);
        pIXMLReader->SetCurrentTag(hRemembered);
        return 0;
    }
    pIXMLReader->SetCurrentTag(hBase);

    m_pSMachineHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "StateMachineAsset", 0);
    m_pAIDecisionScript = ObjectUtil::GetAssetHandle(pIXMLReader, "AIDecisionScriptAsset", 0);
    m_pScriptedModeScript = ObjectUtil::GetAssetHandle(pIXMLReader, "ScriptedModeScriptAsset", 0);
    m_pObjectScript = ObjectUtil::GetAssetHandle(pIXMLReader, "ObjectScriptAsset", 0);
    m_pCombatPhysicsHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "CombatPhysicsAsset", 0);
    m_pCommandScript = ObjectUtil::GetAssetHandle(pIXMLReader, "CommandScriptAsset", 0);
    m_pCharacterProxyHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "CharacterProxyAsset", 1);
    ObjectUtil::GetFloat(pIXMLReader, "Mass", &m_Mass, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "Strength", &m_Strength, 0.0f);
    ObjectUtil::GetString(pIXMLReader, "InitialAnimTree", m_InitialAnimTree, sizeof(m_InitialAnimTree), "");
    ObjectUtil::GetString(pIXMLReader, "CharacterPrefix", m_CharacterPrefix, sizeof(m_CharacterPrefix), "");
    const char* pPlayerType = ObjectUtil::GetEnum(pIXMLReader, "PlayerType", "AI");
    VX_ASSERT(pPlayerType, "An entity has no Player Type, the level must be reexported");
    // Only the exact text "Human" makes a human player. The default "AI", a missing value and a
    // different spelling such as "human" all give an AI character.
    m_PlayerIsHuman = (pPlayerType != nullptr && strcmp(pPlayerType, "Human") == 0) ? 1 : 0;
    ObjectUtil::GetFloat(pIXMLReader, "RespawnTime", &m_Respawn.time, 0.0f);
    ObjectUtil::GetBOOL(pIXMLReader, "EnableRespawn", &m_Respawn.enable, 0);
    ObjectUtil::GetBOOL(pIXMLReader, "AllowTargeting", &m_AllowTargeting, 1);
    ObjectUtil::GetVector(pIXMLReader, "ProxyOffset", &m_ProxyOffset, Vector(0.0f, 0.0f, 0.0f, 0.0f));
    ObjectUtil::GetVolume(pIXMLReader, "ProxyVolume", &m_ProxyVolume);
    ObjectUtil::GetFloat(pIXMLReader, "YPivotOffset", &m_YPivotOffset, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "SpineLength", &m_SpineLength, 0.0f);
    ObjectUtil::GetEntityID(pIXMLReader, "TuningObject", &m_TuningObject);
    ObjectUtil::GetEntityID(pIXMLReader, "TuningObjectEasy", &m_TuningObjectEasy);
    ObjectUtil::GetEntityID(pIXMLReader, "TuningObjectVextra", &m_TuningObjectVextra);
    ObjectUtil::GetEntityID(pIXMLReader, "TuningObjectDifficulty3", &m_TuningObjectDifficulty3);
    ObjectUtil::GetEntityID(pIXMLReader, "TuningObjectDifficulty4", &m_TuningObjectDifficulty4);
    ObjectUtil::GetEntityID(pIXMLReader, "RoamPath", &m_RoamPath);
    ObjectUtil::GetEntityID(pIXMLReader, "FleePath", &m_FleePath);
    ObjectUtil::GetBOOL(pIXMLReader, "BeginInScriptedMode", &m_BeginInScriptedMode, 0);
    ObjectUtil::GetBOOL(pIXMLReader, "AllowBreakout", &m_AllowBreakout, 0);
    ObjectUtil::GetFloat(pIXMLReader, "ActivationDistance", &m_ActivationDistance, 0.0f);

    // The proxy is a kit shape made from these numbers: a size or offset that is not finite, or a
    // negative size, is refused rather than handed to the solver.
    const Vector& d = m_ProxyVolume.GetDimensions();
    const float   checks[] = {d.GetX(), d.GetY(), d.GetZ(), m_ProxyOffset.GetX(), m_ProxyOffset.GetY(),
                              m_ProxyOffset.GetZ(), m_Mass, m_Strength, m_YPivotOffset, m_SpineLength,
                              m_ActivationDistance, m_Respawn.time};
    // A NaN size fails here already, because comparisons with NaN are false. An infinite size
    // passes this line and is caught by isfinite in the loop below. Offsets and the other numbers
    // may be negative; they only have to be finite.
    int sane = d.GetX() >= 0.0f && d.GetY() >= 0.0f && d.GetZ() >= 0.0f;
    for (float value : checks)
        sane = sane && isfinite(value);
    if (!sane)
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "CharacterEntityDesc::Populate - %s has a proxy, mass or distance that is not a usable number; "
                     "re-export the level.\n",
                     m_Name);
        // One bad number resets the whole group: a NaN mass also clears the proxy volume, the
        // offsets and the respawn time. The description then holds only finite values even if the
        // caller carries on after the result 0.
        m_ProxyVolume = Volume();
        m_ProxyOffset.Set(0.0f, 0.0f, 0.0f, 0.0f);
        m_Mass = m_Strength = m_YPivotOffset = m_SpineLength = m_ActivationDistance = m_Respawn.time = 0.0f;
        result = 0;
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

// ---- type ----

CharacterEntity::CharacterEntity()
    : m_pSMachineAssetHandle(nullptr), m_pCombatStateMachine(nullptr), m_pCommandScript(nullptr),
      m_pScriptedCommandScript(nullptr), m_pLuaObject(nullptr), m_pAIDecisionLuaObject(nullptr),
      m_pScriptedModeLuaObject(nullptr), m_pCombatCollision(nullptr), m_pTuningObject(nullptr),
      m_pRoamPath(nullptr), m_pFleePath(nullptr), m_pEntitySearchShape(nullptr), m_pEntitySearchPhantom(nullptr),
      m_EntitySearchValid(0), m_RootBoneUpIsX(0), m_pCurrentSurface(nullptr), m_CurrentSurfaceType(TraversableType_None),
      m_CurrentSurfaceDamage(0.0f), m_pCurrentRigidBody(nullptr), m_RigidBodyLock(0), m_pPlayer(nullptr),
      m_SwitchedCameras(0), m_Mass(0.0f), m_SpineLength(0.0f), m_AlignToGround(1), m_HandleNontraversable(0),
      m_pAttacker(nullptr), m_TandemPartner(0), m_LastEnemyDot(0.0f), m_LastEnemyCollisionDistance(0.0f),
      m_pTargetedEnemy(nullptr), m_EnemySearchRange(10.0f), m_EnemySearchOffset(0.0f), m_EnemySearchArc(45.0f),
      m_TargetHumans(1), m_TargetAI(1), m_FaceEnemyRotate(0), m_FaceEnemyTranslateXZ(0), m_FaceEnemyTranslateY(0),
      m_FaceEnemyDistanceThreshold(0.0f), m_FaceEnemyMaxTranslate(0.0f), m_FaceEnemyUseAlignPosition(0),
      m_UseEnemySearchOverride(0), m_AllowTargeting(1), m_ScriptedModeActive(0), m_AttackWindowOpen(0),
      m_RotationTime(-1.0f), m_Level(1), m_pAnimTreeComposite(nullptr), m_pUseEntity(nullptr),
      m_TraversableFlags(0), m_Falling(0), m_HeavyReactStartedOnGround(0), m_Stunned(0), m_AIActive(0),
      m_ActivationDistanceSquared(-1.0f), m_PositionInterpolation(1.0f), m_PhantomRadius(0.0f),
      m_InProxyIntegration(0), m_ProxyReleasePending(0), m_PreTickHandlerAdded(0), m_CombatCollisionInWorld(0), m_ContainersReady(0)
{
    m_TraversableLayerString[0] = '\0';
    m_FaceEnemyBone[0] = '\0';
    m_CharacterPrefix[0] = '\0';
    m_IKSetup.Initialize();
    m_Proxy.ResetData();
    m_Proxy.proxyOffset.Set(0.0f, 0.0f, 0.0f, 0.0f);
    m_Proxy.boxOffset.Set(0.0f, 0.0f, 0.0f, 0.0f);
    m_Forces.Set(0.0f, 0.0f, 0.0f, 0.0f);
    // Until GetCurrentCameraWorldMatrix stores a real stick direction, the last one counts as
    // straight along Z. It has unit length, as the angle test there expects.
    m_LastJoyDirection.Set(0.0f, 0.0f, 1.0f, 0.0f);
}

CharacterEntity::~CharacterEntity() {}

namespace
{
// What the cameras ask of a character, answered for the characters of this class.
int CharacterCameraIsCharacter(Entity* pEntity)
{
    return pEntity->IsTypeOf(CharacterEntity::Type.Id);
}

int CharacterCameraIsHumanPlayer(Entity* pEntity)
{
    // The cast is not checked here or in the query functions below. The caller must have had a yes
    // from CharacterCameraIsCharacter for the same entity.
    Player* pPlayer = static_cast<CharacterEntity*>(pEntity)->GetPlayer();
    return pPlayer != nullptr && pPlayer->GetPlayerType() == PlayerHuman;
}

int CharacterCameraIsFalling(Entity* pEntity)
{
    return static_cast<CharacterEntity*>(pEntity)->IsFalling();
}

const char* CharacterCameraStateName(Entity* pEntity)
{
    return static_cast<CharacterEntity*>(pEntity)->GetCurrentStateName();
}

float CharacterCameraStateDuration(Entity* pEntity)
{
    StateMachine* pMachine = static_cast<CharacterEntity*>(pEntity)->GetStateMachine();
    // Without a state machine no time has been spent in a state, so the answer is 0.
    return pMachine != nullptr ? pMachine->GetStateDuration() : 0.0f;
}

EntityHandle* CharacterCameraTargetedEnemy(Entity* pEntity)
{
    return static_cast<CharacterEntity*>(pEntity)->GetTargetedEnemy();
}

const CameraCharacterQueries kCharacterCameraQueries = {
    &CharacterCameraIsCharacter, &CharacterCameraIsHumanPlayer,  &CharacterCameraIsFalling,
    &CharacterCameraStateName,   &CharacterCameraStateDuration, &CharacterCameraTargetedEnemy};

// Volumes count a character by the player who drives it.
Player* CharacterVolumePlayerOf(Entity* pCharacter)
{
    return static_cast<CharacterEntity*>(pCharacter)->GetPlayer();
}
} // namespace

void CharacterEntity::Register()
{
    Type.Register();
    CameraCharacter::SetQueries(&kCharacterCameraQueries);
    VolumeEntity::SetPlayerOfCharacter(&CharacterVolumePlayerOf);
    EventSystem::Channel* pChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel();
    // Every engine start registers the types; the type channel and its handlers outlive an engine,
    // so a second start in one process finds them in place.
    static EventSystem::Channel* s_pCharacterHandlersChannel = nullptr;
    // Compares the channel itself, not just a flag: the same channel never gets its handlers
    // twice, while a channel at a new address would get its own set.
    if (pChannel != nullptr && pChannel != s_pCharacterHandlersChannel)
    {
        s_pCharacterHandlersChannel = pChannel;
        pChannel->AddHandler("EnableProxy", &CharacterEntity::OnEnableProxy);
        pChannel->AddHandler("DisableProxy", &CharacterEntity::OnDisableProxy);
        pChannel->AddHandler("EnableCollision", &CharacterEntity::OnEnableCollision);
        pChannel->AddHandler("DisableCollision", &CharacterEntity::OnDisableCollision);
        pChannel->AddHandler("WarpToMatrix", &CharacterEntity::OnWarpToMatrix);
        pChannel->AddHandler("WarpToMarker", &CharacterEntity::OnWarpToMarker);
        pChannel->AddHandler("AnimTreeEvent", &CharacterEntity::OnAnimTreeEvent);
        pChannel->AddHandler("AllowTargeting", &CharacterEntity::OnAllowTargeting);
        pChannel->AddHandler("BeginScriptedMode", &CharacterEntity::OnBeginScriptedMode);
        pChannel->AddHandler("EndScriptedMode", &CharacterEntity::OnEndScriptedMode);
        // The trigger events are not declared by this class. The handlers are added only when this
        // channel or one above it knows the event.
        if (pChannel->FindEventInHeirarchy("TriggerEntered") != nullptr)
            pChannel->AddHandler("TriggerEntered", &CharacterEntity::OnTriggerEntered);
        if (pChannel->FindEventInHeirarchy("TriggerExited") != nullptr)
            pChannel->AddHandler("TriggerExited", &CharacterEntity::OnTriggerExited);
        pChannel->AddHandler("Die", &CharacterEntity::OnDie);
    }
    AnimTreeNodes::SetHumanCharacterQuery(&CharacterEntity::IsHumanCharacter);
    AnimTreeNodes::SetCharacterLink(&kCharacterLink);
    AnimTreeNodes::SetPhysicsBodyNames(&kPhysicsBodyNames);

    // The switches of the debug display and the tree log, made once with their defaults.
    static const char* const kSwitches[] = {"RenderNearbyEntities", "RenderEnemyInfo",     "RenderCharacterMatrix",
                                            "RenderBoundingBox",    "RenderAlignmentBox",  "RenderIKInfo",
                                            "RenderTraversableRays", "RenderRayCast",      "RenderCharacterName",
                                            "OutputAnimTreeMessages", "RenderActivationDistance"};
    static int s_SwitchesMade = 0;
    if (!s_SwitchesMade)
    {
        s_SwitchesMade = 1;
        // A value the registry file already set is kept; only missing switches get their default.
        Registry* pRegistry = Registry::Instance();
        // The new objects are not kept here. They are found later by section and name, as Tick
        // does for RenderActivationDistance.
        for (const char* pName : kSwitches)
            if (pRegistry->GetHandle("Character", pName, 0) == nullptr)
                new RegistryBool("Character", pName, false);
        if (pRegistry->GetHandle("Character", "RenderCharacterNameScale", 0) == nullptr)
            new RegistryFloat("Character", "RenderCharacterNameScale", 1.0f);
    }
}

EntityTypeChannel* CharacterEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CharacterEntityChannel>::Instance();
}

EntityDesc* CharacterEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new CharacterEntityDesc;
}

EntityHandle* CharacterEntity::GetOwnHandle() const
{
    // The handle is looked up from the entity id at each call and not cached, so it is only as
    // good as that id.
    return SceneAsset::GetEntityHandle(m_EntityID);
}

const char* CharacterEntity::GetCurrentStateName() const
{
    // The answer is null without a machine or before it has a state; callers have to test it
    // before comparing names.
    if (m_pCombatStateMachine == nullptr || m_pCombatStateMachine->GetCurrentState() == nullptr)
        return nullptr;
    return m_pCombatStateMachine->GetCurrentState()->GetName();
}

int CharacterEntity::IsHumanCharacter(EntityHandle* pHandle)
{
    Entity* pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(CharacterEntity::Type.Id))
        return 0;
    // Asks GetPlayerType, which can also answer PlayerScripted, as Tick shows. Set-up, tear-down
    // and the activation test use GetTruePlayerType for the choice between human and AI.
    Player* pPlayer = static_cast<CharacterEntity*>(pEntity)->GetPlayer();
    return (pPlayer != nullptr && pPlayer->GetPlayerType() == PlayerHuman) ? 1 : 0;
}

// ---- lifecycle ----

void CharacterEntity::Initialize(const EntityDesc* pEntityDesc)
{
    ModelEntity::Initialize(pEntityDesc);
    const CharacterEntityDesc* pDesc = static_cast<const CharacterEntityDesc*>(pEntityDesc);
    EntityHandle*              pMe = GetOwnHandle();

    // These pointers are overwritten, not released. A character that is initialised a second time
    // must have been through UnInitialize in between, or the objects made the first time would be
    // lost.
    m_pSMachineAssetHandle = nullptr;
    m_pCombatStateMachine = nullptr;
    m_pCommandScript = m_pScriptedCommandScript = nullptr;
    m_pLuaObject = m_pAIDecisionLuaObject = m_pScriptedModeLuaObject = nullptr;
    m_pTuningObject = m_pRoamPath = m_pFleePath = m_pAttacker = m_pUseEntity = m_pTargetedEnemy = nullptr;
    m_pCurrentSurface = nullptr;
    m_pCurrentRigidBody = nullptr;
    m_LastCameraMatrix.SetIdentity();
    m_PreviousWorldMatrix.SetIdentity();
    m_RigidBodyMatrix.SetIdentity();
    m_SwitchedCameras = 0;
    m_RotationTime = -1.0f;
    m_AttackWindowOpen = 0;
    m_EntitySearchValid = 0;
    m_Level = 1;
    m_CharacterPrefix[0] = '\0';
    m_EnemySearchRange = 10.0f;
    m_EnemySearchArc = 45.0f;
    m_EnemySearchOffset = 0.0f;   // never set by the reader; the search reads it every frame
    m_UseEnemySearchOverride = 0;
    m_TargetHumans = m_TargetAI = 1;
    m_AlignToGround = 1;
    m_HandleNontraversable = 0;
    m_RigidBodyLock = 0;
    m_HeavyReactStartedOnGround = 0;
    m_Stunned = 0;

    m_NearbyEntityList.Init(25, -1, 0x7FFFFFFF);
    m_DisableCollision.Init(25, -1, 0x7FFFFFFF);
    m_DisableCollision.Add(pMe);
    m_InTriggerList.Init(5, -1, 0x7FFFFFFF);
    m_LeftEnemies.Init(8, 0, 1.0f);
    m_RightEnemies.Init(8, 0, 1.0f);
    m_AllEnemies.Init(16, 0, 1.0f);
    m_CollidedEntities.Init(8, -1, 0x7FFFFFFF);
    m_AnimTrees_Playing.Init(8, 0, 1.0f);
    m_AnimTrees_BlendingOut.Init(8, 0, 1.0f);
    // Marks the lists above as usable; UnInitialize clears the mark once it has torn them down.
    m_ContainersReady = 1;
    if (!s_TempEntityListReady)
    {
        // The list is static and shared by all characters, so it outlives the one that happens to
        // set it up. The scope puts its memory on the engine's heap, not on a heap that may go
        // away with the character.
        AllocationScope scope(EventSystem::GetEngineHeap());
        m_TempEntityList.Init(64, 0, 0x7FFFFFFF);
        s_TempEntityListReady = 1;
    }

    SetTraversableLayerString("EnvironmentFixed");
    SetFalling(0);
    // At first a character walks only on ground and diggable surfaces. The toggle methods add
    // walls and ceilings, and PostInitialize adds the AI-only surfaces.
    m_TraversableFlags = TraversableType_Ground | TraversableType_Diggable;
    m_pCombatCollision = nullptr;
    m_CurrentSurfaceDamage = 0.0f;
    m_AIActive = 0;
    // PostInitialize replaces this with 0 for a character that is always active, or with the
    // square of the activation distance. Tick runs its distance test only for values above 0.
    m_ActivationDistanceSquared = -1.0f;
    m_PositionInterpolation = 1.0f;
    SetCanTick(1);
    m_IKSetup.Initialize();
    CharacterCopyBounded(m_CharacterPrefix, pDesc->m_CharacterPrefix, sizeof(m_CharacterPrefix));

    if (pDesc->m_pSMachineHandle != nullptr)
    {
        m_pSMachineAssetHandle = pDesc->m_pSMachineHandle;
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pCombatStateMachine = new StateMachine;
        m_pCombatStateMachine->Initialize(m_pSMachineAssetHandle);
        // The machine's Lua context learns whose character it serves before PostInitialize runs
        // the first script in it.
        m_pCombatStateMachine->GetLuaContext()->SetCharacterEntity(pMe);
    }

    // A model set to be always visible keeps that setting; others are treated as moving objects
    // from here on.
    if (m_pModel != nullptr && m_pModel->GetRenderType() != Renderable::RenderType_AlwaysVisible)
        m_pModel->SetRenderType(Renderable::RenderType_Dynamic);

    // These handlers are bound to this object. UnInitialize has to remove each one with the same
    // event, object and method, or the channel would go on calling a character that no longer
    // exists. Events the channel does not know are left out both times.
    if (EventSystem::Channel* pCameraChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel())
    {
        if (pCameraChannel->FindEventInHeirarchy("CameraBehaviorChanged") != nullptr)
            pCameraChannel->AddHandler("CameraBehaviorChanged", this, &CharacterEntity::OnCameraBehaviorChanged);
        if (pCameraChannel->FindEventInHeirarchy("RegionCameraIndexChanged") != nullptr)
            pCameraChannel->AddHandler("RegionCameraIndexChanged", this, &CharacterEntity::OnRegionCameraIndexChanged);
    }
    if (Database* pDatabase = Core::GetDatabase())
        if (pDatabase->GetChannel() != nullptr && pDatabase->GetChannel()->FindEventInHeirarchy("PackageUnloaded") != nullptr)
            pDatabase->GetChannel()->AddHandler("PackageUnloaded", this, &CharacterEntity::OnPackageUnloaded);
    if (EventSystem::Channel* pTypeChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel())
        pTypeChannel->AddHandler("ReactionStarting", this, &CharacterEntity::OnReactionStarting);
    if (m_pChannel != nullptr)
    {
        m_pChannel->AddHandler("Stunned", this, &CharacterEntity::OnStunned);
        m_pChannel->AddHandler("OnCollisionDetected", this, &CharacterEntity::OnCollisionDetected);
    }

    {
        Vector center, half;
        const float radius = GetBoundingBox(&center, &half);
        hkTransform transform;
        Math::MatrixToHkTransform(&transform, *GetWorldMatrix());
        VXSetMemoryInfo(__FILE__, __LINE__);
        // A model without an extent has radius 0. The search sphere then gets radius 1, so that
        // the shape is never empty.
        m_pEntitySearchShape = new hkpSphereShape(radius > 0.0f ? radius : 1.0f);
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pEntitySearchPhantom = new hkpCachingShapePhantom(
            m_pEntitySearchShape, transform, hkpGroupFilter::calcFilterInfo(CollisionLayer_SearchPhantoms, 0, 0, 0));
        // The property lets code that meets this phantom get back to the entity. The phantom
        // enters the world only in PostInitialize, under the world's lock.
        m_pEntitySearchPhantom->addProperty(EntityHandleProperty, hkpPropertyValue((void*)pMe));
    }

    static int s_OverlayPageAdded = 0;
    if (!s_OverlayPageAdded)
    {
        s_OverlayPageAdded = 1;
        if (DebugOverlay* pOverlay = DebugOverlay::Instance())
            pOverlay->AddPage("CharacterEntity");
    }

    m_Proxy.ResetData();
    // Copied after ResetData, which would otherwise clear the pivot offset again.
    m_Proxy.proxyOffset = pDesc->m_ProxyOffset;
    m_Proxy.proxyVolume = pDesc->m_ProxyVolume;
    m_Proxy.yPivotOffset = pDesc->m_YPivotOffset;
    m_SpineLength = pDesc->m_SpineLength;
    m_Mass = pDesc->m_Mass;
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // The stored mass is not changed here.
    if (!(m_Mass > 0.0f))
        StatusPrintf(SU_Engine, SI_Warning, "CharacterEntity %s has no mass; it moves as if it weighed 1.\n", m_Name);
    m_Forces.Set(0.0f, 0.0f, 0.0f, 0.0f);
    SetFalling(0);

    m_Respawn = pDesc->m_Respawn;
    m_AllowTargeting = pDesc->m_AllowTargeting;
    m_ScriptedModeActive = 0;

    VXSetMemoryInfo(__FILE__, __LINE__);
    // Each character has a player object, whether a person or the AI drives it, so that commands
    // take the same path in Tick.
    m_pPlayer = new Player;
    if (pDesc->m_PlayerIsHuman)
    {
        m_pPlayer->Initialize(PlayerHuman, nullptr);
        m_HandleNontraversable = 1;
    }
    else
        m_pPlayer->Initialize(PlayerAI, nullptr);
    m_pPlayer->SetMovementRate(0.0f);
    Vector look;
    GetWorldMatrix()->GetLook(&look);
    // The player starts out facing the way the entity was placed in the level, with a movement
    // rate of 0.
    m_pPlayer->ResetCurrentLook(look);

    VX_ASSERT(m_pCombatStateMachine != NULL,
              "State Machine Not set for Character: %s\nThe Chararacter can not be set up properly without a state machine.",
              m_Name);

    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pAnimTreeComposite = new AnimTreeComposite;
    // Without a loaded model asset the composite exists but is not initialised.
    if (m_pModel != nullptr && m_pModel->GetModelAssetHandle() != nullptr && m_pModel->GetModelAsset() != nullptr)
        m_pAnimTreeComposite->Initialize(m_pModel->GetModelAssetHandle());
}

const EntityID& CharacterEntity::SelectTuningObjectID(const CharacterEntityDesc* pDesc, int difficultyMode)
{
    // Returns a reference into the description, which must stay alive while it is used. When the
    // level names no object for the chosen difficulty, the id is empty and PostInitialize takes
    // the default tuning object, not the one from m_TuningObject.
    switch (difficultyMode)
    {
    case DifficultyMode_Easy:
        return pDesc->m_TuningObjectEasy;
    case DifficultyMode_Vextra:
        return pDesc->m_TuningObjectVextra;
    case DifficultyMode_Difficulty3:
        return pDesc->m_TuningObjectDifficulty3;
    case DifficultyMode_Difficulty4:
        return pDesc->m_TuningObjectDifficulty4;
    default:
        return pDesc->m_TuningObject;
    }
}

namespace
{
CharacterEntity::UninitializeListener s_pUninitializeListener = nullptr;

// The encounter manager is the game's: it is reached through its channel, when the game made one.
void SendToEncounterManager(const char* pEvent, EntityHandle* pMe)
{
    // The channel is looked up by name at each call, so the game may create it late or not at all.
    // Without a channel or a handle nothing is sent.
    EventSystem::BaseChannel* pChannel = EventSystem::Instance()->FindChannel("EncounterManager");
    if (pChannel != nullptr && pMe != nullptr)
        pChannel->Send(pEvent, pMe);
}
} // namespace

void CharacterEntity::SetUninitializeListener(UninitializeListener pListener)
{
    s_pUninitializeListener = pListener;
}

void CharacterEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    ModelEntity::PostInitialize(pEntityDesc);
    const CharacterEntityDesc* pDesc = static_cast<const CharacterEntityDesc*>(pEntityDesc);
    EntityHandle*              pMe = GetOwnHandle();
    const int                  isHuman = m_pPlayer->GetTruePlayerType() == PlayerHuman;

    if (m_pCombatStateMachine != nullptr)
    {
        LuaVM* pVM = LuaVM::GetInstance();
        // The script objects below are made while the machine's own Lua context is on top, which
        // is also the context in which they are run later. The pop at the end of this block must
        // stay on the only way out.
        pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext());
        VX_ASSERT(pDesc->m_pObjectScript,
                  "Must have an Object Script Asset associated with all CharacterEntities. None found for %s.", m_Name);
        if (pDesc->m_pObjectScript != nullptr)
        {
            VXSetMemoryInfo(__FILE__, __LINE__);
            m_pLuaObject = new LuaObject(pDesc->m_pObjectScript);
        }
        m_pCommandScript = pDesc->m_pCommandScript;
        // The two kinds use the AI decision script differently. A human gets it as the command
        // interpreter for scripted mode and has no decision object. An AI gets a decision object,
        // which Tick runs, and keeps its normal command script in scripted mode.
        if (isHuman)
            m_pScriptedCommandScript = pDesc->m_pAIDecisionScript;
        else
        {
            if (pDesc->m_pAIDecisionScript != nullptr)
            {
                VXSetMemoryInfo(__FILE__, __LINE__);
                m_pAIDecisionLuaObject = new LuaObject(pDesc->m_pAIDecisionScript);
            }
            m_pScriptedCommandScript = m_pCommandScript;
        }
        if (pDesc->m_pScriptedModeScript != nullptr)
        {
            VXSetMemoryInfo(__FILE__, __LINE__);
            m_pScriptedModeLuaObject = new LuaObject(pDesc->m_pScriptedModeScript);
        }
        m_pPlayer->SetCommandInterpreter(m_pCommandScript);
        m_pPlayer->SetScriptedCommandInterpreter(m_pScriptedCommandScript);
        pVM->PopLuaContext();
    }

    if (m_pPhysicsComponent != nullptr)
    {
        // Takes the physics component over from the model part. The base pointers are cleared so
        // that the base class neither moves nor deletes it; UnInitialize deletes it through
        // m_Proxy. It leaves the world at once and changes to the proxy's collision layer.
        m_Proxy.pPhysicsComponent = m_pPhysicsComponent;
        m_pPhysicsComponent = nullptr;
        m_pRigidBodyComponent = nullptr;
        m_pRigidBodyHierarchyComponent = nullptr;
        m_Proxy.pPhysicsComponent->RemovePhysicsSystemFromWorld();
        m_Proxy.pPhysicsComponent->ChangeCollisionLayer(CollisionLayer_CharacterProxy);
    }

    if (pDesc->m_pCombatPhysicsHandle != nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pCombatCollision = new PhantomHierarchyComponent;
        m_pCombatCollision->Initialize(pDesc->m_pCombatPhysicsHandle, CollisionLayer_CharacterRagdoll, this);
        m_pCombatCollision->AddPhysicsSystemToWorld();
        m_CombatCollisionInWorld = 1;
    }

    if (isHuman)
    {
        // Every behaviour that follows someone follows the player; the follow camera from the start.
        EntityHandle*         pCameraHandle = Core::GetSceneManager() != nullptr
                                                  ? Core::GetSceneManager()->GetEntityFromLookup("MainCamera")
                                                  : nullptr;
        CameraBehaviorEntity* pCameras =
            pCameraHandle != nullptr ? ENTITY_FROM_HANDLE(pCameraHandle, CameraBehaviorEntity) : nullptr;
        if (pCameras != nullptr)
        {
            pCameras->SetFocalEntity(SceneAsset::GetEntityHandle(GetEntityID()));
            pCameras->ResetBehaviors();
            pCameras->SetCurrentBehavior(CameraType_Follow3D, 1, BlendType_None, 0.3f);
            CameraTriggerEntity::s_LastTriggeredCameraType = CameraType_Follow3D;
        }
    }

    if (m_pCombatStateMachine != nullptr)
        m_pCombatStateMachine->PostInitialize(0);

    {
        // One lock covers making the proxy and putting it in place, so a physics step on another
        // thread cannot see it before it stands at its start matrix. The block ends before any
        // script or event runs.
        HavokWorldScopedWriteLock lock;
        if (hkpWorld* pWorld = HavokManager::Instance()->GetWorld())
            pWorld->addPhantom(m_pEntitySearchPhantom);
        InitFootIK();
        CreateProxy(pDesc->m_Strength);
        SnapProxyToMatrix(pDesc->m_WorldMatrix);
        if (m_Proxy.pProxy != nullptr)
            m_Proxy.pProxy->addCharacterProxyListener(&s_CharacterCollisionListener);
    }
    // The rest runs scripts and sends events outside the world's lock, for the reason given below.
    {
        const int difficulty = GameEntity::Instance() != nullptr ? GameEntity::Instance()->GetDifficultyMode() : 0;
        const EntityID& tuningId = SelectTuningObjectID(pDesc, difficulty);
        // This must come before InitializeLuaObjects, because a script's Initialize may already
        // ask for tuning values or paths.
        m_pTuningObject = tuningId.IsEmpty() ? GetDefaultTuningObject() : SceneAsset::GetEntityHandle(tuningId);
        VX_ASSERT(m_pTuningObject, "No tuning object set and no default set for %s.", m_Name);

        if (!pDesc->m_RoamPath.IsEmpty())
            m_pRoamPath = SceneAsset::GetEntityHandle(pDesc->m_RoamPath);
        if (!pDesc->m_FleePath.IsEmpty())
            m_pFleePath = SceneAsset::GetEntityHandle(pDesc->m_FleePath);

        InitializeLuaObjects();

        // Humans, and AI characters with no activation distance, run from the start. Others begin
        // hidden with a stopped machine until Tick finds the player near enough. A distance of 20
        // is stored as 400, so that Tick can compare squared lengths without a square root.
        if (isHuman || pDesc->m_ActivationDistance <= 0.0f)
        {
            m_ActivationDistanceSquared = 0.0f;
            m_AIActive = 1;
            StartStateMachine(0);
        }
        else
        {
            m_ActivationDistanceSquared = pDesc->m_ActivationDistance * pDesc->m_ActivationDistance;
            m_AIActive = 0;
            Show(0);
        }
        // An AI that still waits for the player returns from Update at once, because m_AIActive is
        // 0. For the others this gives the model its matrix before the first frame.
        Update();
        if (m_pPlayer->GetTruePlayerType() == PlayerAI)
            m_TraversableFlags |= TraversableType_AIOnly;
        if (pDesc->m_BeginInScriptedMode == 1 && m_pChannel != nullptr)
            m_pChannel->Send("BeginScriptedMode", pMe, pDesc->m_AllowBreakout);
        Reset(&pDesc->m_WorldMatrix, 0);
    }
    // Outside the world's lock: physics steps take the world's lock under the event system's, so
    // taking them the other way round here could deadlock against a step on another thread.
    AddPreTickHandler();
    if (isHuman)
        SendToEncounterManager("RegisterPlayer", pMe);
    if (pDesc->m_InitialAnimTree[0] != '\0')
        StartAnimTree(pDesc->m_InitialAnimTree, 0, 0.0f);
}

void CharacterEntity::AddPreTickHandler()
{
    SceneManager* pScene = Core::GetSceneManager();
    // The flag makes this call and RemovePreTickHandler repeatable. PostInitialize and Enable both
    // add the handler, and Enable and UnInitialize both remove it, yet the scene's channel holds
    // it at most once.
    if (m_PreTickHandlerAdded || pScene == nullptr || pScene->GetChannel() == nullptr)
        return;
    pScene->GetChannel()->AddHandler("PreTickPhysics", this, &CharacterEntity::OnPreTickPhysics);
    m_PreTickHandlerAdded = 1;
}

void CharacterEntity::RemovePreTickHandler()
{
    SceneManager* pScene = Core::GetSceneManager();
    if (!m_PreTickHandlerAdded || pScene == nullptr || pScene->GetChannel() == nullptr)
        return;
    pScene->GetChannel()->RemoveHandler("PreTickPhysics", this, &CharacterEntity::OnPreTickPhysics);
    m_PreTickHandlerAdded = 0;
}

void CharacterEntity::Tick(float deltaSeconds)
{
    EntityHandle* pMe = GetOwnHandle();
    LuaVM*        pVM = LuaVM::GetInstance();
    {
        ProfilerTimer_Scope timer("ActivationTest");
        // Only AI characters with an activation distance depend on where the player is; everyone
        // else goes straight on to the rest of the tick.
        if (m_pPlayer->GetTruePlayerType() == PlayerAI && m_ActivationDistanceSquared > 0.0f)
        {
            EntityHandle* pPlayerHandle =
                Core::GetSceneManager() != nullptr ? Core::GetSceneManager()->GetEntityFromLookup("Player1") : nullptr;
            Entity* pPlayerEntity = pPlayerHandle != nullptr ? pPlayerHandle->GetEntity() : nullptr;
            VX_ASSERT(pPlayerEntity != NULL, "\"Player1\" Not found!");
            if (pPlayerEntity != nullptr)
            {
                Vector mine, theirs, d;
                GetPosition(&mine);
                pPlayerEntity->GetPosition(&theirs);
                Math::Subtract(&d, mine, theirs);
                // The limit itself counts as near: with a distance of 20, a squared distance of
                // exactly 400 wakes the character. It is started and shown before AI_Activated is
                // sent, so listeners meet a running character.
                if (Math::MagnitudeSquared(d) <= m_ActivationDistanceSquared)
                {
                    if (!m_AIActive)
                    {
                        StartStateMachine(0);
                        Show(1);
                        m_AIActive = 1;
                        if (m_pChannel != nullptr)
                            m_pChannel->Send("AI_Activated", pMe);
                    }
                }
                else
                {
                    RegistryHandle* pRender = Registry::Instance()->GetHandle("Character", "RenderActivationDistance", 0);
                    bool            render = false;
                    if (pRender != nullptr)
                        pRender->GetValue(&render);
                    if (render && Core::GetDebugGraphics() != nullptr)
                    {
                        Core::GetDebugGraphics()->SetColor(0xFFFFFFFFu);
                        Core::GetDebugGraphics()->RenderSphere(&mine, Math::Sqrt(m_ActivationDistanceSquared), 16);
                    }
                    const char* pState = GetCurrentStateName();
                    const int   finishing = pState != nullptr && (strcmp(pState, "Fall") == 0 || strcmp(pState, "Die") == 0);
                    // A character that is falling or dying while the player moves away is allowed
                    // to finish and gets its full tick. In any other state it is stopped and
                    // hidden once, and the return below then skips its scripts, commands and
                    // animation while the player stays away.
                    if (!(m_AIActive && finishing))
                    {
                        if (m_AIActive)
                        {
                            StopStateMachine();
                            Show(0);
                            m_AIActive = 0;
                            if (m_pChannel != nullptr)
                                m_pChannel->Send("AI_Deactivated", pMe);
                        }
                        return;
                    }
                }
            }
            else
                return;
        }
    }

    // A request to face the enemy lasts for one tick. It is cleared here and has to be made again
    // before PerformFaceEnemy runs further down. The result of the last entity search is marked as
    // out of date in the same way.
    m_FaceEnemyRotate = m_FaceEnemyTranslateXZ = m_FaceEnemyTranslateY = 0;
    m_EntitySearchValid = 0;
    DebugOverlay* pOverlay = DebugOverlay::Instance();
    if (pOverlay != nullptr)
    {
        pOverlay->SetPage("CharacterEntity");
        pOverlay->PrintLine(m_Name[0] != '\0' ? m_Name : m_EntityID.ToString(), 0xFFFFFFFFu);
    }

    // The current type decides which of the two scripts is run: the decision script for AI, the
    // scripted-mode script for PlayerScripted. At most one of them runs in a tick, and neither
    // runs for a human.
    const PlayerType type = m_pPlayer->GetPlayerType();
    if (type == PlayerAI && m_pAIDecisionLuaObject != nullptr && m_pCombatStateMachine != nullptr)
    {
        ProfilerTimer_Scope timer("Tick AI Decision");
        // The pop belongs to a successful push only. A pop after a failed push would take away a
        // context that someone else had put there.
        if (pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext()))
        {
            pVM->ExecuteLuaObject(m_pAIDecisionLuaObject, "Tick", "d", (double)deltaSeconds);
            pVM->PopLuaContext();
        }
    }
    else if (type == PlayerScripted && m_pScriptedModeLuaObject != nullptr && m_pCombatStateMachine != nullptr)
    {
        ProfilerTimer_Scope timer("Tick Scripted");
        if (pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext()))
        {
            pVM->ExecuteLuaObject(m_pScriptedModeLuaObject, "Tick", "d", (double)deltaSeconds);
            pVM->PopLuaContext();
        }
    }
    {
        ProfilerTimer_Scope timer("Tick Player");
        LuaContext* pContext = m_pCombatStateMachine != nullptr ? m_pCombatStateMachine->GetLuaContext() : nullptr;
        // Commands that hold in every state come first, then those of the current state. The
        // state's name is read between the two, in case the first set changed it. All this happens
        // before the machine ticks, so a command can take effect in the same frame.
        m_pPlayer->InterpretCommands(pContext, "Continuous");
        const char* pState = GetCurrentStateName();
        if (pState != nullptr)
            m_pPlayer->InterpretCommands(pContext, pState);
        m_pPlayer->Tick(deltaSeconds);
    }
    if (m_pCombatStateMachine != nullptr)
    {
        ProfilerTimer_Scope timer("Tick Commands");
        m_pCombatStateMachine->Tick(deltaSeconds);
        // The character's own script runs after the machine, so it sees the state that was chosen
        // in this tick.
        if (m_pLuaObject != nullptr && pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext()))
        {
            pVM->ExecuteLuaObject(m_pLuaObject, "Tick", "d", (double)deltaSeconds);
            pVM->PopLuaContext();
        }
    }
    {
        ProfilerTimer_Scope timer("UpdateEnemies");
        UpdateEnemies();
    }
    {
        ProfilerTimer_Scope timer("BlendAnimation");
        // Cleared before the trees are blended, so that damage from the surface of the last frame
        // is not carried over.
        m_CurrentSurfaceDamage = 0.0f;
        BlendAnimTrees(deltaSeconds);
        PerformFaceEnemy(deltaSeconds);
    }
    // The combat bodies follow the pose that was blended just above, so they are updated in the
    // same tick as the animation. Without a current pose they are left where they are.
    if (m_pCombatCollision != nullptr && m_pAnimTreeComposite != nullptr)
    {
        ProfilerTimer_Scope timer("UpdatePose");
        hkQsTransform world;
        Math::MatrixToHkTransform(&world, *GetWorldMatrix());
        if (m_pAnimTreeComposite->AccessCurrentPose() != nullptr)
            m_pCombatCollision->UpdatePose(deltaSeconds, m_pAnimTreeComposite->AccessCurrentPose(), world);
    }
    if (m_pAnimTreeComposite != nullptr && m_pModel != nullptr && m_pModel->WriteSkeleton() != nullptr)
    {
        ProfilerTimer_Scope timer("ApplyPose");
        // Writing the skeleton comes after blending and facing the enemy, so the model gets the
        // finished pose of this tick.
        m_pAnimTreeComposite->Apply(m_pModel->WriteSkeleton());
    }
    {
        ProfilerTimer_Scope timer("DebugGraphics");
        RenderDebugInfo();
        if (pOverlay != nullptr && pOverlay->IsPageDisplayed("CharacterEntity"))
        {
            static const char* const kRows[] = {"      Pos: %4.3f, %4.3f, %4.3f", "     Look: %4.3f, %4.3f, %4.3f",
                                                "       Up: %4.3f, %4.3f, %4.3f"};
            // The matrix keeps up in row 1, look in row 2 and the position in row 3, which matches
            // the order of the labels in kRows. The proposed matrix is printed, not the one the
            // model has at the moment.
            const unsigned int       kRowIndex[] = {3, 2, 1};
            for (int i = 0; i < 3; ++i)
            {
                Vector v;
                m_ProposedWorldMatrix.GetRow(kRowIndex[i], &v);
                char line[96];
                snprintf(line, sizeof(line), kRows[i], (double)v.GetX(), (double)v.GetY(), (double)v.GetZ());
                pOverlay->PrintLine(line, 0xFFFFFFFFu);
            }
            pOverlay->PrintLine("", 0xFFFFFFFFu);
        }
    }
}

void CharacterEntity::Update()
{
    // A sleeping AI is not blended by Tick, so there is no new pose or matrix to hand over.
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerAI && !m_AIActive)
        return;
    if (IsEnabled() && m_pAnimTreeComposite != nullptr)
        m_pAnimTreeComposite->SwapPoses();
    // Must be stored before the model gets its new matrix; the other way round, the previous and
    // the current matrix would be the same.
    m_PreviousWorldMatrix = *ModelEntity::GetWorldMatrix();
    if (m_pModel != nullptr)
        m_pModel->SetWorldMatrix(m_ProposedWorldMatrix);
}

void CharacterEntity::Enable(int enable)
{
    // A nonzero argument is reduced to 1 before the comparison, so Enable(5) on an enabled
    // character also returns at once. The code below therefore runs only on a real change.
    if ((enable ? 1 : 0) == IsEnabled())
        return;
    // What is allocated while switching goes to the character's own heap, whichever heap the
    // caller had selected.
    AllocationScope scope(m_HeapID);
    EntityHandle*   pMe = GetOwnHandle();
    ModelEntity::Enable(enable);
    if (m_pCombatCollision != nullptr)
    {
        if (enable)
            EnableCombatCollision();
        else
            DisableCombatCollision();
    }
    if (enable)
    {
        ClearModulatedColor();
        StartStateMachine(0);
        StatusPrintf(SU_Engine, SI_Info, "%s Has Been Enabled.\n", m_Name);
        EnableProxies();
        AddPreTickHandler();
        // Runs last, when the proxies are back, and starts the character again from the matrix it
        // has now.
        Reset(GetWorldMatrix(), 0);
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Info, "%s Has Been Disabled.\n", m_Name);
        DisableProxies();
        // Without its proxies the character must not be moved by the physics step, so it stops
        // listening for it; enabling adds the handler again.
        RemovePreTickHandler();
        StopAllAnimTrees();
        if (m_AIActive)
        {
            if (m_pChannel != nullptr)
                m_pChannel->Send("AI_Deactivated", pMe);
            m_AIActive = 0;
        }
        StopStateMachine();
    }
}

void CharacterEntity::ReleaseProxy()
{
    HavokWorldScopedWriteLock lock;
    if (m_Proxy.pProxy != nullptr)
    {
        // The order matters: first the listener, then the phantom leaves the world, and only then
        // is the reference given up. After removeReference the proxy may be gone, so nothing may
        // touch it.
        m_Proxy.pProxy->removeCharacterProxyListener(&s_CharacterCollisionListener);
        hkpShapePhantom* pPhantom = m_Proxy.pProxy->getShapePhantom();
        if (pPhantom != nullptr && pPhantom->getWorld() != nullptr)
            pPhantom->getWorld()->removePhantom(pPhantom);
        m_Proxy.pProxy->removeReference();
        m_Proxy.pProxy = nullptr;
    }
    if (m_Proxy.pBoxPhantom != nullptr)
    {
        // The phantom may have been taken out of the world already, in which case it has no world
        // and only the reference is left to drop. The cleared pointers make a second ReleaseProxy
        // do nothing.
        if (m_Proxy.pBoxPhantom->getWorld() != nullptr)
            m_Proxy.pBoxPhantom->getWorld()->removePhantom(m_Proxy.pBoxPhantom);
        m_Proxy.pBoxPhantom->removeReference();
        m_Proxy.pBoxPhantom = nullptr;
    }
}

void CharacterEntity::UnInitialize()
{
    EntityHandle* pMe = GetOwnHandle();
    // The listener is told first, while the character is still whole and its id can be looked up.
    if (s_pUninitializeListener != nullptr)
        s_pUninitializeListener(GetEntityID());
    if (m_pPlayer != nullptr && m_pPlayer->GetTruePlayerType() == PlayerHuman)
        SendToEncounterManager("UnRegisterPlayer", pMe);
    SendToEncounterManager("NPCLeftEncounter", pMe);
    if (m_AIActive == 1)
    {
        if (m_pChannel != nullptr)
            m_pChannel->Send("AI_Deactivated", pMe);
        m_AIActive = 0;
    }
    RemovePreTickHandler();
    if (m_pChannel != nullptr)
    {
        m_pChannel->RemoveHandler("OnCollisionDetected", this, &CharacterEntity::OnCollisionDetected);
        m_pChannel->RemoveHandler("Stunned", this, &CharacterEntity::OnStunned);
    }
    if (EventSystem::Channel* pTypeChannel = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel())
        pTypeChannel->RemoveHandler("ReactionStarting", this, &CharacterEntity::OnReactionStarting);
    // The script event handlers are unregistered in the machine's Lua context, so this has to come
    // before the machine is deleted below. With no machine left, the call would return without
    // removing them.
    UninitializeLuaObjects();
    if (m_pCombatStateMachine != nullptr)
    {
        StopStateMachine();
        // Done after the machine has stopped, so that a script run by the stop can still reach the
        // character.
        m_pCombatStateMachine->GetLuaContext()->SetCharacterEntity(nullptr);
        m_pCombatStateMachine->UnInitialize();
        delete m_pCombatStateMachine;
        m_pCombatStateMachine = nullptr;
    }
    // Deleted from inside a proxy callback: the integration still holds the proxy, which goes as
    // soon as it returns.
    if (m_InProxyIntegration)
        m_ProxyReleasePending = 1;
    else
        ReleaseProxy();
    // This is the component that PostInitialize took from the model part, so it is deleted here
    // and not by the base class.
    if (m_Proxy.pPhysicsComponent != nullptr)
    {
        m_Proxy.pPhysicsComponent->Uninitialize();
        delete m_Proxy.pPhysicsComponent;
        m_Proxy.pPhysicsComponent = nullptr;
    }
    if (m_pAnimTreeComposite != nullptr)
    {
        m_pAnimTreeComposite->Uninitialize();
        StopAllAnimTrees();
        delete m_pAnimTreeComposite;
        m_pAnimTreeComposite = nullptr;
    }
    // A character may lack some of these scripts; deleting a null pointer does nothing.
    delete m_pLuaObject;
    delete m_pAIDecisionLuaObject;
    delete m_pScriptedModeLuaObject;
    m_pLuaObject = m_pAIDecisionLuaObject = m_pScriptedModeLuaObject = nullptr;
    // Takes back what Initialize added, with the same test for known events.
    if (EventSystem::Channel* pCameraChannel = TEntityTypeChannel<CameraBehaviorEntityChannel>::Instance()->GetChannel())
    {
        if (pCameraChannel->FindEventInHeirarchy("CameraBehaviorChanged") != nullptr)
            pCameraChannel->RemoveHandler("CameraBehaviorChanged", this, &CharacterEntity::OnCameraBehaviorChanged);
        if (pCameraChannel->FindEventInHeirarchy("RegionCameraIndexChanged") != nullptr)
            pCameraChannel->RemoveHandler("RegionCameraIndexChanged", this, &CharacterEntity::OnRegionCameraIndexChanged);
    }
    if (Database* pDatabase = Core::GetDatabase())
        if (pDatabase->GetChannel() != nullptr && pDatabase->GetChannel()->FindEventInHeirarchy("PackageUnloaded") != nullptr)
            pDatabase->GetChannel()->RemoveHandler("PackageUnloaded", this, &CharacterEntity::OnPackageUnloaded);
    {
        HavokWorldScopedWriteLock lock;
        // The phantom was made from the shape, so it goes first: out of the world, then its
        // reference, and after that the shape's own reference. The lock keeps a physics step from
        // using either of them meanwhile.
        if (m_pEntitySearchPhantom != nullptr)
        {
            if (m_pEntitySearchPhantom->getWorld() != nullptr)
                m_pEntitySearchPhantom->getWorld()->removePhantom(m_pEntitySearchPhantom);
            m_pEntitySearchPhantom->removeReference();
            m_pEntitySearchPhantom = nullptr;
        }
        if (m_pEntitySearchShape != nullptr)
        {
            m_pEntitySearchShape->removeReference();
            m_pEntitySearchShape = nullptr;
        }
    }
    // The player was needed further up, where its type decides whether the encounter manager hears
    // of a leaving player.
    delete m_pPlayer;
    m_pPlayer = nullptr;
    if (m_pCombatCollision != nullptr)
    {
        m_pCombatCollision->Uninitialize();
        delete m_pCombatCollision;
        m_pCombatCollision = nullptr;
    }
    m_IKSetup.Uninitialize();
    m_NearbyEntityList.UnInit();
    m_DisableCollision.UnInit();
    m_InTriggerList.UnInit();
    m_LeftEnemies.UnInit();
    m_RightEnemies.UnInit();
    m_AllEnemies.UnInit();
    m_CollidedEntities.UnInit();
    m_AnimTrees_Playing.UnInit();
    m_AnimTrees_BlendingOut.UnInit();
    m_ContainersReady = 0;
    m_pTargetedEnemy = nullptr;
    // The base class goes last, because the steps above still use the entity's id, channel and
    // name.
    ModelEntity::UnInitialize();
}

// ---- accessors ----

void CharacterEntity::SetTandemPartner(int tandemPartner)
{
    m_TandemPartner = tandemPartner;
    // Only entering a tandem is announced. Setting the partner to 0 changes the field and sends
    // nothing.
    if (tandemPartner != 0 && m_pChannel != nullptr)
        m_pChannel->Send("EnteredTandem", GetOwnHandle());
}

void CharacterEntity::SetRigidBodyLock(int lock)
{
    m_RigidBodyLock = lock;
    // Releasing the lock also forgets the body and the surface, so the character does not stay
    // tied to something it has left. Setting the lock keeps both.
    if (lock == 0)
    {
        m_pCurrentRigidBody = nullptr;
        m_pCurrentSurface = nullptr;
    }
}

void CharacterEntity::ToggleGroundTraversable(int enable)
{
    // Ground and diggable surfaces are switched together. Only the value 1 turns them on; 0 and
    // any other number turn them off, and the other bits are left alone. The wall and ceiling
    // toggles follow the same rule.
    if (enable == 1)
        m_TraversableFlags |= TraversableType_Ground | TraversableType_Diggable;
    else
        m_TraversableFlags &= ~(unsigned int)(TraversableType_Ground | TraversableType_Diggable);
}

void CharacterEntity::ToggleWallTraversable(int enable)
{
    if (enable == 1)
        m_TraversableFlags |= TraversableType_Wall;
    else
        m_TraversableFlags &= ~(unsigned int)TraversableType_Wall;
}

void CharacterEntity::ToggleCeilingTraversable(int enable)
{
    if (enable == 1)
        m_TraversableFlags |= TraversableType_Ceiling;
    else
        m_TraversableFlags &= ~(unsigned int)TraversableType_Ceiling;
}

void CharacterEntity::SetTraversableLayerString(const char* pLayers)
{
    CharacterCopyBounded(m_TraversableLayerString, pLayers, sizeof(m_TraversableLayerString));
}

float CharacterEntity::GetRadius()
{
    Vector center, half;
    return GetBoundingBox(&center, &half);
}

void CharacterEntity::GetLinearVelocity(Vector* pOut)
{
    // A character without a proxy is reported as standing still, so callers need no test of their
    // own.
    if (m_Proxy.pProxy == nullptr)
    {
        pOut->Set(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    *pOut = m_Proxy.pProxy->getLinearVelocity();
}

void CharacterEntity::InitFootIK()
{
    Vector center, half;
    GetBoundingBox(&center, &half);
    // With a pivot offset of 0, a half height of 9 and a centre at 8, this gives 1: the bottom of
    // the box lies 1 below the origin. A box that stands exactly on the origin gives 0.
    m_IKSetup.yPivotOffset = m_Proxy.yPivotOffset + half.GetY() - center.GetY();
    m_IKSetup.alignment.type = Alignment::Alignment_Basic;
    // One feeler from the middle of the body straight ahead, past the front of the box, so that a kind
    // without feelers of its own still turns onto a wall or ceiling it may walk on.
    m_IKSetup.numFeelers = 1;
    m_IKSetup.wallFeeler[0] = -1;
    m_IKSetup.feelerOffset[0].Set(0.0f, center.GetY(), 0.0f, 0.0f);
    // Reaches from the middle to the front of the box and then on by half the height, but by at
    // least 10. With half depth 3, centre 0 and half height 9 the length is 3 + 10 = 13; with half
    // height 20 it is 23.
    m_IKSetup.feelerDistance = half.GetZ() + center.GetZ() + Math::Max(half.GetY(), 10.0f);
    m_IKSetup.feelerWeight = 1.0f;
    // A plain character has no kind to size its rays. At a corner between two surfaces it walks on, the
    // proxy stands it off both by up to its own height while it turns; rays of the default lengths then
    // reach neither, so it either stalls at a wall's foot or falls from under a ceiling, by how it came.
    if (GetEntityType() == CharacterEntity::Type.Id)
    {
        // Math::Max only lengthens the rays. With centre and half height both 9, the first grows
        // from its default 3 to 9 and the second from 20 to 9 + 18 = 27, while a very small
        // character keeps the defaults.
        m_IKSetup.rayIKDistance = Math::Max(m_IKSetup.rayIKDistance, half.GetY());
        m_IKSetup.groundNodeRayLength = Math::Max(m_IKSetup.groundNodeRayLength, center.GetY() + 2.0f * half.GetY());
    }
}

// ---- tuning ----

#define CHARACTER_TUNING_GETTER(Result, Name, Kind, Fallback)                                                       \
    Result CharacterEntity::Name(const char* pTuningVarName)                                                          \
    {                                                                                                                 \
        CharacterTuningEntity* pTuning =                                                                              \
            m_pTuningObject != nullptr ? ENTITY_FROM_HANDLE(m_pTuningObject, CharacterTuningEntity) : nullptr;        \
        if (pTuning == nullptr)                                                                                       \
        {                                                                                                             \
            VX_ASSERT(m_pTuningObject, "Can't get a tuning variable " Kind " because there's no tuning object for %s.", \
                      m_Name);                                                                                        \
            return Fallback;                                                                                          \
        }                                                                                                             \
        return pTuning->Name(pTuningVarName);                                                                         \
    }
// Each line makes one getter that passes the name on to the tuning entity. If there is no entity,
// it returns the last argument as a fallback. The assertion tests only the handle, so a handle
// whose entity has been unloaded gives the fallback without a message. Callers of the handle and
// string versions must be ready for null.
CHARACTER_TUNING_GETTER(RegistryHandle*, GetTuningVarHandle, "handle", nullptr)
CHARACTER_TUNING_GETTER(int, GetTuningVarInt, "int", 0)
CHARACTER_TUNING_GETTER(float, GetTuningVarFloat, "float", 0.0f)
CHARACTER_TUNING_GETTER(int, GetTuningVarBool, "bool", 0)
CHARACTER_TUNING_GETTER(const char*, GetTuningVarString, "string", nullptr)
#undef CHARACTER_TUNING_GETTER

// ---- scripts and state machine ----

void CharacterEntity::InitializeLuaObjects()
{
    if (m_pCombatStateMachine == nullptr)
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    // Nothing may run outside the machine's context, so a failed push ends the call before any
    // script is started, and there is then nothing to pop.
    if (!pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext()))
        return;
    LuaObject* const objects[] = {m_pLuaObject, m_pAIDecisionLuaObject, m_pScriptedModeLuaObject};
    for (LuaObject* pObject : objects)
    {
        if (pObject == nullptr)
            continue;
        // Initialize runs before the handler is registered, so OnEvent is not called on a script
        // that has not set itself up. The character's main script comes first, ahead of the
        // decision and scripted-mode scripts.
        pVM->ExecuteLuaObject(pObject, "Initialize", "");
        pVM->RegisterEventHandler(pObject, "OnEvent");
    }
    pVM->PopLuaContext();
}

void CharacterEntity::UninitializeLuaObjects()
{
    if (m_pCombatStateMachine == nullptr)
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    if (!pVM->PushLuaContext(m_pCombatStateMachine->GetLuaContext()))
        return;
    // The main script is unregistered last, as it was registered first. The objects themselves
    // stay alive; UnInitialize deletes them later.
    LuaObject* const objects[] = {m_pAIDecisionLuaObject, m_pScriptedModeLuaObject, m_pLuaObject};
    for (LuaObject* pObject : objects)
        if (pObject != nullptr)
            pVM->UnregisterEventHandler(pObject, "OnEvent");
    pVM->PopLuaContext();
}

const char* CharacterEntity::GetLuaObjectName(const char* pWhichObject)
{
    // The name is compared without regard to case. In scripted mode the scripted-mode script
    // answers in place of the decision script, if there is one. Any other argument, null included,
    // asks for the main script, and a missing script gives an empty string.
    if (pWhichObject != nullptr && strcasecmp(pWhichObject, "AIDecision") == 0)
    {
        if (m_ScriptedModeActive && m_pScriptedModeLuaObject != nullptr)
            return m_pScriptedModeLuaObject->GetName();
        if (m_pAIDecisionLuaObject != nullptr)
            return m_pAIDecisionLuaObject->GetName();
        return "";
    }
    return m_pLuaObject != nullptr ? m_pLuaObject->GetName() : "";
}

void CharacterEntity::StartStateMachine(int forceReset)
{
    // A machine that is already running is left alone unless forceReset is set, in which case
    // Start is called on it again.
    if (m_pCombatStateMachine != nullptr && (forceReset || !m_pCombatStateMachine->IsStarted()))
        m_pCombatStateMachine->Start();
}

void CharacterEntity::StopStateMachine()
{
    if (m_pCombatStateMachine != nullptr && m_pCombatStateMachine->IsStarted())
    {
        // Sent before Stop, so that listeners still find the machine in its last state, and only
        // when it was really running; repeated calls stay silent.
        if (m_pChannel != nullptr)
            m_pChannel->Send("CombatStateMachineDeactivated", GetOwnHandle());
        m_pCombatStateMachine->Stop();
    }
    // Outside the test on purpose of order: the trees are stopped after the machine, and also when
    // there is no machine or it was not running.
    StopAllAnimTrees();
}

void CharacterEntity::SetScriptedModeActive(int active)
{
    // Repeated begin or end events have no further effect, and the player is told only about a
    // change.
    if (active == m_ScriptedModeActive)
        return;
    m_ScriptedModeActive = active;
    if (m_pPlayer != nullptr)
        m_pPlayer->SetScriptedModeActive(active);
}

void CharacterEntity::OnCameraBehaviorChanged(int oldIndex, int newIndex)
{
    // When a region camera comes or goes, the view can jump while the player is holding the stick.
    // The matrix of the old camera is kept, and GetCurrentCameraWorldMatrix goes on using it so
    // that the same stick position keeps its meaning. During such a hold, a further change does
    // not replace the kept matrix.
    if ((oldIndex == CameraType_Region || newIndex == CameraType_Region) && !m_SwitchedCameras)
    {
        EntityHandle* pCameraHandle =
            Core::GetSceneManager() != nullptr ? Core::GetSceneManager()->GetEntityFromLookup("MainCamera") : nullptr;
        CameraBehaviorEntity* pCameras =
            pCameraHandle != nullptr ? ENTITY_FROM_HANDLE(pCameraHandle, CameraBehaviorEntity) : nullptr;
        CameraBehavior* pOld = pCameras != nullptr ? pCameras->GetBehavior((CameraType)oldIndex) : nullptr;
        if (pOld != nullptr)
        {
            m_SwitchedCameras = 1;
            pOld->GetLastCalculatedCamera(&m_LastCameraMatrix);
        }
    }
}

void CharacterEntity::OnRegionCameraIndexChanged(RegionCamera*, EntityHandle*, EntityHandle*)
{
    // The region camera's own frame is read through the behaviour entity; the region's wish to keep
    // the old frame is not offered yet, so the hold is released at once as for a region that lets go.
    m_SwitchedCameras = 0;
}

Matrix CharacterEntity::GetCurrentCameraWorldMatrix(float stickX, float stickY)
{
    static const float kTurnThreshold = Math::DegreesToRadians(45.0f);
    Vector direction(stickX, 0.0f, stickY, 0.0f);
    if (stickX != 0.0f || stickY != 0.0f)
        Math::Normalize(&direction, direction);
    if (m_SwitchedCameras)
    {
        // The old camera's matrix is used while the stick stays within 45 degrees of its direction
        // before the switch. Turning it by 60 degrees ends the hold. So does letting go: a zero
        // direction gives a dot product of 0, hence 90 degrees. The stored direction is not
        // updated during the hold, so small turns cannot add up unnoticed.
        const float angle = Math::ACos(Math::DotProduct(direction, m_LastJoyDirection));
        if (angle <= kTurnThreshold)
            return m_LastCameraMatrix;
        m_SwitchedCameras = 0;
    }
    else
        m_LastJoyDirection = direction;
    Matrix        result;
    result.SetIdentity();
    SceneManager* pScene = Core::GetSceneManager();
    // Only the first viewport is asked. Without a scene, a viewport or a camera the identity
    // matrix is returned, so the stick then acts along the world axes.
    IViewport*    pViewport = pScene != nullptr && pScene->GetNumViewports() > 0 ? pScene->GetIViewport(0u) : nullptr;
    if (pViewport != nullptr && pViewport->GetCamera() != nullptr)
        result = pViewport->GetCamera()->GetWorldMatrix();
    return result;
}

// ---- member handlers ----

void CharacterEntity::OnReactionStarting(EntityHandle*, EntityHandle*, int isLight, float, const char*, int, const char*, int)
{
    // Only a heavy reaction records whether it began on the ground; a light one leaves the earlier
    // answer in place.
    if (isLight == 0)
        m_HeavyReactStartedOnGround =
            (m_CurrentSurfaceType == TraversableType_Ground || m_CurrentSurfaceType == TraversableType_Diggable) ? 1 : 0;
}

void CharacterEntity::OnStunned(EntityHandle*)
{
    SetStunned(1);
}

void CharacterEntity::OnPackageUnloaded(unsigned int)
{
    // Handles outlive the entities they name. After a package has gone, each stored handle is
    // checked, and those without an entity are dropped before anything uses them.
    if (m_pTargetedEnemy != nullptr && !EntityHandle::IsEntityLoaded(m_pTargetedEnemy, __FILE__, __LINE__))
        ClearTargetedEnemy();
    VX_ASSERT(m_pTuningObject == nullptr || m_pTuningObject->GetEntity() != nullptr,
              "%s is using a tuning object that has been unloaded - can't continue!", m_Name);
    if (m_pRoamPath != nullptr && m_pRoamPath->GetEntity() == nullptr)
        m_pRoamPath = nullptr;
    if (m_pFleePath != nullptr && m_pFleePath->GetEntity() == nullptr)
        m_pFleePath = nullptr;
    if (m_pAttacker != nullptr && m_pAttacker->GetEntity() == nullptr)
        m_pAttacker = nullptr;
    // Runs from the end to the start, so removing an entry does not shift one that is still to be
    // checked. RemoveSorted keeps the remaining order.
    for (int i = m_DisableCollision.GetSize() - 1; i >= 0; --i)
        if (m_DisableCollision[i] != nullptr && m_DisableCollision[i]->GetEntity() == nullptr)
            m_DisableCollision.RemoveSorted(i);
    for (int i = m_NearbyEntityList.GetSize() - 1; i >= 0; --i)
        if (m_NearbyEntityList[i].m_pEntityHandle != nullptr && m_NearbyEntityList[i].m_pEntityHandle->GetEntity() == nullptr)
            m_NearbyEntityList.RemoveSorted(i);
    // Goes forwards and therefore moves on only when nothing was removed; after a removal the next
    // entry has moved to the same index.
    for (int i = 0; i < m_InTriggerList.GetSize();)
        if (m_InTriggerList[i] != nullptr && m_InTriggerList[i]->GetEntity() == nullptr)
            m_InTriggerList.RemoveSorted(i);
        else
            ++i;
    // The enemy lists are emptied without a check of each entry, since UpdateEnemies runs again in
    // the next full Tick.
    m_LeftEnemies.Clear();
    m_RightEnemies.Clear();
    m_AllEnemies.Clear();
    for (int i = m_CollidedEntities.GetSize() - 1; i >= 0; --i)
        if (m_CollidedEntities[i].pCollidedWith != nullptr && m_CollidedEntities[i].pCollidedWith->GetEntity() == nullptr)
            m_CollidedEntities.RemoveSorted(i);
}

// ---- static handlers ----

namespace
{
CharacterEntity* CharacterOf(EntityHandle* pHandle)
{
    // Null for a missing handle or one whose entity is not loaded. The handlers below then do
    // nothing, so an event that arrives after its character has gone is ignored.
    if (pHandle == nullptr || !pHandle->CheckEntityLoaded(__FILE__, __LINE__))
        return nullptr;
    return ENTITY_FROM_HANDLE(pHandle, CharacterEntity);
}
} // namespace

void CharacterEntity::OnEnableProxy(EntityHandle* pMe)
{
    if (CharacterEntity* p = CharacterOf(pMe))
        p->EnableProxies();
}

void CharacterEntity::OnDisableProxy(EntityHandle* pMe)
{
    if (CharacterEntity* p = CharacterOf(pMe))
        p->DisableProxies();
}

void CharacterEntity::OnEnableCollision(EntityHandle* pMe, EntityHandle* pOther)
{
    // Both sides must be loaded: an event that names an entity already gone changes nothing.
    if (pOther == nullptr || !pOther->CheckEntityLoaded(__FILE__, __LINE__))
        return;
    if (CharacterEntity* p = CharacterOf(pMe))
        p->EnableCollision(pOther);
}

void CharacterEntity::OnDisableCollision(EntityHandle* pMe, EntityHandle* pOther)
{
    if (pOther == nullptr || !pOther->CheckEntityLoaded(__FILE__, __LINE__))
        return;
    if (CharacterEntity* p = CharacterOf(pMe))
        p->DisableCollision(pOther);
}

void CharacterEntity::OnWarpToMatrix(EntityHandle* pMe, Matrix* pMatrix)
{
    CharacterEntity* p = CharacterOf(pMe);
    if (p == nullptr)
        return;
    // A null matrix is reported and the character stays where it is.
    if (pMatrix == nullptr)
    {
        VX_ASSERT(pMatrix != NULL, "WarpToMatrix - Matrix is NULL for Character: %s", p->GetName());
        return;
    }
    p->Reset(pMatrix, 0);
}

void CharacterEntity::OnWarpToMarker(EntityHandle* pMe, EntityHandle* pMarker)
{
    CharacterEntity* p = CharacterOf(pMe);
    if (p == nullptr)
        return;
    Entity* pMarkerEntity = pMarker != nullptr ? pMarker->GetEntity() : nullptr;
    // A marker that is not loaded is ignored as well, but the assertion speaks up only when the
    // handle itself is null.
    if (pMarkerEntity == nullptr)
    {
        VX_ASSERT(pMarker != NULL, "WarpToMarker - Marker is NULL for Character: %s", p->GetName());
        return;
    }
    p->Reset(pMarkerEntity->GetProposedWorldMatrix(), 0);
}

void CharacterEntity::OnAnimTreeEvent(EntityHandle* pMe, const char* pAnimTreeEvent)
{
    CharacterEntity* p = CharacterOf(pMe);
    if (p == nullptr || pAnimTreeEvent == nullptr)
        return;
    // Names are compared without regard to case, and one that is not in this chain has no effect
    // here.
    if (strcasecmp(pAnimTreeEvent, "AttackWindowOpened") == 0)
        p->SetAttackWindowOpen(1);
    else if (strcasecmp(pAnimTreeEvent, "AttackWindowClosed") == 0)
        p->SetAttackWindowOpen(0);
    else if (strcasecmp(pAnimTreeEvent, "CheckFalling") == 0)
        p->CheckFalling();
    else if (strcasecmp(pAnimTreeEvent, "Fall") == 0)
        p->SetFalling(1);
    else if (strcasecmp(pAnimTreeEvent, "Unstunned") == 0)
        p->SetStunned(0);
    else if (strcasecmp(pAnimTreeEvent, "ShadowsOff") == 0 || strcasecmp(pAnimTreeEvent, "ShadowsOn") == 0)
    {
        const int                               on = strcasecmp(pAnimTreeEvent, "ShadowsOn") == 0;
        static int                              s_OnListReady = 0;
        static int                              s_OffListReady = 0;
        static ContainerList<Renderable*>       s_OffList;
        static ContainerList<Renderable*>       s_OnList;
        ContainerList<Renderable*>&             list = on ? s_OnList : s_OffList;
        if (!(on ? s_OnListReady : s_OffListReady))
        {
            // Both lists are static and shared by all characters, so their memory must not come
            // from the heap of the character that first uses them. Each is set up once and only
            // cleared afterwards.
            AllocationScope scope(EventSystem::GetEngineHeap());
            list.Init(32, -1, 0x7FFFFFFF);
            (on ? s_OnListReady : s_OffListReady) = 1;
        }
        list.Clear();
        p->GetRenderables(&list);
        for (int i = 0; i < list.GetSize(); ++i)
            list[i]->SetCastShadow(on);
        if (SceneManager* pScene = Core::GetSceneManager())
        {
            // Taking the renderables out and putting them back makes the scene enter them again,
            // now with the new shadow setting.
            pScene->RemoveRenderablesFromLightList(pMe, &list);
            pScene->AddRenderablesToLightList(pMe, &list);
        }
    }
}

void CharacterEntity::OnAllowTargeting(EntityHandle* pMe, int allow)
{
    if (CharacterEntity* p = CharacterOf(pMe))
        p->SetAllowTargeting(allow);
}

void CharacterEntity::OnBeginScriptedMode(EntityHandle* pMe, int)
{
    if (CharacterEntity* p = CharacterOf(pMe))
        p->SetScriptedModeActive(1);
}

void CharacterEntity::OnEndScriptedMode(EntityHandle* pMe)
{
    if (CharacterEntity* p = CharacterOf(pMe))
        p->SetScriptedModeActive(0);
}

void CharacterEntity::OnTriggerEntered(EntityHandle* pMe, EntityHandle* pTriggerParent)
{
    if (CharacterEntity* p = CharacterOf(pMe))
    {
        // The list may grow here, and its memory belongs on the character's heap, not on that of
        // whoever sent the event. AddUnique lists a trigger once even if it is entered twice, so a
        // single exit removes it.
        AllocationScope scope(p->GetHeapID());
        p->m_InTriggerList.AddUnique(pTriggerParent);
    }
}

void CharacterEntity::OnTriggerExited(EntityHandle* pMe, EntityHandle* pTriggerParent)
{
    if (CharacterEntity* p = CharacterOf(pMe))
        p->m_InTriggerList.RemoveItem(pTriggerParent);
}

void CharacterEntity::OnDie(EntityHandle* pMe, float)
{
    CharacterEntity* p = CharacterOf(pMe);
    // The death arrives on the channel of the type, while the flags event goes out on the
    // character's own channel.
    if (p != nullptr && p->GetChannel() != nullptr)
        p->GetChannel()->Send("SetCollectionFlags", pMe);
}
