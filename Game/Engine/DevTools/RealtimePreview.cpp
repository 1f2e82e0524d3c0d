/*
 * Links the running game to an editor over a socket: the editor's messages change registry values,
 * assets, entities, cameras and sectors, and the game sends back asset requests, console text and
 * input data. The network thread moves bytes between the socket and two queues in AsyncUpdate.
 * Tick connects, sends each incoming message by name through an event channel to its handler, then
 * works off the asset and entity queues. Both sides share the queues, the socket and the corrupt
 * flag under m_Lock. Entity changes wait until no requested or pending asset is left.
 */
#include "Engine/DevTools/RealtimePreview.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/AssetTypeRegistrar.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/Registry.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Data/RegistryHandle.h"
#include "Engine/Data/RegistryInt.h"
#include "Engine/Data/RegistryString.h"
#include "Engine/DevTools/Network.h"
#include "Engine/Audio/SoundManager.h"
#include "Engine/Cameras/CameraBehaviorEntity.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/GameEntity.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Entities/SectorEntity.h"
#include "Engine/IO/MemoryInputStream.h"
#include "Engine/UI/UIManager.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

#include <new>
#include <string.h>
#include <strings.h>

namespace
{
// Off unless a setting turns it on; the tools host is this machine unless a setting names another.
RegistryBool   g_EnableRealtimePreview("Debug", "EnableRealtimePreview", false);
RegistryString g_ToolsHostname("Debug", "ToolsHostname", "127.0.0.1");
// With the default of 0 EstablishConnection never tries to connect, so a port must be set as well
// as the enabling flag.
RegistryInt    g_ToolsPort("Debug", "ToolsPort", 0);

// The events of the channel, in registration order; the first group may carry no handler.
const char* const kIncomingEvents[] = {
    "EnableCamera",   "UpdateCamera",         "ModifyEntity", "CreateEntity", "DeleteEntity",
    "AssetPush",      "AssetModified",        "Profiler_Setup", "Lua_BreakpointHit", "Lua_Error",
    "Lua_UpdateBreakpoint", "Lua_Continue",   "Lua_StepOver", "Lua_StepInto", "Lua_StepOut",
    "StateMachineStateChanged", "LoadCheckpoint", "LoadSector", "UnloadSector", "ShowSector",
    "HideSector",     "RegistrySync",         "RegistryUpdate", "Screenshot",   "InputData",
    "InputDataStart", "InputDataUsed",        "InputDataPolled"};

// Values an editor may not change: they choose where the link connects and whether it runs.
const char* const kLinkSettings[] = {"Debug\\EnableRealtimePreview", "Debug\\ToolsHostname", "Debug\\ToolsPort"};

typedef void (RealtimePreview::*Handler)(NetworkMessage*);
struct HandlerEntry
{
    const char* pName;
    Handler     handler;
};
// InitializeMore and Uninitialize both walk this table, so each handler added is also removed. A
// name here must also stand in kIncomingEvents, which is what gets registered on the channel.
const HandlerEntry kHandlers[] = {
    {"EnableCamera", &RealtimePreview::OnEnableCamera},     {"UpdateCamera", &RealtimePreview::OnUpdateCamera},
    {"AssetPush", &RealtimePreview::OnAssetPush},           {"AssetModified", &RealtimePreview::OnAssetModified},
    {"Profiler_Setup", &RealtimePreview::OnProfilerSetup},  {"Screenshot", &RealtimePreview::OnScreenshot},
    {"RegistrySync", &RealtimePreview::OnRegistrySync},     {"RegistryUpdate", &RealtimePreview::OnRegistryUpdate},
    {"ModifyEntity", &RealtimePreview::OnModifyEntity},     {"CreateEntity", &RealtimePreview::OnCreateEntity},
    {"DeleteEntity", &RealtimePreview::OnDeleteEntity},     {"LoadSector", &RealtimePreview::OnLoadSector},
    {"UnloadSector", &RealtimePreview::OnUnloadSector},     {"ShowSector", &RealtimePreview::OnShowSector},
    {"HideSector", &RealtimePreview::OnHideSector},         {"LoadCheckpoint", &RealtimePreview::OnLoadCheckpoint}};

} // namespace

// Handles are compared, not text, so another spelling of a path that the registry resolves to the
// same handle is still recognized.
int RealtimePreview::IsLinkSetting(const RegistryHandle* pHandle)
{
    if (pHandle == nullptr)
        return 0;
    for (const char* pLinkSetting : kLinkSettings)
        if (Registry::Instance()->GetHandle(pLinkSetting, 0) == pHandle)
            return 1;
    return 0;
}

namespace
{
// Asked for announcements as well as pushes, so the game does not request an asset that it would
// then refuse.
int IsExcludedPushType(long long type)
{
    return type == AssetTypeFromName("scene") || type == AssetTypeFromName("swf");
}

// Reads an int size and checks that so many bytes follow in the message.
int ReadPayloadSize(NetworkMessage* pMessage, int* pSize)
{
    // With 100 bytes left a size of 100 passes, while 101 or -1 fails. Failing sets the overrun
    // mark even if the read itself went well, because TickConnection looks at that mark to drop
    // the connection.
    pMessage->Get(pSize, 1);
    if (pMessage->HasOverrun() || *pSize < 0 || (unsigned int)*pSize > pMessage->GetBytesLeft())
    {
        pMessage->SetOverrun();
        return 0;
    }
    return 1;
}
}  // namespace

// Both start as null. Without s_pCheckpointSectors a checkpoint load does nothing; without
// s_pResetCharacter the sectors are shown and the camera is reset, but the player is not moved.
RealtimePreview::ResetCharacterFunction    RealtimePreview::s_pResetCharacter = nullptr;
RealtimePreview::CheckpointSectorsFunction RealtimePreview::s_pCheckpointSectors = nullptr;

RealtimePreview* RealtimePreview::Instance()
{
    // Reached from the status log before the heaps exist: built in place, without allocating, and
    // never destroyed, since the log may write during the program's exit.
    alignas(RealtimePreview) static unsigned char s_Storage[sizeof(RealtimePreview)];
    static RealtimePreview*                       s_pInstance = new (s_Storage) RealtimePreview;
    return s_pInstance;
}

// m_Initialized stays 0 until Initialize has set the link up. The senders, Tick and AsyncUpdate
// return early on 0, so they can be called on an object that was only constructed.
RealtimePreview::RealtimePreview()
    : m_pScratchPadMessage(nullptr), m_ReconnectTimer(0.0f), m_Initialized(0), m_pChannel(nullptr), m_Corrupt(0),
      m_ReconnectInterval(10.0f), m_SectorHandlersAttached(0)
{
    m_QueuedCheckpoint.queued = 0;
}

