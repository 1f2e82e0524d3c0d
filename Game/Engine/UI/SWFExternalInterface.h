// The commands Flash movies call through ExternalInterface.call, and the list of live Flash entities
// that lets a call find the entity whose movie made it.
#pragma once

#include "Host/GFx/GFxPlayer.h"

class RegistryHandle;
class UIFlashEntity;

// The private constructor leaves creation to the class itself, and ScaleformManager::SetUp takes
// the object from Instance(), adds a reference and attaches it to the loader, so movies made by
// that loader send their calls here.
class SWFExternalInterface : public GFxExternalInterface
{
public:
    // Has the signature of the Callback_ methods declared below, so a pointer to each of them
    // fits. Calling through it needs an object, as in (this->*handler)(pMovieView, pArgs,
    // argCount).
    typedef void (SWFExternalInterface::*CommandHandler)(GFxMovieView* pMovieView, const GFxValue* pArgs, unsigned argCount);

    static SWFExternalInterface* Instance();
    static void                  Initialize();
    static void                  RegisterFlashEntity(UIFlashEntity* pEntity);
    static void                  UnregisterFlashEntity(UIFlashEntity* pEntity);
    static UIFlashEntity*        GetEntity(GFxMovieView* pMovieView);
    static int                   GetNumCommands();

    void Callback(GFxMovieView* pMovieView, const char* pMethodName, const GFxValue* pArgs, unsigned argCount) override;

    void     GFxValueToRegistry(RegistryHandle* pCurrHandle, const GFxValue* pInputVal);
    GFxValue RegistryToGFxValue(RegistryHandle* pRegEntry);

private:
    // The destructor is private as well, so outside code cannot delete the object and has to work
    // through AddRef and Release.
    SWFExternalInterface() {}
    ~SWFExternalInterface() override {}

// Pastes the name onto Callback_, so SWF_COMMAND(Echo) declares Callback_Echo. A new command needs
// an entry in this list and a method body of that name.
#define SWF_COMMAND(name) void Callback_##name(GFxMovieView* pMovieView, const GFxValue* pArgs, unsigned argCount);
    SWF_COMMAND(GetRegistryData) SWF_COMMAND(SetRegistryData) SWF_COMMAND(LoadSharedData) SWF_COMMAND(SaveSharedData)
    SWF_COMMAND(LoadChapter) SWF_COMMAND(ResetMovie) SWF_COMMAND(LoadFrontEndUI) SWF_COMMAND(ReloadLevel)
    SWF_COMMAND(PauseScene) SWF_COMMAND(TRCPauseScene) SWF_COMMAND(SendMovieEvent) SWF_COMMAND(PlayMovie)
    SWF_COMMAND(PauseMovie) SWF_COMMAND(StopMovie) SWF_COMMAND(Echo) SWF_COMMAND(GetCheckpoints)
    SWF_COMMAND(GetCollections) SWF_COMMAND(GetRegistryKeys) SWF_COMMAND(SaveGame) SWF_COMMAND(QuickSaveGame)
    SWF_COMMAND(CreateGame) SWF_COMMAND(LoadGame) SWF_COMMAND(DeleteGame) SWF_COMMAND(ResetChapter)
    SWF_COMMAND(NextChapter) SWF_COMMAND(LoadCheckpoint) SWF_COMMAND(UIEvent) SWF_COMMAND(GetCurrentSector)
#undef SWF_COMMAND

    static SWFExternalInterface* m_pInstance;
};
