/*
 * Holds one state's outgoing links and runs its script object's functions inside the Lua context
 * of the owning machine. Initialize has to come first, because it stores the machine through which
 * PostInitialize turns link ids into pointers. Each script call sits between a push and a pop of
 * that context, and is skipped when the state has no script object or no machine. A process-wide
 * list of existing states lets a raw pointer be tested before it is used.
 */
#include "Engine/Script/State.h"

#include "Engine/Containers/ContainerList.h"
#include "Engine/Memory/AllocationScope.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/Link.h"
#include "Engine/Script/LuaObject.h"
#include "Engine/Script/LuaVM.h"
#include "Engine/Script/StateMachine.h"

#include <atomic>
#include <new>
#include <string.h>

namespace
{
ContainerList<const State*>& LiveStates()
{
    // Created on first use and never deleted, so a state destroyed late in program exit can still
    // take itself off the list.
    static ContainerList<const State*>* s_pStates =
        NewResident<ContainerList<const State*>>(__FILE__, __LINE__, 64, -1, 2147483647);
    return *s_pStates;
}
// Incremented before use, so the first state gets 1 and 0 stays free to mean "not live".
std::atomic<unsigned long long> s_StateSerials{0};
} // namespace

State::State()
    : m_LiveSerial(++s_StateSerials), m_IsEntryState(0), m_NumLinks(-1), m_pLinks(nullptr), m_pLuaObject(nullptr), m_pStateMachine(nullptr)
{
    m_Name[0] = '\0';
    Init(nullptr);
    {
        // The list outlives every level's heap.
        AllocationScope scope("Engine");
        LiveStates().Add(this);
    }
}

int State::IsLive(const State* pState)
{
    // Only the pointer's value is looked up, so the question may be asked about a state that has
    // been freed.
    return LiveStates().GetIndex(0, pState) != -1;
}

unsigned long long State::LiveSerialOf(const State* pState)
{
    // The list is asked first because the serial can be read only from an object that still
    // exists.
    return IsLive(pState) ? pState->m_LiveSerial : 0;
}

State::~State()
{
    // Off the list before the teardown starts, so IsLive no longer reports a half-destroyed state.
    LiveStates().RemoveItem(this);
    DeallocateLinks();
    delete m_pLuaObject;
    m_pLuaObject = nullptr;
    UnInit();
}

void State::Initialize(IXMLReader* pIXMLReader, StateMachine* pStateMachine)
{
    ObjectUtil::GetString(pIXMLReader, "Name", m_Name, sizeof(m_Name), "");
    ObjectUtil::GetEntityID(pIXMLReader, "Guid", &m_StateID);
    m_IsEntryState = ObjectUtil::GetBOOL(pIXMLReader, "IsEntryState", 0) ? 1 : 0;
    m_pStateMachine = pStateMachine;
}

void State::PostInitialize(IXMLReader* pIXMLReader)
{
    VX_ASSERT(m_pStateMachine != nullptr,
              "State::PostInitialize() - No state machine set. Have you called Initialize() first?");
    if (m_pStateMachine == nullptr)
        return;
    AssetHandle* pScript = ObjectUtil::GetAssetHandle(pIXMLReader, "ScriptAsset", 0);
    if (pScript != nullptr)
    {
        VXSetMemoryInfo("StateMachine", __LINE__);
        m_pLuaObject = new (std::nothrow) LuaObject(pScript);
        // An object that failed to load is kept: OnEnter, Tick and ExecuteLuaFunction ask
        // EnsureCreated again on each call.
        if (m_pLuaObject != nullptr && !m_pLuaObject->IsCreated())
            StatusPrintf(SU_Engine, SI_Warning, "State %s: its script %s did not load; the state runs without it\n", m_Name,
                         pScript->GetName());
    }

    // The links are walked twice, first to size the array and then to fill it.
    unsigned int count = 0;
    ObjectUtil::ForEachElement(pIXMLReader, "OutgoingLinks", [&](void*) {
        ++count;
        return true;
    });
    if (count == 0)
        return;
    AllocateLinks((int)count);
    int slot = 0;
    ObjectUtil::ForEachElement(pIXMLReader, "OutgoingLinks", [&](void*) {
        VX_ASSERT(slot < m_NumLinks, "State::PostInitialize() - Found more links that originally reported.");
        // If the allocation failed, m_NumLinks is still -1, so slot 0 already stops the walk
        // before a null array is written.
        if (slot >= m_NumLinks)
            return false;
        EntityID linkID;
        ObjectUtil::GetEntityID(pIXMLReader, &linkID);
        // An id the machine doesn't know leaves a null slot, which GetLink by name skips.
        m_pLinks[slot++] = m_pStateMachine->GetLink(linkID);
        return true;
    });
}

