// The game root's presentation: requests from scripts that move the player, tint models and blend the
// level's colours; the player's volume and pointer options; the language, its localisation table,
// fonts and the loading icon; and keeping the remote awake through the long videos.
#include "Quillmoth/QMGameEntity.h"

#include "Engine/Audio/BinkUtil.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/LevelInfoEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Input/InputManager.h"
#include "Engine/IO/WiiDVDReader.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Render/DirectionalLightEntity.h"
#include "Engine/Render/FogEntity.h"
#include "Engine/Render/ModelEntity.h"
#include "Engine/Render/Renderer.h"
#include "Engine/Render/RimLightEntity.h"
#include "Engine/UI/ScaleformManager.h"
#include "Engine/UI/SWFAsset.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Engine/UI/UIManager.h"
#include "Host/WiiSDK/SC.h"
#include "Host/WiiSDK/VI.h"
#include "Quillmoth/QMHostBridge.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace
{
// Reads one player option from the registry. The result starts out as the fallback, so an option
// that was never stored yields the caller's default.
float QMOptionFloat(const char* pValue, float fallback)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("Shared_Game_Data\\Options", pValue, 0);
    float           value = fallback;
    if (pHandle != nullptr)
        pHandle->GetValue(&value);
    return value;
}

// Folds "no handle" and "handle without a loaded entity" into a single null, so callers need one
// test.
Entity* QMLoadedEntity(EntityHandle* pHandle)
{
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

// An empty ID means that nothing was assigned, and it gives null without asking the scene.
Entity* QMEntityByID(const EntityID& id)
{
    if (id.IsEmpty())
        return nullptr;
    return QMLoadedEntity(SceneManager::Instance()->GetEntity(id));
}

// Each table names the one asset wanted from its package. They live at file scope because the
// database is handed their addresses, and AddDynamicUIDatabase refills them each time.
AssetDescHashTable s_QMFontTable;
AssetDescHashTable s_QMLoadingIconTable;
} // namespace

// ---- presentation requests ----

void QMGameEntity::OnWarpPlayer(EntityHandle*, EntityHandle* pFromEntityHandle, EntityHandle* pToEntityHandle)
{
    // The asserts name which marker is at fault; the null test after them is what keeps the code
    // from using it.
    VX_ASSERT(pFromEntityHandle != NULL, "WarpPlayer - From Entity is NULL");
    VX_ASSERT(pToEntityHandle != NULL, "WarpPlayer - To Entity is NULL");
    Entity* pFrom = QMLoadedEntity(pFromEntityHandle);
    Entity* pTo = QMLoadedEntity(pToEntityHandle);
    // The first half of the condition holds back this message when the handle itself is null, as
    // the assert above has already reported that.
    VX_ASSERT(pFromEntityHandle == NULL || pFrom != NULL, "WarpPlayer - From Entity %s is not loaded",
              pFromEntityHandle != nullptr ? pFromEntityHandle->GetEntityID().ToString() : "");
    VX_ASSERT(pToEntityHandle == NULL || pTo != NULL, "WarpPlayer - To Entity %s is not loaded",
              pToEntityHandle != nullptr ? pToEntityHandle->GetEntityID().ToString() : "");
    // Without both markers there is nothing to keep the player's placement relative to.
    if (pFrom == nullptr || pTo == nullptr)
        return;
    // The inverse of the From marker takes a world placement into that marker's space, and the To
    // matrix takes it out again at the new place.
    Matrix fromMatrix, fromInverse, to;
    pFrom->GetProposedWorldMatrix(&fromMatrix);
    Math::Inverse(&fromInverse, fromMatrix);
    pTo->GetProposedWorldMatrix(&to);
    EntityHandle* pPlayerHandle = SceneManager::Instance()->GetEntityFromLookup("Player1");
    Entity*       pPlayer = QMLoadedEntity(pPlayerHandle);
    if (pPlayer != nullptr && pPlayer->IsTypeOf(CharacterEntity::Type.Id))
    {
        Matrix world, relative, placed;
        pPlayer->GetWorldMatrix(&world);
        // With unrotated markers at x 100 and x 500, a player at x 103 is 3 units from the first,
        // so it is placed at x 503. If the markers are turned differently, the player's offset and
        // facing turn with them. The multiplication order matters: inverse first, then To.
        Math::Multiply(&relative, world, fromInverse);
        Math::Multiply(&placed, relative, to);
        static_cast<CharacterEntity*>(pPlayer)->Reset(&placed, 0);
    }
    // The camera gets the same two matrices, so it can make the same move as the player. It is
    // handled on its own, even when no player was found.
    Entity* pCamera = QMLoadedEntity(SceneManager::Instance()->GetEntityFromLookup("MainCamera"));
    if (pCamera != nullptr && pCamera->IsTypeOf(CameraBehaviorEntity::Type.Id))
        static_cast<CameraBehaviorEntity*>(pCamera)->WarpCamera(fromInverse, to);
}

