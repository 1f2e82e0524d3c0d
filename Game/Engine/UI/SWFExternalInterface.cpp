/*
 * Carries calls from Flash movies into the engine. Callback finds the registered UIFlashEntity
 * that owns the calling view, looks the method name up in a command table and runs the matching
 * handler with the movie's arguments. Handlers read or write the registry, drive other movies by
 * entity name, pause the scene, or pass events to the root game entity's channel; the ones that
 * answer do so through the calling view's return value. The table and the entity list are shared
 * by the whole program and set up by the first Instance() call, so the entry points that need them
 * go through it first.
 */
#include "Engine/UI/SWFExternalInterface.h"

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/CollectionEntity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/UI/UIFlashEntity.h"

#include <string.h>

extern RegistryBool g_SWF_ShowDebugOutput;

SWFExternalInterface* SWFExternalInterface::m_pInstance = nullptr;

namespace
{
typedef ContainerHashTable<const char*, SWFExternalInterface::CommandHandler, NoCaseHash<const char*>> SWFCommandTable;

// A function-local static is built at its first use, so no other file's static construction can
// reach it too early. The capacity is still set separately, by Init in Initialize.
SWFCommandTable&              SWFCommands() { static SWFCommandTable s_Table; return s_Table; }
ContainerList<UIFlashEntity*>& SWFEntities()
{
    static ContainerList<UIFlashEntity*> s_List;
    return s_List;
}

// Counted string lists: a count byte, then length and bytes of each entry, then 0, in 2048 bytes.
const int kSWFListSize = 2048;

// Builds the list in place. Append writes entries but not the count: the caller keeps bytes[0] up
// to date. One entry "abc" with a count of 1 gives the bytes 1, 3, 'a', 'b', 'c', 0.
struct SWFCountedList
{
    unsigned char bytes[kSWFListSize];
    int           pos = 1;
    SWFCountedList() { bytes[0] = 0; bytes[1] = 0; }
    // false when the entry and the terminator do not fit.
    bool Append(const char* pEntry)
    {
        int length = (int)strlen(pEntry);
        // The length has to fit one byte, so a text of 300 characters is cut to its first 255.
        if (length > 255)
            length = 255;
        // The need is a length byte, the text and the terminator. With 255 characters, pos 1791
        // gives exactly 2048 and fits, while 1792 gives 2049 and is refused with the list
        // unchanged.
        if (pos + 1 + length + 1 > kSWFListSize)
            return false;
        bytes[pos++] = (unsigned char)length;
        memcpy(bytes + pos, pEntry, (size_t)length);
        pos += length;
        // pos stays on the terminator, so the next entry's length byte replaces it and the list
        // remains terminated after each append.
        bytes[pos] = 0;
        return true;
    }
    // With no entry appended and the count left at 0 the first byte is 0, so the movie receives an
    // empty string.
    const char* Text() const { return reinterpret_cast<const char*>(bytes); }
};

// pFormat must hold exactly one %s. Fixed messages are therefore passed as the text with "%s" as
// the format.
void SWFTrace(const char* pFormat, const char* pText)
{
    if (g_SWF_ShowDebugOutput)
        StatusPrintf(SU_Engine, SI_Info, pFormat, pText);
}

// The index is tested before the array is touched, so a missing argument is simply not a string.
// This also covers a null array, which Callback passes on with a count of 0.
bool SWFIsString(const GFxValue* pArgs, unsigned argCount, unsigned index)
{
    return index < argCount && pArgs[index].GetType() == GFxValue::VT_String;
}

// Missing and wrongly typed arguments both come back as nullptr, so a handler needs a single test
// before using the text.
const char* SWFString(const GFxValue* pArgs, unsigned argCount, unsigned index)
{
    return SWFIsString(pArgs, argCount, index) ? pArgs[index].GetString() : nullptr;
}

// Numbers become ints by truncation; an argument of another tag or a missing one gives 0.
int SWFInt(const GFxValue* pArgs, unsigned argCount, unsigned index)
{
    if (index >= argCount || pArgs[index].GetType() != GFxValue::VT_Number)
        return 0;
    double n = pArgs[index].GetNumber();
    // Converting a double outside the int range is undefined, so the range is tested first. The
    // negated form also catches NaN, which fails both comparisons. 3.9 gives 3, -3.9 gives -3 and
    // 1e10 gives 0.
    if (!(n > -2147483648.0 && n < 2147483648.0))
        return 0;
    return (int)n;
}

// Gives the channel and, through ppHandle, the handle that goes out with each root event. Without
// a root entity *ppHandle is not written, so callers start it at nullptr and test the channel
// before using either.
EventSystem::Channel* SWFRootChannel(EntityHandle** ppHandle)
{
    GameEntity* pRoot = GameEntity::Instance();
    if (pRoot == nullptr)
        return nullptr;
    *ppHandle = pRoot->GetHandle();
    return pRoot->GetChannel();
}

// Resolves a movie by its entity name in the scene, not through the list of registered entities,
// so one movie can control another. Gives nullptr for a null name, no scene or an unknown name.
UIFlashEntity* SWFNamedMovie(const char* pName)
{
    SceneManager* pScene = SceneManager::Instance();
    if (pName == nullptr || pScene == nullptr)
        return nullptr;
    EntityHandle* pHandle = pScene->GetEntityFromLookup(pName);
    if (pHandle == nullptr)
        return nullptr;
    // The typed lookup asserts on another type; then nothing is done to that entity.
    return ENTITY_FROM_HANDLE(pHandle, UIFlashEntity);
}

// A queued event can be read after the callback has returned, so its strings come from the event
// system's frame storage rather than pointing into the movie's arguments. Null becomes an empty
// string.
const char* SWFFrameString(const char* pText)
{
    return EventSystem::Instance()->AllocFrameString(pText != nullptr ? pText : "");
}
} // namespace

