/*
 * Builds states and links from a state-machine asset and moves a current-state pointer among them.
 * Building takes two passes over the asset: Initialize creates the objects, then PostInitialize
 * reads the same elements again in the same order, once ids can be resolved. Start, FollowLink, an
 * editor message and a reload all enter a state through SetState, which exits the old state and
 * resets the duration. States and links live in two arrays owned by the machine, so pointers to
 * them end with a reload. A process-wide list of machines supports the liveness checks.
 */
#include "Engine/Script/StateMachine.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/SMachineAsset.h"
#include "Engine/DevTools/NetworkMessage.h"
#include "Engine/DevTools/RealtimePreview.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/Link.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/State.h"

#include <atomic>
#include <new>
#include <string.h>
#include <strings.h>

DEFINE_ENTITY_TYPE(StateMachine, "StateMachine", Entity, "StateMachine")

namespace
{
std::atomic<unsigned long long> s_MachineSerials{0};

ContainerList<const StateMachine*>& LiveMachines()
{
    static ContainerList<const StateMachine*>* s_pList = nullptr;
    if (s_pList == nullptr)
    {
        // The scope covers the list's construction on the first call; later calls only return the
        // stored pointer.
        AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
        static ContainerList<const StateMachine*> s_List(16, -1, 2147483647);
        s_pList = &s_List;
    }
    return *s_pList;
}
} // namespace

StateMachine::StateMachine()
    : m_LiveSerial(++s_MachineSerials), m_pCurrentState(nullptr), m_pEntryState(nullptr), m_pStateList(nullptr), m_pLinkList(nullptr), m_NumStates(0),
      m_NumLinks(0), m_StateDuration(0.0f), m_pHandle(nullptr), m_Started(0), m_Initialized(0),
      m_pEditorChannel(nullptr), m_pDatabaseChannel(nullptr)
{
    // States push this context around their script calls, so it must lead back to this machine.
    m_StateMachineLuaContext.SetStateMachine(this);
    LiveMachines().Add(this);
    if (Database* pDatabase = Core::GetDatabase())
        if (pDatabase->GetChannel() != nullptr)
        {
            pDatabase->GetChannel()->AddHandler("PostAssetReloaded", this, &StateMachine::OnPostAssetReloaded);
            // Remembered so that the destructor can tell whether the channel present then is the
            // one that took the handler.
            m_pDatabaseChannel = pDatabase->GetChannel();
        }
    EventSystem::Channel* pLink = RealtimePreview::Instance()->GetChannel();
    if (pLink != nullptr)
    {
        pLink->AddHandler("StateMachineStateChanged", this, &StateMachine::OnStateMachineStateChanged);
        m_pEditorChannel = pLink;
    }
}

StateMachine::~StateMachine()
{
    // The database or the link may have gone (and taken their handlers) first.
    Database* pDatabase = Core::GetDatabase();
    // The handler is removed only from the channel it was added to. A channel created since then
    // never had it, and the old one is not touched because it may be gone.
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr && pDatabase->GetChannel() == m_pDatabaseChannel)
        pDatabase->GetChannel()->RemoveHandler("PostAssetReloaded", this, &StateMachine::OnPostAssetReloaded);
    EventSystem::Channel* pLink = RealtimePreview::Instance()->GetChannel();
    if (pLink != nullptr && pLink == m_pEditorChannel)
        pLink->RemoveHandler("StateMachineStateChanged", this, &StateMachine::OnStateMachineStateChanged);
    LiveMachines().RemoveItem(this);
    // States go before links, because each state's link array points into the link list.
    DeallocateStates();
    DeallocateLinks();
}

int StateMachine::IsLive(const StateMachine* pStateMachine)
{
    // Compares addresses only, without reading the object, so a pointer to a destroyed machine may
    // be passed.
    return pStateMachine != nullptr && LiveMachines().Contains(pStateMachine) ? 1 : 0;
}

unsigned long long StateMachine::LiveSerialOf(const StateMachine* pStateMachine)
{
    return IsLive(pStateMachine) ? pStateMachine->m_LiveSerial : 0;
}

