/*
 * Runs the game's save progress: slots, chapters, checkpoints and the system messages about save
 * storage. The working values live in the registry, under one key for each slot and chapter, and
 * two objects, one for the game and one for the shared data, carry them to and from the
 * SaveManager. A null file name there means the copy in memory, which is also used in place of
 * files while saving is switched off. Events from checkpoints and popup movies arrive through
 * handlers bound by BindHandlers. Initialize has to run before saving or loading, since it creates
 * both objects and loads the templates.
 */
#include "Quillmoth/QMSaveFlow.h"

#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Entities/CollectionEntity.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/VolumeEntity.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/IO/SaveManager.h"
#include "Engine/Input/InputManager.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/UI/UIFlashEntity.h"
#include "Host/WiiSDK/OS.h"
#include "Host/WiiSDK/VI.h"
#include "Quillmoth/CheckpointEntity.h"
#include "Quillmoth/QMSaveBanner.h"
#include "Quillmoth/QMSaveGame.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

namespace
{
// The switch that OnSaveGame, OnSaveSharedData and the load methods consult. When it is off they
// work on memory instead of files.
RegistryBool g_SaveFlowAllowSaveData("GameData", "AllowSaveData", true);
// Read by GetTRCPopupMovie, which hands out no movie while this is off.
RegistryBool g_SaveFlowAllowTRCPopups("GameData", "AllowTRCPopups", true);

const char         kSharedFileName[] = "QMShared.dat";
// The number of bytes SetCheckpointName may write, so a name buffer supplied through UseFields
// must be at least this large.
const unsigned int kCheckpointNameBytes = 64;
const char kBannerFileName[] = "banner.bin";

// The value at key\name; made (and kept for good) when the registry has none yet.
RegistryHandle* SaveFlowValue(const char* pKey, const char* pName)
{
    Registry*       pRegistry = Registry::Instance();
    RegistryHandle* pHandle = pRegistry->GetHandle(pKey, pName, 0);
    if (pHandle != nullptr)
        return pHandle;
    // Made under the path that lookups find: without leading backslashes.
    while (*pKey == '\\')
        ++pKey;
    return pRegistry->AllocHandle(pKey, pName);
}

void SetSaveFlowInt(const char* pKey, const char* pName, int value)
{
    if (RegistryHandle* pHandle = SaveFlowValue(pKey, pName))
        pHandle->SetValue(value);
}

// Separate from the int setter because the type of a registry value matters: GetSaveFlowInt gives
// its fallback for a value that is not an int.
void SetSaveFlowBool(const char* pKey, const char* pName, bool value)
{
    if (RegistryHandle* pHandle = SaveFlowValue(pKey, pName))
        pHandle->SetValue(value);
}

void SetSaveFlowString(const char* pKey, const char* pName, const char* pValue)
{
    if (RegistryHandle* pHandle = SaveFlowValue(pKey, pName))
        pHandle->SetValue(pValue);
}

// A missing value or one of another type reads as the fallback.
int GetSaveFlowInt(const char* pKey, const char* pName, int fallback)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pName, 0);
    if (pHandle == nullptr || pHandle->GetDataType() != RegistryHandle::DataType_Int)
        return fallback;
    int value = fallback;
    pHandle->GetValue(&value);
    return value;
}

void GetSaveFlowString(const char* pKey, const char* pName, char* pOut, unsigned int outSize)
{
    // Emptied first, so a missing value or one of another type reads as an empty string. Callers
    // use that to recognise a slot without a file name.
    pOut[0] = '\0';
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pName, 0);
    if (pHandle == nullptr || pHandle->GetDataType() != RegistryHandle::DataType_String)
        return;
    const char* pText = nullptr;
    pHandle->GetValue(&pText);
    VXCopy(pOut, pText != nullptr ? pText : "", outSize);
}

void SlotKeyOf(int slot, char* pOut, unsigned int outSize)
{
    // Slot 1 becomes Shared_Game_Data\Slots\Slot1, the entry that describes the slot, as opposed
    // to the saved game itself.
    VXFormat(pOut, outSize, "Shared_Game_Data\\Slots\\Slot%d", slot);
}

void ChapterKeyOf(int chapter, char* pOut, unsigned int outSize)
{
    // Chapter 2 becomes SaveData\Chapter2\ChapterInfo. Chapter 0, meaning that none is being
    // played, still yields a key, so callers that care test for it themselves.
    VXFormat(pOut, outSize, "SaveData\\Chapter%d\\ChapterInfo", chapter);
}

// Sets every unsigned value whose key path begins with the prefix to 0, with a line for each when asked.
void ZeroUnsignedValues(const char* pPrefix, int logEach)
{
    ContainerList<RegistryHandle*> handles;
    {
        AllocationScope overflow("Overflow");
        handles.Init(512, -1, 2147483647);
    }
    Registry::Instance()->GetHandles(&handles, pPrefix);
    for (int i = 0; i < handles.GetSize(); ++i)
    {
        RegistryHandle* pHandle = handles[i];
        // Only unsigned values are cleared. Ints, bools and strings under the same prefix keep
        // what they hold, so the type given to a value decides whether a reset reaches it.
        if (pHandle->GetDataType() != RegistryHandle::DataType_UInt)
            continue;
        if (logEach)
            StatusPrintf(SU_Engine, SI_Info, "Resetting Registry Key: \"%s%s%s\" - type: %s\n", pHandle->GetKeyName(),
                         RegistryHandle::GetSeparator(), pHandle->GetValueName(), pHandle->GetDataTypeName());
        // The u suffix matters: it passes an unsigned zero, matching the type just checked, where
        // a plain 0 would be an int.
        pHandle->SetValue(0u);
    }
    handles.UnInit();
}