// Creates the object on first use and fills the tables with it. Code that touches the command
// table or the entity list can call this purely for that effect.
SWFExternalInterface* SWFExternalInterface::Instance()
{
    if (m_pInstance == nullptr)
    {
        // Kept for the whole run: the heap current at the first call may be one a level's end resets.
        ResidentScope scope;
        m_pInstance = new SWFExternalInterface();
        Initialize();
    }
    return m_pInstance;
}

void SWFExternalInterface::Initialize()
{
    // The flag makes a second call harmless: the containers are not initialised again and no
    // command is added twice.
    static bool s_Filled = false;
    if (s_Filled)
        return;
    s_Filled = true;
    // The tables live to the end of the run, whatever heap the first caller had current.
    ResidentScope    scope;
    SWFCommandTable& table = SWFCommands();
    table.Init(128, -1, 0.75f);
    SWFEntities().Init(32, -1, 2147483647);
    struct Entry
    {
        const char*    pName;
        CommandHandler handler;
    };
    // The array is a local, but the names are string literals that last for the whole run, so the
    // table may keep the pointers as its keys. A new command needs a row here and a handler with
    // the CommandHandler signature.
    const Entry entries[] = {
        {"GetRegistryData", &SWFExternalInterface::Callback_GetRegistryData},
        {"SetRegistryData", &SWFExternalInterface::Callback_SetRegistryData},
        {"LoadSharedData", &SWFExternalInterface::Callback_LoadSharedData},
        {"SaveSharedData", &SWFExternalInterface::Callback_SaveSharedData},
        {"LoadChapter", &SWFExternalInterface::Callback_LoadChapter},
        {"ResetMovie", &SWFExternalInterface::Callback_ResetMovie},
        {"LoadFrontEndUI", &SWFExternalInterface::Callback_LoadFrontEndUI},
        {"ReloadLevel", &SWFExternalInterface::Callback_ReloadLevel},
        {"PauseScene", &SWFExternalInterface::Callback_PauseScene},
        {"TRCPauseScene", &SWFExternalInterface::Callback_TRCPauseScene},
        {"SendMovieEvent", &SWFExternalInterface::Callback_SendMovieEvent},
        {"PlayMovie", &SWFExternalInterface::Callback_PlayMovie},
        {"PauseMovie", &SWFExternalInterface::Callback_PauseMovie},
        {"StopMovie", &SWFExternalInterface::Callback_StopMovie},
        {"Echo", &SWFExternalInterface::Callback_Echo},
        {"GetCheckpoints", &SWFExternalInterface::Callback_GetCheckpoints},
        {"GetCollections", &SWFExternalInterface::Callback_GetCollections},
        {"GetRegistryKeys", &SWFExternalInterface::Callback_GetRegistryKeys},
        {"SaveGame", &SWFExternalInterface::Callback_SaveGame},
        {"QuickSaveGame", &SWFExternalInterface::Callback_QuickSaveGame},
        {"CreateGame", &SWFExternalInterface::Callback_CreateGame},
        {"LoadGame", &SWFExternalInterface::Callback_LoadGame},
        {"DeleteGame", &SWFExternalInterface::Callback_DeleteGame},
        {"ResetChapter", &SWFExternalInterface::Callback_ResetChapter},
        {"NextChapter", &SWFExternalInterface::Callback_NextChapter},
        {"LoadCheckpoint", &SWFExternalInterface::Callback_LoadCheckpoint},
        {"UIEvent", &SWFExternalInterface::Callback_UIEvent},
        {"GetCurrentSector", &SWFExternalInterface::Callback_GetCurrentSector},
    };
    for (const Entry& e : entries)
        table.Add(e.pName, e.handler);
}