void RealtimePreview::Initialize()
{
    AllocationScope scope("Debug");
    m_Initialized = 0;
    m_QueuedEntityList.Init(50, -1, 0x7FFFFFFF);
    m_CreatedEntities.Init(16, -1, 0x7FFFFFFF);
    m_AssetRequestedList.Init(50, -1, 0x7FFFFFFF);
    m_AssetPendingList.Init(50, -1, 0x7FFFFFFF);
    // The channel, its events and the handlers are made even when the link itself is off. The null
    // test keeps a repeated Initialize from registering them twice.
    if (m_pChannel == nullptr)
    {
        m_pChannel = EventSystem::Instance()->RegisterChannel("RealtimePreview", nullptr);
        for (const char* pName : kIncomingEvents)
            m_pChannel->RegisterEvent<NetworkMessage*>(pName);
        InitializeMore();
        // Registered apart from kIncomingEvents because it carries an EntityHandle, not a message:
        // AddEntityToScene raises it inside the game after a replacement.
        m_pChannel->RegisterEvent<EntityHandle*>("EntityReloaded");
    }

    if (Network::Instance()->IsInitialized() && g_EnableRealtimePreview)
    {
        m_Socket.Initialize();
        m_IncomingMessages.Initialize(0x100000);
        m_OutgoingMessages.Initialize(0x100000);
        // What the "Debug" heap can hold beside everything else it serves.
        m_OutgoingMessages.SetMaxQueuedSize(m_MaxOutgoingBytes);
        m_ReportedDrops = 0;
        m_QueuedCheckpoint.queued = 0;
        m_ReconnectTimer = 0.0f;
        m_Corrupt = 0;
        m_pScratchPadMessage = new NetworkMessage(0x4000);
        // Set once the queues and the scratch message exist, and before the thread starts, because
        // the first AsyncUpdate already tests it.
        m_Initialized = 1;
        m_NetworkThread.Start(0);
        m_NetworkThread.SetPriority(VXTHREAD_PRIORITY_NORMAL);
    }
}

void RealtimePreview::InitializeMore()
{
    for (const HandlerEntry& entry : kHandlers)
        m_pChannel->AddHandler(entry.pName, this, entry.handler);
}

void RealtimePreview::Uninitialize()
{
    // The handlers go before the channel does, and the sector handlers, which sit on another
    // channel, must go too, or that channel would keep calling this object.
    if (m_pChannel != nullptr)
    {
        for (const HandlerEntry& entry : kHandlers)
            m_pChannel->RemoveHandler(entry.pName, this, entry.handler);
        DetachSectorHandlers();
        EventSystem::Instance()->UnregisterChannel(m_pChannel);
        m_pChannel = nullptr;
    }
    if (m_Initialized)
    {
        {
            // The network thread reads the flag under the lock on each pass.
            ScopeLock lock(m_Lock);
            m_Initialized = 0;
        }
        // Called without m_Lock: the thread takes that lock in AsyncUpdate, so waiting here for
        // its end while holding it could block both for ever. Only after this is it gone and its
        // queues and socket can be freed.
        m_NetworkThread.Shutdown();
        ScopeLock lock(m_Lock);
        delete m_pScratchPadMessage;
        m_pScratchPadMessage = nullptr;
        m_QueuedCheckpoint.queued = 0;
        m_IncomingMessages.Uninitialize();
        m_OutgoingMessages.Uninitialize();
        m_AssetRequestedList.Clear();
        m_AssetPendingList.Clear();
        // Must run before m_QueuedEntityList.UnInit below, since it takes each record from that
        // list to free its description and any created entity that never reached the scene.
        ClearQueuedEntities();
        m_Socket.Uninitialize();
        m_ReconnectTimer = 0.0f;
    }
    // An engine started again makes them anew.
    m_QueuedEntityList.UnInit();
    m_CreatedEntities.UnInit();
    m_AssetRequestedList.UnInit();
    m_AssetPendingList.UnInit();
}

// The value is stored even while the link is down, and the next Initialize applies it; a running
// link gets it at once.
void RealtimePreview::SetMaxOutgoingBytes(unsigned int bytes)
{
    ScopeLock lock(m_Lock);
    m_MaxOutgoingBytes = bytes;
    if (m_Initialized)
        m_OutgoingMessages.SetMaxQueuedSize(bytes);
}

int RealtimePreview::IsConnected()
{
    if (!m_Initialized)
        return 0;
    ScopeLock lock(m_Lock);
    // A corrupt stream already counts as disconnected, although the socket stays bound until the
    // next Tick drops it.
    return m_Socket.GetState() == Socket::State_Bound && !m_Corrupt;
}

Socket::State RealtimePreview::GetSocketState()
{
    ScopeLock lock(m_Lock);
    return m_Socket.GetState();
}

// Add copies the bytes into the outgoing queue, so the caller may reuse or free its message as
// soon as this returns. The network thread writes them on a later pass. What is sent without a
// connection waits in the queue until the next connect attempt clears it.
void RealtimePreview::Send(const NetworkMessage* pMessage)
{
    if (!m_Initialized)
        return;
    if (pMessage->HasOverrun())
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview dropped message '%s': it could not be built whole\n",
                     pMessage->GetName());
        return;
    }
    ScopeLock       lock(m_Lock);
    // Add may have to grow the buffer, which Initialize allocated under the same scope.
    AllocationScope scope("Debug");
    m_OutgoingMessages.Add(*pMessage->GetStream());
}

void RealtimePreview::AsyncUpdate()
{
    ScopeLock       lock(m_Lock);
    AllocationScope scope("Debug");
    if (!m_Initialized || m_Corrupt || m_Socket.GetState() != Socket::State_Bound)
        return;
    // The network thread only notes the corruption. Its later passes then return early, and the
    // next Tick reports it and drops the connection.
    if (!m_IncomingMessages.Read(&m_Socket))
        m_Corrupt = 1;
    m_OutgoingMessages.Write(&m_Socket);
}

void RealtimePreview::Tick(float deltaSeconds)
{
    if (!m_Initialized)
        return;
    // m_Lock can be taken again by the thread that holds it, as the nested ScopeLocks here need,
    // so it would not stop a handler that leads back into Tick. This flag does, and so protects
    // the message enumeration under way.
    static int s_InTick = 0;
    {
        ScopeLock lock(m_Lock);
        if (s_InTick)
            return;
        AllocationScope scope("Debug");
        s_InTick = 1;
        // Dropping leaves the socket in State_StreamLost, so the same tick goes on to
        // EstablishConnection rather than TickConnection.
        if (m_Corrupt)
            DropConnection("a message's size is outside the message limits");
        if (m_Socket.GetState() == Socket::State_Bound)
            TickConnection();
        else
            EstablishConnection(deltaSeconds);
        ProcessQueues();
        s_InTick = 0;
    }
    // Signalled after the lock is released, so that the woken thread does not at once wait for
    // this one.
    m_NetworkThread.Wake();
}

// Only marks the stream as lost; EstablishConnection later makes the new socket. The incoming
// bytes are thrown away, so any stream pointer the caller still holds is no longer valid.
void RealtimePreview::DropConnection(const char* pReason)
{
    ScopeLock lock(m_Lock);
    StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview dropped the connection: %s\n", pReason);
    m_Corrupt = 0;
    // Bytes left from the old stream, perhaps half a message, would otherwise be joined to the
    // first bytes of the next one.
    m_IncomingMessages.Reset();
    m_Socket.SetState(Socket::State_StreamLost);
}