// "ModulateColor" and "ClearModulatedColor" are answered by QMPresentation, bound with the others.

void QMGameEntity::OnInterpolateBackColor(EntityHandle*, float time, int red, int green, int blue)
{
    LevelInfoEntity* pEntity = LevelInfoEntity::GetInstance();
    VX_ASSERT(pEntity != NULL, "A LevelInfoEntity is required to change the backcolor");
    // The level's info entity does the blending; this only passes the request on, with no sender.
    if (pEntity != nullptr)
        pEntity->OnInterpolateBackColor(nullptr, time, red, green, blue);
}

void QMGameEntity::OnInterpolateFog(EntityHandle*, float time, int red, int green, int blue, float startDistance,
                                    float endDistance)
{
    LevelInfoEntity* pLevelEntity = LevelInfoEntity::GetInstance();
    VX_ASSERT(pLevelEntity != NULL, "A LevelInfoEntity is required to change the fog");
    if (pLevelEntity == nullptr)
        return;
    // The fog is found through the level's info entity, by ID. A level that assigns none gives a
    // null entity here, and the request is dropped after the assert.
    Entity* pDefaultFog = QMEntityByID(pLevelEntity->GetDefaultFog());
    VX_ASSERT(pDefaultFog && pDefaultFog->IsTypeOf(FogEntity::Type.Id),
              "A FogEntity must be associated with a LevelInfoEntity in order to change the fog");
    // The type is tested again outside the assert because the cast below is unchecked and must not
    // be reached with another kind of entity.
    if (pDefaultFog != nullptr && pDefaultFog->IsTypeOf(FogEntity::Type.Id))
        static_cast<FogEntity*>(pDefaultFog)->Interpolate(time, red, green, blue, startDistance, endDistance);
}

void QMGameEntity::OnInterpolateRimLight(EntityHandle*, float time, int red, int green, int blue)
{
    LevelInfoEntity* pLevelEntity = LevelInfoEntity::GetInstance();
    VX_ASSERT(pLevelEntity != NULL, "A LevelInfoEntity is required to change the default rim light");
    if (pLevelEntity == nullptr)
        return;
    // The same path as for the fog: level info, default ID, entity, type test. A break at any step
    // leaves the rim light as it was.
    Entity* pRimLightEntity = QMEntityByID(pLevelEntity->GetDefaultRimLight());
    VX_ASSERT(pRimLightEntity && pRimLightEntity->IsTypeOf(RimLightEntity::Type.Id),
              "A RimLightEntity must be associated with a LevelInfoEntity in order to change the default rim light");
    if (pRimLightEntity != nullptr && pRimLightEntity->IsTypeOf(RimLightEntity::Type.Id))
        static_cast<RimLightEntity*>(pRimLightEntity)->Interpolate(time, red, green, blue);
}

