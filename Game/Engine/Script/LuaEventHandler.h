// Connects one event of one channel to a Lua object: each delivery calls the object's method OnEvent
// with the channel and event names, the arguments waiting in the context's receive list.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Events/EventHandler.h"

class LuaContext;
class LuaObject;

class LuaEventHandler : public EventHandler
{
public:
    LuaEventHandler(LuaObject* pLuaObject, const char* pChannelName, const char* pEventName, LuaContext* pLuaContext);
    ~LuaEventHandler() override;

    void          Dispatch(ArgumentContainer_t* pArgs) override;
    bool          IsEqual(EventHandler* pHandler) const override;
    EventHandler* Duplicate() const;

    LuaObject*  GetLuaObject() const { return m_pLuaObject; }
    const char* GetChannelName() const { return m_pChannelName; }
    const char* GetEventName() const { return m_pEventName; }
    LuaContext* GetLuaContext() const { return m_pLuaContext; }

    // Names compared as strings; two absent names are equal.
    static bool NamesEqual(const char* pA, const char* pB);

    // The script's list that holds the handler, if any: a handler the event system frees with its
    // channel takes itself out of it, so the list never keeps a freed handler.
    void SetOwnerList(ContainerList<LuaEventHandler*>* pList) { m_pOwnerList = pList; }

private:
    ContainerList<LuaEventHandler*>* m_pOwnerList = nullptr;
    LuaObject*  m_pLuaObject;
    char*       m_pChannelName;
    char*       m_pEventName;
    LuaContext* m_pLuaContext;
};
