#include "Quillmoth/QMGameEntity.h"

#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/QMDemoCameras.h"
#include "Quillmoth/QMStrapMessage.h"

#include "Engine/Audio/VideoEntity.h"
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
RegistryBool   s_QMShowInfo("Debug", "ShowInfo", true);
RegistryUInt   s_QMPosesAllocated("Character", "Poses Allocated", 0);
RegistryInt    s_QMCurrentChapter("GameData", "CurrentChapter", 0);
RegistryString s_QMCurrentCharacter("GameData", "CurrentCharacter", "TAR");
RegistryBool   s_QMAllowSaveData("GameData", "AllowSaveData", true);
RegistryBool   s_QMAllowTRCPopups("GameData", "AllowTRCPopups", true);

int QMRegistryInt(const char* pKey, const char* pValue, int fallback)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pValue, 0);
    if (pHandle == nullptr)
        return fallback;
    int value = fallback;
    pHandle->GetValue(&value);
    return value;
}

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
    probe.Close();
    Registry::Instance()->Load(pFileName);
}

struct QMRootBinder
{
    QMGameEntity* pRoot;
    int           bind;
    template <class F>
    void operator()(EventSystem::Channel* pChannel, const char* pName, F pFunc) const
    {
        if (pChannel == nullptr)
            return;
        if (bind)
            pChannel->AddHandler(pName, pRoot, pFunc);
        else
            pChannel->RemoveHandler(pName, pRoot, pFunc);
    }
};
} // namespace

QMGameEntityChannel::QMGameEntityChannel()
    : TEntityTypeChannel<QMGameEntityChannel>(TEntityTypeChannel<GameEntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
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
    m_pChannel->RegisterEvent<EntityHandle*>("StartupLoaded");
    m_pChannel->RegisterEvent<EntityHandle*>("FrontEndLoaded");
    m_pChannel->RegisterEvent<EntityHandle*, int>("LevelLoaded");
    m_pChannel->RegisterEvent<EntityHandle*, const char*, int>("StartedAtCheckpoint");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, int>("StartedAtCheckpoint2");
    m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, int>("SavedAtCheckpoint");
    m_pChannel->RegisterEvent<EntityHandle*, int>("SectorLoaded");
    m_pChannel->RegisterEvent<EntityHandle*, int>("NPCEncounteredChange");
}

QMGameEntity::QMGameEntity()
    : m_pCheckpointHandle(nullptr), m_Chapter(0), m_SaveSlot(0), m_SaveSlotLoaded(0), m_Loading(0),
      m_StartupUILoaded(0), m_FrontEndUILoaded(0), m_LevelLoaded(0), m_pTRCPopupMovieHandle(nullptr),
      m_pLoadingEntity(nullptr), m_LoadCookie(0), m_StartSectorPackageId(0), m_pCameraBehaviorEntity(nullptr),
      m_pFrontEndPlayer(nullptr), m_ShowInfo(0), m_pSaveGame(nullptr), m_pSharedGameData(nullptr),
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
}

void QMGameEntity::Initialize(const EntityDesc* pDesc)
{
    m_TRCActive = 0;
    m_TRCWaitingForInput = 0;
    m_PlayerCharacter = nullptr;
    m_ShowInfo = 0;
    GameEntity::Initialize(pDesc);
    KeyMappings::Instance()->LoadFromFile("KeyBind_App.bxml");
    DetermineLanguage();
    CreateSaveObjects();
    BindHandlers(1);
    UpdateInputSensitivity();
    WiiHBMManager::Instance.Initialize();
    if (IViewport* pViewport = SceneManager::Instance()->AddIViewport("MainViewport"))
        pViewport->Enable(1);
    InitializeB();
}

