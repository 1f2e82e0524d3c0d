/*
 * Runs the root entity from type registration to teardown: it declares the root's events, picks
 * the first scene at boot, ticks the game-wide managers and keeps the debug read-out. Scene
 * requests travel as queued events on the root's own channel, so Initialize binds the handlers
 * before InitializeB queues the first request. Tick advances the game's logic, while
 * RenderSafeUpdate does what has to wait for the renderer: load timing, the strap reminder's end
 * and the label text. The loading and loaded flags are shared by these stages and tell
 * UnInitialize which scene to unload.
 */
#include "Quillmoth/QMGameEntity.h"

#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/Creatures/AIRespawnManager.h"
#include "Quillmoth/Creatures/CreatureEntities.h"
#include "Quillmoth/Creatures/CreatureTuningEntities.h"
#include "Quillmoth/Creatures/EncounterManager.h"
#include "Quillmoth/Level/InteractionSpots.h"
#include "Quillmoth/Level/LevelPaths.h"
#include "Quillmoth/Level/LevelPickups.h"
#include "Quillmoth/Level/ProjectileManagerEntity.h"
#include "Quillmoth/QMDemoCameras.h"
#include "Quillmoth/QMFootDust.h"
#include "Quillmoth/QMPresentation.h"
#include "Quillmoth/QMStrapMessage.h"

#include "Engine/Audio/VideoEntity.h"
#include "Engine/Cameras/CameraBehavior.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Framework/Engine.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Render/MaterialAsset.h"
#include "Engine/UI/FontAsset.h"
#include "Engine/UI/UILabelEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/Data/RegistryString.h"
#include "Engine/Data/RegistryUInt.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Input/KeyMappings.h"
#include "Engine/IO/WiiFileInputStream.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/StateMachine.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Quillmoth/QMHostBridge.h"
#include "Host/HostOptions.h"

#include <stdio.h>
#include <string.h>

// "None": level data can never make a root. Its type test also answers the game root's base id,
// by which the engine (the editor link among others) tells the root from the level's entities.
DEFINE_ENTITY_TYPE(QMGameEntity, "QMGameEntity", GameEntity, "None")

// The one root entity of the program; constructed before main so the engine finds it.
QMGameEntity QMGameEntity::m_QMGameEntity;

namespace
{
// UpdateDebugLabels reads this on each call, so a change made while the game runs shows or hides
// the read-out at the next RenderSafeUpdate.
RegistryBool   s_QMShowInfo("Debug", "ShowInfo", true);
RegistryUInt   s_QMPosesAllocated("Character", "Poses Allocated", 0);
RegistryInt    s_QMCurrentChapter("GameData", "CurrentChapter", 0);
RegistryString s_QMCurrentCharacter("GameData", "CurrentCharacter", "TAR");
// This and the popup switch below start out true. InitializeB turns both off when boot goes
// straight into a level, and IsSaveDataAllowed reports this one.
RegistryBool   s_QMAllowSaveData("GameData", "AllowSaveData", true);
RegistryBool   s_QMAllowTRCPopups("GameData", "AllowTRCPopups", true);

// The result starts as the fallback, so a missing key and a read that writes nothing end the same
// way. With no "Startup" "Chapter" value, InitializeB gets chapter 0.
int QMRegistryInt(const char* pKey, const char* pValue, int fallback)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pValue, 0);
    if (pHandle == nullptr)
        return fallback;
    int value = fallback;
    pHandle->GetValue(&value);
    return value;
}

// Never returns null: a missing key or a null text becomes an empty string, which callers can hand
// straight to snprintf. The text is not copied here, so a caller that needs to keep it makes its
// own copy.
const char* QMRegistryString(const char* pKey, const char* pValue)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pValue, 0);
    const char*     pText = nullptr;
    if (pHandle != nullptr)
        pHandle->GetValue(&pText);
    return pText != nullptr ? pText : "";
}
// Queued names live until the frame's flush; the events declare them const.
const char* QMFrameText(const char* pText)
{
    // Null is turned into an empty string before the copy, so callers may pass an optional name
    // without testing it.
    return EventSystem::Instance()->AllocFrameString(pText != nullptr ? pText : "");
}

// A template document the disc may lack: loaded only when it is there.
void QMLoadSettingsIfPresent(const char* pFileName)
{
    FileInputStream probe;
    if (!probe.Open(pFileName))
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMGameEntity: no settings document %s on the disc\n", pFileName);
        return;
    }
    // The stream only tests that the file is there. It is closed before the registry is asked to
    // load the same name.
    probe.Close();
    Registry::Instance()->Load(pFileName);
}