namespace
{
// The two assert texts for one directional light: one for a level without an info entity, one for
// a light that is unassigned or of the wrong type.
struct QMDirectionalLightCase
{
    const char* pNoLevel;
    const char* pNoLight;
};
// Indexed by the same number that picks the light, so the order must match the choice in
// QMInterpolateDirectionalLight: entry 0 is the first light, entry 2 the third.
const QMDirectionalLightCase kQMDirectionalLights[3] = {
    {"A LevelInfoEntity is required to change the default directional light",
     "A DirectionalLightEntity must be associated with a LevelInfoEntity in order to change the default directional light"},
    {"A LevelInfoEntity is required to change default directional light 2",
     "A DirectionalLightEntity 2 must be associated with a LevelInfoEntity in order to change the second default "
     "directional light"},
    {"A LevelInfoEntity is required to change default directional light 3",
     "A DirectionalLightEntity 3 must be associated with a LevelInfoEntity in order to change the third default "
     "directional light"},
};

// Shared by the three handlers below. The index must be 0, 1 or 2: it goes into the message table
// without a range check.
void QMInterpolateDirectionalLight(int which, float time, int red, int green, int blue)
{
    LevelInfoEntity* pLevelEntity = LevelInfoEntity::GetInstance();
    // The text comes from a table, so it is passed as an argument to "%s" and not used as the
    // format itself.
    VX_ASSERT(pLevelEntity != NULL, "%s", kQMDirectionalLights[which].pNoLevel);
    if (pLevelEntity == nullptr)
        return;
    const EntityID& id = which == 0   ? pLevelEntity->GetDefaultDirectionalLight()
                         : which == 1 ? pLevelEntity->GetDefaultDirectionalLight2()
                                      : pLevelEntity->GetDefaultDirectionalLight3();
    Entity* pDirectionalLightEntity = QMEntityByID(id);
    // Worked out once, so that the assert and the cast below can't disagree. It is 0 for a missing
    // entity as well as for a wrong type.
    const int isLight = pDirectionalLightEntity != nullptr && pDirectionalLightEntity->IsTypeOf(DirectionalLightEntity::Type.Id);
    VX_ASSERT(isLight, "%s", kQMDirectionalLights[which].pNoLight);
    if (isLight)
        static_cast<DirectionalLightEntity*>(pDirectionalLightEntity)->Interpolate(time, red, green, blue);
}
} // namespace

void QMGameEntity::OnInterpolateDirectionalLight(EntityHandle*, float time, int red, int green, int blue)
{
    QMInterpolateDirectionalLight(0, time, red, green, blue);
}

void QMGameEntity::OnInterpolateDirectionalLight2(EntityHandle*, float time, int red, int green, int blue)
{
    QMInterpolateDirectionalLight(1, time, red, green, blue);
}

void QMGameEntity::OnInterpolateDirectionalLight3(EntityHandle*, float time, int red, int green, int blue)
{
    QMInterpolateDirectionalLight(2, time, red, green, blue);
}

void QMGameEntity::OnUpdateMixGroupVolumes(EntityHandle*)
{
    // The new volumes are not in the request: they are read from the registry, so the options must
    // be stored before this event is sent.
    UpdateMixGroupVolumes();
}

void QMGameEntity::OnUpdateInputSensitivity(EntityHandle*)
{
    UpdateInputSensitivity();
}

void QMGameEntity::UpdateMixGroupVolumes()
{
    // An option that was never stored counts as 1.0, full volume.
    const float music = QMOptionFloat("MusicVolume", 1.0f);
    const float sound = QMOptionFloat("SoundVolume", 1.0f);
    if (SoundManager* pSound = Core::GetSoundManager())
    {
        pSound->SetSoundMixGroupVolume("MUSIC", music);
        pSound->SetSoundMixGroupVolume("SFX", sound);
    }
    // Videos follow the sound volume, not the music volume, and get it even when there is no sound
    // manager.
    BinkUtil::SetAllVolumes(sound);
}

void QMGameEntity::UpdateInputSensitivity()
{
    InputManager* pInput = Core::GetInputManager();
    if (pInput == nullptr)
        return;
    // Both settings fall back to 0.5 and are applied to joystick 0 only.
    pInput->SetGestureSensitivity(VIDevice_Joystick, 0, QMOptionFloat("GestureSensitivity", 0.5f));
    pInput->SetPointerSensitivity(VIDevice_Joystick, 0, QMOptionFloat("PointerSensitivity", 0.5f));
}