// Given to CheckpointEntity as a callback. Null is the answer for a missing entity and for one
// that is not a character.
const char* CharacterPrefixOfEntity(Entity* pCharacter)
{
    if (pCharacter == nullptr || !pCharacter->IsTypeOf(CharacterEntity::Type.Id))
        return nullptr;
    return static_cast<CharacterEntity*>(pCharacter)->GetCharacterPrefix();
}

// The counterpart for VolumeEntity, with the same null answer for anything but a character.
Player* PlayerOfCharacterEntity(Entity* pCharacter)
{
    if (pCharacter == nullptr || !pCharacter->IsTypeOf(CharacterEntity::Type.Id))
        return nullptr;
    return static_cast<CharacterEntity*>(pCharacter)->GetPlayer();
}

void LoadSaveTemplates()
{
    Registry* pRegistry = Registry::Instance();
    pRegistry->Load("SaveData_Shared.registry");
    char templateName[64];
    // Chapters count from 1 up to and including NUM_CHAPTERS, unlike slots, which count from 0.
    for (int chapter = 1; chapter <= QMSaveFlow::NUM_CHAPTERS; ++chapter)
    {
        VXFormat(templateName, sizeof(templateName), "SaveData_Chapter%d.registry", chapter);
        pRegistry->Load(templateName);
    }
}

int IsValidSlot(int slot)
{
    // Valid slots run from 0 to NUM_SLOTS - 1.
    return slot >= 0 && slot < QMSaveFlow::NUM_SLOTS ? 1 : 0;
}
} // namespace

QMSaveFlow* QMSaveFlow::Instance()
{
    // Constructed on the first call and shared from then on.
    static QMSaveFlow s_SaveFlow;
    return &s_SaveFlow;
}

QMSaveFlow::QMSaveFlow() : m_HandlersBound(0), m_pSaveGame(nullptr), m_pSharedGameData(nullptr)
{
    // Has to come before ResetState, which writes through the pointers set here.
    UseFields(nullptr);
    ResetState();
}

// Chooses where the flow's state is stored. Only the pointers are copied, so the variables they
// lead to must stay alive until UnInitialize or another call here. Null selects the object's own
// members. No values are carried over from the old storage to the new.
void QMSaveFlow::UseFields(const QMSaveFlowFields* pFields)
{
    if (pFields != nullptr)
    {
        m_Fields = *pFields;
        return;
    }
    // The initialisers go by position, so their order has to follow the member order of
    // QMSaveFlowFields.
    m_Fields = {&m_Chapter,           &m_SaveSlot,    &m_SaveSlotLoaded,         m_CheckpointName,
                &m_pCheckpointHandle, &m_FrontEndUILoaded, &m_LevelLoaded, &m_pTRCPopupMovieHandle,
                &m_TRCActive,         &m_TRCWaitingForInput};
}

// Clears the state wherever UseFields has placed it. The handles are only forgotten, so a movie's
// event handler must be removed beforehand.
void QMSaveFlow::ResetState()
{
    *m_Fields.pChapter = 0;
    (*m_Fields.pSaveSlot) = 0;
    (*m_Fields.pSaveSlotLoaded) = 0;
    m_Fields.pCheckpointName[0] = '\0';
    (*m_Fields.ppCheckpointHandle) = nullptr;
    (*m_Fields.pFrontEndUILoaded) = 0;
    (*m_Fields.pLevelLoaded) = 0;
    (*m_Fields.ppTRCPopupMovieHandle) = nullptr;
    (*m_Fields.pTRCActive) = 0;
    (*m_Fields.pTRCWaitingForInput) = 0;
}

void QMSaveFlow::Initialize(int bindTypeHandlers)
{
    // Created once; a second call keeps the existing objects but still reloads the templates and
    // sets the callbacks.
    if (m_pSaveGame == nullptr)
    {
        AllocationScope scope("Engine");
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pSaveGame = new QMSaveGame;
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pSharedGameData = new QMSharedGameData;
    }
    *m_Fields.pTRCActive = 0;
    *m_Fields.pTRCWaitingForInput = 0;
    // The save data's layout comes from the templates: the shared file read at the front end's start
    // only fills values that exist.
    LoadSaveTemplates();
    // Checkpoints (and the level's other human-only volumes) count the player's character by its
    // player and its kind's prefix.
    CheckpointEntity::SetCharacterPrefixOf(&CharacterPrefixOfEntity);
    // Lets a volume find the player behind a character entity without knowing that class's
    // details.
    VolumeEntity::SetPlayerOfCharacter(&PlayerOfCharacterEntity);
    if (bindTypeHandlers)
        BindHandlers(1);
}

void QMSaveFlow::UnInitialize()
{
    // The order counts here. Handlers go first so that no event arrives during the teardown, then
    // the movie's own handler while its handle is still known. ResetState runs before UseFields so
    // that it clears the storage in use up to now, which may belong to the caller.
    BindHandlers(0);
    if ((*m_Fields.ppTRCPopupMovieHandle) != nullptr)
        OnUIFlashEntity_UnregisterTRC((*m_Fields.ppTRCPopupMovieHandle));
    delete m_pSaveGame;
    delete m_pSharedGameData;
    m_pSaveGame = nullptr;
    m_pSharedGameData = nullptr;
    ResetState();
    UseFields(nullptr);
}

