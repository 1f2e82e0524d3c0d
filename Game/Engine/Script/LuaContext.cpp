/*
 * Gives each nested script call its own pair of argument lists, taken from one pool that the
 * contexts share. PushEventArgs puts a list on each of two stacks, the getters read the tops, and
 * PopEventArgs sends the tops back to the pool. Pushes and pops must balance, because the
 * destructor clears the stacks without returning what is still on them.
 */
#include "Engine/Script/LuaContext.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/Lock.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaEventArgs.h"

#include <new>

namespace
{
// Lists are never deleted: the pool lives for the whole program and grows to the largest use.
ContainerList<LuaEventArgs*>& Pool()
{
    static ContainerList<LuaEventArgs*>* s_pPool = nullptr;
    if (s_pPool == nullptr)
    {
        // The scope must be open before s_Pool is built, since the list's constructor runs on the
        // next line during the first call.
        AllocationScope scope(MemoryManager::Instance()->GetHostHeap());
        static ContainerList<LuaEventArgs*> s_Pool(10, 10, 2147483647);
        s_pPool = &s_Pool;
    }
    return *s_pPool;
}
int s_NumCreated = 0;
} // namespace

LuaContext::LuaContext() : m_Kind(Kind_Plain), m_ReceiveArgs(10, -1, 2147483647), m_SendArgs(10, -1, 2147483647)
{
}

LuaContext::~LuaContext()
{
    m_ReceiveArgs.UnInit();
    m_SendArgs.UnInit();
}

LuaEventArgs* LuaContext::TakeFromPool()
{
    ContainerList<LuaEventArgs*>& pool = Pool();
    if (pool.GetSize() > 0)
        return pool.Remove(0);
    // Pooled arguments are never deleted: made inside an engine's run in "Engine", they would stand
    // in the space its shutdown leaves.
    ResidentScope scope;
    VXSetMemoryInfo("LuaVM", __LINE__);
    LuaEventArgs* pArgs = new (std::nothrow) LuaEventArgs(LuaEventArgs::BUFFER_SIZE);
    if (pArgs != nullptr)
        ++s_NumCreated;
    return pArgs;
}

void LuaContext::ReturnToPool(LuaEventArgs* pArgs)
{
    if (pArgs != nullptr)
        Pool().Add(pArgs);
}

int LuaContext::GetNumPooledArgs()
{
    return Pool().GetSize();
}

int LuaContext::GetNumCreatedArgs()
{
    return s_NumCreated;
}

void LuaContext::PushEventArgs()
{
    // TakeFromPool gives null when memory runs out. The null is pushed all the same, which keeps
    // both stacks at equal depth, and ReturnToPool later drops it.
    m_ReceiveArgs.Add(TakeFromPool());
    m_SendArgs.Add(TakeFromPool());
}

void LuaContext::PopEventArgs()
{
    if (m_ReceiveArgs.GetSize() > 0)
        ReturnToPool(m_ReceiveArgs.Remove(m_ReceiveArgs.GetSize() - 1));
    if (m_SendArgs.GetSize() > 0)
        ReturnToPool(m_SendArgs.Remove(m_SendArgs.GetSize() - 1));
}

LuaEventArgs* LuaContext::GetReceiveEventArgs()
{
    VX_ASSERT(m_ReceiveArgs.GetSize() > 0, "LuaContext::GetReceiveEventArgs() - receive args list is empty");
    return m_ReceiveArgs.GetSize() > 0 ? m_ReceiveArgs.Get(m_ReceiveArgs.GetSize() - 1) : nullptr;
}

LuaEventArgs* LuaContext::GetSendEventArgs()
{
    VX_ASSERT(m_SendArgs.GetSize() > 0, "LuaContext::GetSendEventArgs() - send args list is empty");
    return m_SendArgs.GetSize() > 0 ? m_SendArgs.Get(m_SendArgs.GetSize() - 1) : nullptr;
}
