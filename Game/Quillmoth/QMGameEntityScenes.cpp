// The game root's scenes: the startup UI, the front end and levels, each loaded through a chain of
// asynchronous packages and started when the chain ends.
#include "Quillmoth/QMGameEntity.h"

#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/QMStrapMessage.h"

#include "Engine/Audio/SoundManager.h"
#include "Engine/Cameras/Camera.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Cameras/FollowCamera3D.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Entities/CollectionEntity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityIDList.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Framework/WiiHBMManager.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Input/Player.h"
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Render/IViewport.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Data/LuaAsset.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/VScript.h"
#include "Engine/UI/ScaleformManager.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Host/WiiSDK/SC.h"
#include "Host/WiiSDK/VI.h"

#include <stdio.h>
#include <string.h>

namespace
{
// The order matters: LoadLevel runs the scripts in this order, keeps each in the m_pBaseScripts
// slot of the same index, and tests for index 1, GlobalVars, to switch on m_TickGlobalVars.
const char* const kQMBaseScripts[QMGameEntity::NUM_BASE_SCRIPTS] = {
    "GlobalFuncs", "GlobalVars", "CharacterEntity_Object", "AI_DecisionScript", "ScriptedMode", "Locomotion"};
// ReleaseSceneServices resets these heaps between scenes. The packages loaded below go into
// SectorA, SectorB, LevelShared and UI, so nothing from a package may be used after that reset.
const char* const kQMSceneHeaps[] = {"Effects", "Havok", "Lua", "LevelShared", "SectorA", "SectorB", "UI"};

// pOut must hold NAME_SIZE characters. Null text gives an empty string, and longer text is cut to
// NAME_SIZE - 1 characters plus the terminator. The two buffers must not overlap, as snprintf does
// not allow it.
void QMCopyName(char* pOut, const char* pText)
{
    snprintf(pOut, QMGameEntity::NAME_SIZE, "%s", pText != nullptr ? pText : "");
}

// Gives null for a null or empty name, an unknown name, or a handle with no entity behind it, so
// callers need just one test.
Entity* QMLookup(const char* pName)
{
    if (pName == nullptr || pName[0] == '\0')
        return nullptr;
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup(pName);
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

// An empty ID, an entity that is not there and an entity of another type all give null. A
// checkpoint without a second sector therefore needs no special case in the callers.
SectorEntity* QMSectorOf(const EntityID& id)
{
    if (id.IsEmpty())
        return nullptr;
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    // The type test comes before the static_cast, which checks nothing at run time.
    return pEntity != nullptr && pEntity->IsTypeOf(SectorEntity::Type.Id) ? static_cast<SectorEntity*>(pEntity) : nullptr;
}

CheckpointEntity* QMCheckpointNamed(const char* pName)
{
    Entity* pEntity = QMLookup(pName);
    return pEntity != nullptr && pEntity->IsTypeOf(CheckpointEntity::Type.Id) ? static_cast<CheckpointEntity*>(pEntity)
                                                                                : nullptr;
}

// Only the handles no entity holds: the engine's flush also forgets the bound ones (the managers',
// the root's), and the managers' later removal would then find fresh, empty handles.
void QMFreeUnboundEntityHandles()
{
    // Runs at the end of each scene's teardown, after the databases and services are gone. Callers
    // clear m_pCheckpointHandle afterwards, since the handle it points to may be among those
    // deleted here.
    SceneAsset::EntityHandleHash* pHash = SceneAsset::GetEntityHandleHash();
    pHash->EnumReset();
    const EntityID* pKey = nullptr;
    EntityHandle*   pHandle = nullptr;
    while (pHash->EnumNext(&pKey, &pHandle))
    {
        if (pHandle->m_pEntity != nullptr)
            continue;
        // The handle leaves the hash before it is deleted, so the hash never holds a freed
        // pointer.
        pHash->Remove(pKey, nullptr, nullptr);
        delete pHandle;
    }
}

// Normal priority is for the time a scene loads or a sector blocks play, low priority for loading
// behind a running scene. Without a database nothing happens.
void QMSetLoaderPriority(int normal)
{
    if (Database* pDatabase = Core::GetDatabase())
    {
        if (normal)
            pDatabase->SetLoaderNormalPriority();
        else
            pDatabase->SetLoaderLowPriority();
    }
}
} // namespace

// Zero also stands for "no database". LoadLevel compares the count with 1 to choose the heap for
// the level's packages.
int QMGameEntity::GetDatabaseNumPackages(const char* pDatabase)
{
    Database* pDB = Core::GetDatabase();
    return pDB != nullptr ? (int)pDB->NumPackagesInDB(pDatabase) : 0;
}

// Leaves the scene manager paused and the loader at normal priority. StartStartupUI,
// StartFrontEndUI and StartLevel undo both once their scene is ready.
void QMGameEntity::InitSceneServices()
{
    HavokManager::Instance()->InitWorld();
    LuaVM::GetInstance()->Initialize();
    ScaleformManager::Initialize();
    VScript::VScript::InitializeSystem();
    SceneManager::Instance()->Pause(1, 0, 0);
    QMSetLoaderPriority(1);
}

// Shuts the services down in the reverse order of InitSceneServices, and resets the heaps last,
// when the services that may have used them are gone. The callers unload their databases and
// destroy the camera first.
void QMGameEntity::ReleaseSceneServices()
{
    VScript::VScript::UnInitializeSystem();
    ScaleformManager::Release();
    // A scene torn down before it started leaves no loading pause behind for the next one.
    SceneManager::Instance()->Pause(0, 0, 0);
    LuaVM::GetInstance()->UnInitialize();
    HavokManager::Instance()->UnInitWorld();
    Database* pDatabase = Core::GetDatabase();
    for (const char* pHeapName : kQMSceneHeaps)
    {
        Heap* pHeap = MemoryManager::Instance()->GetHeap(pHeapName);
        if (pHeap == nullptr)
            continue;
        // The loader may still be writing into this heap, so it has to leave before the memory is
        // reset under it.
        if (pDatabase != nullptr)
            pDatabase->WaitForLoaderToLeaveHeap(pHeap->GetHeapID());
        MemoryManager::Instance()->ResetHeap(pHeap);
    }
}

// "MainCamera" places the view of the main viewport through its camera behaviours.
void QMGameEntity::CreateMainCamera(int identityViewMatrix)
{
    IViewport* pViewport = SceneManager::Instance()->GetIViewport("MainViewport");
    // A camera that already exists is kept, so a second call does not register another
    // "MainCamera".
    if (pViewport == nullptr || m_pCameraBehaviorEntity != nullptr)
        return;
    // LoadLevel alone asks for the identity matrix. The startup UI and the front end keep the
    // matrix the viewport's camera already has.
    if (identityViewMatrix && pViewport->GetCamera() != nullptr)
        pViewport->GetCamera()->SetWorldMatrix(&Math::IdentityMatrix);
    CameraBehaviorEntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    snprintf(desc.m_Name, sizeof(desc.m_Name), "MainCamera");
    // StartLevel finds this entity by its name, so it has to be in the lookup.
    desc.m_AddNameToLookup = 1;
    desc.m_pCamera = pViewport->GetCamera();
    VXSetMemoryInfo(__FILE__, __LINE__);
    CameraBehaviorEntity* pCamera = new CameraBehaviorEntity;
    pCamera->Initialize(&desc);
    // SceneAsset comes first because it returns the handle that the scene manager is then given.
    // DestroyMainCamera later takes the entity out of both and deletes it.
    m_pCameraBehaviorEntity = SceneAsset::AddEntity(pCamera);
    SceneManager::Instance()->AddEntity(m_pCameraBehaviorEntity);
}

void QMGameEntity::DestroyMainCamera()
{
    // The entity is read through the handle before the field is cleared. The cleared field lets
    // CreateMainCamera build a new camera for the next scene.
    Entity* pCamera = m_pCameraBehaviorEntity != nullptr ? m_pCameraBehaviorEntity->GetEntity() : nullptr;
    m_pCameraBehaviorEntity = nullptr;
    if (pCamera == nullptr)
        return;
    // The scene manager lets go of the entity while it is still initialized and its handle can
    // still be found. SceneAsset follows after UnInitialize, and the memory goes last, when
    // neither of them refers to it.
    SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(pCamera->GetEntityID()));
    pCamera->UnInitialize();
    SceneAsset::RemoveEntity(pCamera);
    delete pCamera;
}