IXMLReader* StateMachine::GetReader()
{
    // The type check is what makes the cast below valid.
    if (m_pHandle == nullptr || !m_pHandle->IsAssetLoaded() || m_pHandle->GetType() != SMachineAsset::Type.Id)
        return nullptr;
    SMachineAsset* pAsset = static_cast<SMachineAsset*>(m_pHandle->GetAssetPointer());
    IXMLReader*    pReader = pAsset->GetIXMLReader();
    // A reader without a root tag is rejected here, so callers can set the root as current tag
    // without a test.
    if (pReader == nullptr || pReader->GetRootTag() == nullptr)
        return nullptr;
    return pReader;
}

int StateMachine::Initialize(AssetHandle* pAssetHandle)
{
    EntityDesc desc;
    desc.m_EntityID = EntityID::Create();
    strncpy(desc.m_Name, "StateMachine", sizeof(desc.m_Name) - 1);
    Entity::Initialize(&desc);
    // Set before the asset is examined, so UnInitialize also undoes the entity setup when reading
    // fails.
    m_Initialized = 1;

    VX_ASSERT(pAssetHandle != nullptr, "StateMachine::Initialize - invalid asset handle");
    // Stored even if the asset turns out unreadable: a later reload of the same handle then still
    // matches in OnPostAssetReloaded and builds the machine.
    m_pHandle = pAssetHandle;
    SetCanTick(1);
    IXMLReader* pReader = GetReader();
    if (pReader == nullptr)
    {
        if (pAssetHandle != nullptr)
            StatusPrintf(SU_Engine, SI_Error, "StateMachine::Initialize - '%s' is not a loaded state machine\n",
                         pAssetHandle->GetName());
        return 0;
    }

    // The reader keeps a current tag between calls, so each walk over a top-level collection
    // starts by putting it back to the root.
    pReader->SetCurrentTag(pReader->GetRootTag());
    // Counting comes first because states can't be copied and are pointed to by address: the array
    // must have its final size from the start.
    int count = 0;
    ObjectUtil::ForEachElement(pReader, "States", [&](void*) {
        ++count;
        return true;
    });
    AllocateStates(count);
    m_pEntryState = nullptr;
    int index = 0;
    ObjectUtil::ForEachElement(pReader, "States", [&](void*) {
        // After a failed allocation m_NumStates is 0, so the walk ends at the first element.
        if (index >= m_NumStates)
            return false;
        State* pState = &m_pStateList[index++];
        pState->Initialize(pReader, this);
        if (pState->IsEntryState())
        {
            VX_ASSERT(m_pEntryState == nullptr, "StateMachine::Initialize() - trying to set an entry state when one is "
                                                "already set - you can only have one entry state!");
            m_pEntryState = pState;
        }
        return true;
    });

    pReader->SetCurrentTag(pReader->GetRootTag());
    count = 0;
    ObjectUtil::ForEachElement(pReader, "Links", [&](void*) {
        ++count;
        return true;
    });
    AllocateLinks(count);
    index = 0;
    ObjectUtil::ForEachElement(pReader, "Links", [&](void*) {
        if (index >= m_NumLinks)
            return false;
        m_pLinkList[index++].Initialize(pReader, this);
        return true;
    });
    return 1;
}

// Second pass, to run after Initialize has created all states and links. The nth element is
// matched to the nth object by position alone, so both passes must see the same data. With start
// set, the entry state is entered as well.
void StateMachine::PostInitialize(int start)
{
    IXMLReader* pReader = GetReader();
    if (pReader != nullptr)
    {
        LuaVM* pVM = LuaVM::GetInstance();
        // The machine's context is in force while the states create their script objects.
        pVM->PushLuaContext(&m_StateMachineLuaContext);
        pReader->SetCurrentTag(pReader->GetRootTag());
        int index = 0;
        ObjectUtil::ForEachElement(pReader, "States", [&](void*) {
            if (index >= m_NumStates)
                return false;
            m_pStateList[index++].PostInitialize(pReader);
            return true;
        });
        pVM->PopLuaContext();

        pReader->SetCurrentTag(pReader->GetRootTag());
        index = 0;
        ObjectUtil::ForEachElement(pReader, "Links", [&](void*) {
            if (index >= m_NumLinks)
                return false;
            m_pLinkList[index++].PostInitialize(pReader);
            return true;
        });
    }
    if (start)
    {
        // m_Started is left as it was: a machine that ran before a reload still counts as started
        // afterwards.
        if (m_pEntryState == nullptr)
            StatusPrintf(SU_Engine, SI_Error, "StateMachine::PostInitialize - '%s' has no entry state\n",
                         m_pHandle != nullptr ? m_pHandle->GetName() : "");
        else
            SetState(m_pEntryState);
    }
}