// Lets one list of handlers serve both binding and removal, with the direction chosen by bind. A
// handler added to the list in BindHandlers is therefore also taken off again at shutdown.
struct QMRootBinder
{
    QMGameEntity* pRoot;
    int           bind;
    template <class F>
    void operator()(EventSystem::Channel* pChannel, const char* pName, F pFunc) const
    {
        // A channel may be missing, as when BindHandlers finds no database. Its handlers are then
        // skipped and the rest of the list still runs.
        if (pChannel == nullptr)
            return;
        if (bind)
            pChannel->AddHandler(pName, pRoot, pFunc);
        else
            pChannel->RemoveHandler(pName, pRoot, pFunc);
    }
};
} // namespace

// The base is given the GameEntity channel's instance as parent, so that channel is obtained
// before this one is built.
QMGameEntityChannel::QMGameEntityChannel()
    : TEntityTypeChannel<QMGameEntityChannel>(TEntityTypeChannel<GameEntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    // The first argument of each event is the sender's handle. The types after it have to agree
    // with both the Queue call and the handler: LoadLevel carries two strings and an int, as
    // InitializeB sends them and OnLoadLevel takes them.
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("LoadStartupUI");
    m_pChannel->RegisterEvent<EntityHandle*, const char*>("LoadFrontEndUI");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, const char*, int>("LoadLevel");
    m_pChannel->RegisterEvent<EntityHandle*>("SaveSharedData");
    m_pChannel->RegisterEvent<EntityHandle*>("LoadSharedData");
    m_pChannel->RegisterEvent<EntityHandle*>("SaveGame");
    m_pChannel->RegisterEvent<EntityHandle*>("QuickSaveGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("CreateGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("LoadGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("DeleteGame");
    m_pChannel->RegisterEvent<EntityHandle*, int>("ResetChapter");
    m_pChannel->RegisterEvent<EntityHandle*>("NextChapter");
    m_pChannel->RegisterEvent<EntityHandle*>("UpdateMixGroupVolumes");
    m_pChannel->RegisterEvent<EntityHandle*>("UpdateInputSensitivity");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, EntityHandle*>("WarpPlayer");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, float, int, int, int, int>("ModulateColor");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*>("ClearModulatedColor");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateBackColor");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int, float, float>("InterpolateFog");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateRimLight");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateDirectionalLight");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateDirectionalLight2");
    m_pChannel->RegisterEvent<EntityHandle*, float, int, int, int>("InterpolateDirectionalLight3");
    // BindHandlers attaches no method of the root to the events from here down. The SectorLoaded
    // it does listen to is on the sector type's channel, not this one of the same name.
    m_pChannel->RegisterEvent<EntityHandle*>("StartupLoaded");
    m_pChannel->RegisterEvent<EntityHandle*>("FrontEndLoaded");
    m_pChannel->RegisterEvent<EntityHandle*, int>("LevelLoaded");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("StartedAtCheckpoint");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, int>("StartedAtCheckpoint2");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, int>("SavedAtCheckpoint");
    m_pChannel->RegisterEvent<EntityHandle*, int>("SectorLoaded");
    m_pChannel->RegisterEvent<EntityHandle*, int>("NPCEncounteredChange");
}

// The root is a static object, built before main, when the engine's services cannot be relied on.
// The body therefore only sets fields, and work that needs the engine belongs in Initialize.
// m_HandlersBound must start at 0, or the first BindHandlers(1) would return without binding.
QMGameEntity::QMGameEntity()
    : m_pCheckpointHandle(nullptr), m_Chapter(0), m_SaveSlot(0), m_SaveSlotLoaded(0), m_Loading(0),
      m_StartupUILoaded(0), m_FrontEndUILoaded(0), m_LevelLoaded(0), m_pTRCPopupMovieHandle(nullptr),
      m_pLoadingEntity(nullptr), m_LoadCookie(0), m_StartSectorPackageId(0), m_pCameraBehaviorEntity(nullptr),
      m_pFrontEndPlayer(nullptr), m_ShowInfo(0), m_pLabel_FPS(nullptr), m_pLabel_Idle(nullptr),
      m_pLabel_UnsyncedFPS(nullptr), m_pLabel_CameraPosition(nullptr), m_pLabel_PrimarySector(nullptr),
      m_pLabel_SecondarySector(nullptr), m_pSaveGame(nullptr), m_pSharedGameData(nullptr),
      m_TickGlobalVars(0), m_TRCActive(0), m_TRCWaitingForInput(0), m_PlayerCharacter(nullptr), m_HandlersBound(0),
      m_DynamicUIDatabase(0), m_pDemoMachine(nullptr), m_pStrapMessage(nullptr), m_DemoExtras(0), m_LevelLoadTimed(0), m_Unloading(0)
{
    m_pGameEntity = this;
    m_Language = Language_English;
    m_DatabaseName[0] = '\0';
    m_CheckpointName[0] = '\0';
    m_LocalizationPackageName[0] = '\0';
    memset(&m_LoadingIconAssetDesc, 0, sizeof(m_LoadingIconAssetDesc));
    memset(&m_FontAssetDesc, 0, sizeof(m_FontAssetDesc));
    for (AssetHandle*& pScript : m_pBaseScripts)
        pScript = nullptr;
}