// ---- language, localisation, fonts, loading icon ----

Language QMGameEntity::LanguageFromConsole(int consoleLanguage, int* pKnown)
{
    // The position in this table is the console's language number, so the order must not change: 0
    // gives Japanese, 2 gives German, 9 gives Korean.
    static const Language kLanguages[] = {Language_Japanese, Language_English,     Language_German,
                                          Language_French,   Language_Spanish,     Language_Italian,
                                          Language_Dutch,    Language_Simp_Chinese, Language_Trad_Chinese,
                                          Language_Korean};
    // The limit comes from the table's size, so a number of 10 or more, or a negative one, is
    // unknown and yields English. pKnown lets the caller tell that fallback from a console really
    // set to English, and may be null.
    const int known = consoleLanguage >= 0 && consoleLanguage < (int)(sizeof(kLanguages) / sizeof(kLanguages[0]));
    if (pKnown != nullptr)
        *pKnown = known;
    return known ? kLanguages[consoleLanguage] : Language_English;
}

void QMGameEntity::DetermineLanguage()
{
    m_Language = Language_English;
    int known = 0;
    m_Language = LanguageFromConsole(SCGetLanguage(), &known);
    VX_ASSERT(known, "QMGameEntity::DetermineLanguage - Wii returned an unexpected language type");
    // The flag is written to an existing registry entry if there is one, and otherwise to a newly
    // made one. An unknown console language is stored as English too, since m_Language already
    // holds the fallback.
    if (RegistryHandle* pHandle = Registry::Instance()->GetHandle("\\Language", "IsEnglish", 0))
        pHandle->SetValue(m_Language == Language_English);
    else if (RegistryHandle* pMade = Registry::Instance()->AllocHandle("Language", "IsEnglish"))
        pMade->SetValue(m_Language == Language_English);
}

// Only French, Spanish and the default depend on the region: French is "Localization_FR" on a US
// disc and "Localization_EF" elsewhere. Languages without a case of their own, Dutch and Japanese
// among them, get the English text.
const char* QMGameEntity::GetLocalizationPackageName(Language language, int usRegion)
{
    switch (language)
    {
    case Language_French:
        return usRegion ? "Localization_FR" : "Localization_EF";
    case Language_Spanish:
        return usRegion ? "Localization_SP" : "Localization_ES";
    case Language_German:
        return "Localization_DE";
    case Language_Italian:
        return "Localization_IT";
    default:
        return usRegion ? "Localization_US" : "Localization_EN";
    }
}

// The four languages listed share the extended font movie; everything else, including Dutch, uses
// the plain one.
const char* QMGameEntity::GetFontMovieName(Language language)
{
    switch (language)
    {
    case Language_French:
    case Language_German:
    case Language_Spanish:
    case Language_Italian:
        return "fonts_enext";
    default:
        return "fonts_en";
    }
}

// Covers more languages than the localisation packages do: Dutch and Japanese have words of their
// own. Of the languages LanguageFromConsole can return, only the two Chinese ones and Korean reach
// the assert and the English fallback.
const char* QMGameEntity::GetStrapMessageWord(Language language, int usRegion)
{
    switch (language)
    {
    case Language_English:
        return usRegion ? "English" : "English_EU";
    case Language_French:
        return "French";
    case Language_German:
        return "German";
    case Language_Spanish:
        return "Spanish";
    case Language_Italian:
        return "Italian";
    case Language_Dutch:
        return "Dutch";
    case Language_Japanese:
        return "Japanese";
    default:
        VX_ASSERT(FALSE, "QMGameEntity::LoadStrapMessagePackage - No strap message package assigned for the chosen "
                         "language!\nDefaulting to English.");
        return "English";
    }
}