void RealtimePreview::EstablishConnection(float deltaSeconds)
{
    ScopeLock lock(m_Lock);
    // Each tick takes off at least 0.1, however short the frame: an interval of 10 is over after
    // about 100 ticks, which at 60 ticks a second is under two seconds. Once the timer is at zero
    // every tick passes, so an attempt that is neither bound nor lost is taken up again on the
    // next one.
    m_ReconnectTimer -= deltaSeconds > 0.1f ? deltaSeconds : 0.1f;
    if (m_ReconnectTimer > 0.0f)
        return;
    m_ReconnectTimer = 0.0f;

    // Copied: the registry's text changes with the value.
    char        host[64];
    const char* pHost = g_ToolsHostname;
    VXCopy(host, pHost != nullptr ? pHost : "", sizeof(host));
    int port = g_ToolsPort;

    // Whatever belonged to the former connection goes. A request left in m_AssetRequestedList
    // might never be answered and would then hold back every queued entity. Assets in
    // m_AssetPendingList have already arrived and are kept.
    m_IncomingMessages.Reset();
    m_OutgoingMessages.Reset();
    m_AssetRequestedList.Clear();
    ClearQueuedEntities();

    // A lost socket is only remade here; the first new attempt comes when the interval has run
    // out.
    if (m_Socket.GetState() == Socket::State_StreamLost)
    {
        m_Socket.Uninitialize();
        m_Socket.Initialize();
        m_ReconnectTimer = m_ReconnectInterval;
        return;
    }
    // Valid ports are 1 to 65535. The timer is still zero here, so a host or port set later takes
    // effect on the next tick.
    if (host[0] == '\0' || port <= 0 || port > 0xFFFF)
        return;

    // Logged only for an unbound socket, so an attempt that goes on over several ticks does not
    // repeat the line.
    if (m_Socket.GetState() == Socket::State_Unbound)
        StatusPrintf(SU_Engine, SI_Info, "Attempting RealtimePreview connect to %s...\n", host);
    Network::Instance()->BindSocket(host, (unsigned short)port, &m_Socket);
    switch (m_Socket.GetState())
    {
    // Send only queues the greeting; the network thread writes it after Tick has woken it.
    case Socket::State_Bound:
        m_pScratchPadMessage->Clear();
        m_pScratchPadMessage->SetName("Hello");
        m_pScratchPadMessage->AddString("Wii");
        Send(m_pScratchPadMessage);
        StatusPrintf(SU_Engine, SI_Info, "RealtimePreview connected to %s\n", host);
        break;
    // A failed attempt gets a fresh socket and a full interval of waiting, so a host that does not
    // answer is not tried on every tick.
    case Socket::State_StreamLost:
        m_Socket.Uninitialize();
        m_Socket.Initialize();
        m_ReconnectTimer = m_ReconnectInterval;
        break;
    default:
        break;
    }
}

void RealtimePreview::TickConnection()
{
    ScopeLock lock(m_Lock);
    // Enumeration starts at the oldest message again. The lock is held for the whole loop, which
    // keeps the network thread from reading into the buffer, and perhaps moving it, while pStream
    // points there.
    m_IncomingMessages.EnumReset();
    // A frame answers a bounded number of messages: a flood takes frames, never the frame loop.
    const NetworkMessage::Stream* pLast = nullptr;
    int                           handled = 0;
    while (handled < kMaxMessagesPerTick)
    {
        const NetworkMessage::Stream* pStream = m_IncomingMessages.EnumNext();
        if (pStream == nullptr)
            break;
        pLast = pStream;
        ++handled;
        NetworkMessage message((void*)pStream);
        // The name may arrive without its terminator.
        char name[NetworkMessage::NAME_SIZE];
        memcpy(name, (const char*)pStream + 8, sizeof(name));
        name[sizeof(name) - 1] = 0;
        m_pChannel->Send<NetworkMessage*>(name, &message);
        // Handlers report a short or malformed message through the overrun mark alone. Returning
        // without FlushThrough is right here, because DropConnection has already emptied the queue
        // that pLast points into.
        if (message.HasOverrun())
        {
            char reason[96];
            VXFormat(reason, sizeof(reason), "message '%s' is shorter than its contents", name);
            DropConnection(reason);
            return;
        }
        // A handler may have led to the loss of the socket; the remaining messages are cleared by
        // the next connect attempt.
        if (m_Socket.GetState() != Socket::State_Bound)
            return;
    }
    // The handled messages go in one move instead of one for each, and those beyond the limit stay
    // for the next tick. If none was handled, pLast is null and only the enumeration is reset.
    m_IncomingMessages.FlushThrough(pLast);
    unsigned int dropped = m_OutgoingMessages.GetNumDropped();
    if (dropped < m_ReportedDrops)   // counted afresh since a reconnect
        m_ReportedDrops = 0;
    // The queue counts from its last Reset, so only the difference is new: with 3 reported and 5
    // counted, 2 are logged. After a reconnect with 1 counted, the step above sets 3 back to 0 and
    // 1 is logged.
    if (dropped != m_ReportedDrops)
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview dropped %u outgoing messages: the editor reads too slowly\n",
                     dropped - m_ReportedDrops);
        m_ReportedDrops = dropped;
    }
}

void RealtimePreview::ProcessQueues()
{
    ScopeLock lock(m_Lock);
    Database* pDatabase = Core::GetDatabase();
    for (int i = 0; i < m_AssetPendingList.GetSize();)
    {
        Asset* pAsset = m_AssetPendingList[i];
        // An asset stays in the list until the assets it depends on are there. The index moves on
        // only for one that stays, because removal brings the next one to the same index.
        if (pDatabase == nullptr || !pAsset->HasAllDependencies())
        {
            ++i;
            continue;
        }
        m_AssetPendingList.Remove(i);
        pDatabase->AddToPendingAssetQueue(pAsset);
        pDatabase->AddPendingAssets(pAsset->GetPackageID());
        // Looked up after the asset has been added, so that listeners to both events get the
        // handle by which the database knows it.
        AssetHandle* pHandle = pDatabase->GetAssetHandle(pAsset->GetName(), pAsset->GetType(), 1);
        if (pHandle != nullptr && pDatabase->GetChannel() != nullptr)
        {
            pDatabase->GetChannel()->Send<AssetHandle*>("AssetReloaded", pHandle);
            pDatabase->GetChannel()->Send<AssetHandle*>("PostAssetReloaded", pHandle);
        }
    }
    // Entity descriptions may refer to assets that are still on their way. If a new entity needs
    // two, the first push still leaves one request open and the entity waits for the second.
    if (m_AssetRequestedList.GetSize() != 0 || m_AssetPendingList.GetSize() != 0)
        return;
    while (m_QueuedEntityList.GetSize() != 0)
    {
        QueueEntity* pQueueEntity = m_QueuedEntityList.Remove(0);
        AddEntityToScene(pQueueEntity);
        // Only the record is freed here, since AddEntityToScene has dealt with the description and
        // the entity. DeleteQueueEntity would delete a created entity that is now in the scene.
        delete pQueueEntity;
    }
}

// ---- senders