void StateMachine::Start()
{
    VX_ASSERT(m_pEntryState != nullptr, "StateMachine::Start - can't start because an entry state has not been set.");
    // Without an entry state there is nothing to enter: the machine stays stopped.
    if (m_pEntryState == nullptr)
        return;
    // Enters before setting m_Started. After Stop the old state is still current but has already
    // had its OnExit; with the flag at 0, SetState does not exit it a second time.
    SetState(m_pEntryState);
    m_Started = 1;
}

void StateMachine::Stop()
{
    if (m_pCurrentState != nullptr)
        m_pCurrentState->OnExit();
    // The current state stays set after its exit; the cleared flag tells SetState and UnInitialize
    // not to exit it again.
    m_Started = 0;
}

void StateMachine::SetState(State* pState)
{
    // Reached, for example, when a followed link has no next state. The current state is neither
    // exited nor replaced.
    if (pState == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "StateMachine::SetState - no state to enter; '%s' stays in '%s'\n",
                     m_pHandle != nullptr ? m_pHandle->GetName() : "",
                     m_pCurrentState != nullptr ? m_pCurrentState->GetName() : "");
        return;
    }
    if (m_pCurrentState != nullptr && m_Started)
        m_pCurrentState->OnExit();
    // The pointer and the duration are updated before OnEnter, so code run by it already finds the
    // new state current at duration 0. If that code switches state again, the nested call's choice
    // stands, because nothing here is written after OnEnter.
    m_pCurrentState = pState;
    m_StateDuration = 0.0f;
    pState->OnEnter();
}

void StateMachine::FollowLink(Link* pLink)
{
    if (pLink == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "StateMachine::FollowLink - no link to follow from state '%s'\n",
                     m_pCurrentState != nullptr ? m_pCurrentState->GetName() : "");
        return;
    }
    VX_ASSERT(m_pCurrentState != nullptr && m_pCurrentState->HasLink(pLink->GetName()),
              "StateMachine::FollowLink - can't follow link '%s' from state '%s' - that connection does not exist in "
              "the state machine graph.",
              pLink->GetName(), m_pCurrentState != nullptr ? m_pCurrentState->GetName() : "");
    SetState(pLink->GetNextState());
}

void StateMachine::Tick(float deltaSeconds)
{
    if (m_pCurrentState == nullptr)
        return;
    // Time is added before the state ticks, so the script sees the current frame included: ticks
    // of 0.5 and 0.25 seconds after entry show 0.5, then 0.75.
    m_StateDuration += deltaSeconds;
    m_pCurrentState->Tick(deltaSeconds);
}

void StateMachine::PauseTick(float deltaSeconds)
{
    // A paused frame advances the machine exactly as a normal one does.
    Tick(deltaSeconds);
}

void StateMachine::UnInitialize()
{
    // The exit has to run while the state and its script object still exist, hence before the
    // arrays are freed.
    if (m_pCurrentState != nullptr && m_Started)
        m_pCurrentState->OnExit();
    // Tied to the flag so that a second call does not undo the entity setup twice.
    if (m_Initialized)
        Entity::UnInitialize();
    m_Initialized = 0;
    DeallocateStates();
    DeallocateLinks();
    // DeallocateStates clears this only for a state inside its own array; here it is cleared
    // whatever it pointed to.
    m_pCurrentState = nullptr;
    m_pEntryState = nullptr;
    // From here on reload events no longer match this machine, until Initialize stores a handle
    // again.
    m_pHandle = nullptr;
    m_StateDuration = 0.0f;
}

void StateMachine::AllocateStates(int count)
{
    DeallocateStates();
    if (count <= 0)
        return;
    VXSetMemoryInfo("StateMachine", __LINE__);
    m_pStateList = new (std::nothrow) State[(size_t)count];
    // If the allocation fails the count is 0, so lookups find nothing instead of reading a null
    // array.
    m_NumStates = m_pStateList != nullptr ? count : 0;
}