// Picks the name in order of preference: the caller's own, then the chapter's icon, then a generic
// one. Chapter 3 outside the front end gives "Chap3_LoadingIcon"; in the front end, or with
// chapter 0, a generic icon is used. A name too long for the buffer is cut short but still
// terminated.
void QMGameEntity::ChooseLoadingIconName(char* pOut, int outSize, const char* pGiven, int frontEnd, int chapter,
                                         int numGeneric, unsigned int random)
{
    if (pGiven != nullptr && pGiven[0] != '\0')
        snprintf(pOut, (size_t)outSize, "%s", pGiven);
    else if (!frontEnd && chapter > 0)
        snprintf(pOut, (size_t)outSize, "Chap%d_LoadingIcon", chapter);
    else
        // A count below one still names the first generic icon rather than dividing by it.
        snprintf(pOut, (size_t)outSize, "Generic%d_LoadingIcon", numGeneric >= 1 ? (int)(random % (unsigned)numGeneric) + 1 : 1);
}

void QMGameEntity::LoadLocalizationPackage(const char* pHeap)
{
    // The name depends on m_Language, so DetermineLanguage has to run first. It is kept in a
    // member so that the unload finds the same package even if the language changes in between.
    snprintf(m_LocalizationPackageName, sizeof(m_LocalizationPackageName), "%s",
             GetLocalizationPackageName(m_Language, WiiDVDReader::Instance()->IsUSRegion()));
    Database* pDB = Core::GetDatabase();
    if (pDB->DoesPackageExist("UI", m_LocalizationPackageName))
    {
        pDB->LoadPackage("UI", m_LocalizationPackageName, pHeap, 1, 0.0f);
        StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: localisation %s loaded\n", m_LocalizationPackageName);
    }
    else
        StatusPrintf(SU_Engine, SI_Warning, "QMGameEntity: the interface database has no localisation %s\n",
                     m_LocalizationPackageName);
}

void QMGameEntity::UnloadLocalizationPackage()
{
    Database* pDB = Core::GetDatabase();
    // The name may be set although the load found no such package, so its existence is checked
    // again before unloading.
    if (m_LocalizationPackageName[0] != '\0' && pDB->DoesPackageExist("UI", m_LocalizationPackageName))
        pDB->UnloadPackage("UI", m_LocalizationPackageName);
    // An empty name marks that nothing is loaded, which makes a second unload do nothing.
    m_LocalizationPackageName[0] = '\0';
}

void QMGameEntity::AddDynamicUIDatabase(const char* pLoadingIconName)
{
    // Only one selection can be open under "UI", so the previous one is closed before the members
    // that describe it are overwritten.
    if (m_DynamicUIDatabase)
        RemoveDynamicUIDatabase();
    RegistryHandle* pCount = Registry::Instance()->GetHandle("Game", "NumGenericLoadingIcons", 0);
    // Stays at 1 when the registry has no count, so the first generic icon is the one chosen.
    int             numGeneric = 1;
    if (pCount != nullptr)
        pCount->GetValue(&numGeneric);
    ChooseLoadingIconName(m_LoadingIconAssetDesc.m_Name, sizeof(m_LoadingIconAssetDesc.m_Name), pLoadingIconName,
                          m_FrontEndUILoaded, m_Chapter, numGeneric, (unsigned)Math::GetRandomNumber(0, 0x7FFF));
    m_LoadingIconAssetDesc.m_Type = SWFAsset::Type.Id;
    m_LoadingIconAssetDesc.m_CompressionLevel = 0;
    snprintf(m_FontAssetDesc.m_Name, sizeof(m_FontAssetDesc.m_Name), "%s", GetFontMovieName(m_Language));
    m_FontAssetDesc.m_Type = SWFAsset::Type.Id;
    m_FontAssetDesc.m_CompressionLevel = 0;
    Database* pDB = Core::GetDatabase();
    // Without the interface database on the disc there is nothing to select from.
    if (!pDB->DoesPackageExist("UI", "Fonts") || !pDB->DoesPackageExist("UI", "LoadingIcons"))
        return;
    // The tables are set up once per process and afterwards only cleared and refilled.
    static bool s_TablesMade = false;
    if (!s_TablesMade)
    {
        // Made once on the first level's load, inside the engine's run: kept for the process, they
        // would stand in "Engine" after the engine's shutdown.
        ResidentScope scope;
        s_QMFontTable.Init(4, -1, 0.75f);
        s_QMLoadingIconTable.Init(4, -1, 0.75f);
        s_TablesMade = true;
    }
    // Clearing drops the previous call's entry, so each table again selects exactly one asset:
    // this language's fonts and this level's icon.
    s_QMFontTable.Clear();
    s_QMFontTable.Add(&m_FontAssetDesc, &m_FontAssetDesc);
    s_QMLoadingIconTable.Clear();
    s_QMLoadingIconTable.Add(&m_LoadingIconAssetDesc, &m_LoadingIconAssetDesc);
    // A handle of 0 means the load couldn't begin. The packages must be added between this call
    // and EndLoadDynamicDB, which takes the same handle.
    const unsigned int handle = pDB->BeginLoadDynamicDB("Database\\", "UI");
    if (handle == 0)
        return;
    pDB->AddDynamicPackage(handle, "Fonts", &s_QMFontTable);
    pDB->AddDynamicPackage(handle, "LoadingIcons", &s_QMLoadingIconTable);
    pDB->EndLoadDynamicDB(handle);
    // Set only when everything above succeeded. After any early return it stays 0, and LoadFonts
    // and LoadLoadingIcon then do nothing.
    m_DynamicUIDatabase = 1;
}