void QMSaveFlow::BindHandlers(int bind)
{
    // Repeated requests do nothing, which keeps handlers from being added twice. The comparison is
    // by value, so pass exactly 0 or 1.
    if (m_HandlersBound == bind)
        return;
    // Recorded even when a channel turns out to be null. The channels should therefore exist
    // before the first bind, as a second one would return above.
    m_HandlersBound = bind;
    EventSystem::Channel* pCheckpoints = TEntityTypeChannel<CheckpointEntityChannel>::Instance()->GetChannel();
    EventSystem::Channel* pMovies = TEntityTypeChannel<UIFlashEntityChannel>::Instance()->GetChannel();
    if (bind)
    {
        if (pCheckpoints != nullptr)
        {
            pCheckpoints->AddHandler("Entered", this, &QMSaveFlow::OnCheckpointEntity_Entered);
            pCheckpoints->AddHandler("Exited", this, &QMSaveFlow::OnCheckpointEntity_Exited);
        }
        if (pMovies != nullptr)
        {
            pMovies->AddHandler("RegisterTRC", this, &QMSaveFlow::OnUIFlashEntity_RegisterTRC);
            pMovies->AddHandler("UnregisterTRC", this, &QMSaveFlow::OnUIFlashEntity_UnregisterTRC);
        }
        return;
    }
    if (pCheckpoints != nullptr)
    {
        pCheckpoints->RemoveHandler("Entered", this, &QMSaveFlow::OnCheckpointEntity_Entered);
        pCheckpoints->RemoveHandler("Exited", this, &QMSaveFlow::OnCheckpointEntity_Exited);
    }
    if (pMovies != nullptr)
    {
        pMovies->RemoveHandler("RegisterTRC", this, &QMSaveFlow::OnUIFlashEntity_RegisterTRC);
        pMovies->RemoveHandler("UnregisterTRC", this, &QMSaveFlow::OnUIFlashEntity_UnregisterTRC);
    }
}

void QMSaveFlow::SetCheckpointName(const char* pName)
{
    // Null clears the name, and a long name is limited to the buffer size.
    VXCopy(m_Fields.pCheckpointName, pName != nullptr ? pName : "", kCheckpointNameBytes);
}

void QMSaveFlow::SetTRCActive(int active)
{
    (*m_Fields.pTRCActive) = active;
    // Switching the messages off also forgets the current checkpoint and ends any wait for the
    // player, so the next activation starts without either.
    if (!active)
    {
        (*m_Fields.ppCheckpointHandle) = nullptr;
        (*m_Fields.pTRCWaitingForInput) = 0;
    }
}

int QMSaveFlow::IsSaveDataAllowed()
{
    return g_SaveFlowAllowSaveData ? 1 : 0;
}

void QMSaveFlow::SetSaveAllowed(int allowed)
{
    g_SaveFlowAllowSaveData = allowed != 0;
}

// Sends an event to the game root in one of two shapes. With a null checkpoint the handler gets
// the sender and the level; otherwise it gets the checkpoint and the chapter too. An empty string
// is not null: OnNextChapter passes empty strings so that the chapter number goes along.
void QMSaveFlow::QueueOnRoot(const char* pEvent, const char* pLevel, const char* pCheckpoint, int chapter)
{
    GameEntity*           pRoot = GameEntity::Instance();
    EventSystem::Channel* pChannel = pRoot != nullptr ? pRoot->GetChannel() : nullptr;
    // Without a root or its channel the event is dropped.
    if (pChannel == nullptr)
        return;
    EntityHandle* pSender = pRoot->GetHandle();
    if (pCheckpoint == nullptr)
        pChannel->Queue(pEvent, pSender, pLevel);
    else
        pChannel->Queue(pEvent, pSender, pLevel, pCheckpoint, chapter);
}

// --- Slots and chapters -----------------------------------------------------------------------------

void QMSaveFlow::OnCreateGame(EntityHandle*, int slot)
{
    if (!IsValidSlot(slot))
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMSaveFlow: there is no game slot %d\n", slot);
        return;
    }
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: new game in slot %d\n", slot);
    // Must come before the slot's values are written, because it reloads the templates and then
    // puts the earlier shared data back over them.
    ClearSaveData();
    // With saving off the current slot number stays as it was, and the values below go to that
    // slot's entry.
    if (IsSaveDataAllowed())
    {
        (*m_Fields.pSaveSlot) = slot;
        (*m_Fields.pSaveSlotLoaded) = 1;
    }
    (*m_Fields.pChapter) = 1;
    char key[64];
    SlotKeyOf((*m_Fields.pSaveSlot), key, sizeof(key));
    // A new game in a slot that held one starts from the first chapter, not the old game's.
    SetSaveFlowInt(key, "UnlockedChapters", 1);
    SetSaveFlowInt(key, "Chapter", 1);
    SetSaveFlowString(key, "Level", "");
    SetSaveFlowString(key, "Checkpoint", "");
    SetSaveFlowInt(key, "CurrentCrickets", 0);
    SetSaveFlowInt(key, "CurrentLarva", 0);
    SetSaveFlowBool(key, "Active", true);
    SetSaveFlowInt(key, "Difficulty", 1);
    // The shared data follows the game because OnSaveGame updates the slot's time stamp, chapter,
    // level and checkpoint, which belong to the shared slot table.
    OnSaveGame(nullptr);
    OnSaveSharedData(nullptr);
}