// The startup UI and the front end use this player. LoadLevel creates none, as a level works with
// the Player1 entity from its own packages.
void QMGameEntity::CreateFrontEndPlayer()
{
    if (m_pFrontEndPlayer != nullptr)
        return;
    VXSetMemoryInfo(__FILE__, __LINE__);
    m_pFrontEndPlayer = new Player;
    m_pFrontEndPlayer->Initialize(PlayerHuman, nullptr);
}

void QMGameEntity::DeleteFrontEndPlayer()
{
    // Deleting a null pointer does nothing in C++, so this may run when no player was created.
    delete m_pFrontEndPlayer;
    m_pFrontEndPlayer = nullptr;
}

// Whatever scenes are up go before the next one loads.
void QMGameEntity::UnloadCurrentScenes()
{
    // Each Unload method clears its own flag, so calling this with no scene up does nothing. The
    // Load methods call it before they set their new flag, otherwise it would tear down the scene
    // being loaded.
    if (m_StartupUILoaded)
        UnloadStartupUI();
    if (m_FrontEndUILoaded)
        UnloadFrontEndUI();
    else if (m_LevelLoaded)
        UnloadLevel();
}

// ---- startup UI ----

void QMGameEntity::LoadStartupUI(const char* pDatabase)
{
    AllocationScope scope("Engine");
    m_Loading = 1;
    WiiHBMManager::Instance.SetIsHBMAllowed(0);
    UnloadCurrentScenes();
    m_StartupUILoaded = 1;
    // The name is replaced after the unload, because the teardown of the old scene still uses
    // m_DatabaseName to unload its database.
    QMCopyName(m_DatabaseName, pDatabase);
    InitSceneServices();
    CreateFrontEndPlayer();
    CreateMainCamera(0);
    Database* pDB = Core::GetDatabase();
    pDB->LoadDB("Database\\", m_DatabaseName);
    // The scene's package has the same name as its database. The cookie is what OnPackageLoaded
    // later compares to recognise the package this load waits for.
    m_LoadCookie = pDB->DoesPackageExist(m_DatabaseName, m_DatabaseName)
                       ? pDB->LoadPackage(m_DatabaseName, m_DatabaseName, "SectorA", 0, 0.0f)
                       : 0;
    // OnPackageLoaded ignores a cookie of zero, so without a request no callback would start the
    // scene. It starts here instead.
    if (m_LoadCookie == 0)
        StartLoadedScene();
}