int SWFExternalInterface::GetNumCommands()
{
    // Called for its side effect: the table has no commands until the first Instance() has run.
    Instance();
    return SWFCommands().GetSize();
}

// There is no check for duplicates, and UnregisterFlashEntity removes one entry per call, so the
// two calls must be paired. An entity has to be unregistered before it is destroyed, because
// GetEntity calls into the listed pointers.
void SWFExternalInterface::RegisterFlashEntity(UIFlashEntity* pEntity)
{
    Instance();
    SWFEntities().Add(pEntity);
}

void SWFExternalInterface::UnregisterFlashEntity(UIFlashEntity* pEntity)
{
    ContainerList<UIFlashEntity*>& list = SWFEntities();
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == pEntity)
        {
            list.RemoveSorted(i);
            // Leaves at once, since the removal has changed the list under the loop's index. An
            // entity that is not listed falls through the loop and nothing happens.
            return;
        }
}

// Maps a view back to the entity that plays it by asking the registered entities in turn; the
// first match wins.
UIFlashEntity* SWFExternalInterface::GetEntity(GFxMovieView* pMovieView)
{
    ContainerList<UIFlashEntity*>& list = SWFEntities();
    // A null view must not match: otherwise a registered entity that has no view at the moment
    // could be taken for the caller.
    for (int i = 0; i < list.GetSize(); ++i)
        if (pMovieView != nullptr && list[i]->GetGFxMovieView() == pMovieView)
            return list[i];
    return nullptr;
}

// Entry point for a call made by a movie. A view without a registered entity is warned about and
// ignored, so handlers run only for movies whose entity is in the list. An unknown method name
// ends in the assertion at the bottom and has no other effect.
void SWFExternalInterface::Callback(GFxMovieView* pMovieView, const char* pMethodName, const GFxValue* pArgs, unsigned argCount)
{
    UIFlashEntity* pEntity = GetEntity(pMovieView);
    if (pEntity == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Warning,
                     "SWFPlayer::Callback - No UIFlashEntity found that is using the movie that's attempting to send this movie event\n");
        return;
    }
    const char* pName = pMethodName != nullptr ? pMethodName : "";
    // Printed without a line end, so the text a handler traces lands behind "[Result]" and
    // finishes the line.
    if (g_SWF_ShowDebugOutput)
        StatusPrintf(SU_Engine, SI_Info, "SWF Callback: [Action] '%s' calling '%s'    [Result] ", pEntity->GetName(), pName);
    CommandHandler handler = nullptr;
    // Handlers are stored as member pointers and called on this object. A null argument array is
    // passed with a count of 0, which lets handlers rely on the count alone before indexing.
    if (SWFCommands().Get(pName, &handler) && handler != nullptr)
    {
        (this->*handler)(pMovieView, pArgs, pArgs != nullptr ? argCount : 0);
        return;
    }
    // No handler will complete the open trace line, so it is ended here.
    if (g_SWF_ShowDebugOutput)
        StatusPrintf(SU_Engine, SI_Info, "\n");
    VX_ASSERT(0, "SWFExternalInterface::Callback - No function mapping found for method %s called by entity %s", pName,
              pEntity->GetName());
}

// Stores a movie value in an existing registry entry. Booleans and strings are handed over as they
// are, while a number is converted to the type the entry already has: 3.7 becomes 3 in an int
// entry and stays 3.7 in a float entry.
void SWFExternalInterface::GFxValueToRegistry(RegistryHandle* pCurrHandle, const GFxValue* pInputVal)
{
    if (pCurrHandle == nullptr || pInputVal == nullptr)
        return;
    switch (pInputVal->GetType())
    {
    case GFxValue::VT_Boolean:
        pCurrHandle->SetValue(pInputVal->GetBool());
        return;
    case GFxValue::VT_Number:
        if (pCurrHandle->GetDataType() == RegistryHandle::DataType_Int)
        {
            double n = pInputVal->GetNumber();
            // Same rule as SWFInt: a value outside the int range, or NaN, is stored as 0 because
            // the cast would be undefined.
            pCurrHandle->SetValue(n > -2147483648.0 && n < 2147483648.0 ? (int)n : 0);
            return;
        }
        if (pCurrHandle->GetDataType() == RegistryHandle::DataType_Float)
        {
            pCurrHandle->SetValue((float)pInputVal->GetNumber());
            return;
        }
        // A number meant for an entry that is neither int nor float leaves the switch here,
        // reaches the assertion and leaves the entry unchanged.
        break;
    case GFxValue::VT_String:
        pCurrHandle->SetValue(pInputVal->GetString());
        return;
    default:
        break;
    }
    VX_ASSERT(0, "SWFPlayer::GFxValueToRegistry - Unsupported GFxValue type");
}

