// The live link to the level editor: a TCP client that reconnects every 10 seconds, moves whole
// messages over a background thread and dispatches the received ones as events on the main thread.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Lock.h"
#include "Engine/DevTools/NetworkMessageQueue.h"
#include "Engine/DevTools/NetworkThread.h"
#include "Engine/DevTools/Socket.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Events/EventSystem.h"

#include <atomic>

class Asset;
class AssetHandle;
class Entity;
class EntityDesc;
class EntityHandle;
class RegistryHandle;
class Matrix;
class SectorEntity;

class RealtimePreview
{
public:
    struct QueuedCheckpoint
    {
        EntityID checkpointId;
        int      queued;
    };

    struct QueueEntity
    {
        EntityDesc* pEntityDesc;
        Entity*     pEntity;
        char        eventMessage[32];
    };

    static RealtimePreview* Instance();
    // The settings that choose whether the link runs and where it connects: neither the editor
    // nor a script may change them, whatever spelling of the path names them.
    static int IsLinkSetting(const RegistryHandle* pHandle);

    void Initialize();
    void InitializeMore();
    void Uninitialize();
    void Tick(float deltaSeconds);
    int  IsConnected();
    int  IsRunning() const { return m_Initialized; }
    void Send(const NetworkMessage* pMessage);
    // The most the link holds waiting for the editor: a message that would pass it is dropped whole.
    enum { kMaxOutgoingBytes = 4 * 1024 * 1024 };
    unsigned int GetMaxOutgoingBytes() const { return m_MaxOutgoingBytes; }
    // Tests shrink it.
    void         SetMaxOutgoingBytes(unsigned int bytes);
    void AsyncUpdate();

    EventSystem::Channel* GetChannel() { return m_pChannel; }

    // Senders.
    void SendConsoleMessage(const char* pMessage);
    void SendAssetRequest(AssetHandle* pAssetHandle);
    void SendScreenShot(NetworkMessage* pMessage);
    void SendLuaBreakpointHit(NetworkMessage* pMessage);
    void SendLuaError(const char* pFilename, int line, const char* pMessage);
    void SendInputData(NetworkMessage* pMessage);
    // The remote's motion stream as bytes already laid out as the message's payload.
    void SendInputData(const void* pPayload, unsigned int size);
    void SendInputDataStart();
    void SendInputDataPolled();
    void SendInputDataUsed();

    // Handlers of incoming messages.
    void OnEnableCamera(NetworkMessage* pMessage);
    void OnUpdateCamera(NetworkMessage* pMessage);
    void OnAssetModified(NetworkMessage* pMessage);
    void OnAssetPush(NetworkMessage* pMessage);
    void OnProfilerSetup(NetworkMessage* pMessage);
    void OnScreenshot(NetworkMessage* pMessage);
    void OnRegistrySync(NetworkMessage* pMessage);
    void OnRegistryUpdate(NetworkMessage* pMessage);
    void OnModifyEntity(NetworkMessage* pMessage);
    void OnCreateEntity(NetworkMessage* pMessage);
    void OnDeleteEntity(NetworkMessage* pMessage);
    void OnLoadSector(NetworkMessage* pMessage);
    void OnUnloadSector(NetworkMessage* pMessage);
    void OnShowSector(NetworkMessage* pMessage);
    void OnHideSector(NetworkMessage* pMessage);
    void OnLoadCheckpoint(NetworkMessage* pMessage);
    void OnSectorLoaded(EntityHandle* pSectorHandle);
    void OnSectorLoadCancelled(EntityHandle* pSectorHandle);

    void AddEntityToScene(QueueEntity* pQueueEntity);

    int GetNumRequestedAssets() const { return m_AssetRequestedList.GetSize(); }
    int GetNumPendingAssets() const { return m_AssetPendingList.GetSize(); }
    int GetNumQueuedEntities() const { return m_QueuedEntityList.GetSize(); }
    int IsCheckpointQueued() const { return m_QueuedCheckpoint.queued; }

    // Puts a character entity at a matrix and restarts its state machine; the character class provides it.
    typedef void (*ResetCharacterFunction)(Entity* pCharacter, const Matrix* pMatrix, int restartStateMachine);
    static void SetResetCharacter(ResetCharacterFunction pFunction) { s_pResetCharacter = pFunction; }
    // The two sectors of a checkpoint entity, 0 for any other entity; the checkpoint class provides it.
    typedef int (*CheckpointSectorsFunction)(Entity* pEntity, EntityID* pSector1, EntityID* pSector2);
    static void SetCheckpointSectors(CheckpointSectorsFunction pFunction) { s_pCheckpointSectors = pFunction; }
    // The wait after a lost connection; tests shorten it.
    void SetReconnectInterval(float seconds) { m_ReconnectInterval = seconds; }
    Socket::State GetSocketState();

private:
    RealtimePreview();

    void EstablishConnection(float deltaSeconds);
    void TickConnection();
    void ProcessQueues();
    // A peer that sent a malformed message is cut off; the usual reconnection follows.
    void DropConnection(const char* pReason);
    // Parses the entity XML of a message and makes the queued record; null when unusable.
    QueueEntity* ReadQueueEntity(NetworkMessage* pMessage, int create);
    void         DeleteQueueEntity(QueueEntity* pQueueEntity);
    void         ClearQueuedEntities();
    // The sector a message names; null, reported, when the scene holds no such sector.
    SectorEntity* ReadSector(NetworkMessage* pMessage);
    void          AttachSectorHandlers();
    void          DetachSectorHandlers();
    // With a checkpoint queued: its sectors shown, "Player1" placed at it and the camera reset.
    void          PlaceAtQueuedCheckpoint();

    NetworkMessage*                  m_pScratchPadMessage;
    NetworkMessageQueue              m_IncomingMessages;
    NetworkMessageQueue              m_OutgoingMessages;
    QueuedCheckpoint                 m_QueuedCheckpoint;
    ContainerList<QueueEntity*>      m_QueuedEntityList;
    ContainerList<AssetHandle*>      m_AssetRequestedList;
    ContainerList<Asset*>            m_AssetPendingList;
    Socket                           m_Socket;
    Lock                             m_Lock;
    float                            m_ReconnectTimer;
    enum { kMaxMessagesPerTick = 64 };
    unsigned int                     m_MaxOutgoingBytes = kMaxOutgoingBytes;
    unsigned int                     m_ReportedDrops = 0;
    std::atomic<int>                 m_Initialized;   // read by the network thread and by senders without the lock
    EventSystem::Channel*            m_pChannel;
    NetworkThread                    m_NetworkThread;
    int                              m_Corrupt;   // set by the network thread, seen by the next tick
    float                            m_ReconnectInterval;
    // Entities this link put in the scene; the others belong to their scene or the engine.
    ContainerList<Entity*>           m_CreatedEntities;
    int                              m_SectorHandlersAttached;

    static ResetCharacterFunction    s_pResetCharacter;
    static CheckpointSectorsFunction s_pCheckpointSectors;
};