// Makes a slot the current one. There are three sources: memory when saving is off, memory again
// when this slot is already loaded, and otherwise the file named in the slot's entry. A slot
// without a file name also loads from memory. The chapter is set only on the last route, from the
// slot's entry.
void QMSaveFlow::OnLoadGame(EntityHandle*, int slot)
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (!IsValidSlot(slot) || pSaveManager == nullptr || m_pSaveGame == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMSaveFlow: there is no game slot %d\n", slot);
        return;
    }
    AllocationScope scope("Engine");
    // Slot 0 serves as the working slot while saving is off, and it is marked as not loaded so
    // that a later load with saving on goes to the file.
    if (!IsSaveDataAllowed())
    {
        (*m_Fields.pSaveSlot) = 0;
        (*m_Fields.pSaveSlotLoaded) = 0;
        pSaveManager->Load(nullptr, m_pSaveGame);
        return;
    }
    // Resets the values of the previous game first, so that anything the load does not supply
    // starts from the templates.
    ClearSaveData();
    // The copy in memory may be newer than the file, since checkpoints are saved to memory by
    // OnQuickSaveGame.
    if (slot == (*m_Fields.pSaveSlot) && (*m_Fields.pSaveSlotLoaded))
    {
        pSaveManager->Load(nullptr, m_pSaveGame);
        return;
    }
    (*m_Fields.pSaveSlot) = slot;
    (*m_Fields.pSaveSlotLoaded) = 1;
    char key[64], fileName[64];
    SlotKeyOf(slot, key, sizeof(key));
    GetSaveFlowString(key, "_FileName", fileName, sizeof(fileName));
    if (fileName[0] != '\0')
    {
        StatusPrintf(SU_Engine, SI_Info, "\n\nLoading Save File... %s\n", fileName);
        // Two conditions: a load that fails because the file does not exist leaves saving on, as
        // there is no progress to protect. Only an existing file that fails to load switches it
        // off.
        if (!pSaveManager->Load(fileName, m_pSaveGame) && pSaveManager->DoesFileExist(fileName))
        {
            // The next save would replace the player's progress with the blank game: the file is
            // kept until the player decides (the corrupt-file message) or the program starts again.
            StatusPrintf(SU_Engine, SI_Warning, "QMSaveFlow: save file %s did not load; saving is off\n", fileName);
            SetSaveAllowed(0);
        }
    }
    else
    {
        StatusPrintf(SU_Engine, SI_Info, "\n\nLoading Save File... [NONE]\n");
        pSaveManager->Load(nullptr, m_pSaveGame);
    }
    // OnSaveGame stores the highest unlocked chapter under this name. A value outside 1 to
    // NUM_CHAPTERS, such as 0, becomes 1.
    int chapter = GetSaveFlowInt(key, "Chapter", 1);
    (*m_Fields.pChapter) = chapter >= 1 && chapter <= NUM_CHAPTERS ? chapter : 1;
}

// Resets the slot's entry and writes the shared data. The slot's save file is not touched here,
// nor are the current slot and chapter.
void QMSaveFlow::OnDeleteGame(EntityHandle*, int slot)
{
    if (!IsValidSlot(slot))
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMSaveFlow: there is no game slot %d\n", slot);
        return;
    }
    char key[64];
    SlotKeyOf(slot, key, sizeof(key));
    // A bool, as the templates declare it: an int here would not take the next template load.
    SetSaveFlowBool(key, "Active", false);
    SetSaveFlowInt(key, "UnlockedChapters", 1);
    SetSaveFlowInt(key, "Chapter", 1);
    SetSaveFlowString(key, "Level", "");
    SetSaveFlowString(key, "Checkpoint", "");
    SetSaveFlowInt(key, "CurrentCrickets", 0);
    SetSaveFlowInt(key, "CurrentLarva", 0);
    OnSaveSharedData(nullptr);
}

void QMSaveFlow::OnNextChapter(EntityHandle*)
{
    // Chapter 0 is the state after ResetState, when no game has been created or loaded yet.
    if ((*m_Fields.pChapter) < 1 || (*m_Fields.pChapter) > NUM_CHAPTERS)
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMSaveFlow: no chapter is being played\n");
        return;
    }
    char slotKey[64], chapterKey[64];
    SlotKeyOf((*m_Fields.pSaveSlot), slotKey, sizeof(slotKey));
    ChapterKeyOf((*m_Fields.pChapter), chapterKey, sizeof(chapterKey));
    SetSaveFlowBool(chapterKey, "ChapterCompleted", true);
    StatusPrintf(SU_Engine, SI_Info, "QMSaveFlow: chapter %d completed\n", (*m_Fields.pChapter));
    // Tells a first completion from a replay. Say 3 chapters are unlocked and more exist:
    // finishing chapter 3 unlocks 4 and asks for its level, while finishing chapter 2 again leaves
    // 3 in place and returns to the front end. The last chapter goes to the front end as well.
    int unlocked = GetSaveFlowInt(slotKey, "UnlockedChapters", 1);
    if ((*m_Fields.pChapter) < NUM_CHAPTERS && (*m_Fields.pChapter) >= unlocked)
    {
        SetSaveFlowInt(slotKey, "UnlockedChapters", (*m_Fields.pChapter) + 1);
        QueueOnRoot("LoadLevel", "", "", (*m_Fields.pChapter) + 1);
    }
    else
    {
        SetSaveFlowBool("\\Shared_UI_Data\\FrontEnd", "ReturnToChapterSelect", true);
        // The null checkpoint picks the short form of the event, without checkpoint and chapter.
        QueueOnRoot("LoadFrontEndUI", "UI_FrontEnd", nullptr, 0);
    }
    // Saved after the unlock, because OnSaveGame copies UnlockedChapters into the slot's Chapter
    // and Level. The current chapter number itself is not advanced by this method.
    OnSaveGame(nullptr);
    OnSaveSharedData(nullptr);
}

void QMSaveFlow::OnResetChapter(EntityHandle*, int chapter)
{
    StatusPrintf(SU_Engine, SI_Info, "\nResetting Progress for Chapter %d...\n", chapter);
    VX_ASSERT(TRUE == (*m_Fields.pFrontEndUILoaded), "QMGameEntity::OnResetChapter - Must be in Front End to reset a chapter.");
    // The rule is enforced here as well as in the assert: outside the front end nothing is reset.
    if (!(*m_Fields.pFrontEndUILoaded))
        return;
    if (chapter < 1 || chapter > NUM_CHAPTERS)
    {
        StatusPrintf(SU_Engine, SI_Warning, "QMSaveFlow: there is no chapter %d\n", chapter);
        return;
    }
    char chapterKey[64];
    ChapterKeyOf(chapter, chapterKey, sizeof(chapterKey));
    // Remembered now because the template reload below replaces the chapter's values. Both counts
    // are written back afterwards, so a reset costs the player progress but not these totals.
    int crickets = GetSaveFlowInt(chapterKey, "CurrentCrickets", 0);
    int larva = GetSaveFlowInt(chapterKey, "CurrentLarva", 0);
    ResetCollections(chapter);
    char templateName[64];
    VXFormat(templateName, sizeof(templateName), "SaveData_Chapter%d.registry", chapter);
    StatusPrintf(SU_Engine, SI_Info, "\nReloading save Template: \"%s\"\n", templateName);
    Registry::Instance()->Load(templateName);
    SetSaveFlowInt(chapterKey, "CurrentCrickets", crickets);
    SetSaveFlowInt(chapterKey, "CurrentLarva", larva);
    StatusPrintf(SU_Engine, SI_Info, "Progress for Chapter %d was been reset.\n\n", chapter);
    OnSaveGame(nullptr);
    OnSaveSharedData(nullptr);
}