// The reverse of GFxValueToRegistry. Int and float entries both become the movie's single number
// type, and an int survives the step to double exactly. A null entry or a type without a case
// gives a value that was never set.
GFxValue SWFExternalInterface::RegistryToGFxValue(RegistryHandle* pRegEntry)
{
    GFxValue value;
    if (pRegEntry == nullptr)
        return value;
    switch (pRegEntry->GetDataType())
    {
    case RegistryHandle::DataType_String:
    {
        const char* pText = "";
        // GetValue is given the address of a local of the entry's own type, so each case needs its
        // own variable; the starting value stands if nothing is written.
        pRegEntry->GetValue(&pText);
        value.SetString(pText);
        break;
    }
    case RegistryHandle::DataType_Float:
    {
        float f = 0.0f;
        pRegEntry->GetValue(&f);
        value.SetNumber((double)f);
        break;
    }
    case RegistryHandle::DataType_Bool:
    {
        bool b = false;
        pRegEntry->GetValue(&b);
        value.SetBoolean(b);
        break;
    }
    case RegistryHandle::DataType_Int:
    {
        int i = 0;
        pRegEntry->GetValue(&i);
        value.SetNumber((double)i);
        break;
    }
    default:
        VX_ASSERT(0, "SWFPlayer::RegistryToGFxValue - Attempted to convert an unsupported Registry type to GFxValue");
        break;
    }
    return value;
}

// Looks up an entry by key and value name and returns its content to the movie. When the arguments
// are not two strings or the entry is not found, no return value is set.
void SWFExternalInterface::Callback_GetRegistryData(GFxMovieView* pMovieView, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 2, "SWFPlayer::Callback_GetRegistryData - Expected 2 arguments");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_GetRegistryData - Expected a string for the first argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 1), "SWFPlayer::Callback_GetRegistryData - Expected a string for the second argument");
    const char* pKey = SWFString(pArgs, argCount, 0);
    const char* pValue = SWFString(pArgs, argCount, 1);
    if (pKey == nullptr || pValue == nullptr)
        return;
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pValue, 0);
    if (pHandle != nullptr)
        pMovieView->SetExternalInterfaceRetVal(RegistryToGFxValue(pHandle));
    if (g_SWF_ShowDebugOutput)
        StatusPrintf(SU_Engine, SI_Info, "getting registry data %s, %s\n", pKey, pValue);
}

// Takes key, value name and the new value. The third argument may be of a type GFxValueToRegistry
// accepts, which is why it is not checked here.
void SWFExternalInterface::Callback_SetRegistryData(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 3, "SWFPlayer::Callback_SetRegistryData - Expected 3 arguments");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_SetRegistryData - Expected a string for the first argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 1), "SWFPlayer::Callback_SetRegistryData - Expected a string for the second argument");
    const char* pKey = SWFString(pArgs, argCount, 0);
    const char* pValue = SWFString(pArgs, argCount, 1);
    // The count is tested as well as the strings, because pArgs[2] is read below and the two
    // string checks cover just the first two arguments.
    if (pKey == nullptr || pValue == nullptr || argCount < 3)
        return;
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(pKey, pValue, 0);
    if (g_SWF_ShowDebugOutput)
        StatusPrintf(SU_Engine, SI_Info, "setting registry data %s, %s\n", pKey, pValue);
    VX_ASSERT(pHandle != nullptr, "RegistryHandle '%s' does not exist", pKey);
    if (pHandle != nullptr)
        GFxValueToRegistry(pHandle, &pArgs[2]);
}

// Uses Send where the level commands use Queue, with a trace line on either side of it. Both lines
// are traced even when there is no root entity to send to.
void SWFExternalInterface::Callback_LoadSharedData(GFxMovieView*, const GFxValue*, unsigned)
{
    SWFTrace("%s", "Loading Shared Game Data\n");
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Send("LoadSharedData", pHandle);
    SWFTrace("%s", "Shared Game Data Loaded\n");
}

void SWFExternalInterface::Callback_SaveSharedData(GFxMovieView*, const GFxValue*, unsigned)
{
    SWFTrace("%s", "Saving Shared Game Data\n");
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Send("SaveSharedData", pHandle);
    SWFTrace("%s", "Shared Game Data Saved\n");
}

// Queues "LoadLevel" with two strings and a number. Callback_ReloadLevel and
// Callback_LoadCheckpoint queue the same event, so the order and types of these values must stay
// alike in the three places. A missing or non-number argument arrives as chapter 0, which makes
// the event identical to the one from Callback_ReloadLevel.
void SWFExternalInterface::Callback_LoadChapter(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_LoadChapter - Expected 1 arguments");
    VX_ASSERT(argCount >= 1 && pArgs[0].GetType() == GFxValue::VT_Number,
              "SWFPlayer::Callback_LoadChapter - Expected a number for the first argument");
    int chapter = SWFInt(pArgs, argCount, 0);
    if (g_SWF_ShowDebugOutput)
        StatusPrintf(SU_Engine, SI_Info, "loading chapter %d\n", chapter);
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Queue("LoadLevel", pHandle, SWFFrameString(""), SWFFrameString(""), chapter);
}

