/*
 * Delivers engine events to a script object by calling its OnEvent method through the LuaVM.
 * Dispatch pushes the handler's context, puts the event's arguments into that context's receive
 * list, makes the call and pops the context. The handler owns copies of its two names; the object,
 * the context and the owner list are only borrowed.
 */
#include "Engine/Script/LuaEventHandler.h"

#include "Engine/Memory/MemoryManager.h"
#include "Engine/Script/LuaContext.h"
#include "Engine/Script/LuaEventArgs.h"
#include "Engine/Script/LuaVM.h"

#include <new>
#include <string.h>

namespace
{
// Null and empty names are both stored as null, which NamesEqual treats as equal.
char* CopyName(const char* pName)
{
    if (pName == nullptr || pName[0] == '\0')
        return nullptr;
    size_t length = strlen(pName) + 1;
    char*  pCopy = static_cast<char*>(VXmalloc((unsigned long)length, "LuaEvent", __LINE__));
    if (pCopy != nullptr)
        memcpy(pCopy, pName, length);
    return pCopy;
}
} // namespace

LuaEventHandler::LuaEventHandler(LuaObject* pLuaObject, const char* pChannelName, const char* pEventName,
                                 LuaContext* pLuaContext)
    : m_pLuaObject(pLuaObject), m_pChannelName(CopyName(pChannelName)), m_pEventName(CopyName(pEventName)),
      m_pLuaContext(pLuaContext)
{
}

LuaEventHandler::~LuaEventHandler()
{
    if (m_pOwnerList != nullptr)
        m_pOwnerList->RemoveItem(this);
    if (m_pChannelName != nullptr)
        VXfree(m_pChannelName);
    if (m_pEventName != nullptr)
        VXfree(m_pEventName);
}

bool LuaEventHandler::NamesEqual(const char* pA, const char* pB)
{
    if (pA == nullptr || pB == nullptr)
        return (pA == nullptr || pA[0] == '\0') && (pB == nullptr || pB[0] == '\0');
    return strcmp(pA, pB) == 0;
}

void LuaEventHandler::Dispatch(ArgumentContainer_t* pArgs)
{
    LuaVM* pVM = LuaVM::GetInstance();
    // The handler may be removed by the call; the event system keeps it until the delivery ends.
    LuaContext* pContext = m_pLuaContext;
    // A refused push gives the context no new lists, so the arguments must not be written: they
    // would land in an outer call's list. The pop below is still right, as the LuaVM counts
    // refused pushes.
    if (pVM->PushLuaContext(pContext) && pContext != nullptr)
    {
        LuaEventArgs* pReceive = pContext->GetReceiveEventArgs();
        if (pReceive != nullptr)
            pReceive->SetArgs(pArgs);
    }
    pVM->ExecuteLuaObject(m_pLuaObject, "OnEvent", "ss", m_pChannelName != nullptr ? m_pChannelName : "",
                          m_pEventName != nullptr ? m_pEventName : "");
    pVM->PopLuaContext();
}

bool LuaEventHandler::IsEqual(EventHandler* pHandler) const
{
    // A handler of another class gives null from the cast and so compares unequal.
    const LuaEventHandler* pOther = dynamic_cast<const LuaEventHandler*>(pHandler);
    return pOther != nullptr && pOther->m_pLuaObject == m_pLuaObject && pOther->m_pLuaContext == m_pLuaContext &&
           NamesEqual(pOther->m_pChannelName, m_pChannelName) && NamesEqual(pOther->m_pEventName, m_pEventName);
}

EventHandler* LuaEventHandler::Duplicate() const
{
    VXSetMemoryInfo("LuaEvent", __LINE__);
    return new (std::nothrow) LuaEventHandler(m_pLuaObject, m_pChannelName, m_pEventName, m_pLuaContext);
}