// Does no teardown of its own: scenes, save objects, handlers and labels come down in
// UnInitialize, while the engine is still running.
QMGameEntity::~QMGameEntity()
{
}

EntityTypeChannel* QMGameEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<QMGameEntityChannel>::Instance();
}

void QMGameEntity::Register()
{
    TEntityTypeChannel<QMGameEntityChannel>::Instance();
}

// The game's types after the engine's, in a fixed order: the creature kinds (and the silk line among
// them), then the character tuning and the creatures' tunings in the same kind order.
void QMGameEntity::RegisterTypes()
{
    GameEntity::RegisterTypes();
    QMGameEntity::Register();
    CheckpointEntity::Register();
    ProjectileManagerEntity::Register();
    DigSpotEntity::Register();
    ChopSpotEntity::Register();
    JumpSpotEntity::Register();
    HideSpotEntity::Register();
    FinishingMoveSpotEntity::Register();
    WebSpotEntity::Register();
    CollectibleEntity::Register();
    BreadcrumbEntity::Register();
    AIPathEntity::Register();
    SilkLineEntity::Register();
    // The mite's tuning is registered just before the mite, unlike the other creatures, whose
    // tunings follow CharacterTuningEntity further down.
    MiteTuningEntity::Register();
    MiteEntity::Register();
    BlackWidowEntity::Register();
    BombardierBeetleEntity::Register();
    Cricket1Entity::Register();
    Cricket2Entity::Register();
    Cricket3Entity::Register();
    GilaMonsterEntity::Register();
    HornedLizardEntity::Register();
    LeopardLizardEntity::Register();
    PillbugEntity::Register();
    PrayingMantisEntity::Register();
    RattlesnakeEntity::Register();
    BrannickEntity::Register();
    ScorpionEntity::Register();
    SoldierBeetleEntity::Register();
    TarantulaEntity::Register();
    TarantulaHawkWaspEntity::Register();
    WolfSpiderEntity::Register();
    WoodRatEntity::Register();
    CharacterTuningEntity::Register();
    BlackWidowTuningEntity::Register();
    BombardierBeetleTuningEntity::Register();
    Cricket1TuningEntity::Register();
    Cricket2TuningEntity::Register();
    Cricket3TuningEntity::Register();
    GilaMonsterTuningEntity::Register();
    HornedLizardTuningEntity::Register();
    LeopardLizardTuningEntity::Register();
    PillbugTuningEntity::Register();
    PrayingMantisTuningEntity::Register();
    RattlesnakeTuningEntity::Register();
    BrannickTuningEntity::Register();
    ScorpionTuningEntity::Register();
    SoldierBeetleTuningEntity::Register();
    TarantulaTuningEntity::Register();
    TarantulaHawkWaspTuningEntity::Register();
    WolfSpiderTuningEntity::Register();
    WoodRatTuningEntity::Register();
}

void QMGameEntity::Initialize(const EntityDesc* pDesc)
{
    m_TRCActive = 0;
    m_TRCWaitingForInput = 0;
    m_PlayerCharacter = nullptr;
    m_ShowInfo = 0;
    // The root's own channel comes and goes with the base class, so this call has to precede
    // BindHandlers and InitializeB, which both use GetChannel.
    GameEntity::Initialize(pDesc);
    KeyMappings::Instance()->LoadFromFile("KeyBind_App.bxml");
    DetermineLanguage();
    // The save objects must exist before InitializeB, whose direct level start clears or
    // serialises them.
    CreateSaveObjects();
    BindHandlers(1);
    UpdateInputSensitivity();
    WiiHBMManager::Instance.Initialize();
    CreateDebugLabels();
    if (IViewport* pViewport = SceneManager::Instance()->AddIViewport("MainViewport"))
        pViewport->Enable(1);
    AIRespawnManager::Instance()->Initialize();
    EncounterManager::Instance()->Initialize();
    // Comes last because it queues the first scene's request: by now the handlers are bound, the
    // viewport has been added and both managers are initialised.
    InitializeB();
}