// Acts on the movie named in the argument, which need not be the one that made the call; the play,
// pause and stop commands work the same way.
void SWFExternalInterface::Callback_ResetMovie(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_ResetMovie - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_ResetMovie - Expected a string for the first argument");
    UIFlashEntity* pMovie = SWFNamedMovie(SWFString(pArgs, argCount, 0));
    if (pMovie == nullptr)
        return;
    SWFTrace("resetting entity %s\n", pMovie->GetName());
    pMovie->Reset();
}

void SWFExternalInterface::Callback_LoadFrontEndUI(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_LoadFrontEndUI - Expected 1 arguments");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_LoadFrontEndUI - Expected a string for the first argument");
    const char* pName = SWFString(pArgs, argCount, 0);
    if (pName == nullptr)
        return;
    SWFTrace("Loading FrontEnd %s\n", pName);
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    // The name is copied into frame storage because the event is queued, while the trace above can
    // use the argument's text directly.
    if (pChannel != nullptr)
        pChannel->Queue("LoadFrontEndUI", pHandle, SWFFrameString(pName));
}

void SWFExternalInterface::Callback_ReloadLevel(GFxMovieView*, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFPlayer::Callback_ReloadLevel - Expected zero arguments");
    SWFTrace("%s", "Attempting Reload\n");
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Queue("LoadLevel", pHandle, SWFFrameString(""), SWFFrameString(""), 0);
}

// Differs from Callback_TRCPauseScene in the last two arguments to Pause: 1, 0 here and 0, 1
// there. Both accept a boolean and nothing else.
void SWFExternalInterface::Callback_PauseScene(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_PauseScene - Expected 1 argument");
    VX_ASSERT(argCount >= 1 && pArgs[0].GetType() == GFxValue::VT_Boolean,
              "SWFPlayer::Callback_PauseScene - Expected a boolean for the first argument");
    // Repeats the asserted condition, so that a wrong or missing argument changes nothing even
    // where execution goes on after the assertion. Without it pArgs[0] could be read with a count
    // of 0.
    if (argCount < 1 || pArgs[0].GetType() != GFxValue::VT_Boolean)
        return;
    bool pause = pArgs[0].GetBool();
    SceneManager::Instance()->Pause(pause ? 1 : 0, 1, 0);
    SWFTrace("calling PauseScene(%s)\n", pause ? "TRUE" : "FALSE");
}

void SWFExternalInterface::Callback_TRCPauseScene(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_TRCPauseScene - Expected 1 argument");
    VX_ASSERT(argCount >= 1 && pArgs[0].GetType() == GFxValue::VT_Boolean,
              "SWFPlayer::Callback_TRCPauseScene - Expected a boolean for the first argument");
    if (argCount < 1 || pArgs[0].GetType() != GFxValue::VT_Boolean)
        return;
    bool pause = pArgs[0].GetBool();
    // The swapped pair of flags is the whole difference from Callback_PauseScene, so keep the two
    // calls in step when Pause changes.
    SceneManager::Instance()->Pause(pause ? 1 : 0, 0, 1);
    SWFTrace("calling TRCPauseScene(%s)\n", pause ? "TRUE" : "FALSE");
}

// Sends a named event on the channel of the movie's own entity, with that entity's handle as the
// argument. Unlike the play and stop commands, the target is found from the calling view, so a
// movie can address just itself this way.
void SWFExternalInterface::Callback_SendMovieEvent(GFxMovieView* pMovieView, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_SendMovieEvent - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_SendMovieEvent - Expected a string for the first argument");
    const char*    pEvent = SWFString(pArgs, argCount, 0);
    UIFlashEntity* pEntity = GetEntity(pMovieView);
    if (pEvent == nullptr || pEntity == nullptr)
        return;
    EventSystem::Channel* pChannel = pEntity->GetChannel();
    VX_ASSERT(pChannel != nullptr, "SWFExternalInterface::Callback_SendMovieEvent - UIEntity doesn't have a valid channel");
    if (pChannel == nullptr)
        return;
    SWFTrace("Sending Movie Event [%s]\n", pEvent);
    // Only an event the channel knows with an entity handle is sent.
    if (pChannel->FindEventInHeirarchy(pEvent) == nullptr)
        return;
    pChannel->Send(pEvent, pEntity->GetOwnHandle());
}

