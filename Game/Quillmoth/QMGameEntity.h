// The game's root entity: start-up flow, front end, chapters, levels, checkpoints and options.
#pragma once

#include "Engine/Entities/GameEntity.h"

DECLARE_ENTITY_CHANNEL(QMGameEntityChannel)

class CameraBehaviorEntity;
class QMStrapMessage;
class StateMachine;

class QMGameEntity : public GameEntity
{
    DECLARE_ENTITY_TYPE(QMGameEntity)

public:
    QMGameEntity();

    void               RegisterTypes() override;
    // After the engine's bindings, the game's ("KeyBind_App.bxml"); then the demo level goes live.
    void               Initialize(const EntityDesc* pDesc) override;
    void               Tick(float deltaSeconds) override;
    void               RenderSafeUpdate() override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;

    const char*   GetLevelDatabaseName() override { return "Engine"; }
    const char*   GetLevelCheckpointName() override { return ""; }
    int           GetLevelChapter() override { return 0; }
    int           GetSaveSlot() override { return 0; }
    // The front end draws these messages once it exists; until then they are logged.
    int           ShowTRCMessage(const char* pMessageID) override;
    int           HideTRCMessage(const char* pMessageID) override;
    // The level's "TRCPopup" Flash movie, or null.
    EntityHandle* GetTRCPopupMovie() override;
    int           GetDifficultyMode() override { return 0; }
    int           IsSaveDataAllowed() override { return 1; }
    EntityHandle* GetPlayerCharacter() override { return nullptr; }

    // Writes one line naming how many live entities of each class the scene holds.
    static void LogLiveEntities(const char* pWhat);

private:
    void LoadDemoLevel();
    // The demo level's first sector is loaded with it; the time line streams the others.
    void StartSectors();
    // Binds (1) or removes (0) the game's handlers on the time line and sector type channels.
    void BindLevelHandlers(int bind);

    static void OnTimeLineEvent(EntityHandle* pTimeLine, const char* pVerb, const char* pNoun);
    static void OnSectorLoading(EntityHandle* pSector);
    static void OnSectorLoadBlockRequest(EntityHandle* pSector);
    static void OnSectorLoaded(EntityHandle* pSector);
    static void OnMovieUIEvent(EntityHandle* pMovie, const char* pEventName);
    // A ray straight down from above the named marker, logged with what it met.
    void LogGroundUnder(const char* pMarkerName);
    // One line for each entity with bodies that move: where it stands and whether it has come to rest.
    void LogMovingBodies();
    void LogSoundListener();
    void LogAttachments();
    void StartDemoMachine();
    void CreateMainCamera();
    void DestroyMainCamera();
    void StopDemoMachine();
    // The wrist-strap reminder shown once at start-up, and its removal once its time is up.
    void ShowStrapMessage();
    void RemoveStrapMessage();

    StateMachine* m_pDemoMachine;
    float         m_PulseSeconds; // since the last "Script" "Test" pulse
    CameraBehaviorEntity* m_pMainCamera;
    QMStrapMessage* m_pStrapMessage;
    int             m_LevelHandlersBound;
};