void RealtimePreview::SendConsoleMessage(const char* pMessage)
{
    // Never waits for the lock: the status log can be written while another thread holds it, and
    // the line is then left out of the link rather than holding up the caller.
    if (!m_Initialized || !m_Lock.TryAcquire())
        return;
    {
        AllocationScope scope("Debug");
        // A message of its own, not the scratch pad: the log may be written by a thread that
        // already holds the lock and is in the middle of building a message there.
        NetworkMessage  message(256);
        message.SetName("ConsoleMessage");
        message.AddString(pMessage);
        // Added directly, because Send may write a warning to the status log, which can lead back
        // here.
        m_OutgoingMessages.Add(*message.GetStream());
    }
    // Pairs with TryAcquire above, so no path between the two may return early.
    m_Lock.Release();
}

void RealtimePreview::SendAssetRequest(AssetHandle* pAssetHandle)
{
    if (!m_Initialized || pAssetHandle == nullptr)
        return;
    ScopeLock       lock(m_Lock);
    AllocationScope scope("Debug");
    // The scratch message is shared by several senders, so the lock must cover the time from Clear
    // until Send has copied it.
    m_pScratchPadMessage->Clear();
    m_pScratchPadMessage->SetName("AssetRequest");
    m_pScratchPadMessage->AddString(pAssetHandle->GetName());
    m_pScratchPadMessage->AddString(AssetTypeName(pAssetHandle->GetType()).Get());
    Send(m_pScratchPadMessage);
    // From now on ProcessQueues holds back queued entities, until OnAssetPush removes the handle.
    // It is listed once however often it is requested, so one push is enough to clear it.
    m_AssetRequestedList.AddUnique(pAssetHandle);
}

void RealtimePreview::SendScreenShot(NetworkMessage* pMessage)
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    pMessage->SetName("ScreenShot");
    Send(pMessage);
}

void RealtimePreview::SendLuaBreakpointHit(NetworkMessage* pMessage)
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    pMessage->SetName("Lua_BreakpointHit");
    Send(pMessage);
}

// The editor has to read the fields in the order they are added: file name, line, text.
void RealtimePreview::SendLuaError(const char* pFilename, int line, const char* pMessage)
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    m_pScratchPadMessage->Clear();
    m_pScratchPadMessage->SetName("Lua_Error");
    m_pScratchPadMessage->AddString(pFilename);
    m_pScratchPadMessage->Add(line);
    m_pScratchPadMessage->AddString(pMessage);
    Send(m_pScratchPadMessage);
}

void RealtimePreview::SendInputData(NetworkMessage* pMessage)
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    pMessage->SetName("InputData");
    Send(pMessage);
}

void RealtimePreview::SendInputData(const void* pPayload, unsigned int size)
{
    if (!m_Initialized)
        return;
    ScopeLock       lock(m_Lock);
    AllocationScope scope("Debug");
    m_pScratchPadMessage->Clear();
    m_pScratchPadMessage->SetName("InputData");
    m_pScratchPadMessage->Add(pPayload, size);
    Send(m_pScratchPadMessage);
}

namespace
{
// For messages whose name says everything. The caller must hold the link's lock, since the scratch
// message is shared.
void SendEmpty(RealtimePreview* pLink, NetworkMessage* pScratch, const char* pName)
{
    pScratch->Clear();
    pScratch->SetName(pName);
    pLink->Send(pScratch);
}
}  // namespace

void RealtimePreview::SendInputDataStart()
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    SendEmpty(this, m_pScratchPadMessage, "InputDataStart");
}

void RealtimePreview::SendInputDataPolled()
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    SendEmpty(this, m_pScratchPadMessage, "InputDataPolled");
}

void RealtimePreview::SendInputDataUsed()
{
    if (!m_Initialized)
        return;
    ScopeLock lock(m_Lock);
    SendEmpty(this, m_pScratchPadMessage, "InputDataUsed");
}

// ---- handlers

void RealtimePreview::OnAssetModified(NetworkMessage* pMessage)
{
    // An announcement carries no data: the game answers with a request, and the contents arrive
    // later as AssetPush. Assets for which the database has no handle are passed over, as nothing
    // in the game has asked for them.
    char name[64];
    char type[16];
    pMessage->GetString(name, sizeof(name));
    pMessage->GetString(type, sizeof(type));
    if (pMessage->HasOverrun())
        return;
    long long assetType = AssetTypeFromName(type);
    Database* pDatabase = Core::GetDatabase();
    // A type nobody registered has no handle table to look in.
    if (pDatabase == nullptr || !g_AssetTypeRegistrar.IsRegistered(assetType) || IsExcludedPushType(assetType) ||
        !pDatabase->DoesHandleExist(name, assetType))
        return;
    SendAssetRequest(pDatabase->GetAssetHandle(name, assetType, 0));
}

void RealtimePreview::OnAssetPush(NetworkMessage* pMessage)
{
    AllocationScope scope("Debug");
    char            name[64];
    char            type[16];
    pMessage->GetString(name, sizeof(name));
    pMessage->GetString(type, sizeof(type));
    int size = 0;
    if (pMessage->HasOverrun() || !ReadPayloadSize(pMessage, &size))
        return;
    long long assetType = AssetTypeFromName(type);
    Database* pDatabase = Core::GetDatabase();
    // Scenes and movies are never replaced in a running game: their users hold them by address.
    if (pDatabase == nullptr || !g_AssetTypeRegistrar.IsRegistered(assetType) || IsExcludedPushType(assetType) ||
        !pDatabase->DoesHandleExist(name, assetType))
    {
        // Reads past the refused contents. ReadPayloadSize has checked that so many bytes are
        // there, so this does not mark the message as too short.
        pMessage->Skip((unsigned long)size);
        return;
    }

    // The payload is copied out of the message because PushAsset reads from a stream. Its size has
    // been checked against the message, so the allocation is never larger than what really
    // arrived.
    MemoryInputStream stream;
    stream.Initialize(size);
    void* pData = nullptr;
    int   length = 0;
    stream.Lock(&pData, &length);
    pMessage->Get(pData, (unsigned long)size);
    stream.Unlock();

    // While the log is open the database notes the handles that loading this asset asks for. That
    // is how the assets it depends on become known without reading its format here.
    ContainerList<AssetHandle*> requests(16, 8, 0x7FFFFFFF);
    pDatabase->BeginLogAssetRequests(&requests);
    Asset* pAsset = pDatabase->PushAsset(&stream, name, assetType);
    pDatabase->EndLogAssetRequests();
    // Not usable yet: ProcessQueues hands it to the database once HasAllDependencies says so.
    if (pAsset != nullptr)
        m_AssetPendingList.Add(pAsset);

    AssetHandle* pHandle = pDatabase->GetAssetHandle(name, assetType, 0);
    for (int i = 0; i < requests.GetSize(); ++i)
    {
        AssetHandle* pRequested = requests[i];
        // The pushed asset itself is left out, as it has just been answered, and so are those
        // already loaded. If a pushed asset needs one missing asset, it waits as pending while
        // that one is requested.
        if (pRequested != pHandle && !pRequested->GetAsset())
            SendAssetRequest(pRequested);
    }
    // Done even when PushAsset returned null, so that an asset that cannot be loaded does not hold
    // back the queued entities for ever.
    m_AssetRequestedList.RemoveItem(pHandle);
    StatusPrintf(SU_Engine, SI_Info, "%s.%s loaded from network\n", name, AssetTypeName(assetType).Get());
}