// An unknown name is ignored without a trace line; the trace prints the entity's own name, so it
// shows what the lookup found.
void SWFExternalInterface::Callback_PlayMovie(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_PlayMovie - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_PlayMovie - Expected a string for the first argument");
    UIFlashEntity* pMovie = SWFNamedMovie(SWFString(pArgs, argCount, 0));
    if (pMovie == nullptr)
        return;
    SWFTrace("playing movie %s\n", pMovie->GetName());
    pMovie->Play();
}

void SWFExternalInterface::Callback_PauseMovie(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_PauseMovie - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_PauseMovie - Expected a string for the first argument");
    UIFlashEntity* pMovie = SWFNamedMovie(SWFString(pArgs, argCount, 0));
    if (pMovie == nullptr)
        return;
    SWFTrace("pausing movie %s\n", pMovie->GetName());
    pMovie->Pause();
}

void SWFExternalInterface::Callback_StopMovie(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_StopMovie - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_StopMovie - Expected a string for the first argument");
    UIFlashEntity* pMovie = SWFNamedMovie(SWFString(pArgs, argCount, 0));
    if (pMovie == nullptr)
        return;
    SWFTrace("stopping movie %s\n", pMovie->GetName());
    pMovie->Stop();
}

// A debugging aid: the text goes to the trace and nothing is returned to the movie. A call without
// arguments is allowed and traces an empty text.
void SWFExternalInterface::Callback_Echo(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 0 || SWFIsString(pArgs, argCount, 0), "SWFExternalInterface::Callback_Echo - Expected a string");
    SWFTrace("Echoing %s\n", SWFIsString(pArgs, argCount, 0) ? pArgs[0].GetString() : "");
}

// Collects the entities of the checkpoint type and returns their names as a counted list, in the
// order the scene gives them. The list is built in a local buffer and handed over through the
// view's return value.
void SWFExternalInterface::Callback_GetCheckpoints(GFxMovieView* pMovieView, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFExternalInterface::Callback_GetCheckpoints - Expected no arguments");
    AllocationScope scope("Engine");
    ContainerList<EntityHandle*> handles;
    handles.Init(32, -1, 2147483647);
    // A type id of 0 skips the search, and the movie then gets the empty list.
    if (s_CheckpointEntityType != 0)
        SceneManager::Instance()->GetEntityByType(s_CheckpointEntityType, &handles);
    SWFCountedList list;
    list.bytes[0] = (unsigned char)(handles.GetSize() & 0xFF);
    for (int i = 0; i < handles.GetSize(); ++i)
    {
        Entity* pEntity = handles[i] != nullptr ? handles[i]->GetEntity() : nullptr;
        if (pEntity == nullptr)
            continue;
        bool fits = list.Append(pEntity->GetName());
        VX_ASSERT(fits, "SWFExternalInterface::Callback_GetCheckpoint - current checkpoint string buffer isn't big enough for all checkpoints");
        if (!fits)
            break;
    }
    if (handles.GetSize() == 0)
        list.bytes[0] = 0;
    pMovieView->SetExternalInterfaceRetVal(GFxValue(list.Text()));
}

// Returns a counted list with an entry of the form description|current|total for each collection
// that passes the filter. A collection described as "Coins" with 3 of 10 gives "Coins|3|10",
// stored behind a length byte of 10.
void SWFExternalInterface::Callback_GetCollections(GFxMovieView* pMovieView, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFExternalInterface::Callback_GetCollections - Expected no arguments");
    AllocationScope scope("Engine");
    ContainerList<EntityHandle*> handles;
    handles.Init(32, -1, 2147483647);
    SceneManager::Instance()->GetEntityByType(CollectionEntity::Type.Id, &handles);
    SWFCountedList list;
    int            count = 0;
    for (int i = 0; i < handles.GetSize(); ++i)
    {
        // The static cast relies on the search above having asked for CollectionEntity's own type
        // id.
        CollectionEntity* pCollection = handles[i] != nullptr ? static_cast<CollectionEntity*>(handles[i]->GetEntity()) : nullptr;
        // Skips what the movie should not list: entities that are gone, collections not exposed to
        // Flash and those without a description. They are left out of the count too, since it
        // rises after a successful append.
        if (pCollection == nullptr || !pCollection->GetExposeToFlash() || pCollection->GetDescription() == nullptr ||
            pCollection->GetDescription()[0] == '\0')
            continue;
        char entry[128];
        VXFormat(entry, sizeof(entry), "%s|%d|%d", pCollection->GetDescription(), pCollection->GetCurrent(), pCollection->GetTotal());
        if (!list.Append(entry))
            break;
        VX_ASSERT(count < 255, "SWFExternalInterface::Callback_GetCollections - Warning!\nCollections exceed the maximum count of 255 per chapter\nThe count will be capped at 255");
        // The count is a single byte, so it stops at 255 instead of wrapping to 0.
        if (count < 255)
            ++count;
        // Written after each stored entry, so leaving the loop early on a full buffer still leaves
        // a count that matches what was stored.
        list.bytes[0] = (unsigned char)count;
    }
    pMovieView->SetExternalInterfaceRetVal(GFxValue(list.Text()));
}