// Runs once the startup package is in, or at once if there is none. It picks the strap reminder's
// movie by language and region, then reports StartupLoaded while the scene is still paused.
void QMGameEntity::StartStartupUI()
{
    AllocationScope scope("Engine");
    const char* pWord = GetStrapMessageWord(m_Language, WiiDVDReader::Instance()->IsUSRegion());
    char package[NAME_SIZE], movie[NAME_SIZE];
    // The same word builds both names: for a word "xx" the package is StrapMessage_xx and the
    // movie FrontEnd_00_StrapMessage_xx. Package and movie must follow this pattern to be found.
    snprintf(package, sizeof(package), "StrapMessage_%s", pWord);
    snprintf(movie, sizeof(movie), "FrontEnd_00_StrapMessage_%s", pWord);
    Database* pDB = Core::GetDatabase();
    if (pDB->DoesPackageExist(m_DatabaseName, package))
        pDB->LoadPackage(m_DatabaseName, package, "SectorA", 1, 0.0f);
    // This entity comes from the scene assets that OnPackageLoaded added, so the lookup works only
    // after that step.
    EntityHandle*  pEntityHandle = SceneManager::Instance()->GetEntityFromLookup("01_StrapReminder");
    UIFlashEntity* pStrap = pEntityHandle != nullptr ? ENTITY_FROM_HANDLE(pEntityHandle, UIFlashEntity) : nullptr;
    if (pStrap != nullptr)
    {
        AssetHandle* pAsset = pDB->GetAssetHandle(movie, SWFAsset::Type.Id, 0);
        VX_ASSERT(NULL != pAsset, "Could not find Strap Message Asset for: %s", movie);
        // Without an asset the movie entity keeps the one it has and is played all the same.
        if (pAsset != nullptr)
            pStrap->SetSWFAsset(pAsset);
        pStrap->Play();
        // The movie is told about PAL and wide screen only after Play. For other formats it gets
        // no call and stays as it was made.
        if (VIGetTvFormat() == 1)
            pStrap->Invoke("SetPal");
        if (SCGetAspectRatio() != 0)
            pStrap->Invoke("SetWide");
    }
    else
    {
        // The disc's startup scene draws the reminder with the engine's own screen.
        ShowStrapMessage();
    }
    m_TRCActive = 1;
    LuaVM::GetInstance()->ForceFullGarbageCollect();
    if (GetChannel() != nullptr)
        GetChannel()->Send("StartupLoaded", GetHandle());
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: startup UI %s started\n", m_DatabaseName);
    QMSetLoaderPriority(0);
    SceneManager::Instance()->Pause(0, 0, 0);
    Core::GetInputManager()->SuspendAllPointerModes(1);
    WiiHBMManager::Instance.SetIsBanIconAllowed(1);
    WiiHBMManager::Instance.BeginWristStrapDisplay();
    // While m_Loading is set, the sector handlers below leave the loader's priority alone, so it
    // is cleared once the start has set that priority.
    m_Loading = 0;
}

void QMGameEntity::UnloadStartupUI()
{
    AllocationScope scope("Engine");
    // Until this is cleared, the package and start sector callbacks return without starting
    // anything, so events raised by the teardown cannot bring the scene up.
    m_Unloading = 1;
    // A package that arrives late no longer matches, even after m_Unloading is cleared again.
    m_LoadCookie = 0;
    m_TRCActive = 0;
    RemoveStrapMessage();
    if (SoundManager* pSound = Core::GetSoundManager())
        pSound->StopAllSounds();
    Core::GetDatabase()->UnloadDB(m_DatabaseName);
    DestroyMainCamera();
    ReleaseSceneServices();
    DeleteFrontEndPlayer();
    QMFreeUnboundEntityHandles();
    m_pCheckpointHandle = nullptr;
    m_StartupUILoaded = 0;
    m_Unloading = 0;
}

// ---- front end ----

void QMGameEntity::LoadFrontEndUI(const char* pDatabase)
{
    AllocationScope scope("Engine");
    m_Loading = 1;
    WiiHBMManager::Instance.SetIsBanIconAllowed(1);
    WiiHBMManager::Instance.SetIsHBMAllowed(0);
    Core::GetInputManager()->EnableSoftReset(1);
    // Read before UnloadCurrentScenes, which clears m_LevelLoaded. It decides below between the
    // plain dynamic UI database and the renderer's loading display with Legal_LoadingIcon.
    const int fromLevel = m_LevelLoaded;
    char      database[NAME_SIZE];
    // A local copy, taken before the teardown, so the name holds even if the caller's string does
    // not outlive the old scene.
    QMCopyName(database, pDatabase);
    UnloadCurrentScenes();
    m_FrontEndUILoaded = 1;
    QMCopyName(m_DatabaseName, database);
    InitSceneServices();
    CreateFrontEndPlayer();
    CreateMainCamera(0);
    Database* pDB = Core::GetDatabase();
    pDB->LoadDB("Database\\", "UI");
    pDB->LoadDB("Database\\", m_DatabaseName);
    if (fromLevel)
        AddDynamicUIDatabase(nullptr);
    else
    {
        Core::GetRenderer()->ShowLoading(1);
        AddDynamicUIDatabase("Legal_LoadingIcon");
    }
    LoadLocalizationPackage("UI");
    LoadFonts("UI");
    LoadLoadingIcon("Overflow");
    if (pDB->DoesPackageExist(m_DatabaseName, "Preload"))
    {
        // The asset is looked up on the very next line, so this request passes 1 as its fourth
        // argument, unlike the chained packages, which pass 0 and are waited for by cookie.
        pDB->LoadPackage(m_DatabaseName, "Preload", "LevelShared", 1, 0.0f);
        AssetHandle* pLUAAssetHandle = pDB->GetAssetHandle("UI_FrontEnd_VideoManager", LuaAsset::Type.Id, 0);
        VX_ASSERT(pLUAAssetHandle != NULL,
                  "QMGameEntity::LoadFrontEndUI - No LUA asset named UI_FrontEnd_VideoManager found in the Preload package");
        // A handle can exist before its asset is loaded, and only a loaded script can be run.
        if (pLUAAssetHandle != nullptr && pLUAAssetHandle->IsAssetLoaded())
        {
            LuaVM::GetInstance()->ExecuteLuaAsset(pLUAAssetHandle);
            LuaVM::GetInstance()->AddChunkRef(pLUAAssetHandle);
            m_FEVideoManager.Initialize(pLUAAssetHandle);
        }
    }
    // ExtraData comes first if there is any, and OnPackageLoaded then requests the main package.
    // Without it the main package is requested directly.
    if (pDB->DoesPackageExist(m_DatabaseName, "ExtraData"))
        m_LoadCookie = pDB->LoadPackage(m_DatabaseName, "ExtraData", "SectorB", 0, 0.0f);
    else if (pDB->DoesPackageExist(m_DatabaseName, m_DatabaseName))
        m_LoadCookie = pDB->LoadPackage(m_DatabaseName, m_DatabaseName, "SectorA", 0, 0.0f);
    else
        m_LoadCookie = 0;
    // No request was accepted, so no callback will follow. The loading display is taken down here
    // and the front end starts with what is there.
    if (m_LoadCookie == 0)
    {
        Core::GetRenderer()->ShowLoading(0);
        StartLoadedScene();
    }
}

