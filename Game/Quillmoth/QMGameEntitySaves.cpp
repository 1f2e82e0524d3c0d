// The game root's slots, checkpoints, saves and system messages. The save system fills these in; until
// it does, a slot is only remembered, nothing is written and the messages go to the "TRCPopup" movie.
#include "Quillmoth/QMGameEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/UI/UIFlashEntity.h"

void QMGameEntity::CreateSaveObjects()
{
}

void QMGameEntity::DeleteSaveObjects()
{
    m_pSaveGame = nullptr;
    m_pSharedGameData = nullptr;
}

void QMGameEntity::ClearSaveData()
{
}

void QMGameEntity::InitSaveData()
{
}

void QMGameEntity::ResetCollections(int)
{
}

void QMGameEntity::SerializeSaveObjectsToMemory()
{
}

void QMGameEntity::ApplySlotSaveData()
{
}

int QMGameEntity::VerifySaveBanner()
{
    return 0;
}

void QMGameEntity::OnSaveSharedData(EntityHandle*)
{
}

void QMGameEntity::OnLoadSharedData(EntityHandle*)
{
}

void QMGameEntity::OnSaveGame(EntityHandle*)
{
}

void QMGameEntity::OnQuickSaveGame(EntityHandle*)
{
}

void QMGameEntity::OnCreateGame(EntityHandle*, int slot)
{
    if (slot < 0 || slot > 2)
        return;
    m_SaveSlot = slot;
    m_SaveSlotLoaded = 1;
    StatusPrintf(SU_Engine, SI_Info, "QMGameEntity: new game in slot %d\n", slot);
}

void QMGameEntity::OnLoadGame(EntityHandle*, int slot)
{
    if (slot < 0 || slot > 2)
        return;
    m_SaveSlot = slot;
    m_SaveSlotLoaded = 1;
}

void QMGameEntity::OnDeleteGame(EntityHandle*, int)
{
}

void QMGameEntity::OnResetChapter(EntityHandle*, int)
{
}

void QMGameEntity::OnNextChapter(EntityHandle*)
{
}

void QMGameEntity::OnCheckpointEntity_Entered(EntityHandle* pCheckpoint, int)
{
    m_pCheckpointHandle = pCheckpoint;
}

void QMGameEntity::OnCheckpointEntity_Exited(EntityHandle*, int)
{
    m_pCheckpointHandle = nullptr;
}

void QMGameEntity::OnUIFlashEntity_RegisterTRC(EntityHandle* pMovie)
{
    m_pTRCPopupMovieHandle = pMovie;
}

void QMGameEntity::OnUIFlashEntity_UnregisterTRC(EntityHandle* pMovie)
{
    if (m_pTRCPopupMovieHandle == pMovie)
        m_pTRCPopupMovieHandle = nullptr;
    m_TRCActive = 0;
}

int QMGameEntity::ShowTRCMessage(const char* pMessageID)
{
    StatusPrintf(SU_Engine, SI_Warning, "System message %s\n", pMessageID != nullptr ? pMessageID : "");
    EntityHandle*  pPopup = GetTRCPopupMovie();
    UIFlashEntity* pMovie = pPopup != nullptr ? ENTITY_FROM_HANDLE(pPopup, UIFlashEntity) : nullptr;
    if (pMovie == nullptr)
        return 0;
    // The popup keeps playing through the system-message pause it puts the level in.
    pMovie->Play();
    pMovie->SetVariableString("message", pMessageID != nullptr ? pMessageID : "");
    pMovie->Invoke("ShowMessage");
    SceneManager::Instance()->Pause(1, 0, 1);
    return 1;
}

int QMGameEntity::HideTRCMessage(const char*)
{
    return 0;
}

EntityHandle* QMGameEntity::GetTRCPopupMovie()
{
    if (m_pTRCPopupMovieHandle != nullptr)
        return m_pTRCPopupMovieHandle;
    SceneManager* pScene = SceneManager::Instance();
    return pScene != nullptr ? pScene->GetEntityFromLookup("TRCPopup") : nullptr;
}
