/*
 * Defines the game entity, the event channel that carries the game's requests, and the list of
 * types the engine makes known at start-up. RegisterTypes enters the asset types, then the entity
 * classes, then the action types; GameEntity::Register creates the channel on the way. Asset types
 * that the engine added are noted as they go in, so that UnregisterAssetTypes can take out just
 * those. A GameEntity makes its own identifier and handle when constructed and unbinds the handle
 * when destroyed.
 */
#include "Engine/Entities/GameEntity.h"

#include "Engine/Entities/LevelInfoEntity.h"

#include "Engine/Animation/AnimAsset.h"
#include "Engine/Animation/AnimTreeAsset.h"
#include "Engine/Animation/AnimatedModelEntity.h"
#include "Engine/Audio/DesignerAsset.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Audio/SoundEmitterEntity.h"
#include "Engine/Audio/SoundGroupEntity.h"
#include "Engine/Audio/SoundMixGroupEntity.h"
#include "Engine/Audio/SoundReverbConfigEntity.h"
#include "Engine/Audio/VideoEntity.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/CameraRegionEntity.h"
#include "Engine/Cameras/CameraSplineEntity.h"
#include "Engine/Cameras/AimingCamera.h"
#include "Engine/Cameras/CameraTriggerEntity.h"
#include "Engine/Cameras/ClimbCamera.h"
#include "Engine/Cameras/CombatCamera.h"
#include "Engine/Cameras/CombatCamera2.h"
#include "Engine/Cameras/FlyCamera.h"
#include "Engine/Cameras/FollowCamera3DTuningEntity.h"
#include "Engine/Audio/WavAsset.h"
#include "Engine/Data/BXMLAsset.h"
#include "Engine/Data/LocalizeAsset.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Data/RegistryAsset.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/Entities/AttachEntity.h"
#include "Engine/Entities/CollectionEntity.h"
#include "Engine/Entities/ContainerEntity.h"
#include "Engine/Entities/ControllerEntity.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GateEntity.h"
#include "Engine/Entities/LevelInfoEntity.h"
#include "Engine/Entities/MarkerEntity.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Entities/TimeLineEntity.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/CharacterTuningEntity.h"
#include "Engine/Physics/CollisionEntity.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Render/Effects/EffectAsset.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/Effects/EffectEntity.h"
#include "Engine/Cameras/CameraEntity.h"
#include "Engine/Render/DirectionalLightEntity.h"
#include "Engine/Render/DepthOfFieldEntity.h"
#include "Engine/Render/FogEntity.h"
#include "Engine/Render/OcclusionPlaneEntity.h"
#include "Engine/Render/PointLightEntity.h"
#include "Engine/Render/RimLightEntity.h"
#include "Engine/Render/SpotLightEntity.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/Render/ModelAsset.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/Render/ShaderAsset.h"
#include "Engine/Render/TextureAsset.h"
#include "Engine/Script/ActionTypeRegistrar.h"
#include "Engine/Script/StateMachine.h"
#include "Engine/Script/VScriptEntity.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/UI/UIImageEntity.h"
#include "Engine/UI/UILabelEntity.h"
#include "Engine/UI/UIManager.h"

// The class text stands at position 88 of the fixed list, which gives id 90. GameEntity::Register
// does not call Type.Register, so "None" is not entered in the entity factory by it.
DEFINE_ENTITY_TYPE(GameEntity, "GameEntity", Entity, "None")

namespace
{
// The asset types the engine itself added to the table, which outlives the engine: only these go
// at its shutdown, so a type a tool or test registered before the start-up stays theirs.
const int kMaxEngineAssetTypes = 32;
long long s_EngineAssetTypes[kMaxEngineAssetTypes];
int       s_EngineAssetTypeCount = 0;

// Registers an asset type unless its id is already taken, and notes it only when it did so itself.
// A second start-up without a shutdown in between finds the ids present and notes nothing twice.
template <class T> void RegisterOnce(const AssetTypeDefinition<T>& type)
{
    if (g_AssetTypeRegistrar.IsRegistered(type.Id))
        return;
    type.Register();
    // RegisterTypes passes 18 types, within the 32 places. A type beyond them would be registered
    // but not noted for removal, so the limit has to grow with the list.
    if (s_EngineAssetTypeCount < kMaxEngineAssetTypes)
        s_EngineAssetTypes[s_EngineAssetTypeCount++] = type.Id;
}
} // namespace