// A chapter of 0 or more selects that chapter's collections, while a negative number, such as -1,
// selects the shared ones.
void QMSaveFlow::ResetCollections(int chapter)
{
    char prefix[64];
    if (chapter >= 0)
        VXFormat(prefix, sizeof(prefix), "SaveData\\Chapter%d\\Collections\\", chapter);
    else
        VXCopy(prefix, "SaveData\\Shared\\Collections\\", sizeof(prefix));
    ZeroUnsignedValues(prefix, 1);
}

// --- Checkpoints ------------------------------------------------------------------------------------

void QMSaveFlow::OnCheckpointEntity_Entered(EntityHandle* pCheckpoint, int)
{
    Entity* pEntity = pCheckpoint != nullptr ? pCheckpoint->GetEntity() : nullptr;
    // A handle whose entity is not loaded is ignored, and the previous checkpoint stays current.
    if (pEntity == nullptr)
        return;
    (*m_Fields.ppCheckpointHandle) = pCheckpoint;
    SetCheckpointName(pEntity->GetName());
    // Without a chapter there is no chapter entry to update, but the name is still kept and the
    // quick save still happens.
    if ((*m_Fields.pChapter) > 0)
    {
        char chapterKey[64];
        ChapterKeyOf((*m_Fields.pChapter), chapterKey, sizeof(chapterKey));
        SetSaveFlowBool(chapterKey, "ActiveSaveData", true);
        SetSaveFlowString(chapterKey, "CurrentCheckpoint", m_Fields.pCheckpointName);
    }
    StatusPrintf(SU_Engine, SI_Info, "QMSaveFlow: checkpoint %s reached in chapter %d\n", m_Fields.pCheckpointName, (*m_Fields.pChapter));
    // Comes last so that the copy in memory includes the checkpoint just recorded. No file is
    // written at this point.
    OnQuickSaveGame(nullptr);
}

void QMSaveFlow::OnCheckpointEntity_Exited(EntityHandle* pCheckpoint, int)
{
    // Only the current checkpoint's exit clears the handle. If the player enters B before leaving
    // A, the late exit from A leaves B in place. The checkpoint's name is kept either way.
    if (pCheckpoint == (*m_Fields.ppCheckpointHandle))
        (*m_Fields.ppCheckpointHandle) = nullptr;
}

// --- Saving and loading -----------------------------------------------------------------------------

void QMSaveFlow::ClearSaveData()
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    // The templates define the slot table too: the other slots' games and the options must come
    // through a reset of the current game's values.
    if (pSaveManager != nullptr && m_pSharedGameData != nullptr)
        pSaveManager->Save(nullptr, m_pSharedGameData);
    // The templates bring back the declared values, the zeroing then clears the unsigned ones
    // under SaveData, and the shared data goes back last so that neither step can overwrite it.
    LoadSaveTemplates();
    ZeroUnsignedValues("SaveData\\", 0);
    if (pSaveManager != nullptr && m_pSharedGameData != nullptr)
        pSaveManager->Load(nullptr, m_pSharedGameData);
    StatusPrintf(SU_Engine, SI_Info, "*** Reset Save Data ***\n");
}

// The slot stays selected afterwards, so a caller that needs the old one has to restore it.
void QMSaveFlow::SaveSlotTo(int slot)
{
    (*m_Fields.pSaveSlot) = slot;
    OnSaveGame(nullptr);
}

int QMSaveFlow::VerifyBanner()
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr)
        return 0;
    // Built only to learn the expected file size; its content is not compared with the file.
    QMSaveBanner banner;
    return pSaveManager->VerifyFile(kBannerFileName, banner.GetBufferSize());
}

// Prepares the save files at the start or after a corrupt file was deleted. Too little space only
// switches saving off: the rest still runs and works in memory. The game values are reset only
// when no slot is loaded, so a running game survives this call.
void QMSaveFlow::InitSaveData()
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr || m_pSaveGame == nullptr)
        return;
    AllocationScope scope("Engine");
    if (!pSaveManager->CheckAvailableSpace(SPACE_BYTES, SPACE_FILES))
        SetSaveAllowed(0);
    if (!(*m_Fields.pSaveSlotLoaded))
    {
        ClearSaveData();
        (*m_Fields.pChapter) = 1;
        // Fresh save data goes only where there is none: a lost banner must not take the games with it.
        for (int slot = NUM_SLOTS - 1; slot >= 0; --slot)
        {
            // Counting down leaves slot 0 selected when the loop ends, whichever slots were
            // written.
            char key[64], fileName[64];
            SlotKeyOf(slot, key, sizeof(key));
            GetSaveFlowString(key, "_FileName", fileName, sizeof(fileName));
            (*m_Fields.pSaveSlot) = slot;
            // An empty name is treated like a missing file, without asking the save manager about
            // it.
            if (fileName[0] == '\0' || !pSaveManager->DoesFileExist(fileName))
                SaveSlotTo(slot);
        }
        if (!pSaveManager->DoesFileExist(kSharedFileName))
            OnSaveSharedData(nullptr);
    }
    // Asked anew here, since the space check above may have switched saving off.
    if (IsSaveDataAllowed())
    {
        QMSaveBanner banner;
        pSaveManager->Save(kBannerFileName, &banner);
    }
}