// The front end has bound its movies' UI events (only a front end that started has).
static int s_QMFrontEndHearsUIEvents = 0;

// Reads or creates the shared save data, binds the movies' UI events and tells the listeners, then
// releases the pause and allows the home button menu. m_Loading is cleared last.
void QMGameEntity::StartFrontEndUI()
{
    AllocationScope scope("Engine");
    m_TRCActive = 1;
    UnloadLoadingIcon();
    LuaVM::GetInstance()->ForceFullGarbageCollect();
    // A banner that verifies means there is shared data to load. Otherwise the save data is set up
    // from scratch.
    if (VerifySaveBanner())
        OnLoadSharedData(GetHandle());
    else
        InitSaveData();
    UpdateMixGroupVolumes();
    // The front end's menu tells what it shows and what the player asks of it.
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    // The flag keeps the handler from being added twice, which would make one UI event arrive
    // twice.
    if (pMovies != nullptr && !s_QMFrontEndHearsUIEvents)
    {
        pMovies->AddHandler("UIEvent", &QMGameEntity::OnMovieUIEvent);
        s_QMFrontEndHearsUIEvents = 1;
    }
    if (GetChannel() != nullptr)
        GetChannel()->Send("FrontEndLoaded", GetHandle());
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: front end %s started\n", m_DatabaseName);
    QMSetLoaderPriority(0);
    SceneManager::Instance()->Pause(0, 0, 0);
    WiiHBMManager::Instance.SetIsHBMAllowed(1);
    Core::GetInputManager()->SuspendAllPointerModes(1);
    m_Loading = 0;
}

void QMGameEntity::UnloadFrontEndUI()
{
    AllocationScope scope("Engine");
    m_Unloading = 1;
    m_LoadCookie = 0;
    m_TRCActive = 0;
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    // The handler is removed only if StartFrontEndUI got as far as adding it. A front end torn
    // down while still loading never did.
    if (pMovies != nullptr && s_QMFrontEndHearsUIEvents)
        pMovies->RemoveHandler("UIEvent", &QMGameEntity::OnMovieUIEvent);
    s_QMFrontEndHearsUIEvents = 0;
    if (SoundManager* pSound = Core::GetSoundManager())
        pSound->StopAllSounds();
    // The video manager works with a script from the Preload package, so it lets go before that
    // database is unloaded and before ReleaseSceneServices shuts Lua down.
    m_FEVideoManager.Uninitialize();
    UnloadLoadingIcon();
    UnloadFonts();
    UnloadLocalizationPackage();
    RemoveDynamicUIDatabase();
    Database* pDB = Core::GetDatabase();
    pDB->UnloadDB("UI");
    pDB->UnloadDB(m_DatabaseName);
    DestroyMainCamera();
    ReleaseSceneServices();
    DeleteFrontEndPlayer();
    QMFreeUnboundEntityHandles();
    m_pCheckpointHandle = nullptr;
    m_FrontEndUILoaded = 0;
    m_Unloading = 0;
}

// ---- levels ----

void QMGameEntity::OnLoadStartupUI(EntityHandle*, const char* pLevel)
{
    // A null name becomes an empty one, which LoadStartupUI passes on as the database name.
    LoadStartupUI(pLevel != nullptr ? pLevel : "");
}

void QMGameEntity::OnLoadFrontEndUI(EntityHandle*, const char* pDatabase)
{
    // Null and empty both mean the default front end database.
    LoadFrontEndUI(pDatabase != nullptr && pDatabase[0] != '\0' ? pDatabase : "UI_FrontEnd");
}

void QMGameEntity::OnLoadLevel(EntityHandle*, const char* pDatabaseName, const char* pCheckpointName, int chapter)
{
    VX_ASSERT(pDatabaseName && pCheckpointName, "This handler cannot receive NULL arguments");
    // A missing name counts as an empty one: the current level or checkpoint is kept.
    LoadLevel(pDatabaseName != nullptr ? pDatabaseName : "", pCheckpointName != nullptr ? pCheckpointName : "", chapter);
}