// Chooses one of three requests from the level's name: startup UI, front end or level. The two UI
// paths return early, so only a level started from boot reaches the save set-up and the strap
// reminder.
void QMGameEntity::InitializeB()
{
    const int   chapter = QMRegistryInt("Startup", "Chapter", 0);
    char        level[NAME_SIZE], checkpoint[NAME_SIZE];
    // The host may name another first scene for this run ("UI_Startup" boots the game's own screens).
    const char* pStartup = HostGetOptions()->pStartupLevel;
    // Both names are copied into local buffers, so they no longer depend on the registry's text.
    // snprintf cuts a name at 63 characters and always ends it with a zero.
    snprintf(level, sizeof(level), "%s", pStartup != nullptr ? pStartup : QMRegistryString("Startup", "Level"));
    snprintf(checkpoint, sizeof(checkpoint), "%s", QMRegistryString("Startup", "Checkpoint"));
    EventSystem::Channel* pChannel = GetChannel();
    // Without a channel no request can be queued, so boot shows no scene and the save switches
    // stay as they were.
    if (pChannel == nullptr)
        return;
    // Only the first four characters are compared, so a name beginning with UI_S takes this
    // branch. "UI_FrontEnd" differs at the fourth character and falls through to the two-character
    // test below.
    if (strncmp(level, "UI_Startup", 4) == 0)
    {
        const unsigned int code = OSGetResetCode();
        if (code == 0)
            StatusPrintf(SU_Engine, SI_Info, "\n\nReset Code: 0 (Normal Boot)\n\n\n");
        else if (code == 0x80000000u)
            StatusPrintf(SU_Engine, SI_Info, "\n\nReset Code: OS_RESETCODE_RESTART (Hard Reset)\n\n\n");
        else if (code == 0x80000001u)
            StatusPrintf(SU_Engine, SI_Info, "\n\nReset Code: OS_RESETCODE_RESTART | TRUE (Soft Reset)\n\n\n");
        else
            StatusPrintf(SU_Engine, SI_Info, "\n\nReset Code: %d (Unknown)\n\n\n", (int)code);
        // Only the soft reset, 0x80000001, skips the startup screens and goes straight to the
        // front end. A normal boot, a hard reset and an unknown code all load the startup UI.
        if (code == 0x80000001u)
        {
            StatusPrintf(SU_Engine, SI_Info, "\n*** Loading to Front End UI from Restart ***\n\n");
            // The flag is cleared before the front end is requested, so the new value is in place
            // when that scene loads. If the registry has no such entry the step is skipped.
            if (RegistryHandle* pPreGame = Registry::Instance()->GetHandle("\\Shared_UI_Data\\FrontEnd", "DisplayPreGameUI", 0))
                pPreGame->SetValue(false);
            pChannel->Queue("LoadFrontEndUI", GetHandle(), QMFrameText("UI_FrontEnd"));
        }
        else
            pChannel->Queue("LoadStartupUI", GetHandle(), QMFrameText(level));
        return;
    }
    if (strncmp(level, "UI", 2) == 0)
    {
        pChannel->Queue("LoadFrontEndUI", GetHandle(), QMFrameText(level));
        return;
    }
    // The request is queued, not carried out here, so the lines below finish before OnLoadLevel
    // runs. The names go through QMFrameText because level and checkpoint are local arrays, gone
    // by the time the handler reads them.
    pChannel->Queue("LoadLevel", GetHandle(), QMFrameText(level),
                    QMFrameText(checkpoint), chapter);
    s_QMAllowSaveData = false;
    s_QMAllowTRCPopups = false;
    // Chapter 0 takes its starting values from the settings documents when the disc has them. A
    // later chapter, 3 for example, starts from cleared save data instead.
    if (chapter == 0)
    {
        QMLoadSettingsIfPresent("SaveData_Shared.registry");
        QMLoadSettingsIfPresent("SaveData_Chapter0.registry");
    }
    else
        ClearSaveData();
    {
        // The inner braces limit the allocation scope to the serialising. It must follow the
        // choice above, since the buffers are filled from the values just set and the level's
        // start reads them back from the slot's buffer.
        AllocationScope scope("Engine");
        SerializeSaveObjectsToMemory();
    }
    if (Renderer* pRenderer = Core::GetRenderer())
        pRenderer->EnableScreenSaver(0);
    // A level started straight from boot still shows the wrist-strap reminder over its first seconds.
    ShowStrapMessage();
}