void RealtimePreview::OnProfilerSetup(NetworkMessage* pMessage)
{
    int enabled = 0;
    if (pMessage->Get(&enabled, 1))
        Profiler::Instance()->Enable(enabled != 0);
}

// No picture is taken here: the request is passed on as a registry value. SendScreenShot is the
// way back to the editor.
void RealtimePreview::OnScreenshot(NetworkMessage*)
{
    RegistryHandle* pHandle = Registry::Instance()->GetHandle("Renderer", "ScreenShot", 1);
    if (pHandle != nullptr)
        pHandle->SetValue(true);
}

namespace
{
// Writes the value in the form OnRegistryUpdate reads, so the two must change together. The type
// code goes out before it, and an unsupported type adds nothing after that code.
void AddRegistryValue(NetworkMessage* pMessage, RegistryHandle* pHandle)
{
    switch (pHandle->GetDataType())
    {
    case RegistryHandle::DataType_Bool:
    {
        bool value = false;
        pHandle->GetValue(&value);
        // Sent as a whole int, as OnRegistryUpdate reads a bool back through an int.
        pMessage->Add((int)(value ? 1 : 0));
        break;
    }
    case RegistryHandle::DataType_Float:
    {
        float value = 0.0f;
        pHandle->GetValue(&value);
        pMessage->Add(value);
        break;
    }
    case RegistryHandle::DataType_Int:
    {
        int value = 0;
        pHandle->GetValue(&value);
        pMessage->Add(value);
        break;
    }
    case RegistryHandle::DataType_UInt:
    {
        unsigned int value = 0;
        pHandle->GetValue(&value);
        pMessage->Add(value);
        break;
    }
    case RegistryHandle::DataType_String:
    {
        const char* pValue = nullptr;
        pHandle->GetValue(&pValue);
        // A null string goes out as an empty one, so that the reader finds a string after each
        // string type code.
        pMessage->AddString(pValue != nullptr ? pValue : "");
        break;
    }
    case RegistryHandle::DataType_Vector:
    {
        Vector value;
        pHandle->GetValue(&value);
        float xyzw[4] = {value.GetX(), value.GetY(), value.GetZ(), value.GetW()};
        pMessage->Add(xyzw, 4);
        break;
    }
    case RegistryHandle::DataType_Matrix:
    {
        Matrix value;
        pHandle->GetValue(&value);
        // Four rows of four floats make 16 in row order, which is how OnRegistryUpdate takes them
        // apart.
        for (unsigned int row = 0; row < 4; ++row)
        {
            Vector v;
            value.GetRow(row, &v);
            float xyzw[4] = {v.GetX(), v.GetY(), v.GetZ(), v.GetW()};
            pMessage->Add(xyzw, 4);
        }
        break;
    }
    default:
        break;
    }
}
}  // namespace

void RealtimePreview::OnRegistrySync(NetworkMessage*)
{
    if (!m_Initialized)
        return;
    ScopeLock       lock(m_Lock);
    AllocationScope scope("Debug");
    Registry*       pRegistry = Registry::Instance();
    m_pScratchPadMessage->Clear();
    // Held over both the count and the walk, so that the number sent first agrees with the entries
    // that follow it.
    pRegistry->Lock();
    m_pScratchPadMessage->Add(pRegistry->GetNumRegistryHandles());
    pRegistry->EnumReset();
    while (RegistryHandle* pHandle = pRegistry->EnumNext())
    {
        char path[256];
        pHandle->GetPath(path, sizeof(path));
        m_pScratchPadMessage->AddString(path);
        m_pScratchPadMessage->Add((int)pHandle->GetDataType());
        AddRegistryValue(m_pScratchPadMessage, pHandle);
    }
    pRegistry->Unlock();
    // The name has a fixed place in the header, so it can be set after the contents. A message
    // that could not hold all values is refused by Send with a warning.
    m_pScratchPadMessage->SetName("RegistrySync");
    Send(m_pScratchPadMessage);
}

void RealtimePreview::OnRegistryUpdate(NetworkMessage* pMessage)
{
    char path[260];
    int  dataType = 0;
    pMessage->GetString(path, sizeof(path));
    pMessage->Get(&dataType, 1);
    if (pMessage->HasOverrun())
        return;
    RegistryHandle* pHandle = Registry::Instance()->GetHandle(path, 1);
    if (pHandle == nullptr)
        return;
    // Compared as the registry found it, after its own reading of the path.
    if (IsLinkSetting(pHandle))
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview refused to change '%s'\n", path);
        return;
    }
    // The bytes that follow can only be read as the type they were written in: the float 1.0 taken
    // as an int would store 1065353216. The registry's type wins and the update is dropped.
    if (dataType != (int)pHandle->GetDataType())
    {
        char handlePath[256];
        pHandle->GetPath(handlePath, sizeof(handlePath));
        VX_ASSERT(false, "Registry type mismatch for '%s': the registry holds %s, the editor sent %s", handlePath,
                  pHandle->GetDataTypeName(), RegistryHandle::DataTypeToString((RegistryHandle::DataType)dataType));
        return;
    }
    switch (dataType)
    {
    case RegistryHandle::DataType_Bool:
    {
        int value = 0;
        // As in the other cases, the value is set only after a complete read, so a message that is
        // too short leaves the registry as it was.
        if (pMessage->Get(&value, 1))
            pHandle->SetValue(value != 0);
        break;
    }
    case RegistryHandle::DataType_Float:
    {
        float value = 0.0f;
        if (pMessage->Get(&value, 1))
            pHandle->SetValue(value);
        break;
    }
    case RegistryHandle::DataType_Int:
    {
        int value = 0;
        if (pMessage->Get(&value, 1))
            pHandle->SetValue(value);
        break;
    }
    case RegistryHandle::DataType_UInt:
    {
        unsigned int value = 0;
        if (pMessage->Get(&value, 1))
            pHandle->SetValue(value);
        break;
    }
    case RegistryHandle::DataType_String:
    {
        const char* pValue = pMessage->GetString();
        if (pValue != nullptr)
            pHandle->SetValue(pValue);
        break;
    }
    case RegistryHandle::DataType_Vector:
    {
        float xyzw[4];
        if (pMessage->Get(xyzw, 4))
            pHandle->SetValue(Vector(xyzw[0], xyzw[1], xyzw[2], xyzw[3]));
        break;
    }
    case RegistryHandle::DataType_Matrix:
    {
        float rows[16];
        if (pMessage->Get(rows, 16))
        {
            Matrix value;
            // Row r starts at rows[r * 4], so row 2 takes elements 8 to 11.
            for (unsigned int row = 0; row < 4; ++row)
                value.SetRow(row, Vector(rows[row * 4], rows[row * 4 + 1], rows[row * 4 + 2], rows[row * 4 + 3]));
            pHandle->SetValue(value);
        }
        break;
    }
    default:
        VX_ASSERT(false, "DataType '%s' is unsupported",
                  RegistryHandle::DataTypeToString((RegistryHandle::DataType)dataType));
        break;
    }
}