// Tears down the old scene, settles chapter, database and checkpoint, loads the databases and base
// scripts, then requests the first package of the chain. OnPackageLoaded and the start sector
// handlers carry it on to StartLevel.
void QMGameEntity::LoadLevel(const char* pLevel, const char* pCheckpoint, int chapter)
{
    AllocationScope scope("Engine");
    m_LevelLoadTimer.StartSample();
    m_LevelLoadTimed = 1;
    m_Loading = 1;
    WiiHBMManager::Instance.SetIsBanIconAllowed(1);
    WiiHBMManager::Instance.SetIsHBMAllowed(0);
    // The arguments may live in the frame's strings or in the fields the teardown clears.
    char level[NAME_SIZE], checkpoint[NAME_SIZE];
    QMCopyName(level, pLevel);
    QMCopyName(checkpoint, pCheckpoint);
    UnloadCurrentScenes();
    // Zero or less keeps the current chapter. The fields change only after the teardown, since
    // UnloadLevel still needs the old chapter for ResetCollections and the old database name for
    // UnloadDB.
    if (chapter > 0)
        m_Chapter = chapter;
    if (level[0] != '\0')
        QMCopyName(m_DatabaseName, level);
    if (checkpoint[0] != '\0')
        QMCopyName(m_CheckpointName, checkpoint);
    m_LevelLoaded = 1;
    InitSceneServices();
    if (m_Chapter > 0)
    {
        // A chapter above zero decides the database, whatever level name was passed: chapter 3
        // gives "-Level- Chapter3". The passed name counts only while m_Chapter is zero or less.
        snprintf(m_DatabaseName, sizeof(m_DatabaseName), "-Level- Chapter%d", m_Chapter);
        // Tests the argument's copy, not the field, which may still hold the last level's
        // checkpoint. A checkpoint asked for by name wins over the one in the registry.
        if (checkpoint[0] == '\0')
        {
            char key[64];
            // For chapter 3 the key is SaveData\Chapter3\ChapterInfo. If it holds no checkpoint,
            // m_CheckpointName stays as it was.
            snprintf(key, sizeof(key), "SaveData\\Chapter%d\\ChapterInfo", m_Chapter);
            RegistryHandle* pHandle = Registry::Instance()->GetHandle(key, "CurrentCheckpoint", 0);
            const char*     pText = nullptr;
            if (pHandle != nullptr)
                pHandle->GetValue(&pText);
            if (pText != nullptr && pText[0] != '\0')
                QMCopyName(m_CheckpointName, pText);
        }
    }
    if (RegistryHandle* pChapter = Registry::Instance()->GetHandle("GameData", "CurrentChapter", 0))
        pChapter->SetValue(m_Chapter);
    StatusPrintf(SU_Engine, SI_Info, "\n\n***** Loading *****\nLevel:\t%s\nCheckpoint:\t%s\nChapter:\t%d\n\n", m_DatabaseName,
                 m_CheckpointName, m_Chapter);
    CreateMainCamera(1);

    Database* pDB = Core::GetDatabase();
    pDB->LoadDB("Database\\", "UI");
    pDB->LoadDB("Database\\", m_DatabaseName);
    AddDynamicUIDatabase(nullptr);
    LoadLocalizationPackage("UI");
    LoadFonts("UI");
    LoadLoadingIcon("Overflow");

    // A database with a single package puts it in SectorA. One with InGameUI and a level package
    // has at least two, so it gets LevelShared, the same heap OnPackageLoaded uses when it
    // requests the level package after InGameUI.
    const char* pHeap = GetDatabaseNumPackages(m_DatabaseName) == 1 ? "SectorA" : "LevelShared";
    // Loaded ahead of the base scripts, which are looked up right after it and run only if they
    // are loaded by then.
    if (pDB->DoesPackageExist(m_DatabaseName, "Preload"))
        pDB->LoadPackage(m_DatabaseName, "Preload", pHeap, 1, 0.0f);
    m_TickGlobalVars = 0;
    for (int i = 0; i < NUM_BASE_SCRIPTS; ++i)
    {
        AssetHandle* pScript = pDB->GetAssetHandle(kQMBaseScripts[i], LuaAsset::Type.Id, 0);
        // A script that is absent or not loaded is passed over and its slot is not written, so a
        // level may come with only some of them.
        if (pScript == nullptr || !pScript->IsAssetLoaded())
            continue;
        m_pBaseScripts[i] = pScript;
        LuaVM::GetInstance()->ExecuteLuaAsset(pScript);
        // Each reference taken here is given back in UnloadLevel, which goes by the filled slots
        // of m_pBaseScripts.
        LuaVM::GetInstance()->AddChunkRef(pScript);
        if (i == 1)
            m_TickGlobalVars = 1;
    }
    // InGameUI goes first and into its own heap. OnPackageLoaded requests the level package once
    // it has arrived.
    if (pDB->DoesPackageExist(m_DatabaseName, "InGameUI"))
        m_LoadCookie = pDB->LoadPackage(m_DatabaseName, "InGameUI", "UI", 0, 0.0f);
    else if (pDB->DoesPackageExist(m_DatabaseName, m_DatabaseName))
        m_LoadCookie = pDB->LoadPackage(m_DatabaseName, m_DatabaseName, pHeap, 0, 0.0f);
    else
        m_LoadCookie = 0;
    // A database without the level's package can never finish its chain: start what there is.
    if (m_LoadCookie == 0)
    {
        StatusPrintf(SU_Engine, SI_Error, "QMGameEntity: level database %s has no package %s\n", m_DatabaseName,
                     m_DatabaseName);
        StartLoadedScene();
    }
}

// Picks the start method by the flag its Load method set. That flag has to be set before the first
// package is requested, or nothing would start.
void QMGameEntity::StartLoadedScene()
{
    if (m_StartupUILoaded)
        StartStartupUI();
    if (m_FrontEndUILoaded)
        StartFrontEndUI();
    else if (m_LevelLoaded)
        StartLevel();
}