// Removes the noted types last first: with 18 noted, entries 17 down to 0. The count ends at 0, so
// a second call does nothing and a later RegisterTypes notes them afresh. Entity types stay in
// their own factory, where EntityTypeDefinition::Register skips names it finds.
void GameEntity::UnregisterAssetTypes()
{
    while (s_EngineAssetTypeCount > 0)
        g_AssetTypeRegistrar.Unregister(s_EngineAssetTypes[--s_EngineAssetTypeCount]);
}

GameEntity* GameEntity::m_pGameEntity = nullptr;

// Asking for the parent's instance constructs EntityChannel first if it does not exist yet, so
// this channel has a parent to register below. Being finished first, the parent is also destroyed
// later, after this channel has been unregistered.
GameEntityChannel::GameEntityChannel() : TEntityTypeChannel<GameEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The game flow's requests, as the Flash movies' commands put them on the root.
    m_pChannel->RegisterEvent<EntityHandle*, const char*, const char*, int>("LoadLevel");
    // The template arguments are the event's parameter types, here a handle and a text, and each
    // event of this constructor starts with an entity handle. Senders and handlers rely on the
    // same list, so change them together.
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("LoadFrontEndUI");
    m_pChannel->RegisterEvent<EntityHandle*>("SaveGame");
    m_pChannel->RegisterEvent<EntityHandle*>("QuickSaveGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("CreateGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("LoadGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("DeleteGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("ResetChapter");
    m_pChannel->RegisterEvent<EntityHandle*>("NextChapter");
    m_pChannel->RegisterEvent<EntityHandle*>("LoadSharedData");
    m_pChannel->RegisterEvent<EntityHandle*>("SaveSharedData");
    // Presentation requests from the visual scripts and Lua.
    m_pChannel->RegisterEvent<EntityHandle*>("UpdateMixGroupVolumes");
    m_pChannel->RegisterEvent<EntityHandle*>("UpdateInputSensitivity");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, EntityHandle*>("WarpPlayer");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, float, int, int, int, int>("ModulateColor");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("ClearModulatedColor");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateBackColor");
    // Starts like InterpolateBackColor, with a float and three ints, and adds two floats at the
    // end.
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int, float, float>("InterpolateFog");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateRimLight");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateDirectionalLight");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateDirectionalLight2");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateDirectionalLight3");
}

GameEntity::GameEntity() : m_Language(Language_English), m_pMyHandle(nullptr)
{
    // The identifier comes first because AddEntity makes the handle for it; the entity can thus be
    // referred to before Initialize runs.
    m_EntityID = EntityID::Create();
    m_pMyHandle = SceneAsset::AddEntity(this);
}

// Unbinds the handles that would otherwise keep pointing at a destroyed object; the handles
// themselves belong to the scene registry and are not freed here. Each is cleared only while it
// still points here, so one that is bound to another entity by now keeps its binding.
GameEntity::~GameEntity()
{
    if (m_pMyHandle != nullptr && m_pMyHandle->m_pEntity == this)
        m_pMyHandle->m_pEntity = nullptr;
    // Looks up the identifier held now, which leads to another handle than m_pMyHandle if
    // m_EntityID was changed after construction.
    EntityHandle* pCurrent = SceneAsset::FindEntityHandle(m_EntityID);
    if (pCurrent != nullptr && pCurrent->m_pEntity == this)
        pCurrent->m_pEntity = nullptr;
    // Another game entity may have taken the pointer by now, and then it must stay.
    if (m_pGameEntity == this)
        m_pGameEntity = nullptr;
}