const char* State::GetLuaObjectName(const char*)
{
    return m_pLuaObject != nullptr ? m_pLuaObject->GetName() : nullptr;
}

bool State::ExecuteLuaFunction(const char* pFunction, const char* pSignature, ...)
{
    if (m_pLuaObject == nullptr || m_pStateMachine == nullptr || !m_pLuaObject->EnsureCreated())
        return false;
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(m_pStateMachine->GetLuaContext());
    // Arguments of the signature travel as the object call's own.
    va_list args;
    va_start(args, pSignature);
    // The function runs only if the object could be pushed; otherwise the result is false.
    bool result = pVM->PushLuaObject(m_pLuaObject) &&
                  pVM->ExecuteObjectFunctionV(m_pLuaObject->GetClassName(), m_pLuaObject->GetName(), pFunction,
                                              pSignature, args);
    pVM->PopLuaObject();
    va_end(args);
    pVM->PopLuaContext();
    return result;
}

void State::OnEnter()
{
    if (m_pLuaObject == nullptr || m_pStateMachine == nullptr || !m_pLuaObject->EnsureCreated())
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(m_pStateMachine->GetLuaContext());
    pVM->RegisterEventHandler(m_pLuaObject, "OnEvent");
    pVM->ExecuteLuaObject(m_pLuaObject, "OnEnter", "");
    pVM->PopLuaContext();
}

void State::OnExit()
{
    // Asks IsCreated, not EnsureCreated: leaving a state is no reason to create its script object.
    if (m_pLuaObject == nullptr || m_pStateMachine == nullptr || !m_pLuaObject->IsCreated())
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(m_pStateMachine->GetLuaContext());
    if (pVM->GetNumEventHandlers(m_pLuaObject->GetClassName()) > 0)
        pVM->UnregisterEventHandler(m_pLuaObject, "OnEvent");
    pVM->ExecuteLuaObject(m_pLuaObject, "OnExit", "");
    pVM->PopLuaContext();
}

void State::Tick(float deltaSeconds)
{
    if (m_pLuaObject == nullptr || m_pStateMachine == nullptr || !m_pLuaObject->EnsureCreated())
        return;
    LuaVM* pVM = LuaVM::GetInstance();
    pVM->PushLuaContext(m_pStateMachine->GetLuaContext());
    // The signature's one "d" matches the one argument, passed as a double.
    pVM->ExecuteLuaObject(m_pLuaObject, "Tick", "d", (double)deltaSeconds);
    pVM->PopLuaContext();
}

void State::AllocateLinks(int count)
{
    DeallocateLinks();
    if (count <= 0)
        return;
    VXSetMemoryInfo("StateMachine", __LINE__);
    m_pLinks = new (std::nothrow) Link*[(size_t)count];
    if (m_pLinks == nullptr)
        return;
    // new[] leaves the pointers unset, and GetLink tests each for null, so they are cleared before
    // the count makes them visible.
    for (int i = 0; i < count; ++i)
        m_pLinks[i] = nullptr;
    m_NumLinks = count;
}

void State::DeallocateLinks()
{
    // Frees the pointer array only; the links themselves belong to the machine's link list.
    delete[] m_pLinks;
    m_pLinks = nullptr;
    // A state without links reports -1, not 0. Loops up to m_NumLinks then run zero times.
    m_NumLinks = -1;
}

Link* State::GetLink(const char* pName)
{
    if (pName == nullptr)
        return nullptr;
    for (int i = 0; i < m_NumLinks; ++i)
        if (m_pLinks[i] != nullptr && strcmp(m_pLinks[i]->GetName(), pName) == 0)
            return m_pLinks[i];
    return nullptr;
}

int State::HasLink(const char* pName)
{
    return GetLink(pName) != nullptr ? 1 : 0;
}

int State::HasLink(Link* pLink)
{
    // Compares names, not addresses: another link with the same name counts as this one.
    return pLink != nullptr && HasLink(pLink->GetName()) ? 1 : 0;
}