void QMSaveFlow::ApplySlotMemory()
{
    // Takes the game back from the copy in memory, without reading a file or changing the current
    // slot.
    if (Core::GetSaveManager() != nullptr && m_pSaveGame != nullptr)
        Core::GetSaveManager()->Load(nullptr, m_pSaveGame);
}

void QMSaveFlow::SaveObjectsToMemory()
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr || m_pSaveGame == nullptr)
        return;
    AllocationScope scope("Engine");
    // Keeps both the game and the shared data in memory, whereas OnQuickSaveGame keeps the game
    // alone.
    pSaveManager->Save(nullptr, m_pSaveGame);
    pSaveManager->Save(nullptr, m_pSharedGameData);
}

void QMSaveFlow::OnQuickSaveGame(EntityHandle*)
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr || m_pSaveGame == nullptr)
        return;
    AllocationScope scope("Engine");
    pSaveManager->Save(nullptr, m_pSaveGame);
}

void QMSaveFlow::FormatTimeStamp(const OSCalendarTime& time, Language language, char* pOut, unsigned int outSize)
{
    switch (language)
    {
    case Language_English:
        // Months count from 0, hence the + 1. The hour becomes a 12-hour one: 13 gives (13 + 11) %
        // 12 + 1 = 1 with pm, 0 gives 12 with am, and 12 gives 12 with pm.
        VXFormat(pOut, outSize, "%02d / %02d / %04d - %02d:%02d%s", time.mon + 1, time.mday, time.year,
                 ((time.hour + 11) % 12) + 1, time.min, time.hour < 12 ? "am" : "pm");
        break;
    case Language_French:
    case Language_German:
    case Language_Spanish:
    case Language_Italian:
        // Day before month, with a 24-hour clock.
        VXFormat(pOut, outSize, "%02d / %02d / %04d - %02d:%02d", time.mday, time.mon + 1, time.year, time.hour, time.min);
        break;
    default:
        // Languages not listed above get the year first.
        VXFormat(pOut, outSize, "%04d / %02d / %02d - %02d:%02d", time.year, time.mon + 1, time.mday, time.hour, time.min);
        break;
    }
}

// Saves the current game and then updates the slot's entry. The collection totals go into the
// registry before the save so that it includes them. The time stamp and the other slot details
// come after it, as they describe the slot in the shared data. With saving off the same steps run
// against memory.
void QMSaveFlow::OnSaveGame(EntityHandle*)
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr || m_pSaveGame == nullptr)
        return;
    AllocationScope scope("Engine");
    char slotKey[64], chapterKey[64];
    SlotKeyOf((*m_Fields.pSaveSlot), slotKey, sizeof(slotKey));
    ChapterKeyOf((*m_Fields.pChapter), chapterKey, sizeof(chapterKey));

    // The root is told about the save only while the player is at a checkpoint that does not end a
    // chapter; otherwise the event is skipped and the save continues.
    Entity* pCheckpoint = (*m_Fields.ppCheckpointHandle) != nullptr ? (*m_Fields.ppCheckpointHandle)->GetEntity() : nullptr;
    if (pCheckpoint != nullptr && pCheckpoint->IsTypeOf(CheckpointEntity::Type.Id) &&
        !static_cast<CheckpointEntity*>(pCheckpoint)->IsChapterEnd())
    {
        GameEntity*           pRoot = GameEntity::Instance();
        EventSystem::Channel* pChannel = pRoot != nullptr ? pRoot->GetChannel() : nullptr;
        if (pChannel != nullptr)
            pChannel->Queue("SavedAtCheckpoint", pRoot->GetHandle(), *m_Fields.ppCheckpointHandle, *m_Fields.pChapter);
    }

    // Totals are counted only with a level up. Without its entities the sums would be 0 and would
    // wipe the stored counts.
    if ((*m_Fields.pLevelLoaded))
    {
        int           slotCrickets = 0, slotLarva = 0, chapterCrickets = 0, chapterLarva = 0;
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumEntities(); ++i)
        {
            EntityHandle* pHandle = pScene->GetEntityByIndex(i);
            Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
            if (pEntity == nullptr || !pEntity->IsTypeOf(CollectionEntity::Type.Id))
                continue;
            CollectionEntity* pCollection = static_cast<CollectionEntity*>(pEntity);
            const char*       pDescription = pCollection->GetDescription();
            // Collections that are not exposed to Flash or have no description do not count.
            if (!pCollection->GetExposeToFlash() || pDescription == nullptr || pDescription[0] == '\0')
                continue;
            // The description decides which total a collection adds to, regardless of case. The
            // ones ending in _Chapter feed the chapter's entry, the plain ones the slot's. Other
            // descriptions are passed over.
            if (strcasecmp(pDescription, "green cricket") == 0)
                slotCrickets += pCollection->GetCurrent();
            else if (strcasecmp(pDescription, "larva") == 0)
                slotLarva += pCollection->GetCurrent();
            else if (strcasecmp(pDescription, "green cricket_Chapter") == 0)
                chapterCrickets += pCollection->GetCurrent();
            else if (strcasecmp(pDescription, "larva_Chapter") == 0)
                chapterLarva += pCollection->GetCurrent();
        }
        SetSaveFlowInt(slotKey, "CurrentCrickets", slotCrickets);
        SetSaveFlowInt(slotKey, "CurrentLarva", slotLarva);
        SetSaveFlowInt(chapterKey, "CurrentCrickets", chapterCrickets);
        SetSaveFlowInt(chapterKey, "CurrentLarva", chapterLarva);
    }

    char fileName[64];
    GetSaveFlowString(slotKey, "_FileName", fileName, sizeof(fileName));
    StatusPrintf(SU_Engine, SI_Info, "\n\nCreating Save File... %s\n", fileName);
    if (IsSaveDataAllowed())
    {
        // A failure is only logged. The slot's entry below is updated in both cases, and the
        // caller is not told.
        if (pSaveManager->Save(fileName, m_pSaveGame))
            StatusPrintf(SU_Engine, SI_Info, "Save Data File Created Successfully!\n");
        else
            StatusPrintf(SU_Engine, SI_Info, "\nFailed to Move Save Data File!\n\n");
    }
    else
    {
        pSaveManager->Save(nullptr, m_pSaveGame);
        // With saving off and no chapter being played, the slot's entry is left as it is.
        if ((*m_Fields.pChapter) == 0)
            return;
    }

    OSCalendarTime now;
    OSTicksToCalendarTime(OSGetTime(), &now);
    // The longest form, the English one with am or pm, needs 24 characters and the terminator for
    // a four-digit year.
    char stamp[32];
    FormatTimeStamp(now, GameEntity::Instance() != nullptr ? GameEntity::Instance()->GetLanguage() : Language_English,
                    stamp, sizeof(stamp));
    // The slot's entry shows the highest unlocked chapter, not the one being played: with 3
    // unlocked, Chapter becomes 3 and Level becomes -Level- Chapter3.
    int  unlocked = GetSaveFlowInt(slotKey, "UnlockedChapters", 1);
    char level[64], checkpoint[64];
    VXFormat(level, sizeof(level), "-Level- Chapter%d", unlocked);
    GetSaveFlowString(chapterKey, "CurrentCheckpoint", checkpoint, sizeof(checkpoint));
    SetSaveFlowString(slotKey, "TimeStamp", stamp);
    SetSaveFlowInt(slotKey, "Chapter", unlocked);
    SetSaveFlowString(slotKey, "Level", level);
    SetSaveFlowString(slotKey, "Checkpoint", checkpoint);
    // With no level up, writing the shared data is left to the caller, as OnCreateGame,
    // OnNextChapter and OnResetChapter do right after this call.
    if ((*m_Fields.pLevelLoaded))
        OnSaveSharedData(nullptr);
}

