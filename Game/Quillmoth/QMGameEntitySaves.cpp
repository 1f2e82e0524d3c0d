// The game root's slots, checkpoints, saves and system messages: the save flow does the work, on the
// root's own fields.
#include "Quillmoth/QMGameEntity.h"

#include "Quillmoth/QMSaveFlow.h"

namespace
{
QMSaveFlow* Flow()
{
    return QMSaveFlow::Instance();
}
} // namespace

void QMGameEntity::CreateSaveObjects()
{
    const QMSaveFlowFields fields = {&m_Chapter,           &m_SaveSlot,         &m_SaveSlotLoaded, m_CheckpointName,
                                     &m_pCheckpointHandle, &m_FrontEndUILoaded, &m_LevelLoaded,    &m_pTRCPopupMovieHandle,
                                     &m_TRCActive,         &m_TRCWaitingForInput};
    Flow()->UseFields(&fields);
    // The root binds the checkpoint and popup type channels itself and hands them on.
    Flow()->Initialize(0);
    m_pSaveGame = Flow()->GetSaveGame();
    m_pSharedGameData = Flow()->GetSharedGameData();
}

void QMGameEntity::DeleteSaveObjects()
{
    Flow()->UnInitialize();
    m_pSaveGame = nullptr;
    m_pSharedGameData = nullptr;
}

void QMGameEntity::ClearSaveData()
{
    Flow()->ClearSaveData();
}

void QMGameEntity::InitSaveData()
{
    Flow()->InitSaveData();
}

void QMGameEntity::ResetCollections(int chapter)
{
    Flow()->ResetCollections(chapter);
}

void QMGameEntity::SerializeSaveObjectsToMemory()
{
    Flow()->SaveObjectsToMemory();
}

void QMGameEntity::ApplySlotSaveData()
{
    Flow()->ApplySlotMemory();
}

int QMGameEntity::VerifySaveBanner()
{
    return Flow()->VerifyBanner();
}

void QMGameEntity::OnSaveSharedData(EntityHandle* pSender)
{
    Flow()->OnSaveSharedData(pSender);
}

void QMGameEntity::OnLoadSharedData(EntityHandle* pSender)
{
    Flow()->OnLoadSharedData(pSender);
}

void QMGameEntity::OnSaveGame(EntityHandle* pSender)
{
    Flow()->OnSaveGame(pSender);
}

void QMGameEntity::OnQuickSaveGame(EntityHandle* pSender)
{
    Flow()->OnQuickSaveGame(pSender);
}

void QMGameEntity::OnCreateGame(EntityHandle* pSender, int slot)
{
    Flow()->OnCreateGame(pSender, slot);
}

void QMGameEntity::OnLoadGame(EntityHandle* pSender, int slot)
{
    Flow()->OnLoadGame(pSender, slot);
}

void QMGameEntity::OnDeleteGame(EntityHandle* pSender, int slot)
{
    Flow()->OnDeleteGame(pSender, slot);
}

void QMGameEntity::OnResetChapter(EntityHandle* pSender, int chapter)
{
    Flow()->OnResetChapter(pSender, chapter);
}

void QMGameEntity::OnNextChapter(EntityHandle* pSender)
{
    Flow()->OnNextChapter(pSender);
}

void QMGameEntity::OnCheckpointEntity_Entered(EntityHandle* pCheckpoint, int chapterEnd)
{
    Flow()->OnCheckpointEntity_Entered(pCheckpoint, chapterEnd);
}

void QMGameEntity::OnCheckpointEntity_Exited(EntityHandle* pCheckpoint, int chapterEnd)
{
    Flow()->OnCheckpointEntity_Exited(pCheckpoint, chapterEnd);
}

void QMGameEntity::OnUIFlashEntity_RegisterTRC(EntityHandle* pMovie)
{
    Flow()->OnUIFlashEntity_RegisterTRC(pMovie);
}

void QMGameEntity::OnUIFlashEntity_UnregisterTRC(EntityHandle* pMovie)
{
    Flow()->OnUIFlashEntity_UnregisterTRC(pMovie);
}

int QMGameEntity::ShowTRCMessage(const char* pMessageID)
{
    return Flow()->ShowTRCMessage(pMessageID);
}

int QMGameEntity::HideTRCMessage(const char* pMessageID)
{
    return Flow()->HideTRCMessage(pMessageID);
}

EntityHandle* QMGameEntity::GetTRCPopupMovie()
{
    return Flow()->GetTRCPopupMovie();
}