// Should come after UnloadFonts and UnloadLoadingIcon: both skip their package once this flag is
// cleared.
void QMGameEntity::RemoveDynamicUIDatabase()
{
    if (!m_DynamicUIDatabase)
        return;
    m_DynamicUIDatabase = 0;
    Core::GetDatabase()->UnloadDynamicDB("UI");
}

void QMGameEntity::LoadFonts(const char* pHeap)
{
    if (!m_DynamicUIDatabase)
        return;
    Database* pDB = Core::GetDatabase();
    pDB->LoadDynamicPackage("UI", "Fonts", pHeap, 1, 0.0f);
    // From here to the end of the method, allocations are meant for the caller's heap, the same
    // one the package was loaded into.
    AllocationScope scope(pHeap);
    AssetHandle*    pFonts = pDB->GetAssetHandle(m_FontAssetDesc.m_Name, SWFAsset::Type.Id, 1);
    if (pFonts == nullptr || ScaleformManager::Instance() == nullptr)
        return;
    ScaleformManager::Instance()->AddFontsFrom(pFonts);
    // Two names beginning with "$" are tied to real font faces. The first asks for its face with
    // the bold flag; the second names a face of its own and adds no style.
    char bold[] = "$HelveticaBold", boldFace[] = "HelveticaNeueLT Std";
    char heavy[] = "$HelveticaCondHeavy", heavyFace[] = "HelveticaNeueLT Std Med Cn";
    ScaleformManager::Instance()->MapFont(bold, boldFace, GFxFontMap::MFF_Bold);
    ScaleformManager::Instance()->MapFont(heavy, heavyFace, GFxFontMap::MFF_Normal);
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: fonts from %s\n", m_FontAssetDesc.m_Name);
}

void QMGameEntity::UnloadFonts()
{
    // The cursor is taken down before the fonts go, and this happens even when no dynamic database
    // is open.
    if (UIManager* pUI = Core::GetUIManager())
        pUI->UnInitializeCursor();
    if (m_DynamicUIDatabase)
        Core::GetDatabase()->UnloadDynamicPackage("UI", "Fonts");
}