void QMSaveFlow::OnSaveSharedData(EntityHandle*)
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr || m_pSharedGameData == nullptr)
        return;
    AllocationScope scope("Engine");
    // The memory copy is still refreshed with saving off, so that ClearSaveData and later loads
    // find current values.
    if (!IsSaveDataAllowed())
    {
        pSaveManager->Save(nullptr, m_pSharedGameData);
        return;
    }
    StatusPrintf(SU_Engine, SI_Info, "Creating Shared Data File...\n");
    if (pSaveManager->Save(kSharedFileName, m_pSharedGameData))
        StatusPrintf(SU_Engine, SI_Info, "Shared Save Data File Created Successfully!\n");
    else
        StatusPrintf(SU_Engine, SI_Info, "\nFailed to Create Shared Save Data File!\n\n");
}

void QMSaveFlow::OnLoadSharedData(EntityHandle*)
{
    SaveManager* pSaveManager = Core::GetSaveManager();
    if (pSaveManager == nullptr || m_pSharedGameData == nullptr)
        return;
    AllocationScope scope("Engine");
    if (IsSaveDataAllowed())
    {
        StatusPrintf(SU_Engine, SI_Info, "\n\nLoading Shared Data File...\n");
        pSaveManager->Load(kSharedFileName, m_pSharedGameData);
    }
    else
    {
        pSaveManager->Load(nullptr, m_pSharedGameData);
    }
    // Done after the load so that it overrides the loaded option for languages other than English.
    if (GameEntity::Instance() != nullptr && GameEntity::Instance()->GetLanguage() != Language_English)
        SetSaveFlowBool("\\Shared_Game_Data\\Options", "Subtitles", false);
}

// --- System messages --------------------------------------------------------------------------------

void QMSaveFlow::OnUIFlashEntity_RegisterTRC(EntityHandle* pMovie)
{
    Entity* pEntity = pMovie != nullptr ? pMovie->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return;
    // The first movie keeps the role; another can take it only after the first has been
    // unregistered.
    if ((*m_Fields.ppTRCPopupMovieHandle) != nullptr)
    {
        StatusPrintf(SU_Engine, SI_Info, "\nIgnored Request to Register TRC Popup Movie: %s\n\n", pEntity->GetName());
        return;
    }
    // From here on the movie's UI events reach OnTRCUIEvent. The handler has to be removed again
    // in the unregister method.
    if (pEntity->GetChannel() != nullptr)
        pEntity->GetChannel()->AddHandler("UIEvent", this, &QMSaveFlow::OnTRCUIEvent);
    StatusPrintf(SU_Engine, SI_Info, "\nRegistered TRC Popup Movie: %s\n\n", pEntity->GetName());
    (*m_Fields.ppTRCPopupMovieHandle) = pMovie;
}

void QMSaveFlow::OnUIFlashEntity_UnregisterTRC(EntityHandle* pMovie)
{
    Entity* pEntity = pMovie != nullptr ? pMovie->GetEntity() : nullptr;
    // A movie whose registration was ignored must not clear the state of the registered one. The
    // null test is needed as well, because null would equal an empty registration.
    if (pMovie == nullptr || pMovie != (*m_Fields.ppTRCPopupMovieHandle))
    {
        StatusPrintf(SU_Engine, SI_Info, "\nIgnored Request to Unregister TRC Popup Movie: %s\n\n",
                     pEntity != nullptr ? pEntity->GetName() : "");
        return;
    }
    // The entity may already be gone while its handle remains. The state below is cleared even
    // then.
    if (pEntity != nullptr && pEntity->GetChannel() != nullptr)
        pEntity->GetChannel()->RemoveHandler("UIEvent", this, &QMSaveFlow::OnTRCUIEvent);
    StatusPrintf(SU_Engine, SI_Info, "\nUnregistered TRC Popup Movie: %s\n\n", pEntity != nullptr ? pEntity->GetName() : "");
    (*m_Fields.ppTRCPopupMovieHandle) = nullptr;
    (*m_Fields.pTRCWaitingForInput) = 0;
    (*m_Fields.pTRCActive) = 0;
}