// Called with 1 from Initialize and 0 from UnInitialize. The same calls run in the same order both
// times, and only the binder's direction differs.
void QMGameEntity::BindHandlers(int bind)
{
    // A repeated call with the same value does nothing, so handlers cannot be added twice and an
    // event cannot run the same one twice.
    if (m_HandlersBound == bind)
        return;
    m_HandlersBound = bind;
    QMRootBinder on{this, bind};
    EventSystem::Channel* pOwn = GetChannel();
    on(pOwn, "LoadStartupUI", &QMGameEntity::OnLoadStartupUI);
    on(pOwn, "LoadFrontEndUI", &QMGameEntity::OnLoadFrontEndUI);
    on(pOwn, "LoadLevel", &QMGameEntity::OnLoadLevel);
    on(pOwn, "SaveSharedData", &QMGameEntity::OnSaveSharedData);
    on(pOwn, "LoadSharedData", &QMGameEntity::OnLoadSharedData);
    on(pOwn, "SaveGame", &QMGameEntity::OnSaveGame);
    on(pOwn, "QuickSaveGame", &QMGameEntity::OnQuickSaveGame);
    on(pOwn, "CreateGame", &QMGameEntity::OnCreateGame);
    on(pOwn, "LoadGame", &QMGameEntity::OnLoadGame);
    on(pOwn, "DeleteGame", &QMGameEntity::OnDeleteGame);
    on(pOwn, "ResetChapter", &QMGameEntity::OnResetChapter);
    on(pOwn, "NextChapter", &QMGameEntity::OnNextChapter);
    on(pOwn, "UpdateMixGroupVolumes", &QMGameEntity::OnUpdateMixGroupVolumes);
    on(pOwn, "UpdateInputSensitivity", &QMGameEntity::OnUpdateInputSensitivity);
    on(pOwn, "WarpPlayer", &QMGameEntity::OnWarpPlayer);
    // Gets the same channel and flag as the root's own entries, so its handlers are added and
    // removed along with them.
    QMPresentation::Bind(pOwn, bind);
    on(pOwn, "InterpolateBackColor", &QMGameEntity::OnInterpolateBackColor);
    on(pOwn, "InterpolateFog", &QMGameEntity::OnInterpolateFog);
    on(pOwn, "InterpolateRimLight", &QMGameEntity::OnInterpolateRimLight);
    on(pOwn, "InterpolateDirectionalLight", &QMGameEntity::OnInterpolateDirectionalLight);
    on(pOwn, "InterpolateDirectionalLight2", &QMGameEntity::OnInterpolateDirectionalLight2);
    on(pOwn, "InterpolateDirectionalLight3", &QMGameEntity::OnInterpolateDirectionalLight3);

    Database* pDatabase = Core::GetDatabase();
    // With no database the channel is null and the binder skips the two package handlers.
    EventSystem::Channel* pDB = pDatabase != nullptr ? pDatabase->GetChannel() : nullptr;
    on(pDB, "PackageLoaded", &QMGameEntity::OnPackageLoaded);
    on(pDB, "PackageCancelled", &QMGameEntity::OnPackageCancelled);
    EventSystem::Channel* pSectors = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    on(pSectors, "SectorLoaded", &QMGameEntity::OnSectorLoaded);
    on(pSectors, "SectorLoadCancelled", &QMGameEntity::OnSectorLoadCancelled);
    on(pSectors, "SectorLoadBlockRequest", &QMGameEntity::OnSectorLoadBlockRequest);
    EventSystem::Channel* pEntities = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
    // Both events lead to one handler, which receives only the entity and so cannot tell which of
    // the two was sent.
    on(pEntities, "Activate", &QMGameEntity::OnRequestActivate);
    on(pEntities, "RequestActivate", &QMGameEntity::OnRequestActivate);
    EventSystem::Channel* pCheckpoints = TEntityTypeChannel<CheckpointEntityChannel>::Instance()->GetChannel();
    on(pCheckpoints, "Entered", &QMGameEntity::OnCheckpointEntity_Entered);
    on(pCheckpoints, "Exited", &QMGameEntity::OnCheckpointEntity_Exited);
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    on(pMovies, "RegisterTRC", &QMGameEntity::OnUIFlashEntity_RegisterTRC);
    on(pMovies, "UnregisterTRC", &QMGameEntity::OnUIFlashEntity_UnregisterTRC);
    EventSystem::Channel* pVideos = TEntityTypeChannel<VideoEntityChannel>::Instance()->GetChannel();
    on(pVideos, "Played", &QMGameEntity::OnVideoEntity_Played);
    on(pVideos, "Stopped", &QMGameEntity::OnVideoEntity_Stopped);
}

// Reads the difficulty of the slot in m_SaveSlot; slot 2 gives the key
// \Shared_Game_Data\Slots\Slot2\Difficulty. A stored 3 is returned as it is, while 7 fails the
// range test and comes back as 1, Normal.
int QMGameEntity::GetDifficultyMode()
{
    char path[96];
    snprintf(path, sizeof(path), "\\Shared_Game_Data\\Slots\\Slot%d\\Difficulty", m_SaveSlot);
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(path, 0);
    // Starts outside the valid range, so a missing entry falls to Normal through the same test as
    // a bad value.
    int             value = -1;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value >= DifficultyMode_Easy && value < DifficultyMode_NumModes ? value : (int)DifficultyMode_Normal;
}

// A level's load runs from its request to StartLevel behind the loading icon.
int QMGameEntity::IsLoadingBehindScreen()
{
    // Both flags are needed. Once m_Loading clears, m_LevelLoaded alone means the level is
    // running, which is the state RenderSafeUpdate waits for to log the load time.
    return m_Loading && m_LevelLoaded ? 1 : 0;
}

int QMGameEntity::IsSaveDataAllowed()
{
    // Turns false once InitializeB has started a level straight from boot.
    return s_QMAllowSaveData ? 1 : 0;
}