// Called for its side effect: the first call constructs the type channel and its events, later
// ones find the same instance.
void GameEntity::Register()
{
    TEntityTypeChannel<GameEntityChannel>::Instance();
}

// Works before Register too, since Instance constructs the channel on first use.
EntityTypeChannel* GameEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<GameEntityChannel>::Instance();
}

void GameEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    // Missing bindings leave the engine's actions unbound; nothing else depends on them.
    KeyMappings::Instance()->LoadFromFile("KeyBind_Core.bxml");
}

void GameEntity::UnInitialize()
{
    Entity::UnInitialize();
}

// Types register in a fixed order; the classes of subsystems still to come join their places.
void GameEntity::RegisterTypes()
{
    // New asset types belong in this group and go through RegisterOnce; one registered directly
    // would stay in the table after UnregisterAssetTypes.
    RegisterOnce(AnimAsset::Type);
    RegisterOnce(AnimTreeAsset::Type);
    RegisterOnce(BXMLAsset::Type);
    RegisterOnce(Effects::EffectAsset::Type);
    RegisterOnce(FontAsset::Type);
    RegisterOnce(LocalizeAsset::Type);
    RegisterOnce(LuaAsset::Type);
    RegisterOnce(MaterialAsset::Type);
    RegisterOnce(ModelAsset::Type);
    RegisterOnce(PhysicsAsset::Type);
    RegisterOnce(RegistryAsset::Type);
    RegisterOnce(SceneAsset::Type);
    RegisterOnce(ShaderAsset::Type);
    RegisterOnce(SMachineAsset::Type);
    RegisterOnce(SWFAsset::Type);
    RegisterOnce(TextureAsset::Type);
    RegisterOnce(DesignerAsset::Type);
    RegisterOnce(WavAsset::Type);

    // Also brings EntityChannel into being, as the parent of GameEntityChannel, if it does not
    // exist yet.
    GameEntity::Register();

    AnimatedModelEntity::Register();
    AttachEntity::Register();
    CameraBehaviorEntity::Register();
    CameraEntity::Register();
    CameraRegionEntity::Register();
    CameraSplineEntity::Register();
    CameraTriggerEntity::Register();
    CameraTuningEntity::Register();
    AimingCameraTuningEntity::Register();
    ClimbCameraTuningEntity::Register();
    CombatCameraTuningEntity::Register();
    CombatCamera2TuningEntity::Register();
    FlyCameraTuningEntity::Register();
    FollowCamera3DTuningEntity::Register();
    CharacterEntity::Register();
    CharacterTuningEntity::Register();
    CollectionEntity::Register();
    CollisionEntity::Register();
    ContainerEntity::Register();
    ControllerEntity::Register();
    DepthOfFieldEntity::Register();
    DirectionalLightEntity::Register();
    EffectEntity::Register();
    Effects::EffectsManager::Register();
    FogEntity::Register();
    GateEntity::Register();
    LevelInfoEntity::Register();
    MarkerEntity::Register();
    ModelEntity::Register();
    OcclusionPlaneEntity::Register();
    PointLightEntity::Register();
    RimLightEntity::Register();
    SectorEntity::Register();
    SoundEmitterEntity::Register();
    SoundGroupEntity::Register();
    SoundManager::Register();
    SoundMixGroupEntity::Register();
    SoundReverbConfigEntity::Register();
    SpotLightEntity::Register();
    StateMachine::Register();
    TimeLineEntity::Register();
    TriggerEntity::Register();
    // Needs no earlier place for the root channel's sake, as GameEntity::Register above has
    // already had EntityChannel constructed.
    Entity::Register();
    UIFlashEntity::Register();
    UIImageEntity::Register();
    UILabelEntity::Register();
    UIManager::Register();
    VideoEntity::Register();
    VScriptEntity::Register();

    RegisterActionTypes();
}