// Lists the registry entries found for a path prefix. An entry reads key, separator, value name,
// then |type|value, with the value formatted according to its type. The order is the one the
// registry fills the handle list in.
void SWFExternalInterface::Callback_GetRegistryKeys(GFxMovieView* pMovieView, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFExternalInterface::Callback_GetRegistryKeys - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_GetRegistryKeys - Expected a string for the first argument");
    const char* pPrefix = SWFString(pArgs, argCount, 0);
    if (pPrefix == nullptr)
        return;
    AllocationScope scope("Engine");
    ContainerList<RegistryHandle*> handles;
    handles.Init(64, -1, 2147483647);
    Registry::Instance()->GetHandles(&handles, pPrefix);
    StatusPrintf(SU_Engine, SI_Info, "Found (%d) keys for registry path: \"%s\"\n", handles.GetSize(), pPrefix);
    SWFCountedList list;
    int            count = 0;
    for (int i = 0; i < handles.GetSize(); ++i)
    {
        RegistryHandle* pHandle = handles[i];
        char            entry[256];
        const char*     pSep = RegistryHandle::GetSeparator();
        // Each case reads into a variable of the matching type and formats the shared entry
        // buffer; leaving the switch by break then leads to the common append below.
        switch (pHandle->GetDataType())
        {
        case RegistryHandle::DataType_String:
        {
            const char* pText = "";
            pHandle->GetValue(&pText);
            VXFormat(entry, sizeof(entry), "%s%s%s|%s|%s", pHandle->GetKeyName(), pSep, pHandle->GetValueName(),
                     pHandle->GetDataTypeName(), pText);
            break;
        }
        case RegistryHandle::DataType_Int:
        {
            int v = 0;
            pHandle->GetValue(&v);
            VXFormat(entry, sizeof(entry), "%s%s%s|%s|%d", pHandle->GetKeyName(), pSep, pHandle->GetValueName(),
                     pHandle->GetDataTypeName(), v);
            break;
        }
        case RegistryHandle::DataType_UInt:
        {
            unsigned int v = 0;
            pHandle->GetValue(&v);
            VXFormat(entry, sizeof(entry), "%s%s%s|%s|%d", pHandle->GetKeyName(), pSep, pHandle->GetValueName(),
                     pHandle->GetDataTypeName(), (int)v);
            break;
        }
        case RegistryHandle::DataType_Float:
        {
            float v = 0.0f;
            pHandle->GetValue(&v);
            // %f prints six decimals, so 0.5 reaches the movie as 0.500000.
            VXFormat(entry, sizeof(entry), "%s%s%s|%s|%f", pHandle->GetKeyName(), pSep, pHandle->GetValueName(),
                     pHandle->GetDataTypeName(), (double)v);
            break;
        }
        case RegistryHandle::DataType_Bool:
        {
            bool v = false;
            pHandle->GetValue(&v);
            // Booleans are written as 1 or 0, not as words, so the movie must use the type field
            // to tell them from ints.
            VXFormat(entry, sizeof(entry), "%s%s%s|%s|%d", pHandle->GetKeyName(), pSep, pHandle->GetValueName(),
                     pHandle->GetDataTypeName(), v ? 1 : 0);
            break;
        }
        default:
            StatusPrintf(SU_Engine, SI_Info, "Unsupported registry key type: %s", pHandle->GetDataTypeName());
            // Continues the loop, not the switch: the entry buffer was not filled for this type,
            // so the append and the count must both be skipped.
            continue;
        }
        // The first entry that does not fit ends the list. Entries already stored stay valid,
        // because Append refuses before it writes.
        if (!list.Append(entry))
            break;
        VX_ASSERT(count < 255, "SWFExternalInterface::Callback_GetRegistryKeys - Warning!\nKeys exceed the maximum count of 255\nThe count will be capped at 255");
        if (count < 255)
            ++count;
        // Kept current inside the loop, as in Callback_GetCollections, so the count is right
        // however the loop ends.
        list.bytes[0] = (unsigned char)count;
    }
    pMovieView->SetExternalInterfaceRetVal(GFxValue(list.Text()));
}

namespace
{
// Queues an event that carries nothing but the root entity's handle. Without a root entity the
// request is dropped silently.
void SWFQueueRoot(const char* pEvent)
{
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Queue(pEvent, pHandle);
}

// Same as SWFQueueRoot with one int behind the handle. What listens to these events must expect
// exactly that pair of arguments.
void SWFQueueRootInt(const char* pEvent, int value)
{
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Queue(pEvent, pHandle, value);
}
} // namespace