void QMGameEntity::Tick(float deltaSeconds)
{
    Entity::Tick(deltaSeconds);
    // Before the scene's tick: who may attack and who comes back is settled for the frame.
    AIRespawnManager::Instance()->Tick(deltaSeconds);
    EncounterManager::Instance()->Tick(deltaSeconds);
    QMDemoCameras::Tick(deltaSeconds);
    QMFootDust::Tick(deltaSeconds);
    if (m_pDemoMachine != nullptr)
        m_pDemoMachine->Tick(deltaSeconds);
    if (m_TickGlobalVars)
    {
        LuaVM* pVM = LuaVM::GetInstance();
        // The script function runs in the root's own Lua context. The push must be matched by the
        // pop below, or later script calls would run in this context too.
        pVM->PushLuaContext(&m_LuaContext);
        // The "d" says that one double follows, so the float is cast to match.
        pVM->ExecuteFunction("TickGlobalVars", "d", (double)deltaSeconds);
        pVM->PopLuaContext();
    }
    // The video manager advances only while the front end is up; in a level or the startup UI it
    // stands still.
    if (m_FrontEndUILoaded)
        m_FEVideoManager.Tick(deltaSeconds);
}

void QMGameEntity::RenderSafeUpdate()
{
    GameEntity::RenderSafeUpdate();
    // After the frame's wait for the renderer: the level's first frame, the one StartLevel let draw
    // the world, has been drawn by now.
    if (m_LevelLoadTimed && m_LevelLoaded && !m_Loading)
    {
        // Cleared at the first report, so each timed load is logged once. The timer's seconds are
        // turned into milliseconds: 3.25 is printed as 3250.0.
        m_LevelLoadTimed = 0;
        StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: level %s loaded in %.1f ms, from its request to its first frame\n",
                     m_DatabaseName, m_LevelLoadTimer.TestSample() * 1000.0f);
    }
    if (m_pStrapMessage != nullptr && !m_pStrapMessage->IsShown())
    {
        // After a level started from boot the startup flag is clear, so the reminder is just
        // removed and no scene is requested.
        RemoveStrapMessage();
        // The startup UI's only screen is the reminder: once it has been read, on to the front end.
        if (m_StartupUILoaded && !m_Loading && GetChannel() != nullptr)
            GetChannel()->Queue("LoadFrontEndUI", GetHandle(), QMFrameText("UI_FrontEnd"));
    }
    // Label text is rebuilt here and not in Tick, because new geometry should not be made while
    // the renderer may still be drawing the old.
    UpdateDebugLabels();
}

void QMGameEntity::UnInitialize()
{
    RemoveStrapMessage();
    // Unloads at most one scene, testing for a level first. This happens while the handlers and
    // save objects still exist, so the unload can use them.
    if (m_LevelLoaded)
        UnloadLevel();
    else if (m_FrontEndUILoaded)
        UnloadFrontEndUI();
    else if (m_StartupUILoaded)
        UnloadStartupUI();
    DeleteSaveObjects();
    BindHandlers(0);
    DestroyDebugLabels();
    // Last: the root's own channel goes with it, and the handlers above come off that channel first.
    GameEntity::UnInitialize();
    // Both managers stay initialised through the scene's unload above.
    AIRespawnManager::Instance()->Uninitialize();
    EncounterManager::Instance()->Uninitialize();
}

// ---- the debug read-out ----

