// The process-wide registry of event channels and the queue of pending events.
// Channels form a tree; an event sent on a channel reaches its handlers and then those of the same
// event up the tree. Queued events wait in one fixed buffer until the frame's Flush.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Core/Debug.h"
#include "Engine/Events/EventArgs.h"
#include "Engine/Events/EventHandler.h"
#include "Engine/Events/EventHandlerProxy.h"
#include "Engine/Events/EventHandlerStub.h"
#include "Engine/Events/EventSignature.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Core/Lock.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Core/StringPool.h"

#include <string.h>

#include <atomic>

class EventArgs;

class EventSystem
{
public:
    class Event;
    class BaseChannel;
    class Channel;

    static EventSystem* Instance();

    Channel*     RegisterChannel(const char* pName, BaseChannel* pParent);
    void         RegisterExistingChannel(const char* pName, BaseChannel* pChannel);
    void         UnregisterChannel(BaseChannel* pChannel);
    BaseChannel* GetChannel(const char* pName);
    BaseChannel* FindChannel(const char* pName);

    StringRef* AllocString(const char* pText);
    void       FreeString(StringRef* pRef);
    // Interned for this frame: valid until the end of the first Flush that starts after this call.
    char* AllocFrameString(const char* pText);

    Event*   AllocEvent();
    void     FreeEvent(Event* pEvent);
    Channel* AllocChannel();
    void     FreeChannel(BaseChannel* pChannel);

    // Holds the queue lock only when it returns an area; the caller fills the area and then calls
    // ReleasePendingEventsLock. A record that does not fit returns null with the lock released.
    char* AddPendingEvent(Event* pEvent, unsigned long bufSize);
    void  ReleasePendingEventsLock();
    void  RemoveEventFromQueue(Event* pEvent);

    // Main thread, once per frame.
    void Flush();
    // Frees the channels unregistered since the last Flush, as Flush does; main thread, with no
    // handler running (an engine's shutdown).
    void FreeRemovedChannels();

    enum
    {
        QueueCapacity = 10240,
        QueueRecordOverhead = 12 // event reference and argument size
    };

    // Where the event system keeps its channels, events, handlers and strings: they last the run,
    // whichever engine start or level first named them.
    static Heap* GetOwnHeap() { return MemoryManager::Instance()->GetResidentHeap(); }
    // The heap handlers run in; looked up once.
    static Heap* GetEngineHeap()
    {
        Heap* pHeap = s_pEngineHeap.load(std::memory_order_acquire);
        return pHeap != nullptr ? pHeap : FindEngineHeap();
    }

    class Event
    {
    public:
        Event();
        ~Event();

        void Init(const char* pName, const char* pSig, Event* pParent);
        void UnInit();
        void RemoveFromQueue();

        const char* GetSignature() const { return m_pSig; }
        const char* GetName() const { return m_pName != nullptr ? m_pName->GetString() : nullptr; }
        Event*      GetParentEvent() const { return m_pParentEvent; }

        void          Dispatch(const char* pSig, const char* pArgs, unsigned long size, const char* pName);
        static void   Broadcast(Event* pEvent, const char* pSig, const char* pBuffer, unsigned long SignatureSize,
                                const char* pName);
        void          AddHandler(EventHandler* pHandler, const char* pName);
        EventHandler* ContainsHandler(const EventHandler& handler);
        void          RemoveHandler(const EventHandler& handler, const char* pName);
        Event*        SpawnChild();

    private:
        Event(const Event&) = delete;
        Event& operator=(const Event&) = delete;

        // One per running dispatch of this event, innermost first, on the dispatching stack.
        struct DispatchCursor
        {
            EventHandler*   m_pNext;
            DispatchCursor* m_pOuter;
        };

        void Retire(EventHandler* pHandler);

        const char*                m_pSig;
        Event*                     m_pParentEvent;
        std::atomic<EventHandler*> m_pFirstHandler;    // read without the lock only to skip an empty list
        DispatchCursor*            m_pNextHandler;     // the innermost running dispatch, null when none runs
        EventHandler*              m_pRetiredHandlers; // removed during a dispatch; freed when the last ends
        StringRef*                 m_pName;
        Lock                       m_EventLock;
    };

    class BaseChannel
    {
    public:
        BaseChannel();
        virtual ~BaseChannel();
        virtual void Init(BaseChannel* pParent);
        virtual void UnInit();

        Event*       GetEvent(const char* pName, int assertOnFailure);
        Event*       FindEventInHeirarchy(const char* pName);
        void         RemoveEventsFromQueue();
        BaseChannel* GetParent() const { return m_pParent; }
        const char*  GetChannelName() const { return m_pChannelName != nullptr ? m_pChannelName->GetString() : nullptr; }

        // Returns 1 when the event was delivered.
        int  Broadcast(const char* pName, const char* pSig, const char* pBuffer, unsigned SignatureSize);
        int  Broadcast(const char* pName, EventArgs* pEventArgs, int assertOnFailure);
        int  Send(const char* pName) { return Broadcast(pName, EventSignature<void (*)()>::Get(), nullptr, 0); }

        template <typename... A>
        void RegisterEvent(const char* pName)
        {
            RegisterEventSig<void (*)(A...)>(pName);
        }

