// The game root's slots, checkpoints, saves and system messages: the save flow does the work, on the
// root's own fields.
#include "Quillmoth/QMGameEntity.h"

#include "Quillmoth/QMSaveFlow.h"

namespace
{
// The methods below reach the flow through this call each time, so none of them keeps a pointer to
// it.
QMSaveFlow* SaveFlowOfRoot()
{
    return QMSaveFlow::Instance();
}
} // namespace

// Hands the flow the addresses of the root's members, so a slot, checkpoint name or popup state
// written through them is the very value the scene code reads.
void QMGameEntity::CreateSaveObjects()
{
    // The initializer is positional: the order must match the members of QMSaveFlowFields.
    // m_CheckpointName is an array and needs no ampersand, since it decays to a pointer to its
    // first character.
    const QMSaveFlowFields fields = {&m_Chapter,           &m_SaveSlot,         &m_SaveSlotLoaded, m_CheckpointName,
                                     &m_pCheckpointHandle, &m_FrontEndUILoaded, &m_LevelLoaded,    &m_pTRCPopupMovieHandle,
                                     &m_TRCActive,         &m_TRCWaitingForInput};
    // The fields go in before Initialize, so the flow already has the root's storage when it
    // starts up.
    SaveFlowOfRoot()->UseFields(&fields);
    // The root binds the checkpoint and popup type channels itself and hands them on.
    SaveFlowOfRoot()->Initialize(0);
    // Fetched after Initialize. The root only borrows these two objects: DeleteSaveObjects clears
    // the pointers and deletes nothing itself.
    m_pSaveGame = SaveFlowOfRoot()->GetSaveGame();
    m_pSharedGameData = SaveFlowOfRoot()->GetSharedGameData();
}

void QMGameEntity::DeleteSaveObjects()
{
    // The flow shuts down first, then the borrowed pointers are dropped so that nothing reads them
    // afterwards.
    SaveFlowOfRoot()->UnInitialize();
    m_pSaveGame = nullptr;
    m_pSharedGameData = nullptr;
}

void QMGameEntity::ClearSaveData()
{
    SaveFlowOfRoot()->ClearSaveData();
}

void QMGameEntity::InitSaveData()
{
    SaveFlowOfRoot()->InitSaveData();
}

// UnloadLevel calls this twice, with the current chapter and then with -1, before the level's
// databases go.
void QMGameEntity::ResetCollections(int chapter)
{
    SaveFlowOfRoot()->ResetCollections(chapter);
}

void QMGameEntity::SerializeSaveObjectsToMemory()
{
    SaveFlowOfRoot()->SaveObjectsToMemory();
}

// StartLevel calls this after the player is placed and before it sends LevelLoaded, while the
// scene is still paused.
void QMGameEntity::ApplySlotSaveData()
{
    SaveFlowOfRoot()->ApplySlotMemory();
}

// StartFrontEndUI loads the shared data on a nonzero result and sets up new save data on zero.
int QMGameEntity::VerifySaveBanner()
{
    return SaveFlowOfRoot()->VerifyBanner();
}

void QMGameEntity::OnSaveSharedData(EntityHandle* pSender)
{
    SaveFlowOfRoot()->OnSaveSharedData(pSender);
}

// Also called directly by StartFrontEndUI, with the root's own handle as the sender.
void QMGameEntity::OnLoadSharedData(EntityHandle* pSender)
{
    SaveFlowOfRoot()->OnLoadSharedData(pSender);
}

void QMGameEntity::OnSaveGame(EntityHandle* pSender)
{
    SaveFlowOfRoot()->OnSaveGame(pSender);
}

void QMGameEntity::OnQuickSaveGame(EntityHandle* pSender)
{
    SaveFlowOfRoot()->OnQuickSaveGame(pSender);
}

void QMGameEntity::OnCreateGame(EntityHandle* pSender, int slot)
{
    SaveFlowOfRoot()->OnCreateGame(pSender, slot);
}

void QMGameEntity::OnLoadGame(EntityHandle* pSender, int slot)
{
    SaveFlowOfRoot()->OnLoadGame(pSender, slot);
}

void QMGameEntity::OnDeleteGame(EntityHandle* pSender, int slot)
{
    SaveFlowOfRoot()->OnDeleteGame(pSender, slot);
}

void QMGameEntity::OnResetChapter(EntityHandle* pSender, int chapter)
{
    SaveFlowOfRoot()->OnResetChapter(pSender, chapter);
}

void QMGameEntity::OnNextChapter(EntityHandle* pSender)
{
    SaveFlowOfRoot()->OnNextChapter(pSender);
}

void QMGameEntity::OnCheckpointEntity_Entered(EntityHandle* pCheckpoint, int chapterEnd)
{
    SaveFlowOfRoot()->OnCheckpointEntity_Entered(pCheckpoint, chapterEnd);
}

void QMGameEntity::OnCheckpointEntity_Exited(EntityHandle* pCheckpoint, int chapterEnd)
{
    SaveFlowOfRoot()->OnCheckpointEntity_Exited(pCheckpoint, chapterEnd);
}

void QMGameEntity::OnUIFlashEntity_RegisterTRC(EntityHandle* pMovie)
{
    SaveFlowOfRoot()->OnUIFlashEntity_RegisterTRC(pMovie);
}

void QMGameEntity::OnUIFlashEntity_UnregisterTRC(EntityHandle* pMovie)
{
    SaveFlowOfRoot()->OnUIFlashEntity_UnregisterTRC(pMovie);
}

int QMGameEntity::ShowTRCMessage(const char* pMessageID)
{
    return SaveFlowOfRoot()->ShowTRCMessage(pMessageID);
}

int QMGameEntity::HideTRCMessage(const char* pMessageID)
{
    return SaveFlowOfRoot()->HideTRCMessage(pMessageID);
}

EntityHandle* QMGameEntity::GetTRCPopupMovie()
{
    return SaveFlowOfRoot()->GetTRCPopupMovie();
}