void QMGameEntity::LoadLoadingIcon(const char* pHeap)
{
    // Needs an open database from AddDynamicUIDatabase, and does nothing while an icon is already
    // up, so there is never a second one to lose track of.
    if (!m_DynamicUIDatabase || m_pLoadingEntity != nullptr)
        return;
    Database* pDB = Core::GetDatabase();
    pDB->LoadDynamicPackage("UI", "LoadingIcons", pHeap, 1, 0.0f);
    AllocationScope scope(pHeap);
    AssetHandle*    pMovie = pDB->GetAssetHandle(m_LoadingIconAssetDesc.m_Name, SWFAsset::Type.Id, 1);
    if (pMovie == nullptr)
        return;
    ShortRect back;
    Core::GetRenderer()->GetBackBufferRect(&back);
    UIFlashEntityDesc desc;
    // The icon is built in code, not read from a level, so it needs a fresh ID. UnloadLoadingIcon
    // later finds its handle by that ID.
    desc.m_EntityID = EntityID::Create();
    desc.m_Enabled = 1;
    // The movie covers the whole back buffer: a rectangle from 0 to 640 gives a width of 640.
    desc.m_Width = back.m_Right - back.m_Left;
    desc.m_Height = back.m_Bottom - back.m_Top;
    desc.m_Top = 0;
    desc.m_Left = 0;
    desc.m_MovieSendsShowEvent = 0;
    desc.m_MovieSendsHideEvent = 0;
    desc.m_WantsCursor = 0;
    desc.m_DynamicPlayback = 0;
    desc.m_RenderDepth = 1000.0f;
    desc.m_pSWFAsset = pMovie;
    VXSetMemoryInfo(__FILE__, __LINE__);
    UIFlashEntity* pIcon = new UIFlashEntity;
    pIcon->Initialize(&desc);
    // The SceneAsset supplies the handle that the scene manager needs, so it comes first.
    // PostInitialize runs only once the icon is in the scene.
    m_pLoadingEntity = SceneAsset::AddEntity(pIcon);
    SceneManager::Instance()->AddEntity(m_pLoadingEntity);
    pIcon->PostInitialize(&desc);
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: loading icon %s\n", m_LoadingIconAssetDesc.m_Name);
}

void QMGameEntity::UnloadLoadingIcon()
{
    // The entity is fetched before the member is cleared, since the member is the only way to it.
    Entity* pIcon = m_pLoadingEntity != nullptr ? m_pLoadingEntity->GetEntity() : nullptr;
    if (m_pLoadingEntity == nullptr)
        return;
    m_pLoadingEntity = nullptr;
    if (pIcon != nullptr)
    {
        // The handle is looked up through the SceneAsset, so the icon must leave the scene before
        // it is removed from there.
        SceneManager::Instance()->RemoveEntity(SceneAsset::GetEntityHandle(pIcon->GetEntityID()));
        pIcon->UnInitialize();
        SceneAsset::RemoveEntity(pIcon);
        delete pIcon;
    }
    // The package goes last, because the icon plays a movie that came from it.
    if (m_DynamicUIDatabase)
        Core::GetDatabase()->UnloadDynamicPackage("UI", "LoadingIcons");
}

// ---- videos ----

int QMGameEntity::IsLongVideo(const char* pFileName)
{
    // Each video is listed in its NTSC and PAL versions, so a new long video needs both names
    // here.
    static const char* const kLongVideos[] = {"Halvorind_NTSC.bik", "Halvorind_PAL.bik", "Treskmoor_NTSC.bik",
                                              "Treskmoor_PAL.bik",  "Intro_NTSC.bik",    "Intro_PAL.bik",
                                              "Credits_NTSC.bik",   "Credits_PAL.bik",   "QMOutro_NTSC.bik",
                                              "QMOutro_PAL.bik"};
    if (pFileName == nullptr)
        return 0;
    for (const char* pLong : kLongVideos)
        if (strcasecmp(pFileName, pLong) == 0)
            return 1;
    return 0;
}

void QMGameEntity::OnVideoEntity_Played(EntityHandle*, char* pFile)
{
    if (!IsLongVideo(pFile))
        return;
    // A long video leaves the remote untouched, so its auto-sleep time goes up to 10 and the
    // screen's dimming setting is changed with it. Shorter videos leave both alone.
    WPADSetAutoSleepTime(10);
    VISetTimeToDimming(1);
}

void QMGameEntity::OnVideoEntity_Stopped(EntityHandle*, char* pFile)
{
    if (!IsLongVideo(pFile))
        return;
    // Puts back fixed values, not ones saved when the video began. The same name test as at the
    // start keeps a short video's end from changing the settings.
    WPADSetAutoSleepTime(5);
    VISetTimeToDimming(0);
}
