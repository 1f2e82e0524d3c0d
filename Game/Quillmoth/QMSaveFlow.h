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

// The game root's own fields that the flow reads and changes; by default the flow's own.
struct QMSaveFlowFields
{
    int*           pChapter;
    int*           pSaveSlot;
    unsigned char* pSaveSlotLoaded;
    char*          pCheckpointName;   // 64 characters
    EntityHandle** ppCheckpointHandle;
    int*           pFrontEndUILoaded;
    int*           pLevelLoaded;
    EntityHandle** ppTRCPopupMovieHandle;
    int*           pTRCActive;
    int*           pTRCWaitingForInput;
};

class QMSaveFlow
{
public:
    enum { NUM_SLOTS = 3, NUM_CHAPTERS = 10, SPACE_BYTES = 471200, SPACE_FILES = 5 };

    static QMSaveFlow* Instance();

    // Makes the save objects and, when asked, binds the checkpoint and popup handlers on their type
    // channels (a root that binds them itself forwards them); UnInitialize undoes both.
    void Initialize(int bindTypeHandlers = 1);
    // Works on the root's fields from now on (null: on the flow's own again).
    void UseFields(const QMSaveFlowFields* pFields);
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
    // Every unsigned counter under the chapter's collections (a negative chapter: the shared ones) to 0.
    void ResetCollections(int chapter);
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
    int           GetChapter() const { return *m_Fields.pChapter; }
    void          SetChapter(int chapter) { *m_Fields.pChapter = chapter; }
    int           GetSaveSlot() const { return *m_Fields.pSaveSlot; }
    int           IsSaveSlotLoaded() const { return *m_Fields.pSaveSlotLoaded; }
    const char*   GetCheckpointName() const { return m_Fields.pCheckpointName; }
    void          SetCheckpointName(const char* pName);
    EntityHandle* GetCheckpointHandle() const { return *m_Fields.ppCheckpointHandle; }
    // A scene's start lets popups show (1), its unload stops them (0) and forgets the checkpoint.
    void          SetTRCActive(int active);
    int           IsTRCActive() const { return *m_Fields.pTRCActive; }
    int           IsTRCWaitingForInput() const { return *m_Fields.pTRCWaitingForInput; }
    void          SetFrontEndUILoaded(int loaded) { *m_Fields.pFrontEndUILoaded = loaded; }
    void          SetLevelLoaded(int loaded) { *m_Fields.pLevelLoaded = loaded; }
    int           IsLevelLoaded() const { return *m_Fields.pLevelLoaded; }
    // The slot object's memory copy applied to the registry (the level's start).
    void          ApplySlotMemory();
    // Both objects serialised to their memory buffers only (a level started directly).
    void          SaveObjectsToMemory();

    QMSaveGame*       GetSaveGame() { return m_pSaveGame; }
    QMSharedGameData* GetSharedGameData() { return m_pSharedGameData; }

    // Test aid: back to the state after construction (objects kept).
    void ResetState();

private:
    QMSaveFlow();

    void SaveSlotTo(int slot);
    void SetSaveAllowed(int allowed);
    void BindHandlers(int bind);
    void QueueOnRoot(const char* pEvent, const char* pLevel, const char* pCheckpoint, int chapter);

    QMSaveFlowFields  m_Fields;
    int               m_Chapter;
    int               m_SaveSlot;
    unsigned char     m_SaveSlotLoaded;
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