void QMGameEntity::InitializeB()
{
    const int   chapter = QMRegistryInt("Startup", "Chapter", 0);
    char        level[NAME_SIZE], checkpoint[NAME_SIZE];
    // The host may name another first scene for this run ("UI_Startup" boots the game's own screens).
    const char* pStartup = HostGetOptions()->pStartupLevel;
    snprintf(level, sizeof(level), "%s", pStartup != nullptr ? pStartup : QMRegistryString("Startup", "Level"));
    snprintf(checkpoint, sizeof(checkpoint), "%s", QMRegistryString("Startup", "Checkpoint"));
    EventSystem::Channel* pChannel = GetChannel();
    if (pChannel == nullptr)
        return;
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
        if (code == 0x80000001u)
        {
            StatusPrintf(SU_Engine, SI_Info, "\n*** Loading to Front End UI from Restart ***\n\n");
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
    pChannel->Queue("LoadLevel", GetHandle(), QMFrameText(level),
                    QMFrameText(checkpoint), chapter);
    s_QMAllowSaveData = false;
    s_QMAllowTRCPopups = false;
    if (chapter == 0)
    {
        QMLoadSettingsIfPresent("SaveData_Shared.registry");
        QMLoadSettingsIfPresent("SaveData_Chapter0.registry");
    }
    else
        ClearSaveData();
    {
        AllocationScope scope("Engine");
        SerializeSaveObjectsToMemory();
    }
    if (Renderer* pRenderer = Core::GetRenderer())
        pRenderer->EnableScreenSaver(0);
    // A level started straight from boot still shows the wrist-strap reminder over its first seconds.
    ShowStrapMessage();
}

void QMGameEntity::BindHandlers(int bind)
{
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
    on(pOwn, "ModulateColor", &QMGameEntity::OnModulateColor);
    on(pOwn, "ClearModulatedColor", &QMGameEntity::OnClearModulatedColor);
    on(pOwn, "InterpolateBackColor", &QMGameEntity::OnInterpolateBackColor);
    on(pOwn, "InterpolateFog", &QMGameEntity::OnInterpolateFog);
    on(pOwn, "InterpolateRimLight", &QMGameEntity::OnInterpolateRimLight);
    on(pOwn, "InterpolateDirectionalLight", &QMGameEntity::OnInterpolateDirectionalLight);
    on(pOwn, "InterpolateDirectionalLight2", &QMGameEntity::OnInterpolateDirectionalLight2);
    on(pOwn, "InterpolateDirectionalLight3", &QMGameEntity::OnInterpolateDirectionalLight3);

    Database* pDatabase = Core::GetDatabase();
    EventSystem::Channel* pDB = pDatabase != nullptr ? pDatabase->GetChannel() : nullptr;
    on(pDB, "PackageLoaded", &QMGameEntity::OnPackageLoaded);
    on(pDB, "PackageCancelled", &QMGameEntity::OnPackageCancelled);
    EventSystem::Channel* pSectors = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    on(pSectors, "SectorLoaded", &QMGameEntity::OnSectorLoaded);
    on(pSectors, "SectorLoadCancelled", &QMGameEntity::OnSectorLoadCancelled);
    on(pSectors, "SectorLoadBlockRequest", &QMGameEntity::OnSectorLoadBlockRequest);
    EventSystem::Channel* pEntities = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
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

int QMGameEntity::GetDifficultyMode()
{
    char path[96];
    snprintf(path, sizeof(path), "\\Shared_Game_Data\\Slots\\Slot%d\\Difficulty", m_SaveSlot);
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(path, 0);
    int             value = -1;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value >= DifficultyMode_Easy && value < DifficultyMode_NumModes ? value : (int)DifficultyMode_Normal;
}

int QMGameEntity::IsSaveDataAllowed()
{
    return s_QMAllowSaveData ? 1 : 0;
}

void QMGameEntity::Tick(float deltaSeconds)
{
    Entity::Tick(deltaSeconds);
    if (m_LevelLoadTimed && m_LevelLoaded && !m_Loading)
    {
        m_LevelLoadTimed = 0;
        StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: level %s loaded in %.1f ms, from its request to its first frame\n",
                     m_DatabaseName, m_LevelLoadTimer.TestSample() * 1000.0f);
    }
    QMDemoCameras::Tick(deltaSeconds);
    if (m_pDemoMachine != nullptr)
        m_pDemoMachine->Tick(deltaSeconds);
    if (m_TickGlobalVars)
    {
        LuaVM* pVM = LuaVM::GetInstance();
        pVM->PushLuaContext(&m_LuaContext);
        pVM->ExecuteFunction("TickGlobalVars", "d", (double)deltaSeconds);
        pVM->PopLuaContext();
    }
    if (m_FrontEndUILoaded)
        m_FEVideoManager.Tick(deltaSeconds);
}

void QMGameEntity::RenderSafeUpdate()
{
    GameEntity::RenderSafeUpdate();
    if (m_pStrapMessage != nullptr && !m_pStrapMessage->IsShown())
    {
        RemoveStrapMessage();
        // The startup UI's only screen is the reminder: once it has been read, on to the front end.
        if (m_StartupUILoaded && !m_Loading && GetChannel() != nullptr)
            GetChannel()->Queue("LoadFrontEndUI", GetHandle(), QMFrameText("UI_FrontEnd"));
    }
    m_ShowInfo = s_QMShowInfo ? 1 : 0;
}

void QMGameEntity::UnInitialize()
{
    RemoveStrapMessage();
    if (m_LevelLoaded)
        UnloadLevel();
    else if (m_FrontEndUILoaded)
        UnloadFrontEndUI();
    else if (m_StartupUILoaded)
        UnloadStartupUI();
    DeleteSaveObjects();
    BindHandlers(0);
    // Last: the root's own channel goes with it, and the handlers above come off that channel first.
    GameEntity::UnInitialize();
}