// Drives the load chain: each awaited package adds its scenes, then either requests the next step
// and returns, or falls through to StartLoadedScene. A full level goes InGameUI, level package,
// player package, first sector, second sector, StartLevel.
void QMGameEntity::OnPackageLoaded(unsigned int cookie)
{
    // Packages that the chain does not wait for end here, such as those of sectors streamed in
    // during play.
    if (cookie == 0 || cookie != m_LoadCookie || m_Unloading)
        return;
    // Cleared before the next request, so the same cookie is not handled twice and zero means that
    // nothing is awaited.
    m_LoadCookie = 0;
    Database*                      pDB = Core::GetDatabase();
    DatabaseDBStruct::PackageDesc* pDesc = pDB->GetPackageDesc(cookie);
    const char*                    pPackage = pDesc != nullptr ? pDesc->m_Package.m_Name : "";
    if (pDesc != nullptr)
    {
        AllocationScope scope("Engine");
        for (unsigned int i = 0; i < pDesc->m_Package.m_NumAssets; ++i)
        {
            AssetHandle* pHandle = pDesc->m_Package.m_pAssets[i].m_pAssetHandle;
            // Only scene assets are handed to the scene manager. This comes before the lookups
            // below, because the checkpoint and the sectors are entities of those scenes.
            if (pHandle != nullptr && pHandle->GetType() == SceneAsset::Type.Id)
                SceneManager::Instance()->AddSceneAsset(pHandle, 1);
        }
    }
    char package[NAME_SIZE];
    // Copied before more packages are requested, so the comparisons below do not depend on the
    // database's descriptor. Without a descriptor the name is empty and matches no step.
    QMCopyName(package, pPackage);

    if (m_FrontEndUILoaded)
    {
        if (strcmp(package, "ExtraData") == 0)
        {
            m_LoadCookie = pDB->LoadPackage(m_DatabaseName, m_DatabaseName, "SectorA", 0, 0.0f);
            // If the main package could not be requested, control falls through: the loading
            // display goes and the front end starts without it.
            if (m_LoadCookie != 0)
                return;
        }
        Core::GetRenderer()->ShowLoading(0);
    }
    else if (m_LevelLoaded && strcmp(package, "InGameUI") == 0)
    {
        StatusPrintf(SU_Engine, SI_Info, "\n---------- InGameUI Loaded\n\n");
        // A refused request leaves the cookie at zero and goes straight to StartLoadedScene,
        // without the player or sector steps.
        m_LoadCookie = pDB->LoadPackage(m_DatabaseName, m_DatabaseName, "LevelShared", 0, 0.0f);
        if (m_LoadCookie != 0)
            return;
    }
    else if (m_LevelLoaded)
    {
        // Looked up again at each step, as the checkpoint can only be found once the scene that
        // holds it has been added.
        CheckpointEntity* pCheckpoint = QMCheckpointNamed(m_CheckpointName);
        // The level's own package leads to the player step. The player's package has another name,
        // so it skips this block and goes on to the sector.
        if (strcmp(package, m_DatabaseName) == 0)
        {
            StatusPrintf(SU_Engine, SI_Info, "\n---------- Shared Loaded\n\n");
            const char* pPlayerPackage = nullptr;
            // The checkpoint's character type picks the player: "TAR" gives Player_TAR, anything
            // else Player_SCO. Without a checkpoint Player_TAR is used if the database has it, and
            // if not the level starts at once.
            if (pCheckpoint != nullptr)
                pPlayerPackage = strcmp(pCheckpoint->GetCharacterType(), "TAR") == 0 ? "Player_TAR" : "Player_SCO";
            else if (pDB->DoesPackageExist(m_DatabaseName, "Player_TAR"))
                pPlayerPackage = "Player_TAR";
            if (pPlayerPackage != nullptr)
            {
                if (RegistryHandle* pCharacter = Registry::Instance()->GetHandle("GameData", "CurrentCharacter", 0))
                    pCharacter->SetValue(pPlayerPackage + 7);
                // A level without that player's package goes on as if the player had loaded.
                if (pDB->DoesPackageExist(m_DatabaseName, pPlayerPackage))
                {
                    m_LoadCookie = pDB->LoadPackage(m_DatabaseName, pPlayerPackage, "LevelShared", 0, 0.0f);
                    if (m_LoadCookie != 0)
                        return;
                }
            }
            else
            {
                StartLoadedScene();
                return;
            }
        }
        // With no checkpoint or no first sector there is nothing more to wait for, and the level
        // starts below.
        SectorEntity* pSector = pCheckpoint != nullptr ? QMSectorOf(pCheckpoint->GetSector1()) : nullptr;
        if (pSector != nullptr)
        {
            EntityHandle* pSectorHandle = SceneAsset::GetEntityHandle(pSector->GetEntityID());
            // The handlers are bound before Load, so an event sent during that call is not missed.
            // From here the chain continues in OnStartSectorLoaded or OnStartSectorLoadCancelled.
            BindStartSectorHandlers(pSectorHandle, 1);
            pSector->Load(0.0f);
            return;
        }
    }
    StartLoadedScene();
}

void QMGameEntity::OnPackageCancelled(unsigned int cookie)
{
    // The chain waits for exactly this package: without it the scene would never start.
    if (cookie == 0 || cookie != m_LoadCookie || m_Unloading)
        return;
    StatusPrintf(SU_Engine, SI_Warning, "QMGameEntity: the package the load waited for was cancelled\n");
    m_LoadCookie = 0;
    // The front end may still have the loading display up, and the step that would have taken it
    // down is not coming.
    Core::GetRenderer()->ShowLoading(0);
    StartLoadedScene();
}

// Adds or removes the same three handlers as a set, with this object and the same methods, so that
// a removal matches its addition. A sector without an entity or channel is left alone.
void QMGameEntity::BindStartSectorHandlers(EntityHandle* pSector, int bind)
{
    Entity*               pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    EventSystem::Channel* pChannel = pEntity != nullptr ? pEntity->GetChannel() : nullptr;
    if (pChannel == nullptr)
        return;
    if (bind)
    {
        pChannel->AddHandler("SectorPreLoaded", this, &QMGameEntity::OnStartSectorPreLoaded);
        pChannel->AddHandler("SectorLoaded", this, &QMGameEntity::OnStartSectorLoaded);
        pChannel->AddHandler("SectorLoadCancelled", this, &QMGameEntity::OnStartSectorLoadCancelled);
    }
    else
    {
        pChannel->RemoveHandler("SectorPreLoaded", this, &QMGameEntity::OnStartSectorPreLoaded);
        pChannel->RemoveHandler("SectorLoaded", this, &QMGameEntity::OnStartSectorLoaded);
        pChannel->RemoveHandler("SectorLoadCancelled", this, &QMGameEntity::OnStartSectorLoadCancelled);
    }
}

// Shows the sector as soon as it is preloaded, ahead of SectorLoaded. The handlers stay bound,
// because the chain still waits for that event.
void QMGameEntity::OnStartSectorPreLoaded(EntityHandle* pSector)
{
    Entity* pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    if (pEntity != nullptr)
        pEntity->Show(1);
}