void QMGameEntity::CreateDebugLabels()
{
    // Only builds the labels and keeps their handles. They enter the scene later, when
    // UpdateDebugLabels finds the read-out switched on.
    AllocationScope scope("Engine");
    Database*       pDB = Core::GetDatabase();
    Renderer*       pRenderer = Core::GetRenderer();
    // One name serves for two assets, the font and its material, told apart by the type id in the
    // two lookups below.
    const char*     pFontName = QMRegistryString("Debug\\Console", "Font");
    ShortRect       back = {0, 0, 0, 0};
    if (pRenderer != nullptr)
        pRenderer->GetBackBufferRect(&back);
    const float backWidth = (float)(back.m_Right - back.m_Left);
    UILabelEntityDesc desc;
    // The description's own colour is clear black, which would draw nothing: the read-out is white.
    desc.m_Color = Vector(1.0f, 1.0f, 1.0f, 1.0f);
    desc.m_pFontHandle = pDB != nullptr ? pDB->GetAssetHandle(pFontName, FontAsset::Type.Id, 1) : nullptr;
    desc.m_pMaterialHandle = pDB != nullptr ? pDB->GetAssetHandle(pFontName, MaterialAsset::Type.Id, 1) : nullptr;
    // Holds the addresses of the members so the loop can store each new handle in its own field.
    // The order must match the two tables below: the third entry, the camera position, sits at y
    // 80 with 36 placeholder characters.
    EntityHandle** const kLabels[] = {&m_pLabel_PrimarySector, &m_pLabel_SecondarySector, &m_pLabel_CameraPosition,
                                      &m_pLabel_FPS,           &m_pLabel_Idle,            &m_pLabel_UnsyncedFPS};
    static const int     kY[] = {50, 65, 80, 95, 110, 125};
    static const int     kPlaceholder[] = {64, 64, 36, 16, 16, 24};
    for (int i = 0; i < 6; ++i)
    {
        // One description is reused for all six labels, so each pass must set a new id, position
        // and text.
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix = Math::IdentityMatrix;
        // On a screen 640 wide the label starts at x 435. SetDebugLabelText later replaces x and
        // keeps only the y from the table.
        desc.m_WorldMatrix.SetTranslation(Vector(backWidth - 205.0f, (float)kY[i], 0.0f, 1.0f));
        // The placeholder sizes the text icon for the longest text the label shows.
        memset(desc.m_Text, '0', (size_t)kPlaceholder[i]);
        // The terminator also cuts off what a longer label left in the shared buffer: after the 64
        // zeros of a sector label, the camera label ends at 36.
        desc.m_Text[kPlaceholder[i]] = '\0';
        VXSetMemoryInfo(__FILE__, __LINE__);
        // The label belongs to the root, which deletes it in DestroyDebugLabels.
        UILabelEntity* pLabel = new UILabelEntity;
        pLabel->Initialize(&desc);
        *kLabels[i] = SceneAsset::AddEntity(pLabel);
    }
}

int QMGameEntity::IsDebugLabel(const EntityHandle* pHandle) const
{
    // Null is ruled out first, because the label fields are null before creation and after
    // teardown and a null handle would otherwise match them.
    return pHandle != nullptr &&
                   (pHandle == m_pLabel_FPS || pHandle == m_pLabel_Idle || pHandle == m_pLabel_UnsyncedFPS ||
                    pHandle == m_pLabel_CameraPosition || pHandle == m_pLabel_PrimarySector ||
                    pHandle == m_pLabel_SecondarySector)
               ? 1
               : 0;
}

// Accepts a null handle or one whose entity is gone, and then does nothing. Any other handle must
// be one of the read-out's labels, since the cast below does not check the type.
void QMGameEntity::SetDebugLabelText(EntityHandle* pLabel, const char* pText)
{
    Entity* pEntity = pLabel != nullptr ? pLabel->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return;
    TextIcon* pIcon = static_cast<UILabelEntity*>(pEntity)->GetTextIcon();
    pIcon->SetText(pText);
    // The geometry is rebuilt before GetWidth is used, so the alignment is worked out from the new
    // text.
    pIcon->UpdateGeometry();
    ShortRect back = {0, 0, 0, 0};
    Core::GetRenderer()->GetBackBufferRect(&back);
    float x = 0.0f, y = 0.0f;
    // Read for the sake of y, which is kept. On a screen 640 wide, a text 120 wide is placed at x
    // 520.
    pIcon->GetPosition(&x, &y);
    // Right-aligned to the screen's edge, whatever the text's width.
    pIcon->SetPosition((float)(back.m_Right - back.m_Left) - pIcon->GetWidth(), y);
    pIcon->SetRenderOrder(2000);
}

