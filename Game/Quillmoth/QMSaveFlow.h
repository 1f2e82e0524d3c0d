// The game's progress and where it lives: the three game slots and the chapters' checkpoints in the
// registry, the two save objects written to flash memory or kept in memory, the save banner, and the
// system-message popup through which the player answers flash-memory and controller messages.
// One instance, driven by the game root's requests and by the checkpoint and Flash type channels.
#pragma once

#include "Engine/Entities/GameEntity.h"

class EntityHandle;
class QMSaveGame;
class QMSharedGameData;
struct OSCalendarTime;

class QMSaveFlow
{
public:
    enum { NUM_SLOTS = 3, NUM_CHAPTERS = 10, SPACE_BYTES = 471200, SPACE_FILES = 5 };

    static QMSaveFlow* Instance();

    // Makes the save objects and binds the checkpoint and popup handlers; UnInitialize undoes both.
    void Initialize();
    void UnInitialize();
    int  IsInitialized() const { return m_pSaveGame != nullptr ? 1 : 0; }

    // Requests of the game root ("CreateGame", "LoadGame", ... on its channel).
    void OnCreateGame(EntityHandle* pSender, int slot);
    void OnLoadGame(EntityHandle* pSender, int slot);
    void OnDeleteGame(EntityHandle* pSender, int slot);
    void OnResetChapter(EntityHandle* pSender, int chapter);
    void OnNextChapter(EntityHandle* pSender);
    void OnSaveGame(EntityHandle* pSender);
    void OnQuickSaveGame(EntityHandle* pSender);
    void OnSaveSharedData(EntityHandle* pSender);
    void OnLoadSharedData(EntityHandle* pSender);

    void InitSaveData();
    void ClearSaveData();
    // 1 when "banner.bin" is on flash memory with the banner's size.
    int  VerifyBanner();

    // Checkpoint type channel.
    void OnCheckpointEntity_Entered(EntityHandle* pCheckpoint, int);
    void OnCheckpointEntity_Exited(EntityHandle* pCheckpoint, int);

    // System-message popup.
    void          OnUIFlashEntity_RegisterTRC(EntityHandle* pMovie);
    void          OnUIFlashEntity_UnregisterTRC(EntityHandle* pMovie);
    void          OnTRCUIEvent(EntityHandle* pMovie, const char* pEvent);
    int           ShowTRCMessage(const char* pMessageID);
    int           HideTRCMessage(const char* pMessageID);
    EntityHandle* GetTRCPopupMovie();
    int           IsSaveDataAllowed();

    // The save's time text, at most 31 characters, in the language's date order.
    static void FormatTimeStamp(const OSCalendarTime& time, Language language, char* pOut, unsigned int outSize);

    // State the game root reads and sets through its scene flow.
    int           GetChapter() const { return m_Chapter; }
    void          SetChapter(int chapter) { m_Chapter = chapter; }
    int           GetSaveSlot() const { return m_SaveSlot; }
    int           IsSaveSlotLoaded() const { return m_SaveSlotLoaded; }
    const char*   GetCheckpointName() const { return m_CheckpointName; }
    void          SetCheckpointName(const char* pName);
    EntityHandle* GetCheckpointHandle() const { return m_pCheckpointHandle; }
    // A scene's start lets popups show (1), its unload stops them (0) and forgets the checkpoint.
    void          SetTRCActive(int active);
    int           IsTRCActive() const { return m_TRCActive; }
    int           IsTRCWaitingForInput() const { return m_TRCWaitingForInput; }
    void          SetFrontEndUILoaded(int loaded) { m_FrontEndUILoaded = loaded; }
    void          SetLevelLoaded(int loaded) { m_LevelLoaded = loaded; }
    int           IsLevelLoaded() const { return m_LevelLoaded; }

    QMSaveGame*       GetSaveGame() { return m_pSaveGame; }
    QMSharedGameData* GetSharedGameData() { return m_pSharedGameData; }

    // Test aid: back to the state after construction (objects kept).
    void ResetState();

private:
    QMSaveFlow();

    void SaveSlotTo(int slot);
    void ResetCollections(int chapter);
    void SetSaveAllowed(int allowed);
    void BindHandlers(int bind);
    void QueueOnRoot(const char* pEvent, const char* pLevel, const char* pCheckpoint, int chapter);

    int               m_Chapter;
    int               m_SaveSlot;
    int               m_SaveSlotLoaded;
    char              m_CheckpointName[64];
    EntityHandle*     m_pCheckpointHandle;
    int               m_FrontEndUILoaded;
    int               m_LevelLoaded;
    EntityHandle*     m_pTRCPopupMovieHandle;
    int               m_TRCActive;
    int               m_TRCWaitingForInput;
    int               m_HandlersBound;
    QMSaveGame*       m_pSaveGame;
    QMSharedGameData* m_pSharedGameData;
};