void StateMachine::DeallocateStates()
{
    // Drops the current state only if it lies in the array about to be freed: with 4 states,
    // addresses m_pStateList + 0 to + 3 qualify and + 4 does not.
    if (m_pCurrentState != nullptr && m_pStateList != nullptr && m_pCurrentState >= m_pStateList &&
        m_pCurrentState < m_pStateList + m_NumStates)
        m_pCurrentState = nullptr;
    delete[] m_pStateList;
    m_pStateList = nullptr;
    m_NumStates = 0;
    m_pEntryState = nullptr;
}

void StateMachine::AllocateLinks(int count)
{
    DeallocateLinks();
    if (count <= 0)
        return;
    VXSetMemoryInfo("StateMachine", __LINE__);
    m_pLinkList = new (std::nothrow) Link[(size_t)count];
    m_NumLinks = m_pLinkList != nullptr ? count : 0;
}

void StateMachine::DeallocateLinks()
{
    // States keep pointers into this array, so their own link arrays must be gone or unused by the
    // time it is freed.
    delete[] m_pLinkList;
    m_pLinkList = nullptr;
    m_NumLinks = 0;
}

State* StateMachine::GetStateByIndex(int index)
{
    return index >= 0 && index < m_NumStates ? &m_pStateList[index] : nullptr;
}

State* StateMachine::GetState(const EntityID& id)
{
    // The result points into the state array and is valid until DeallocateStates runs.
    for (int i = 0; i < m_NumStates; ++i)
        if (m_pStateList[i].GetID() == id)
            return &m_pStateList[i];
    return nullptr;
}

State* StateMachine::GetState(const char* pName)
{
    if (pName == nullptr)
        return nullptr;
    // The first match wins, so of two names that differ only in letter case the later one can't be
    // reached by name.
    for (int i = 0; i < m_NumStates; ++i)
        if (strcasecmp(m_pStateList[i].GetName(), pName) == 0)
            return &m_pStateList[i];
    return nullptr;
}

Link* StateMachine::GetLink(const EntityID& id)
{
    for (int i = 0; i < m_NumLinks; ++i)
        if (m_pLinkList[i].GetID() == id)
            return &m_pLinkList[i];
    return nullptr;
}

Link* StateMachine::GetLink(State* pState, const char* pName)
{
    return pState != nullptr ? pState->GetLink(pName) : nullptr;
}

State* StateMachine::GetLinkState(Link* pLink)
{
    return pLink != nullptr ? pLink->GetNextState() : nullptr;
}

void StateMachine::OnPostAssetReloaded(AssetHandle* pAssetHandle)
{
    // The channel announces reloads of other assets too; only this machine's own handle matters.
    if (pAssetHandle == nullptr || pAssetHandle != m_pHandle)
        return;
    // Frees all states and links and clears m_pHandle, so the rebuild has to use the parameter.
    // Pointers held from before the reload are dead afterwards, which IsLive and LiveSerialOf let
    // a holder detect.
    UnInitialize();
    Initialize(pAssetHandle);
    PostInitialize(1);
}

void StateMachine::OnStateMachineStateChanged(NetworkMessage* pMessage)
{
    if (pMessage == nullptr || m_pHandle == nullptr || pMessage->GetStream() == nullptr)
        return;
    // Every machine hears the one message: each reads it from the start through a view of its own,
    // leaving the shared read position to the link.
    NetworkMessage view((void*)pMessage->GetStream());
    char assetName[64];
    char stateName[64];
    // The asset name comes first, then the state name; a message cut short is ignored.
    if (!view.GetString(assetName, sizeof(assetName)) || !view.GetString(stateName, sizeof(stateName)) ||
        view.HasOverrun())
        return;
    Database* pDatabase = Core::GetDatabase();
    // The name is resolved to a handle and compared, so a machine running a different asset
    // ignores the message.
    if (pDatabase == nullptr || pDatabase->GetAssetHandle(assetName, SMachineAsset::Type.Id, 0) != m_pHandle)
        return;
    State* pState = GetState(stateName);
    if (pState == nullptr)
    {
        VX_ASSERT(FALSE, "State '%s' is not in the state machine!", stateName);
        return;
    }
    // Jumps straight to the named state, without needing a link from the current one.
    SetState(pState);
}