// Runs once for each of the checkpoint's sectors. After the first it requests the second and
// returns. After the second, or if there is none, it disables the checkpoints of other characters
// and starts the scene.
void QMGameEntity::OnStartSectorLoaded(EntityHandle* pSector)
{
    // Unbound even during a teardown, so that later loads of this sector do not start the level
    // again.
    BindStartSectorHandlers(pSector, 0);
    if (m_Unloading)
        return;
    CheckpointEntity* pCheckpoint = QMCheckpointNamed(m_CheckpointName);
    if (pCheckpoint != nullptr)
    {
        SectorEntity* pSecond = QMSectorOf(pCheckpoint->GetSector2());
        Entity*       pLoaded = pSector != nullptr ? pSector->GetEntity() : nullptr;
        // The checkpoint's first sector becomes the primary one. When the second arrives, this
        // test keeps it from taking over that place.
        if (pLoaded != pSecond)
            SectorEntity::TogglePrimarySector(pSector);
        // On the second pass the loaded sector is the second sector itself, so the test fails and
        // the chain ends. It fails too when both IDs name the same sector, which is then loaded
        // once.
        if (pSecond != nullptr && pSecond != pLoaded)
        {
            EntityHandle* pSecondHandle = SceneAsset::GetEntityHandle(pSecond->GetEntityID());
            BindStartSectorHandlers(pSecondHandle, 1);
            pSecond->Load(0.0f);
            return;
        }
    }
    Entity* pPlayer = QMLookup("Player1");
    if (pPlayer != nullptr && pPlayer->IsTypeOf(CharacterEntity::Type.Id))
    {
        // A player of no kind matches none: it keeps every checkpoint rather than losing them all.
        const char* pPrefix = static_cast<CharacterEntity*>(pPlayer)->GetCharacterPrefix();
        if (pPrefix == nullptr || pPrefix[0] == '\0')
            pPrefix = nullptr;
        ContainerList<EntityHandle*> checkpoints(64, 32, 2147483647);
        // Without a prefix the list stays empty, so the loop below has nothing to disable.
        if (pPrefix != nullptr)
            SceneManager::Instance()->GetEntityByType(CheckpointEntity::Type.Id, &checkpoints);
        for (int i = 0; i < checkpoints.GetSize(); ++i)
        {
            CheckpointEntity* pOne = static_cast<CheckpointEntity*>(checkpoints[i]->GetEntity());
            // With a player prefix of "TAR", a checkpoint of type "SCO" is disabled and one of
            // type "TAR" stays as it is.
            if (pOne != nullptr && strcmp(pOne->GetCharacterType(), pPrefix) != 0)
                pOne->Enable(0);
        }
    }
    if (m_FrontEndUILoaded)
        StartFrontEndUI();
    else if (m_LevelLoaded)
        StartLevel();
}

void QMGameEntity::OnStartSectorLoadCancelled(EntityHandle* pSector)
{
    BindStartSectorHandlers(pSector, 0);
    // The scene's own teardown cancels it: nothing is left to start.
    if (m_Unloading)
        return;
    // Outside a teardown a cancel is not expected. The scene is still started after the assertion,
    // as no other event would do it.
    VX_ASSERT(FALSE, "Sector load was cancelled for unknown reason.");
    if (m_FrontEndUILoaded)
        StartFrontEndUI();
    else if (m_LevelLoaded)
        StartLevel();
}

// Places Player1 and the camera at the checkpoint, applies the slot's save data, sends the start
// events, then lifts the pause. A missing player or checkpoint skips the placing, but the level
// still starts.
void QMGameEntity::StartLevel()
{
    AllocationScope scope("Engine");
    EntityHandle* pPlayerHandle = SceneManager::Instance()->GetEntityFromLookup("Player1");
    m_PlayerCharacter = pPlayerHandle;
    m_TRCActive = 1;
    CheckpointEntity* pCheckpoint = QMCheckpointNamed(m_CheckpointName);
    // May be null, and is then sent as null with StartedAtCheckpoint2, so its receivers have to
    // allow for that.
    EntityHandle*     pCheckpointHandle =
        pCheckpoint != nullptr ? SceneAsset::GetEntityHandle(pCheckpoint->GetEntityID()) : nullptr;
    VX_ASSERT(pCheckpointHandle, "The startup checkpoint %s was not found in level %s", m_CheckpointName, m_DatabaseName);
    if (pCheckpoint != nullptr)
    {
        if (SectorEntity* pFirst = QMSectorOf(pCheckpoint->GetSector1()))
            pFirst->Show(1);
        if (SectorEntity* pSecond = QMSectorOf(pCheckpoint->GetSector2()))
            pSecond->Show(1);
        Entity* pCharacterHandle = pPlayerHandle != nullptr ? pPlayerHandle->GetEntity() : nullptr;
        VX_ASSERT(pCharacterHandle, "Player1 can not be found for warping to the CheckpointEntity");
        if (pCharacterHandle != nullptr && pCharacterHandle->IsTypeOf(CharacterEntity::Type.Id))
        {
            // A copy of the checkpoint's matrix, so the player, the camera and the log line below
            // all use the same place.
            const Matrix at = *pCheckpoint->GetWorldMatrix();
            static_cast<CharacterEntity*>(pCharacterHandle)->Reset(&at, 1);
            Entity* pCameraEntity = QMLookup("MainCamera");
            if (pCameraEntity != nullptr && pCameraEntity->IsTypeOf(CameraBehaviorEntity::Type.Id))
            {
                CameraBehaviorEntity* pCamera = static_cast<CameraBehaviorEntity*>(pCameraEntity);
                // The behaviours are reset and the follow camera made current before it is forced
                // to the checkpoint's matrix, so the view begins at the player's new place and not
                // where the camera last stood.
                pCamera->ResetBehaviors();
                pCamera->ForceSetCurrentBehavior(CameraType_Follow3D);
                if (CameraBehavior* pFollow = pCamera->GetBehavior(CameraType_Follow3D))
                    static_cast<FollowCamera3D*>(pFollow)->ForceUpdate(at);
            }
            Vector where;
            at.GetTranslation(&where);
            StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: Player1 placed at checkpoint %s (%.1f, %.1f, %.1f)\n",
                         m_CheckpointName, where.GetX(), where.GetY(), where.GetZ());
        }
    }
    StatusPrintf(SU_Engine, SI_Info, "\nApplying Save Data...\n");
    // Comes before the events below, so the slot's data is applied by the time LevelLoaded goes
    // out.
    ApplySlotSaveData();
    UnloadLoadingIcon();
    LuaVM::GetInstance()->ForceFullGarbageCollect();
    UpdateMixGroupVolumes();
    if (EventSystem::Channel* pChannel = GetChannel())
    {
        // The order is LevelLoaded, then the checkpoint by name, then by handle. All three go out
        // while the scene is still paused and m_Loading is still set.
        pChannel->Send("LevelLoaded", GetHandle(), m_Chapter);
        pChannel->Send("StartedAtCheckpoint", GetHandle(), (const char*)m_CheckpointName, m_Chapter);
        pChannel->Send("StartedAtCheckpoint2", GetHandle(), pCheckpointHandle, m_Chapter);
    }
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: level %s started at %s, chapter %d\n", m_DatabaseName,
                 m_CheckpointName, m_Chapter);
    QMSetLoaderPriority(0);
    SceneManager::Instance()->Pause(0, 0, 0);
    WiiHBMManager::Instance.SetIsHBMAllowed(1);
    // Levels pass 0 here, where the startup UI and the front end pass 1.
    Core::GetInputManager()->SuspendAllPointerModes(0);
    m_Loading = 0;
    StartDemoExtras();
}