// ---- entities

namespace
{
// Entities the engine made by code and holds by address: the editor may not replace or delete them.
int IsEngineOwned(Entity* pEntity)
{
    return pEntity->GetEntityType() == 0 || pEntity->IsTypeOf(SoundManager::Type.Id) ||
           pEntity->IsTypeOf(UIManager::Type.Id) || pEntity->IsTypeOf(GameEntity::Type.Id);
}

// A handle can exist without an entity behind it, so both steps are tested and either one gives
// null.
Entity* FindSceneEntity(const EntityID& id)
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    return pHandle != nullptr ? pHandle->GetEntity() : nullptr;
}

// Reads an entity id; its text must end inside its 37 bytes.
int ReadEntityID(NetworkMessage* pMessage, EntityID* pId, char* pText)
{
    char text[EntityID::GUID_SIZE];
    if (!pMessage->Get(text, (unsigned int)sizeof(text)) || memchr(text, 0, sizeof(text)) == nullptr)
    {
        pMessage->SetOverrun();
        return 0;
    }
    // When given, pText must have room for GUID_SIZE bytes. The text is terminated, so callers can
    // print it.
    if (pText != nullptr)
        memcpy(pText, text, sizeof(text));
    *pId = EntityID(text);
    return 1;
}

const unsigned int kCharacterEntityType = EntityTypeDefinitionBase::GetListedId("CharacterEntity");

// The type test is what makes the cast below valid. Callers get null when there is no main camera
// or it is of another class, and then do nothing.
CameraBehaviorEntity* FindEditorCamera()
{
    EntityHandle* pHandle = SceneManager::Instance()->GetEntityFromLookup("MainCamera");
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(CameraBehaviorEntity::Type.Id))
        return nullptr;
    return static_cast<CameraBehaviorEntity*>(pEntity);
}
}  // namespace

// Turns a message into a record for m_QueuedEntityList. With create set it makes a new entity from
// the data, otherwise it finds the one in the scene. The new description is only stored in the
// record, so an existing entity goes on unchanged until AddEntityToScene. Null means that nothing
// is left to free.
RealtimePreview::QueueEntity* RealtimePreview::ReadQueueEntity(NetworkMessage* pMessage, int create)
{
    EntityID id;
    char     idText[EntityID::GUID_SIZE];
    int      size = 0;
    if (!ReadEntityID(pMessage, &id, idText) || !ReadPayloadSize(pMessage, &size))
        return nullptr;

    MemoryInputStream stream;
    stream.Initialize(size);
    void* pData = nullptr;
    int   length = 0;
    stream.Lock(&pData, &length);
    pMessage->Get(pData, (unsigned long)size);
    stream.Unlock();
    XMLReader reader;
    if (size == 0 || !reader.LoadFromBXML(&stream))
    {
        VX_ASSERT(false, "Unable to load bxml stream for entity (%s)", idText);
        return nullptr;
    }
    reader.SetCurrentTag(reader.GetRootTag());

    // The data is parsed first, so that a bad stream is reported whatever the id.
    Entity* pExisting = create ? nullptr : FindSceneEntity(id);
    if (!create && pExisting == nullptr)
        return nullptr;
    if (pExisting != nullptr && IsEngineOwned(pExisting))
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview refused to replace the engine's entity %s\n", idText);
        return nullptr;
    }

    Entity* pEntity = pExisting;
    if (create)
    {
        pEntity = Entity::LoadEntity(&reader);
        if (pEntity == nullptr)
            return nullptr;
        // LoadEntity has used the same reader, so it is set back to the root before Populate reads
        // the description.
        reader.SetCurrentTag(reader.GetRootTag());
    }

    QueueEntity* pQueueEntity = new QueueEntity;
    pQueueEntity->pEntity = pEntity;
    // An empty event name marks a created entity, which the record owns until it is in the scene.
    // OnModifyEntity fills the name in, and from then on the record no longer owns the entity.
    pQueueEntity->eventMessage[0] = 0;
    ContainerList<AssetHandle*> requests(16, 8, 0x7FFFFFFF);
    Database*                   pDatabase = Core::GetDatabase();
    // Collects the assets that the description asks for while it is filled, as OnAssetPush does
    // for an asset.
    if (pDatabase != nullptr)
        pDatabase->BeginLogAssetRequests(&requests);
    pQueueEntity->pEntityDesc = pEntity->GetLoadingDesc();
    int populated = pQueueEntity->pEntityDesc != nullptr && pQueueEntity->pEntityDesc->Populate(&reader);
    if (pDatabase != nullptr)
        pDatabase->EndLogAssetRequests();
    // A replacement keeps the identifier it is known by, whatever the description says.
    if (populated && !create)
        pQueueEntity->pEntityDesc->m_EntityID = id;
    if (!populated)
    {
        VX_ASSERT(false, "Unable to load bxml stream for entity (%s)", idText);
        if (create)
            delete pEntity;
        // A replacement has no event name yet, so DeleteQueueEntity would take the entity for a
        // created one and delete it out of the running scene. A created entity was deleted just
        // above and must not be deleted again.
        pQueueEntity->pEntity = nullptr;
        DeleteQueueEntity(pQueueEntity);
        return nullptr;
    }
    // Each request also enters m_AssetRequestedList, which keeps this record waiting in
    // ProcessQueues until the assets have come.
    for (int i = 0; i < requests.GetSize(); ++i)
        if (!requests[i]->GetAsset())
            SendAssetRequest(requests[i]);
    return pQueueEntity;
}

void RealtimePreview::DeleteQueueEntity(QueueEntity* pQueueEntity)
{
    delete pQueueEntity->pEntityDesc;
    // A created entity that never reached the scene belongs to its record.
    if (pQueueEntity->eventMessage[0] == 0 && pQueueEntity->pEntity != nullptr)
        delete pQueueEntity->pEntity;
    delete pQueueEntity;
}

void RealtimePreview::ClearQueuedEntities()
{
    while (m_QueuedEntityList.GetSize() != 0)
        DeleteQueueEntity(m_QueuedEntityList.Remove(0));
}

void RealtimePreview::OnModifyEntity(NetworkMessage* pMessage)
{
    AllocationScope scope("Debug");
    QueueEntity*    pQueueEntity = ReadQueueEntity(pMessage, 0);
    if (pQueueEntity == nullptr)
        return;
    // Does two jobs: it is the event sent after the replacement, and it tells DeleteQueueEntity
    // that the entity belongs to the scene.
    VXCopy(pQueueEntity->eventMessage, "EntityReloaded", sizeof(pQueueEntity->eventMessage));
    for (int i = 0; i < m_QueuedEntityList.GetSize(); ++i)
    {
        QueueEntity* pOld = m_QueuedEntityList[i];
        if (pOld->pEntity == pQueueEntity->pEntity && strcmp(pOld->eventMessage, pQueueEntity->eventMessage) == 0)
        {
            // The newest description takes the place of the old one, so an entity has at most one
            // replacement waiting. Three edits made while an asset is missing end as one record
            // with the last values. Freeing the old record leaves the entity alone, because its
            // event name is set.
            m_QueuedEntityList[i] = pQueueEntity;
            DeleteQueueEntity(pOld);
            return;
        }
    }
    m_QueuedEntityList.Add(pQueueEntity);
}