EntityHandle* QMSaveFlow::GetTRCPopupMovie()
{
    // A movie is handed out only when messages are active, with a value of exactly 1, and none is
    // waiting for the player.
    if ((*m_Fields.pTRCWaitingForInput) == 0 && (*m_Fields.pTRCActive) == 1 && g_SaveFlowAllowTRCPopups)
        return (*m_Fields.ppTRCPopupMovieHandle);
    return nullptr;
}

// Returns 1 when the message was handed to the movie and 0 when there is no usable movie, messages
// are off or an earlier one still waits for an answer.
int QMSaveFlow::ShowTRCMessage(const char* pMessageID)
{
    AllocationScope scope("Engine");
    Entity* pEntity = (*m_Fields.ppTRCPopupMovieHandle) != nullptr ? (*m_Fields.ppTRCPopupMovieHandle)->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(UIFlashEntity::Type.Id) || (*m_Fields.pTRCActive) == 0 || (*m_Fields.pTRCWaitingForInput))
    {
        StatusPrintf(SU_Engine, SI_Info, "\tTRC Popup Movie is not available!\n");
        return 0;
    }
    const char* pID = pMessageID != nullptr ? pMessageID : "";
    StatusPrintf(SU_Engine, SI_Warning, "System message %s\n", pID);
    // Messages about save storage need an answer. Setting the flag makes further show and hide
    // calls fail until an event handled in OnTRCUIEvent, or switching the messages off, clears it.
    if (strncmp(pID, "NAND_", 5) == 0)
        (*m_Fields.pTRCWaitingForInput) = 1;
    UIFlashEntity* pMovie = static_cast<UIFlashEntity*>(pEntity);
    // The variable must be set before the call, which passes no argument of its own.
    pMovie->SetVariableString("TRC_ID", pID);
    pMovie->Invoke("UpdateTRCMessage");
    return 1;
}

int QMSaveFlow::HideTRCMessage(const char* pMessageID)
{
    Entity* pEntity = (*m_Fields.ppTRCPopupMovieHandle) != nullptr ? (*m_Fields.ppTRCPopupMovieHandle)->GetEntity() : nullptr;
    // The same conditions as for showing, so a message that waits for the player cannot be hidden
    // from code.
    if (pEntity == nullptr || !pEntity->IsTypeOf(UIFlashEntity::Type.Id) || (*m_Fields.pTRCActive) == 0 || (*m_Fields.pTRCWaitingForInput))
    {
        StatusPrintf(SU_Engine, SI_Info, "\tTRC Popup Movie is not available!\n");
        return 0;
    }
    UIFlashEntity* pMovie = static_cast<UIFlashEntity*>(pEntity);
    pMovie->SetVariableString("HIDE_TRC_ID", pMessageID != nullptr ? pMessageID : "");
    pMovie->Invoke("HideMessage");
    return 1;
}

// Turns the movie's answers, compared without regard to case, into actions. The player can leave
// for the data management screen, go on without saving, or delete the corrupt file and start
// afresh. The first two events only set or clear the wait. Unknown events are logged and otherwise
// ignored.
void QMSaveFlow::OnTRCUIEvent(EntityHandle*, const char* pEvent)
{
    const char* pText = pEvent != nullptr ? pEvent : "";
    StatusPrintf(SU_Engine, SI_Info, "*** TRC Event: %s\n", pText);
    if (strcasecmp(pText, "TRC_WaitForInput") == 0)
        (*m_Fields.pTRCWaitingForInput) = 1;
    else if (strcasecmp(pText, "TRC_ClearWait") == 0)
        (*m_Fields.pTRCWaitingForInput) = 0;
    else if (strcasecmp(pText, "NAND_02_Return") == 0 || strcasecmp(pText, "NAND_03_Return") == 0 ||
             strcasecmp(pText, "NAND_10_Continue") == 0)
    {
        // Rumble is stopped before the program is left, as nothing here would stop it later.
        if (Core::GetInputManager() != nullptr)
            Core::GetInputManager()->StopAllForceEffects();
        // The black screen takes effect only after the flush and the next retrace, so all three
        // calls are needed before leaving.
        VISetBlack(1);
        VIFlush();
        VIWaitForRetrace();
        OSReturnToDataManager();
    }
    else if (strcasecmp(pText, "NAND_02_Continue") == 0 || strcasecmp(pText, "NAND_03_Continue") == 0 ||
             strcasecmp(pText, "NAND_07_Continue") == 0)
    {
        // Going on without saving: the game continues with its data in memory, and the movie may
        // show messages again.
        SetSaveAllowed(0);
        (*m_Fields.pTRCWaitingForInput) = 0;
    }
    else if (strcasecmp(pText, "NAND_07_Delete") == 0)
    {
        if (Core::GetSaveManager() != nullptr)
            Core::GetSaveManager()->DeleteCorruptFile();
        // The order matters: the corrupt file has to be gone before InitSaveData looks for missing
        // files to create. Saving is then switched by the banner check, and the two saves after it
        // go to files or, if the check fails, to memory.
        InitSaveData();
        SetSaveAllowed(VerifyBanner());
        OnSaveGame(nullptr);
        OnSaveSharedData(nullptr);
        (*m_Fields.pTRCWaitingForInput) = 0;
    }
    else if (strcasecmp(pText, "TRC_PPCHalt") == 0)
    {
        // Stops the processor, so nothing after this call runs.
        PPCHalt();
    }
}