// Takes the level down from the outside in: effects and collections, scripts, UI packages,
// databases, camera, services, and last the handles left without an entity. m_DatabaseName and
// m_Chapter must still be those of the level that is going.
void QMGameEntity::UnloadLevel()
{
    AllocationScope scope("Engine");
    m_Unloading = 1;
    m_LoadCookie = 0;
    StopDemoExtras();
    m_TRCActive = 0;
    if (SoundManager* pSound = Core::GetSoundManager())
        pSound->StopAllSounds();
    if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
    {
        pEffects->StopAll();
        // Follows StopAll directly, while the Effects heap is intact. ReleaseSceneServices resets
        // that heap further down.
        pEffects->RenderSafeUpdate();
    }
    ResetCollections(m_Chapter);
    ResetCollections(-1);
    // The loop variable is a reference, so setting it to null clears the slot itself. The
    // references are given back while Lua is still up and before the scripts' database is
    // unloaded.
    for (AssetHandle*& pScript : m_pBaseScripts)
    {
        if (pScript != nullptr)
            LuaVM::GetInstance()->RemoveChunkRef(pScript);
        pScript = nullptr;
    }
    m_TickGlobalVars = 0;
    UnloadLoadingIcon();
    UnloadFonts();
    UnloadLocalizationPackage();
    RemoveDynamicUIDatabase();
    Database* pDB = Core::GetDatabase();
    pDB->UnloadDB("UI");
    // The player comes from the level's packages, so the handle is dropped before they are
    // unloaded.
    m_PlayerCharacter = nullptr;
    pDB->UnloadDB(m_DatabaseName);
    DestroyMainCamera();
    ReleaseSceneServices();
    QMFreeUnboundEntityHandles();
    m_pCheckpointHandle = nullptr;
    m_LevelLoaded = 0;
    m_Unloading = 0;
}

// Adds to pDisabled the entities that completed collections want disabled. The list is not cleared
// first, and AddUnique keeps an entity named by two collections from appearing twice.
void QMGameEntity::GatherDisabledByCollections(EntityIDList* pDisabled)
{
    ContainerList<EntityHandle*> collections(64, 32, 2147483647);
    SceneManager::Instance()->GetEntityByType(CollectionEntity::Type.Id, &collections);
    for (int i = 0; i < collections.GetSize(); ++i)
    {
        Entity* pEntity = collections[i] != nullptr ? collections[i]->GetEntity() : nullptr;
        if (pEntity == nullptr)
            continue;
        EntityIDList disable(25), enable(25);
        static_cast<CollectionEntity*>(pEntity)->GetCompletedEntities(&disable, &enable);
        for (int d = 0; d < disable.GetSize(); ++d)
            pDisabled->AddUnique(disable.Get(d));
    }
}

// Applies the collections' disabled list again after each sector, because entities that came in
// with it could not be reached before.
void QMGameEntity::OnSectorLoaded(EntityHandle* pSector)
{
    EntityIDList disabled(25);
    GatherDisabledByCollections(&disabled);
    for (int i = 0; i < disabled.GetSize(); ++i)
    {
        EntityHandle* pHandle = SceneManager::Instance()->GetEntity(disabled.Get(i));
        // The list can name entities of sectors that are not loaded. They are skipped now and
        // caught when their sector arrives.
        if (pHandle != nullptr && pHandle->GetEntity() != nullptr)
            pHandle->GetEntity()->Enable(0);
    }
    if (EventSystem::Channel* pChannel = GetChannel())
        pChannel->Send("SectorLoaded", GetHandle(), m_Chapter);
    Entity* pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    char    what[96];
    snprintf(what, sizeof(what), "Sector %s", pEntity != nullptr ? pEntity->GetName() : "?");
    LogLiveEntities(what);
    // During a scene load the priority stays normal, and the Start method lowers it at the end.
    // Later sectors go back to low priority here.
    if (!m_Loading)
        QMSetLoaderPriority(0);
}

void QMGameEntity::OnSectorLoadCancelled(EntityHandle*)
{
    if (!m_Loading)
        QMSetLoaderPriority(0);
}

void QMGameEntity::OnSectorLoadBlockRequest(EntityHandle*)
{
    // Raises the priority while a sector is urgently needed. OnSectorLoaded or
    // OnSectorLoadCancelled lowers it again.
    if (!m_Loading)
        QMSetLoaderPriority(1);
}

// Sends ForceActivate back to the entity unless a completed collection has it on the disabled
// list. The list is gathered anew for each request, so it reflects the collections as they are
// now.
void QMGameEntity::OnRequestActivate(EntityHandle* pEntityHandle)
{
    Entity* pEntity = pEntityHandle != nullptr ? pEntityHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || pEntity->GetChannel() == nullptr)
        return;
    EntityIDList disabled(25);
    GatherDisabledByCollections(&disabled);
    if (!disabled.Contains(pEntity->GetEntityID()))
        pEntity->GetChannel()->Send("ForceActivate", pEntityHandle);
}