        template <typename F>
        void RegisterEventSig(const char* pName)
        {
            RegisterEventSig(pName, EventSignature<F>::Get());
        }

        template <typename F>
        void AddHandler(const char* pName, F pFunc)
        {
            AllocationScope scope(GetOwnHeap());
            Event* pEvent = GetEvent(pName, 1);
            if (pEvent == nullptr)
            {
                VX_ASSERT(pEvent != NULL, "BaseChannel::AddHandler (func)\nAttempt to add handler for undefined event: \"%s\"",
                          pName);
                return;
            }
            VXSetMemoryInfo(__FILE__, __LINE__);
            AddHandler(pEvent, new EventHandlerProxy<F, F>(pFunc), pName, 0);
        }

        template <typename C, typename F>
        void AddHandler(const char* pName, C* pObj, F pFunc)
        {
            AllocationScope scope(GetOwnHeap());
            Event* pEvent = GetEvent(pName, 1);
            if (pEvent == nullptr)
            {
                VX_ASSERT(pEvent != NULL,
                          "BaseChannel::AddHandler (obj, func)\nAttempt to add handler for undefined event: \"%s\"", pName);
                return;
            }
            VXSetMemoryInfo(__FILE__, __LINE__);
            AddHandler(pEvent, new EventHandlerProxy<F, F>(pObj, pFunc), pName, 1);
        }

        template <typename C, typename F>
        void RemoveHandler(const char* pName, C* pObj, F pFunc)
        {
            EventHandlerProxy<F, F> probe(pObj, pFunc);
            RemoveHandler(pName, probe, "(obj, func)");
        }

        template <typename F>
        void RemoveHandler(const char* pName, F pFunc)
        {
            EventHandlerProxy<F, F> probe(pFunc);
            RemoveHandler(pName, probe, "(func)");
        }

        // Returns 1 when the event was delivered.
        template <typename... A>
        int Send(const char* pName, A... args)
        {
            typedef EventHandlerStub<void (*)(A...)> Stub;
            alignas(16) char buffer[Stub::Size > 0 ? (unsigned)Stub::Size : 1u];
            Stub::Pack(buffer, args...);
            return Broadcast(pName, Stub::GetSignature(), buffer, Stub::Size);
        }

    protected:
        BaseChannel* m_pParent;
        StringRef*   m_pChannelName;
        Lock         m_EventsLock;
        ContainerHashTable<const char*, Event*, StandardHash<const char*>> m_Events;
        // The last event found here. A registered channel never drops or replaces an event, so
        // a name match is the table's answer without its lock.
        std::atomic<Event*> m_pLastEvent;

    private:
        BaseChannel(const BaseChannel&) = delete;
        BaseChannel& operator=(const BaseChannel&) = delete;

        friend class EventSystem;

        void RegisterEventSig(const char* pName, const char* pSig);
        void AddHandler(Event* pEvent, EventHandler* pHandler, const char* pName, int isMember);
        // pForm names the public overload in the report.
        void RemoveHandler(const char* pName, const EventHandler& probe, const char* pForm);
    };

    class Channel : public BaseChannel
    {
    public:
        Channel();
        ~Channel() override;
        void Init(BaseChannel* pParent) override;
        void UnInit() override;

        // Null when nothing was queued, and then no lock is held; otherwise the queue lock is held
        // until the caller has filled the area and called ReleasePendingEventsLock.
        char* QueuePendingEvent(const char* pName, const char* pRawSignature, unsigned long size);
        // Returns 1 when the event was queued.
        int QueuePendingEvent(const char* pName, EventArgs* pEventArgs, int assertOnFailure);

        // Returns 1 when the event was queued.
        template <typename... A>
        int Queue(const char* pName, A... args)
        {
            typedef EventHandlerStub<void (*)(A...)> Stub;
            char* pArea = QueuePendingEvent(pName, Stub::GetSignature(), Stub::Size);
            if (pArea == nullptr)
                return 0;
            Stub::Pack(pArea, args...);
            EventSystem::Instance()->ReleasePendingEventsLock();
            return 1;
        }
    };

    ~EventSystem();

private:
    EventSystem();
    EventSystem(const EventSystem&) = delete;

    static Heap*              FindEngineHeap();
    static std::atomic<Heap*> s_pEngineHeap;

    EventSystem& operator=(const EventSystem&) = delete;

    typedef ContainerList<StringRef*> StringRefList;

    Lock                                       m_PendingEventsLock;
    unsigned int                               m_PendingWhere;
    char*                                      m_PendingEvents;
    char*                                      m_CurrentEvents;
    Lock                                       m_StringPoolLock;
    StringPool                                 m_StringPool;
    StringRefList                              m_StringRefs_Frame1;
    StringRefList                              m_StringRefs_Frame2;
    StringRefList*                             m_pStringRefs_CurrentFrame;
    StringRefList*                             m_pStringRefs_PendingFrame;
    Lock                                       m_ChannelLock;
    ContainerHashTable<const char*, BaseChannel*, StandardHash<const char*>> m_channels;
    ContainerList<BaseChannel*>                                               m_removedChannels;
};
