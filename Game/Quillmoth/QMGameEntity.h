// The game's one root entity: what boot shows first, the three kinds of scene (startup UI, front end,
// level) loaded through package chains, chapters, slots and saves, presentation requests from scripts,
// localisation, fonts, the loading icon and the front-end videos. Everything else reaches it by
// events on its own channel.
#pragma once

#include "Engine/Core/Timer.h"
#include "Engine/Data/AssetDesc.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Script/LuaContext.h"
#include "Quillmoth/QMFEVideoManager.h"

class QMGameEntityChannel : public TEntityTypeChannel<QMGameEntityChannel>
{
public:
    static const char* GetName() { return "QMGameEntityChannel"; }
    QMGameEntityChannel();
};

class AssetHandle;
class EntityIDList;
class Player;
class QMSaveGame;
class QMSharedGameData;
class QMStrapMessage;
class StateMachine;

enum DifficultyMode
{
    DifficultyMode_Easy = 0,
    DifficultyMode_Normal = 1,
    DifficultyMode_Vextra = 2,
    DifficultyMode_Difficulty3 = 3,
    DifficultyMode_Difficulty4 = 4,
    DifficultyMode_NumModes = 5
};

class QMGameEntity : public GameEntity
{
    DECLARE_ENTITY_TYPE(QMGameEntity)

public:
    enum
    {
        NAME_SIZE = 64,
        NUM_BASE_SCRIPTS = 6
    };

    QMGameEntity();
    ~QMGameEntity() override;

    static QMGameEntity* GetQMInstance() { return &m_QMGameEntity; }
    // Creates the root's type channel, which declares its events.
    static void Register();