// Brings the labels in the scene into line with the ShowInfo switch, then refreshes their text.
// m_ShowInfo remembers whether they are in the scene, so they are added or removed only when the
// switch changes.
void QMGameEntity::UpdateDebugLabels()
{
    EntityHandle* const kAddOrder[] = {m_pLabel_CameraPosition, m_pLabel_PrimarySector, m_pLabel_SecondarySector,
                                       m_pLabel_FPS,            m_pLabel_Idle,          m_pLabel_UnsyncedFPS};
    SceneManager* pScene = SceneManager::Instance();
    if (!s_QMShowInfo)
    {
        if (m_ShowInfo)
        {
            for (EntityHandle* pLabel : kAddOrder)
                if (pLabel != nullptr)
                    pScene->RemoveEntity(pLabel);
            m_ShowInfo = 0;
            StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: debug read-out hidden\n");
        }
        // While the read-out is hidden, no text is formatted and no geometry is rebuilt.
        return;
    }
    if (!m_ShowInfo)
    {
        for (EntityHandle* pLabel : kAddOrder)
            if (pLabel != nullptr && pLabel->GetEntity() != nullptr)
                pScene->AddEntity(pLabel);
        m_ShowInfo = 1;
        StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: debug read-out shown\n");
    }
    char text[256];
    EntityHandle* const kSectors[] = {SectorEntity::GetPrimarySector(), SectorEntity::GetSecondarySector()};
    EntityHandle* const kSectorLabels[] = {m_pLabel_PrimarySector, m_pLabel_SecondarySector};
    for (int i = 0; i < 2; ++i)
    {
        // A handle can be there without its entity, so both are tested before the type. A sector
        // that fails any of these tests is printed as None and Unloaded.
        Entity* pEntity = kSectors[i] != nullptr ? kSectors[i]->GetEntity() : nullptr;
        if (pEntity != nullptr && pEntity->IsTypeOf(SectorEntity::Type.Id))
        {
            SectorEntity* pSector = static_cast<SectorEntity*>(pEntity);
            // Loading is tested before preloaded, so a sector that is both shows as Loading. The
            // widths pad on the left: "Loaded" gets three spaces to fill nine places, then + for
            // visible or - for hidden.
            snprintf(text, sizeof(text), "%s | %7s | %9s%1s", pSector->GetName(), pSector->GetSectorHeapName(),
                     pSector->IsLoading() ? "Loading" : pSector->IsPreloaded() ? "Preloaded" : "Loaded",
                     pSector->IsVisible() ? "+" : "-");
        }
        else
            snprintf(text, sizeof(text), "%s | %7s | %9s%1s", "None", "None", "Unloaded", "-");
        SetDebugLabelText(kSectorLabels[i], text);
    }
    // Looked up by name on each call, so a camera made for a new scene is found without a stored
    // handle. With no camera the label keeps its last text.
    EntityHandle* pCameraHandle = pScene->GetEntityFromLookup("MainCamera");
    Entity*       pCamera = pCameraHandle != nullptr ? pCameraHandle->GetEntity() : nullptr;
    if (pCamera != nullptr)
    {
        Vector at(0.0f, 0.0f, 0.0f, 1.0f);
        pCamera->GetPosition(&at);
        if (pCamera->IsTypeOf(CameraBehaviorEntity::Type.Id))
        {
            CameraBehaviorEntity* pBehaviors = static_cast<CameraBehaviorEntity*>(pCamera);
            CameraBehavior*       pBehavior = pBehaviors->GetBehavior(pBehaviors->GetCurrentBehavior());
            // When the current camera behaviour has a focal entity, that entity's position is
            // shown instead of the camera's own.
            EntityHandle*         pFocal = pBehavior != nullptr ? pBehavior->GetFocalEntity() : nullptr;
            if (pFocal != nullptr && pFocal->GetEntity() != nullptr)
                pFocal->GetEntity()->GetPosition(&at);
        }
        // The casts drop the fraction toward zero, so -3.7 is shown as -3.
        snprintf(text, sizeof(text), "X: %d Y: %d Z: %d", (int)at.GetX(), (int)at.GetY(), (int)at.GetZ());
        SetDebugLabelText(m_pLabel_CameraPosition, text);
    }
    Engine* pEngine = Core::GetEngine();
    if (pEngine == nullptr)
        return;
    snprintf(text, sizeof(text), "FPS: %3.2f", pEngine->GetFPS());
    SetDebugLabelText(m_pLabel_FPS, text);
    // Idle time arrives in seconds: 0.0042 becomes 4.2 and is printed as 4, padded to three
    // places.
    snprintf(text, sizeof(text), "Idle: %3.0f(ms)", pEngine->GetIdleSeconds() * 1000.0f);
    SetDebugLabelText(m_pLabel_Idle, text);
    snprintf(text, sizeof(text), "Unsynced Fps: %3.2f", pEngine->GetUnsyncedFPS());
    SetDebugLabelText(m_pLabel_UnsyncedFPS, text);
}

void QMGameEntity::DestroyDebugLabels()
{
    EntityHandle** const kOrder[] = {&m_pLabel_CameraPosition, &m_pLabel_PrimarySector, &m_pLabel_SecondarySector,
                                     &m_pLabel_FPS,            &m_pLabel_Idle,          &m_pLabel_UnsyncedFPS};
    // The labels are in the scene only while m_ShowInfo is set, so a hidden read-out has nothing
    // to take out.
    if (m_ShowInfo)
        for (EntityHandle** ppLabel : kOrder)
            if (*ppLabel != nullptr)
                SceneManager::Instance()->RemoveEntity(*ppLabel);
    m_ShowInfo = 0;
    for (EntityHandle** ppLabel : kOrder)
    {
        // The entity is fetched first, then the field is cleared before the delete. Later calls
        // therefore see null instead of a dead handle, and a second teardown does nothing.
        Entity* pLabel = *ppLabel != nullptr ? (*ppLabel)->GetEntity() : nullptr;
        *ppLabel = nullptr;
        if (pLabel == nullptr)
            continue;
        // The label is uninitialised and taken off the SceneAsset list that CreateDebugLabels put
        // it on before its memory is freed, so that list is not left with a pointer to a deleted
        // entity.
        pLabel->UnInitialize();
        SceneAsset::RemoveEntity(pLabel);
        delete pLabel;
    }
}