void RealtimePreview::OnCreateEntity(NetworkMessage* pMessage)
{
    AllocationScope scope("Debug");
    QueueEntity*    pQueueEntity = ReadQueueEntity(pMessage, 1);
    // The event name stays empty, which marks the entity as created. Whether its identifier is
    // already in use is tested only in AddEntityToScene.
    if (pQueueEntity != nullptr)
        m_QueuedEntityList.Add(pQueueEntity);
}

void RealtimePreview::OnDeleteEntity(NetworkMessage* pMessage)
{
    EntityID id;
    char     idText[EntityID::GUID_SIZE];
    if (!ReadEntityID(pMessage, &id, idText))
        return;
    EntityHandle* pHandle = SceneManager::Instance()->GetEntity(id);
    Entity*       pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
    if (pEntity == nullptr)
        return;
    if (IsEngineOwned(pEntity))
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview refused to delete the engine's entity %s\n", idText);
        return;
    }
    // A level's entity leaves the scene asset that made it first, which would otherwise free it again
    // when the level unloads; one nobody made here or there is not ours to free.
    if (!m_CreatedEntities.RemoveItem(pEntity) && !SceneAsset::ReleaseEntity(pEntity))
    {
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview refused to delete entity %s: no scene owns it\n", idText);
        return;
    }
    // A refused removal leaves the entity in the scene, which goes on ticking it: it is kept.
    if (!SceneManager::Instance()->RemoveEntity(pHandle))
    {
        // By now its former owner has let go of it, whichever that was. Listing it here lets a
        // later DeleteEntity find it and try again.
        m_CreatedEntities.Add(pEntity);
        StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview could not delete entity %s now: the scene refused its removal\n",
                     idText);
        return;
    }
    // A replacement still queued for it would reach a deleted entity.
    for (int i = 0; i < m_QueuedEntityList.GetSize();)
    {
        QueueEntity* pQueued = m_QueuedEntityList[i];
        // The index stays after a removal, as the next record moves into its place. These records
        // carry an event name, so deleting one does not delete the entity.
        if (pQueued->pEntity == pEntity)
        {
            m_QueuedEntityList.Remove(i);
            DeleteQueueEntity(pQueued);
        }
        else
            ++i;
    }
    // The scene has let go of the entity, so it can be shut down; it then leaves the scene asset's
    // records, and its memory is freed last because both calls still need it.
    pEntity->UnInitialize();
    SceneAsset::RemoveEntity(pEntity);
    delete pEntity;
}

// Applies a queued description, to a new entity or to one in the scene. It frees the description
// on every path, also when the entity is refused, and leaves the record itself to ProcessQueues.
void RealtimePreview::AddEntityToScene(QueueEntity* pQueueEntity)
{
    AllocationScope scope("Debug");
    Entity*         pEntity = pQueueEntity->pEntity;
    EntityDesc*     pDesc = pQueueEntity->pEntityDesc;
    SceneManager*   pScene = SceneManager::Instance();

    // No handle means a new entity, a handle to this same entity means a replacement, and a handle
    // to another one means that the identifier is taken.
    EntityHandle* pKnown = pScene->GetEntity(pDesc->m_EntityID);
    if (pKnown != nullptr)
    {
        if (pKnown->GetEntity() != pEntity)
        {
            // Two entities under one identifier would share one handle.
            StatusPrintf(SU_Engine, SI_Warning, "RealtimePreview: entity %s already exists; the new one is dropped\n",
                         pDesc->m_EntityID.ToString());
            delete pDesc;
            pQueueEntity->pEntityDesc = nullptr;
            if (pQueueEntity->eventMessage[0] == 0)
                delete pEntity;
            return;
        }
        // A replaced entity leaves the scene and is shut down first, so that Initialize below
        // starts afresh from the new description.
        pScene->RemoveEntity(pKnown);
        pEntity->UnInitialize();
    }
    {
        // What the entity allocates while it starts up comes from its own heap, not from the
        // "Debug" heap chosen at the top.
        AllocationScope heap(pEntity->GetHeapID());
        pEntity->Initialize(pDesc);
    }
    EntityHandle* pHandle = SceneAsset::GetEntityHandle(pEntity->GetEntityID());
    // An entity already known keeps its handle. One that is not gets its handle from AddEntity,
    // and a created one is noted as well, so that OnDeleteEntity may free it later.
    if (pHandle->GetEntity() == nullptr)
    {
        pHandle = SceneAsset::AddEntity(pEntity);
        if (pQueueEntity->eventMessage[0] == 0)
            m_CreatedEntities.Add(pEntity);
    }
    pScene->AddEntity(pHandle);
    if (pEntity->WantsPostInitialize())
        pEntity->PostInitialize(pDesc);
    if (pDesc->m_Enabled == 0)
        pEntity->Enable(0);
    // Freed only now, because PostInitialize and the enabled flag still needed it. The pointer in
    // the record is cleared, as the record lives on until ProcessQueues deletes it.
    delete pDesc;
    pQueueEntity->pEntityDesc = nullptr;
    pScene->RebuildLightLists();
    // Only replacements carry an event name; a newly created entity is added without an event on
    // this channel.
    if (pQueueEntity->eventMessage[0] != 0 && m_pChannel != nullptr)
        m_pChannel->Send<EntityHandle*>(pQueueEntity->eventMessage, pHandle);
}

// ---- cameras

void RealtimePreview::OnEnableCamera(NetworkMessage* pMessage)
{
    int enable = 0;
    if (!pMessage->Get(&enable, 1))
        return;
    CameraBehaviorEntity* pCamera = FindEditorCamera();
    if (pCamera == nullptr)
        return;
    // Zero brings back the behavior that was active before the editor took the camera over.
    if (enable != 0)
        pCamera->SetCurrentBehavior(CameraType_Editor, 1, BlendType_None, 0.3f);
    else
        pCamera->RestorePreviousBehavior(1, BlendType_None, 0.3f);
}

void RealtimePreview::OnUpdateCamera(NetworkMessage* pMessage)
{
    float values[9];
    // All nine floats are read before the camera is looked up, so a message that is too short is
    // noticed even when there is no camera.
    if (!pMessage->Get(values, 9))
        return;
    CameraBehaviorEntity* pCamera = FindEditorCamera();
    if (pCamera != nullptr)
        pCamera->UpdateEditorBehavior(Vector(values[0], values[1], values[2]), Vector(values[3], values[4], values[5]),
                                      Vector(values[6], values[7], values[8]));
}

// ---- sectors