// Like the quick save and next chapter commands, this just queues an event on the root channel;
// the movie gets no return value and so no word of the outcome.
void SWFExternalInterface::Callback_SaveGame(GFxMovieView*, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFExternalInterface::Callback_SaveGame - Expected no arguments");
    SWFQueueRoot("SaveGame");
}

void SWFExternalInterface::Callback_QuickSaveGame(GFxMovieView*, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFExternalInterface::Callback_QuickSaveGame - Expected no arguments");
    SWFQueueRoot("QuickSaveGame");
}

void SWFExternalInterface::Callback_NextChapter(GFxMovieView*, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFExternalInterface::Callback_NextChapter - Expected no arguments");
    SWFQueueRoot("NextChapter");
}

// Passes the slot number on without a range check. SWFInt turns a missing or non-number argument
// into 0, so the listener cannot tell that from slot 0; the same holds for the load and delete
// commands.
void SWFExternalInterface::Callback_CreateGame(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFExternalInterface::Callback_CreateGame - Expected 1 argument\nArg1: slotNumber");
    SWFQueueRootInt("CreateGame", SWFInt(pArgs, argCount, 0));
}

void SWFExternalInterface::Callback_LoadGame(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFExternalInterface::Callback_LoadGame - Expected 1 argument\nArg1: slotNumber");
    SWFQueueRootInt("LoadGame", SWFInt(pArgs, argCount, 0));
}

void SWFExternalInterface::Callback_DeleteGame(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFExternalInterface::Callback_DeleteGame - Expected 1 argument\nArg1: slotNumber");
    SWFQueueRootInt("DeleteGame", SWFInt(pArgs, argCount, 0));
}

// Takes a chapter number, not a slot, but travels the same way: 2.0 from the movie is queued as
// the int 2.
void SWFExternalInterface::Callback_ResetChapter(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFExternalInterface::Callback_ResetChapter - Expected 1 argument\nArg1: chapterNumber");
    SWFQueueRootInt("ResetChapter", SWFInt(pArgs, argCount, 0));
}

// Queues the "LoadLevel" event with the checkpoint's name as its second string and 0 as its
// number, where Callback_LoadChapter leaves that string empty and fills in the number.
void SWFExternalInterface::Callback_LoadCheckpoint(GFxMovieView*, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_LoadCheckpoint - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_LoadCheckpoint - Expected a string for the first argument");
    const char* pName = SWFString(pArgs, argCount, 0);
    if (pName == nullptr)
        return;
    // The name has to exist in the current scene before the event is queued, so a misspelt
    // checkpoint ends here with a log line instead of starting a level load.
    if (SceneManager::Instance()->GetEntityFromLookup(pName) == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Info, "QMGameEntity::OnReloadCheckpoint - Could not find checkpoint: %s\n", pName);
        return;
    }
    EntityHandle*         pHandle = nullptr;
    EventSystem::Channel* pChannel = SWFRootChannel(&pHandle);
    if (pChannel != nullptr)
        pChannel->Queue("LoadLevel", pHandle, SWFFrameString(""), SWFFrameString(pName), 0);
}

// Hands the event name to the calling movie's own entity through SendUIEvent.
// Callback_SendMovieEvent instead goes to the entity's channel and first checks that the event is
// known there.
void SWFExternalInterface::Callback_UIEvent(GFxMovieView* pMovieView, const GFxValue* pArgs, unsigned argCount)
{
    VX_ASSERT(argCount == 1, "SWFPlayer::Callback_UIEvent - Expected 1 argument");
    VX_ASSERT(SWFIsString(pArgs, argCount, 0), "SWFPlayer::Callback_UIEvent - Expected a string for the first argument");
    const char*    pEvent = SWFString(pArgs, argCount, 0);
    UIFlashEntity* pEntity = GetEntity(pMovieView);
    if (pEvent != nullptr && pEntity != nullptr)
        pEntity->SendUIEvent(pEvent);
}

// Returns the name of the primary sector's entity. With no primary sector, or a handle whose
// entity is gone, the assertion fires and no return value is set.
void SWFExternalInterface::Callback_GetCurrentSector(GFxMovieView* pMovieView, const GFxValue*, unsigned argCount)
{
    VX_ASSERT(argCount == 0, "SWFPlayer::Callback_GetCurrentSector - Expected no arguments");
    EntityHandle* pSector = SectorEntity::GetPrimarySector();
    Entity*       pEntity = pSector != nullptr ? pSector->GetEntity() : nullptr;
    VX_ASSERT(pEntity != nullptr, "SWFPlayer::Callback_GetCurrentSectorName - There is no Current Sector");
    if (pEntity != nullptr)
        pMovieView->SetExternalInterfaceRetVal(GFxValue(pEntity->GetName()));
}
