// Binds a static or member function as an event handler: unpacks the slots in parameter order
// and calls the target. Two proxies are the same handler when they are of one instance and
// hold the same target.
#pragma once

#include "Engine/Events/EventArgs.h"
#include "Engine/Events/EventHandler.h"
#include "Engine/Events/EventSignature.h"

#include <utility>

template <typename F, typename G = F>
class EventHandlerProxy;

template <typename... A>
class EventHandlerProxy<void (*)(A...), void (*)(A...)> : public EventHandler
{
public:
    typedef void (*Function)(A...);

    explicit EventHandlerProxy(Function pFunc) : m_pFunc(pFunc) { m_pSig = EventSignature<Function>::Get(); }

    void Dispatch(ArgumentContainer_t* pArgs) override { Call(pArgs->first, std::index_sequence_for<A...>()); }

    bool IsEqual(EventHandler* pHandler) const override
    {
        const EventHandlerProxy* pOther = dynamic_cast<const EventHandlerProxy*>(pHandler);
        return pOther != nullptr && pOther->m_pFunc == m_pFunc;
    }

private:
    template <size_t... I>
    void Call(const char* pArgs, std::index_sequence<I...>)
    {
        (void)pArgs;
        m_pFunc(EventSlot<A>::Read(pArgs + EventArgLayout<A...>::template Offset<I>())...);
    }

    Function m_pFunc;
};

template <typename C, typename... A>
class EventHandlerProxy<void (C::*)(A...), void (C::*)(A...)> : public EventHandler
{
public:
    typedef void (C::*Function)(A...);

    EventHandlerProxy(C* pObject, Function pFunc) : m_pObject(pObject), m_pFunc(pFunc)
    {
        m_pSig = EventSignature<Function>::Get();
    }

    void Dispatch(ArgumentContainer_t* pArgs) override { Call(pArgs->first, std::index_sequence_for<A...>()); }

    bool IsEqual(EventHandler* pHandler) const override
    {
        const EventHandlerProxy* pOther = dynamic_cast<const EventHandlerProxy*>(pHandler);
        return pOther != nullptr && pOther->m_pObject == m_pObject && pOther->m_pFunc == m_pFunc;
    }

private:
    template <size_t... I>
    void Call(const char* pArgs, std::index_sequence<I...>)
    {
        (void)pArgs;
        (m_pObject->*m_pFunc)(EventSlot<A>::Read(pArgs + EventArgLayout<A...>::template Offset<I>())...);
    }

    C*       m_pObject; // not owned: the binder removes the handler before the object goes
    Function m_pFunc;
};