SectorEntity* RealtimePreview::ReadSector(NetworkMessage* pMessage)
{
    EntityID id;
    char     idText[EntityID::GUID_SIZE];
    if (!ReadEntityID(pMessage, &id, idText))
        return nullptr;
    Entity* pEntity = FindSceneEntity(id);
    // Any other entity under that id is not a sector, whatever the editor believes.
    if (pEntity == nullptr || !pEntity->IsTypeOf(SectorEntity::Type.Id))
    {
        VX_ASSERT(false, "Sector Entity %s could not be found in the scene", idText);
        return nullptr;
    }
    // Valid because of the type test above. On null the callers do nothing, and if the identifier
    // itself could not be read, the overrun mark makes TickConnection drop the connection.
    return static_cast<SectorEntity*>(pEntity);
}

void RealtimePreview::AttachSectorHandlers()
{
    EventSystem::Channel* pChannel = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    // The flag prevents a second registration when several loads follow each other. If the channel
    // does not exist yet the flag stays 0, and the next load tries again.
    if (m_SectorHandlersAttached || pChannel == nullptr)
        return;
    pChannel->AddHandler("SectorLoaded", this, &RealtimePreview::OnSectorLoaded);
    pChannel->AddHandler("SectorLoadCancelled", this, &RealtimePreview::OnSectorLoadCancelled);
    m_SectorHandlersAttached = 1;
}

void RealtimePreview::DetachSectorHandlers()
{
    EventSystem::Channel* pChannel = TEntityTypeChannel<SectorEntityChannel>::Instance()->GetChannel();
    if (!m_SectorHandlersAttached || pChannel == nullptr)
        return;
    pChannel->RemoveHandler("SectorLoaded", this, &RealtimePreview::OnSectorLoaded);
    pChannel->RemoveHandler("SectorLoadCancelled", this, &RealtimePreview::OnSectorLoadCancelled);
    m_SectorHandlersAttached = 0;
}

void RealtimePreview::OnLoadSector(NetworkMessage* pMessage)
{
    SectorEntity* pSector = ReadSector(pMessage);
    if (pSector == nullptr)
        return;
    // Attached before Load, so that an event raised during the call is not missed.
    AttachSectorHandlers();
    pSector->Load(0.0f);
}

void RealtimePreview::OnUnloadSector(NetworkMessage* pMessage)
{
    if (SectorEntity* pSector = ReadSector(pMessage))
        pSector->Unload();
}

void RealtimePreview::OnShowSector(NetworkMessage* pMessage)
{
    if (SectorEntity* pSector = ReadSector(pMessage))
        pSector->Show(1);
}

void RealtimePreview::OnHideSector(NetworkMessage* pMessage)
{
    if (SectorEntity* pSector = ReadSector(pMessage))
        pSector->Show(0);
}

void RealtimePreview::OnSectorLoaded(EntityHandle* pSectorHandle)
{
    // The handlers serve one load: they are removed at the first event, so sectors that the game
    // loads later by itself are not shown or used for a checkpoint from here.
    DetachSectorHandlers();
    Entity* pEntity = pSectorHandle != nullptr ? pSectorHandle->GetEntity() : nullptr;
    if (pEntity == nullptr || !pEntity->IsTypeOf(SectorEntity::Type.Id))
        return;
    // Without a waiting checkpoint this was a plain LoadSector, and the sector only has to be made
    // visible.
    if (!m_QueuedCheckpoint.queued)
    {
        pEntity->Show(1);
        return;
    }
    SectorEntity::TogglePrimarySector(pSectorHandle);
    // Cleared before the player is placed, so that a sector event raised on the way is not taken
    // for the same checkpoint again.
    m_QueuedCheckpoint.queued = 0;
    PlaceAtQueuedCheckpoint();
}

void RealtimePreview::OnLoadCheckpoint(NetworkMessage* pMessage)
{
    EntityID id;
    if (!ReadEntityID(pMessage, &id, nullptr))
        return;
    Entity*  pEntity = FindSceneEntity(id);
    EntityID sector1, sector2;
    // The function gives the checkpoint's two sectors. Only the first is waited for; the second is
    // shown in PlaceAtQueuedCheckpoint if it is in the scene.
    if (pEntity == nullptr || s_pCheckpointSectors == nullptr || !s_pCheckpointSectors(pEntity, &sector1, &sector2))
        return;
    EntityHandle* pSectorHandle = SceneManager::Instance()->GetEntity(sector1);
    Entity*       pSector = pSectorHandle != nullptr ? pSectorHandle->GetEntity() : nullptr;
    if (pSector == nullptr || !pSector->IsTypeOf(SectorEntity::Type.Id))
        return;
    // Queued only once there is a sector to wait for: a flag left set by an unknown checkpoint would
    // make the next sector the editor loads a checkpoint load.
    m_QueuedCheckpoint.checkpointId = id;
    m_QueuedCheckpoint.queued = 1;
    AttachSectorHandlers();
    // For a sector that is already primary or secondary no load is started, so the handler is
    // called directly instead of waiting for its event.
    if (pSectorHandle == SectorEntity::GetPrimarySector() || pSectorHandle == SectorEntity::GetSecondarySector())
        OnSectorLoaded(pSectorHandle);
    else
        static_cast<SectorEntity*>(pSector)->Load(0.0f);
}

void RealtimePreview::PlaceAtQueuedCheckpoint()
{
    // The checkpoint was kept as an identifier, not a pointer, because the entity may have been
    // deleted while the sector was loading. It is looked up again, and placing is given up if it
    // is gone.
    Entity*  pCheckpoint = FindSceneEntity(m_QueuedCheckpoint.checkpointId);
    EntityID sector1, sector2;
    if (pCheckpoint == nullptr || s_pCheckpointSectors == nullptr || !s_pCheckpointSectors(pCheckpoint, &sector1, &sector2))
        return;
    for (const EntityID& sectorId : {sector1, sector2})
    {
        Entity* pSector = FindSceneEntity(sectorId);
        // Either sector may be missing from the scene or be some other entity; the one that is
        // there is still shown.
        if (pSector != nullptr && pSector->IsTypeOf(SectorEntity::Type.Id))
            pSector->Show(1);
    }
    EntityHandle* pPlayerHandle = SceneManager::Instance()->GetEntityFromLookup("Player1");
    Entity*       pPlayer = pPlayerHandle != nullptr ? pPlayerHandle->GetEntity() : nullptr;
    if (pPlayer == nullptr || !pPlayer->IsTypeOf(kCharacterEntityType))
        return;
    if (s_pResetCharacter != nullptr)
        s_pResetCharacter(pPlayer, pCheckpoint->GetWorldMatrix(), 1);
    // Reset after the player has been moved, so that the camera starts again from the new place.
    CameraBehaviorEntity* pCamera = FindEditorCamera();
    if (pCamera != nullptr)
        pCamera->ResetBehaviors();
}

void RealtimePreview::OnSectorLoadCancelled(EntityHandle* pSectorHandle)
{
    // Only a checkpoint load has something to undo here; a plain sector load that is cancelled
    // leaves the handlers attached for the next SectorLoaded.
    if (!m_QueuedCheckpoint.queued)
        return;
    DetachSectorHandlers();
    SectorEntity::TogglePrimarySector(pSectorHandle);
    // If this stayed set, the next sector the editor loads would move the player to the cancelled
    // checkpoint.
    m_QueuedCheckpoint.queued = 0;
}