    void               RegisterTypes() override;
    void               Initialize(const EntityDesc* pDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    void               RenderSafeUpdate() override;

    const char*   GetLevelDatabaseName() override { return m_DatabaseName; }
    const char*   GetLevelCheckpointName() override { return m_CheckpointName; }
    int           GetLevelChapter() override { return m_Chapter; }
    int           GetSaveSlot() override { return m_SaveSlot; }
    int           ShowTRCMessage(const char* pMessageID) override;
    int           HideTRCMessage(const char* pMessageID) override;
    EntityHandle* GetTRCPopupMovie() override;
    // The current slot's difficulty; anything outside 0..4 (a missing value included) is Normal.
    int           GetDifficultyMode() override;
    int           IsSaveDataAllowed() override;
    EntityHandle* GetPlayerCharacter() override { return m_PlayerCharacter; }

    // What boot shows first, from the settings "Startup" "Level", "Checkpoint" and "Chapter".
    void InitializeB();

    // Scenes (each load first tears down whichever scene is up).
    void LoadStartupUI(const char* pDatabase);
    void StartStartupUI();
    void UnloadStartupUI();
    void UnloadCurrentScenes();
    void LoadFrontEndUI(const char* pDatabase);
    void StartFrontEndUI();
    void UnloadFrontEndUI();
    void LoadLevel(const char* pLevel, const char* pCheckpoint, int chapter);
    void StartLevel();
    void UnloadLevel();

    // Localisation, fonts and the loading icon.
    void        DetermineLanguage();
    void        LoadLocalizationPackage(const char* pHeap);
    void        UnloadLocalizationPackage();
    void        AddDynamicUIDatabase(const char* pLoadingIconName);
    void        RemoveDynamicUIDatabase();
    void        LoadFonts(const char* pHeap);
    void        UnloadFonts();
    void        LoadLoadingIcon(const char* pHeap);
    void        UnloadLoadingIcon();
    static const char* GetLocalizationPackageName(Language language, int usRegion);
    static const char* GetFontMovieName(Language language);
    static const char* GetStrapMessageWord(Language language, int usRegion);
    static Language    LanguageFromConsole(int consoleLanguage, int* pKnown);
    // The loading-icon movie: the given name, else the chapter's outside the front end, else a
    // generic one drawn at random.
    static void ChooseLoadingIconName(char* pOut, int outSize, const char* pGiven, int frontEnd, int chapter,
                                      int numGeneric, unsigned int random);
    static int  IsLongVideo(const char* pFileName);

    // Options re-applied from the shared save data.
    void UpdateMixGroupVolumes();
    void UpdateInputSensitivity();

    // Save objects and the slot flow; the save system's file fills these.
    void CreateSaveObjects();
    void DeleteSaveObjects();
    void ClearSaveData();
    void InitSaveData();
    void ResetCollections(int chapter);
    // Boot's direct start: both save objects serialised to their memory buffers only.
    void SerializeSaveObjectsToMemory();
    // The level's start: the registry values held in the slot object's memory buffer.
    void ApplySlotSaveData();
    // 1 when the flash memory's banner file verifies, so saves exist.
    int  VerifySaveBanner();

    int  IsLoading() const { return m_Loading; }
    int  IsLoadingBehindScreen() override;
    int  IsStartupUILoaded() const { return m_StartupUILoaded; }
    int  IsFrontEndUILoaded() const { return m_FrontEndUILoaded; }
    int  IsLevelLoaded() const { return m_LevelLoaded; }
    int  GetTickGlobalVars() const { return m_TickGlobalVars; }
    int  IsTRCActive() const { return m_TRCActive; }
    const char* GetLocalizationPackage() const { return m_LocalizationPackageName; }
    const AssetDesc& GetLoadingIconAssetDesc() const { return m_LoadingIconAssetDesc; }
    const AssetDesc& GetFontAssetDesc() const { return m_FontAssetDesc; }
    unsigned int GetLoadCookie() const { return m_LoadCookie; }
    QMFEVideoManager* GetFEVideoManager() { return &m_FEVideoManager; }

    // Writes one line naming how many live entities of each class the scene holds.
    static void LogLiveEntities(const char* pWhat);

    // Requests on the root's own channel.
    void OnLoadStartupUI(EntityHandle* pSender, const char* pLevel);
    void OnLoadFrontEndUI(EntityHandle* pSender, const char* pDatabase);
    void OnLoadLevel(EntityHandle* pSender, const char* pLevel, const char* pCheckpoint, int chapter);
    void OnSaveSharedData(EntityHandle* pSender);
    void OnLoadSharedData(EntityHandle* pSender);
    void OnSaveGame(EntityHandle* pSender);
    void OnQuickSaveGame(EntityHandle* pSender);
    void OnCreateGame(EntityHandle* pSender, int slot);
    void OnLoadGame(EntityHandle* pSender, int slot);
    void OnDeleteGame(EntityHandle* pSender, int slot);
    void OnResetChapter(EntityHandle* pSender, int chapter);
    void OnNextChapter(EntityHandle* pSender);
    void OnUpdateMixGroupVolumes(EntityHandle* pSender);
    void OnUpdateInputSensitivity(EntityHandle* pSender);
    void OnWarpPlayer(EntityHandle* pSender, EntityHandle* pFrom, EntityHandle* pTo);
    void OnInterpolateBackColor(EntityHandle* pSender, float time, int red, int green, int blue);
    void OnInterpolateFog(EntityHandle* pSender, float time, int red, int green, int blue, float startDistance,
                          float endDistance);
    void OnInterpolateRimLight(EntityHandle* pSender, float time, int red, int green, int blue);
    void OnInterpolateDirectionalLight(EntityHandle* pSender, float time, int red, int green, int blue);
    void OnInterpolateDirectionalLight2(EntityHandle* pSender, float time, int red, int green, int blue);
    void OnInterpolateDirectionalLight3(EntityHandle* pSender, float time, int red, int green, int blue);

    // Handlers on other channels.
    void OnPackageLoaded(unsigned int cookie);
    void OnPackageCancelled(unsigned int cookie);
    void OnSectorLoaded(EntityHandle* pSector);
    void OnSectorLoadCancelled(EntityHandle* pSector);
    void OnSectorLoadBlockRequest(EntityHandle* pSector);
    void OnRequestActivate(EntityHandle* pEntity);
    void OnCheckpointEntity_Entered(EntityHandle* pCheckpoint, int chapterEnd);
    void OnCheckpointEntity_Exited(EntityHandle* pCheckpoint, int chapterEnd);
    void OnUIFlashEntity_RegisterTRC(EntityHandle* pMovie);
    void OnUIFlashEntity_UnregisterTRC(EntityHandle* pMovie);
    void OnVideoEntity_Played(EntityHandle* pVideo, char* pFile);
    void OnVideoEntity_Stopped(EntityHandle* pVideo, char* pFile);
    void OnStartSectorPreLoaded(EntityHandle* pSector);
    void OnStartSectorLoaded(EntityHandle* pSector);
    void OnStartSectorLoadCancelled(EntityHandle* pSector);

private:
    static QMGameEntity m_QMGameEntity;

    // Binds (1) or removes (0) every handler of the start-up, in registration order.
    void BindHandlers(int bind);
    void BindStartSectorHandlers(EntityHandle* pSector, int bind);
    void InitSceneServices();
    void ReleaseSceneServices();
    void CreateMainCamera(int identityViewMatrix);
    void DestroyMainCamera();
    void CreateFrontEndPlayer();
    void DeleteFrontEndPlayer();
    void StartLoadedScene();
    // Entities on a collection's disable list; null handles skipped.
    void GatherDisabledByCollections(EntityIDList* pDisabled);
    int  GetDatabaseNumPackages(const char* pDatabase);

    // The debug read-out: sectors, camera position and frame rates at the screen's upper right.
    void CreateDebugLabels();
    void UpdateDebugLabels();
    void DestroyDebugLabels();
    void SetDebugLabelText(EntityHandle* pLabel, const char* pText);
    int  IsDebugLabel(const EntityHandle* pHandle) const;

    // The demo level's own scaffolding, run once the level has started.
    void StartDemoExtras();
    void StopDemoExtras();
    static void OnTimeLineEvent(EntityHandle* pTimeLine, const char* pVerb, const char* pNoun);
    static void OnMovieUIEvent(EntityHandle* pMovie, const char* pEventName);
    static void OnSectorLoading(EntityHandle* pSector);
    void LogGroundUnder(const char* pMarkerName);
    void LogMovingBodies();
    void LogSoundListener();
    void LogAttachments();
    void StartDemoMachine();
    void StopDemoMachine();
    void ShowStrapMessage();
    void RemoveStrapMessage();

    char              m_DatabaseName[NAME_SIZE];
    char              m_CheckpointName[NAME_SIZE];
    EntityHandle*     m_pCheckpointHandle;
    int               m_Chapter;
    int               m_SaveSlot;
    unsigned char     m_SaveSlotLoaded;
    int               m_Loading;
    int               m_StartupUILoaded;
    int               m_FrontEndUILoaded;
    int               m_LevelLoaded;
    char              m_LocalizationPackageName[NAME_SIZE];
    AssetDesc         m_LoadingIconAssetDesc;
    AssetDesc         m_FontAssetDesc;
    EntityHandle*     m_pTRCPopupMovieHandle;
    EntityHandle*     m_pLoadingEntity;
    unsigned int      m_LoadCookie;
    unsigned int      m_StartSectorPackageId;
    EntityHandle*     m_pCameraBehaviorEntity;
    AssetHandle*      m_pBaseScripts[NUM_BASE_SCRIPTS]; // GlobalFuncs .. Locomotion, in run order
    Player*           m_pFrontEndPlayer;
    int               m_ShowInfo;
    EntityHandle*     m_pLabel_FPS;
    EntityHandle*     m_pLabel_Idle;
    EntityHandle*     m_pLabel_UnsyncedFPS;
    EntityHandle*     m_pLabel_CameraPosition;
    EntityHandle*     m_pLabel_PrimarySector;
    EntityHandle*     m_pLabel_SecondarySector;
    QMSaveGame*       m_pSaveGame;
    QMSharedGameData* m_pSharedGameData;
    QMFEVideoManager  m_FEVideoManager;
    LuaContext        m_LuaContext;
    int               m_TickGlobalVars;
    int               m_TRCActive;
    int               m_TRCWaitingForInput;
    EntityHandle*     m_PlayerCharacter;

    int               m_HandlersBound;
    int               m_DynamicUIDatabase;
    StateMachine*     m_pDemoMachine;
    QMStrapMessage*   m_pStrapMessage;
    int               m_DemoExtras;
    Timer             m_LevelLoadTimer; // from a level request to the level's first frame
    int               m_LevelLoadTimed;
    int               m_Unloading; // a scene is being torn down: its cancelled loads start nothing
};
