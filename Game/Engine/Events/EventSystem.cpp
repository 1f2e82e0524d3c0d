/*
 * Delivers named events to the handlers bound on channels, either at once or through a byte queue
 * that Flush empties. A channel finds the event by name and checks the sender's signature text
 * against it. The event then runs its own handlers and passes the same packed bytes up its chain
 * of parent events. Queued sends are copied behind a small header and replayed by Flush, which
 * also frees the strings those records used and the channels unregistered since. Removal therefore
 * has two stages: unregistering drops handlers and voids queued records, and the objects
 * themselves go at the end of a Flush.
 */
#include "Engine/Events/EventSystem.h"

#include <new>

#include "Engine/Core/Profiler.h"

#include <stdint.h>

namespace
{
// Names are short: an inline compare beats a library call on the send path.
inline bool NamesEqual(const char* pA, const char* pB)
{
    // Stops at the first difference or at the end of pA, so neither text is read past its NUL.
    // "Move" against "Mover" stops with NUL against 'r', and the last compare gives false.
    while (*pA != 0 && *pA == *pB)
    {
        ++pA;
        ++pB;
    }
    return *pA == *pB;
}

const char* NameOrUnknown(const char* pName)
{
    return pName != nullptr ? pName : "Unknown";
}

// Selects "Engine" for the calling thread unless it is already current: dispatch runs per send.
class EngineHeapScope
{
public:
    // m_Pushed records whether this scope pushed, so that the destructor pops its own push and not
    // a heap selected by an outer scope.
    EngineHeapScope() : m_Pushed(false)
    {
        Heap*          pEngine = EventSystem::GetEngineHeap();
        MemoryManager* pManager = MemoryManager::Instance();
        if (pManager->GetCurrentHeap() != pEngine)
        {
            pManager->PushHeap(pEngine);
            m_Pushed = true;
        }
    }
    ~EngineHeapScope()
    {
        if (m_Pushed)
            MemoryManager::Instance()->PopHeap();
    }

private:
    bool m_Pushed;
};

// A record: the event (null once voided), the argument size, then the packed arguments.
const unsigned int kRecordEventOffset = 0;
// With 8-byte pointers the size sits at offset 8 and the arguments start at 12. Records follow
// each other without padding.
const unsigned int kRecordSizeOffset = sizeof(void*);
static_assert(sizeof(void*) + sizeof(uint32_t) == EventSystem::QueueRecordOverhead, "record header size");

EventSystem::Event* ReadRecordEvent(const char* pRecord)
{
    EventSystem::Event* pEvent;
    // Copied bytewise because a record can start at any offset, so the pointer in it may not be
    // aligned for a direct read.
    memcpy(&pEvent, pRecord + kRecordEventOffset, sizeof(pEvent));
    return pEvent;
}

uint32_t ReadRecordSize(const char* pRecord)
{
    uint32_t size;
    memcpy(&size, pRecord + kRecordSizeOffset, sizeof(size));
    return size;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// EventSystem

// Never destroyed: channels and handlers owned by other statics are still removed during exit,
// and the channel names it holds would only be reported as leftovers.
EventSystem* EventSystem::Instance()
{
    // Raw storage has no destructor to run at exit, and the static pointer's initialisation runs
    // the constructor once even if threads race here. Nothing the constructor calls may come back
    // to Instance(), as that initialisation would still be in progress.
    alignas(EventSystem) static unsigned char s_Storage[sizeof(EventSystem)];
    static EventSystem* s_pEventSystem = new (s_Storage) EventSystem;
    return s_pEventSystem;
}

std::atomic<Heap*> EventSystem::s_pEngineHeap{nullptr};

Heap* EventSystem::FindEngineHeap()
{
    Heap* pHeap = MemoryManager::Instance()->GetHeap("Engine");
    // Stores the result for later readers. A lookup that finds nothing leaves the field null, as
    // it starts.
    s_pEngineHeap.store(pHeap, std::memory_order_release);
    return pHeap;
}

// The two string lists start in opposite roles, and Flush swaps the pointers, not the contents. Of
// the two buffers, senders write to m_PendingEvents, while m_CurrentEvents holds the copy being
// delivered.
EventSystem::EventSystem()
    : m_PendingWhere(0), m_PendingEvents(nullptr), m_CurrentEvents(nullptr),
      m_pStringRefs_CurrentFrame(&m_StringRefs_Frame1), m_pStringRefs_PendingFrame(&m_StringRefs_Frame2)
{
    AllocationScope scope(GetOwnHeap());
    m_StringPool.Init(2048, -1);
    m_StringRefs_Frame1.Init(1024, -1, 2147483647);
    m_StringRefs_Frame2.Init(1024, -1, 2147483647);
    m_channels.Init(4096, 0, 0.0f);
    m_removedChannels.Init(32, -1, 2147483647);
    m_PendingEvents = static_cast<char*>(VXmalloc(QueueCapacity, __FILE__, __LINE__));
    m_CurrentEvents = static_cast<char*>(VXmalloc(QueueCapacity, __FILE__, __LINE__));
    memset(m_PendingEvents, 0, QueueCapacity);
}

EventSystem::~EventSystem()
{
    VXfree(m_CurrentEvents);
    VXfree(m_PendingEvents);
}

// Returns null when the name is taken. Otherwise the new channel belongs to the system, which
// frees it in a Flush after UnregisterChannel.
EventSystem::Channel* EventSystem::RegisterChannel(const char* pName, BaseChannel* pParent)
{
    AllocationScope scope(GetOwnHeap());
    if (FindChannel(pName) != nullptr)
    {
        VX_ASSERT(NULL, "EventSystem::RegisterChannel\nEvent channel \"%s\" already exists", pName);
        return nullptr;
    }
    Channel* pChannel = AllocChannel();
    // Init must come before registration: it clears m_pChannelName, which RegisterExistingChannel
    // then sets.
    pChannel->Init(pParent);
    RegisterExistingChannel(pName, pChannel);
    return pChannel;
}

void EventSystem::RegisterExistingChannel(const char* pName, BaseChannel* pChannel)
{
    ScopeLock lock(m_ChannelLock);
    AllocationScope scope(GetOwnHeap());
    VX_ASSERT(FindChannel(pName) == 0, "EventSystem::RegisterExistingChannel\nEvent channel \"%s\" already registered",
              pName);
    pChannel->m_pChannelName = AllocString(pName);
    // The key is the text held through the channel's own string reference. UnInit gives that
    // reference back, by which time UnregisterChannel has taken the entry out of the table.
    m_channels.Add(pChannel->m_pChannelName->GetString(), pChannel);
}

// A channel that was initialised but not registered has a null name, so it skips the lookup and
// ends in the report below.
void EventSystem::UnregisterChannel(BaseChannel* pChannel)
{
    const char*  pName = pChannel->GetChannelName();
    BaseChannel* pRetChannel = nullptr;
    {
        ScopeLock lock(m_ChannelLock);
        if (pName != nullptr)
            m_channels.Get(pName, &pRetChannel);
        // Another channel registered under this name is not this one: it stays.
        if (pRetChannel != pChannel)
            pRetChannel = nullptr;
        if (pRetChannel != nullptr)
            m_channels.Remove(pName, nullptr, nullptr);
    }
    if (pRetChannel == nullptr)
    {
        VX_ASSERT(pRetChannel != NULL, "EventSystem::UnregisterChannel\nEvent channel \"%s\" is not registered",
                  NameOrUnknown(pName));
        return;
    }
    // Without the registry's lock: a running handler holds its event's lock and may look channels up.
    // Unreachable by name now, the channel is destroyed only at the next Flush, after this list holds it.
    AllocationScope scope(GetOwnHeap());
    // Voids the channel's queued records and drops its handlers now, so nothing more is delivered
    // to them while the channel waits for the next Flush.
    pRetChannel->RemoveEventsFromQueue();
    ScopeLock lock(m_ChannelLock);
    m_removedChannels.Add(pRetChannel);
}

// For callers that expect the channel to exist: a miss is reported. FindChannel does the same
// lookup silently, which suits a test for existence.
EventSystem::BaseChannel* EventSystem::GetChannel(const char* pName)
{
    ScopeLock lock(m_ChannelLock);
    BaseChannel* pRetChannel = nullptr;
    m_channels.Get(pName, &pRetChannel);
    VX_ASSERT(pRetChannel != NULL, "EventSystem::GetChannel\nUnable to find event channel: \"%s\"", pName);
    return pRetChannel;
}

EventSystem::BaseChannel* EventSystem::FindChannel(const char* pName)
{
    ScopeLock lock(m_ChannelLock);
    AllocationScope scope(GetOwnHeap());
    BaseChannel* pRetChannel = nullptr;
    m_channels.Get(pName, &pRetChannel);
    return pRetChannel;
}

// Each reference taken here is given back through FreeString, by Event::RemoveFromQueue for event
// names and by BaseChannel::UnInit for channel names.
StringRef* EventSystem::AllocString(const char* pText)
{
    ScopeLock lock(m_StringPoolLock);
    AllocationScope scope(GetOwnHeap());
    return m_StringPool.AllocString(pText);
}

void EventSystem::FreeString(StringRef* pRef)
{
    ScopeLock lock(m_StringPoolLock);
    m_StringPool.FreeString(pRef);
}

// Gives text that a queued record can point to. The reference goes on the pending list; the next
// Flush makes that list current, delivers the records and frees the strings at its end. A handler
// that needs the text for longer must keep its own copy.
char* EventSystem::AllocFrameString(const char* pText)
{
    // A null string argument travels as null.
    if (pText == nullptr)
        return nullptr;
    ScopeLock lock(m_StringPoolLock);
    // A frame's strings go with the next flush but one: "Engine", as the handlers that read them.
    AllocationScope scope(GetEngineHeap());
    StringRef* pRef = m_StringPool.AllocString(pText);
    if (pRef == nullptr)
        return nullptr;
    m_pStringRefs_PendingFrame->Add(pRef);
    return const_cast<char*>(pRef->GetString());
}

EventSystem::Event* EventSystem::AllocEvent()
{
    // A broadcast from inside a level's heap scope may make the event: it outlives that heap.
    AllocationScope scope(GetOwnHeap());
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new Event;
}

void EventSystem::FreeEvent(Event* pEvent)
{
    delete pEvent;
}

EventSystem::Channel* EventSystem::AllocChannel()
{
    AllocationScope scope(GetOwnHeap());
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new Channel;
}

void EventSystem::FreeChannel(BaseChannel* pChannel)
{
    delete pChannel;
}

// Reserves a record and returns the address for its argument bytes. On success the queue lock is
// still held: the caller must write the bytes and then call ReleasePendingEventsLock. On null the
// lock has already been released.
char* EventSystem::AddPendingEvent(Event* pEvent, unsigned long bufSize)
{
    // Taken by hand, not with a ScopeLock, because on success it has to outlast this function.
    // Otherwise Flush could copy a record whose arguments are not yet written.
    m_PendingEventsLock.Acquire();
    // A record ending exactly at the capacity is refused, so at most capacity - 1 bytes are used.
    if (bufSize < QueueCapacity && m_PendingWhere + bufSize + QueueRecordOverhead < QueueCapacity)
    {
        char*    pRecord = m_PendingEvents + m_PendingWhere;
        uint32_t size = (uint32_t)bufSize;
        // With a 12-byte header, sends of 8 and 4 bytes start at offsets 0 and 20 and leave
        // m_PendingWhere at 36.
        m_PendingWhere += size + QueueRecordOverhead;
        memcpy(pRecord + kRecordEventOffset, &pEvent, sizeof(pEvent));
        memcpy(pRecord + kRecordSizeOffset, &size, sizeof(size));
        return pRecord + QueueRecordOverhead;
    }
    m_PendingEventsLock.Release();
    return nullptr;
}

// Ends the hold begun by a successful AddPendingEvent, and must be called once for each, on the
// thread that made the reservation.
void EventSystem::ReleasePendingEventsLock()
{
    m_PendingEventsLock.Release();
}

// Clears the event pointer but leaves the record in place, so the sizes still lead from one record
// to the next; Flush skips the null ones. Records already copied for delivery keep their pointer.
// That event is still alive, as channels are freed after the delivery loop, and it has no handlers
// of its own left.
void EventSystem::RemoveEventFromQueue(Event* pEvent)
{
    ScopeLock lock(m_PendingEventsLock);
    Event* pVoid = nullptr;
    for (unsigned int offset = 0; offset < m_PendingWhere; offset += ReadRecordSize(m_PendingEvents + offset) + QueueRecordOverhead)
        if (ReadRecordEvent(m_PendingEvents + offset) == pEvent)
            memcpy(m_PendingEvents + offset + kRecordEventOffset, &pVoid, sizeof(pVoid));
}

// Works in a fixed order: take over the queue and its strings, deliver, free removed channels,
// free strings. Delivery reads both the events and the strings, so neither can be freed earlier.
void EventSystem::Flush()
{
    AllocationScope scope(GetEngineHeap());

    // The string lists change roles under the queue lock too: a record queued by another thread
    // right after the copy must not have its strings released by this Flush.
    unsigned int used;
    {
        ScopeLock lock(m_PendingEventsLock);
        // The loop below runs to this fixed count. A handler that queues during delivery writes to
        // the pending buffer from offset 0 and is served by the next Flush.
        used = m_PendingWhere;
        m_PendingWhere = 0;
        memcpy(m_CurrentEvents, m_PendingEvents, used);
        memset(m_PendingEvents, 0, used);

        // Nested inside the queue lock. Code that needs both locks must take them in this order,
        // or two threads could block each other.
        ScopeLock      stringLock(m_StringPoolLock);
        StringRefList* pList = m_pStringRefs_CurrentFrame;
        // The list filled since the last Flush becomes current and is freed below. The other one
        // was cleared by the previous Flush and now collects new strings.
        m_pStringRefs_CurrentFrame = m_pStringRefs_PendingFrame;
        m_pStringRefs_PendingFrame = pList;
    }

    // No lock is held while handlers run: they may queue for the next frame.
    for (unsigned int offset = 0; offset < used;)
    {
        const char* pRecord = m_CurrentEvents + offset;
        uint32_t    size = ReadRecordSize(pRecord);
        Event*      pEvent = ReadRecordEvent(pRecord);
        // The event's own signature is passed, so its own check passes, while each parent event
        // still compares it with its own. The record holds no name, so a report shows "Unknown".
        if (pEvent != nullptr)
            Event::Broadcast(pEvent, pEvent->GetSignature(), pRecord + QueueRecordOverhead, size, nullptr);
        offset += size + QueueRecordOverhead;
    }

    // Queue bytes, not events.
    if (g_Profiler_Enabled)
    {
        ProfilerCounter_Scope counter("EventSystem\\QueuedEvents");
        counter.GetCounter()->SetValue(used);
    }

    // Must follow the loop: records in m_CurrentEvents may still point to events of channels on
    // the removed list.
    FreeRemovedChannels();
    {
        ScopeLock lock(m_StringPoolLock);
        for (int i = 0; i < m_pStringRefs_CurrentFrame->GetSize(); ++i)
            m_StringPool.FreeString(m_pStringRefs_CurrentFrame->Get(i));
        m_pStringRefs_CurrentFrame->Clear();
    }
}

void EventSystem::FreeRemovedChannels()
{
    ScopeLock lock(m_ChannelLock);
    for (int i = 0; i < m_removedChannels.GetSize(); ++i)
    {
        BaseChannel* pChannel = m_removedChannels.Get(i);
        pChannel->UnInit();
        FreeChannel(pChannel);
    }
    m_removedChannels.Clear();
}

// ---------------------------------------------------------------------------------------------
// Event

EventSystem::Event::Event()
    : m_pSig(nullptr), m_pParentEvent(nullptr), m_pFirstHandler(nullptr), m_pNextHandler(nullptr),
      m_pRetiredHandlers(nullptr), m_pName(nullptr)
{
}

EventSystem::Event::~Event()
{
}

// The signature is kept as a pointer, so the text must outlive the event; texts from
// EventSignature are static. A null parent makes this event the end of its broadcast chain.
void EventSystem::Event::Init(const char* pName, const char* pSig, Event* pParent)
{
    m_pName = EventSystem::Instance()->AllocString(pName);
    m_pSig = pSig;
    m_pParentEvent = pParent;
    m_pFirstHandler = nullptr;
    m_pNextHandler = nullptr;
}

// Only resets the fields. RemoveFromQueue must have run before, as it is what frees the handlers
// and the name; a name still set here means it did not.
void EventSystem::Event::UnInit()
{
    VX_ASSERT(m_pName == NULL, "Event:  Remove() must be called before UnInit().");
    m_pName = nullptr;
    m_pSig = nullptr;
    m_pParentEvent = nullptr;
    m_pFirstHandler = nullptr;
    m_pNextHandler = nullptr;
}

void EventSystem::Event::RemoveFromQueue()
{
    VX_ASSERT(m_pName, "Event is not initialized.");
    // Done before the event lock is taken. A running handler holds the event lock and may queue,
    // so waiting for the queue lock while holding the event lock is best kept out of this path.
    EventSystem::Instance()->RemoveEventFromQueue(this);

    ScopeLock lock(m_EventLock);
    EventHandler* pHandler = m_pFirstHandler;
    m_pFirstHandler = nullptr;
    // A dispatch running on this thread (a handler unregistering its own channel) calls no one else.
    for (DispatchCursor* pCursor = m_pNextHandler; pCursor != nullptr; pCursor = pCursor->m_pOuter)
        pCursor->m_pNext = nullptr;
    while (pHandler != nullptr)
    {
        // Read before Retire, which either deletes the handler or reuses its m_pNext for the
        // retired list.
        EventHandler* pNext = pHandler->m_pNext;
        Retire(pHandler);
        pHandler = pNext;
    }
    EventSystem::Instance()->FreeString(m_pName);
    // A null name marks the event as retired. GetEvent tests for it before trusting its cached
    // event.
    m_pName = nullptr;
}

// A handler removed while a dispatch of this event runs may be the one running: it is freed when
// the outermost dispatch ends.
void EventSystem::Event::Retire(EventHandler* pHandler)
{
    // The caller must hold m_EventLock. A dispatch holds that lock throughout, so a cursor seen
    // here belongs to this same thread, further up its call stack.
    if (m_pNextHandler == nullptr)
    {
        delete pHandler;
        return;
    }
    pHandler->m_pPrev = nullptr;
    // The handler is already out of the live list and no cursor points to it, so its link is free
    // to chain the retired ones.
    pHandler->m_pNext = m_pRetiredHandlers;
    m_pRetiredHandlers = pHandler;
}

// Runs this event's handlers from the newest to the oldest. Handlers may send, add or remove on
// the same event while they run; the cursors keep the walk valid.
void EventSystem::Event::Dispatch(const char* pSig, const char* pArgs, unsigned long size, const char* pName)
{
    // Handlers would read the bytes by their own signature: a mismatch is reported, not delivered.
    if (!EventSignaturesMatch(pSig, m_pSig))
    {
        VX_ASSERT(!strcmp(pSig, m_pSig), "Event::Dispatch\nInvalid signature for event: \"%s\"\nReceived Sig: %s\nExpected Sig: %s",
                  NameOrUnknown(pName), pSig, m_pSig);
        return;
    }
    // A handler added meanwhile by another thread would have missed this send all the same.
    if (m_pFirstHandler.load(std::memory_order_relaxed) == nullptr)
        return;

    // Held while the handlers run. Other threads that dispatch, add or remove on this event wait,
    // while nested calls on this thread enter again.
    ScopeLock       lock(m_EventLock);
    EngineHeapScope scope;

    // Each running dispatch has a cursor on its stack, linked to the one outside it, so that a
    // removal can correct them all.
    DispatchCursor cursor = {nullptr, m_pNextHandler};
    m_pNextHandler = &cursor;
    for (EventHandler* pHandler = m_pFirstHandler; pHandler != nullptr; pHandler = cursor.m_pNext)
    {
        // Saved before the call, since the handler may remove itself. With handlers A, B, C, the
        // cursor holds B while A runs; if A removes B, RemoveHandler moves the cursor to C. A
        // handler added now goes in front of A and is first called by the next dispatch.
        cursor.m_pNext = pHandler->m_pNext;
        ArgumentContainer_t args(pArgs, size);
        pHandler->Dispatch(&args);
    }
    m_pNextHandler = cursor.m_pOuter;

    if (m_pNextHandler == nullptr)
        while (EventHandler* pRetired = m_pRetiredHandlers)
        {
            // The link lives inside the handler, so the list moves on before the delete.
            m_pRetiredHandlers = pRetired->m_pNext;
            delete pRetired;
        }
}

// Goes from the event up through its ancestors: a send on a child channel reaches the child's
// handlers first, then the parent's. A send on the parent does not come down to the child.
void EventSystem::Event::Broadcast(Event* pEvent, const char* pSig, const char* pBuffer, unsigned long SignatureSize,
                                   const char* pName)
{
    if (pEvent == nullptr)
    {
        VX_ASSERT(pEvent != NULL, "Event::Broadcast\nCan not broadcast undefined event: \"%s\"", NameOrUnknown(pName));
        return;
    }
    for (Event* pTarget = pEvent; pTarget != nullptr; pTarget = pTarget->m_pParentEvent)
        pTarget->Dispatch(pSig, pBuffer, SignatureSize, pName);
}

// Takes ownership of pHandler, which Retire later deletes. It is put at the front of the list.
void EventSystem::Event::AddHandler(EventHandler* pHandler, const char* pName)
{
    ScopeLock       lock(m_EventLock);
    AllocationScope scope(GetOwnHeap());
    VX_ASSERT(!ContainsHandler( *pHandler ), "Event::AddHandler\nDuplicate handler added for event: \"%s\"\nSignature: %s",
              NameOrUnknown(pName), pHandler->GetSignature());
    pHandler->m_pPrev = nullptr;
    EventHandler* pOldFirst = m_pFirstHandler;
    pHandler->m_pNext = pOldFirst;
    if (pOldFirst != nullptr)
        pOldFirst->m_pPrev = pHandler;
    // Stored last, once the links are complete, because Dispatch tests this pointer without the
    // lock.
    m_pFirstHandler = pHandler;
}

// Returns the stored handler, not the one passed in. Equality comes from IsEqual: the same
// function and, for member handlers, the same object.
EventHandler* EventSystem::Event::ContainsHandler(const EventHandler& handler)
{
    ScopeLock lock(m_EventLock);
    for (EventHandler* pStored = m_pFirstHandler; pStored != nullptr; pStored = pStored->m_pNext)
        if (handler.IsEqual(pStored))
            return pStored;
    return nullptr;
}

void EventSystem::Event::RemoveHandler(const EventHandler& handler, const char* pName)
{
    ScopeLock       lock(m_EventLock);
    AllocationScope scope(GetOwnHeap());
    // The argument is just a pattern, so the stored equal is looked up. ContainsHandler takes
    // m_EventLock again, so the lock must allow its holder to re-enter.
    EventHandler*   pRealHandler = ContainsHandler(handler);
    if (pRealHandler == nullptr)
    {
        VX_ASSERT(pRealHandler != NULL, "Event::RemoveHandler\nNo handler found for event: \"%s\"\nSignature: %s",
                  NameOrUnknown(pName), handler.GetSignature());
        return;
    }
    // Every running dispatch of this event, nested ones included, steps past it.
    for (DispatchCursor* pCursor = m_pNextHandler; pCursor != nullptr; pCursor = pCursor->m_pOuter)
        if (pCursor->m_pNext == pRealHandler)
            pCursor->m_pNext = pRealHandler->m_pNext;
    if (pRealHandler->m_pNext != nullptr)
        pRealHandler->m_pNext->m_pPrev = pRealHandler->m_pPrev;
    if (pRealHandler->m_pPrev != nullptr)
        pRealHandler->m_pPrev->m_pNext = pRealHandler->m_pNext;
    else
        m_pFirstHandler = pRealHandler->m_pNext;
    // Must come after the cursors and neighbours have been corrected from its links, because
    // Retire overwrites or frees them.
    Retire(pRealHandler);
}

// The child shares the parent's signature pointer but holds its own name reference, which its own
// RemoveFromQueue gives back. Adding it to a channel's table is left to the caller.
EventSystem::Event* EventSystem::Event::SpawnChild()
{
    AllocationScope scope(GetOwnHeap());
    Event* pChild = EventSystem::Instance()->AllocEvent();
    pChild->Init(GetName(), m_pSig, this);
    return pChild;
}

// ---------------------------------------------------------------------------------------------
// Channels

EventSystem::BaseChannel::BaseChannel() : m_pParent(nullptr), m_pChannelName(nullptr), m_pLastEvent(nullptr)
{
}

EventSystem::BaseChannel::~BaseChannel()
{
}

void EventSystem::BaseChannel::Init(BaseChannel* pParent)
{
    // Channels built by their owners (type channels, states) keep their tables with the others.
    AllocationScope scope(GetOwnHeap());
    m_Events.Init(16, 0, 0.0f);
    m_pLastEvent = nullptr;
    m_pParent = pParent;
    m_pChannelName = nullptr;
}

// Runs only from Flush, when the channel can no longer be reached.
void EventSystem::BaseChannel::UnInit()
{
    EventSystem* pSystem = EventSystem::Instance();
    Event*       pEvent = nullptr;
    // Cleared before the events are deleted, because GetEvent reads this pointer without the lock.
    m_pLastEvent = nullptr;
    m_Events.EnumReset();
    while (m_Events.EnumNext(nullptr, &pEvent))
    {
        pEvent->UnInit();
        pSystem->FreeEvent(pEvent);
    }
    m_Events.UnInit();
    pSystem->FreeString(m_pChannelName);
    m_pChannelName = nullptr;
    m_pParent = nullptr;
}

// Tries the last event found first, without a lock, then the table, then the ancestors. If the
// parent has "Hit" and this channel does not, the first call creates a linked "Hit" here and later
// calls find it in the table. Returns null if no ancestor has it either.
EventSystem::Event* EventSystem::BaseChannel::GetEvent(const char* pName, int assertOnFailure)
{
    // Pairs with the release store below, so a thread that sees the pointer also sees the event
    // fully set up.
    Event* pLast = m_pLastEvent.load(std::memory_order_acquire);
    if (pLast != nullptr)
    {
        const char* pLastName = pLast->GetName();
        if (pLastName != nullptr && NamesEqual(pLastName, pName))
            return pLast;
    }

    ScopeLock lock(m_EventsLock);
    Event*    pEvent = nullptr;
    if (!m_Events.Get(pName, &pEvent) && m_pParent != nullptr)
    {
        // A child channel gets its own event, linked to the nearest ancestor's, on first use.
        if (Event* pAncestorEvent = m_pParent->FindEventInHeirarchy(pName))
        {
            AllocationScope scope(GetOwnHeap());
            pEvent = pAncestorEvent->SpawnChild();
            m_Events.Add(pEvent->GetName(), pEvent);
        }
    }
    if (pEvent != nullptr)
        m_pLastEvent.store(pEvent, std::memory_order_release);
    else if (assertOnFailure == 1)
        VX_ASSERT(FALSE, "BaseChannel::GetEvent\nAttempt to retrieve undefined event: \"%s\"", pName);
    return pEvent;
}

// Takes the locks from child to parent while searching. It creates nothing: a channel on the way
// without the event is passed over, and the caller links to the event found further up.
EventSystem::Event* EventSystem::BaseChannel::FindEventInHeirarchy(const char* pName)
{
    ScopeLock lock(m_EventsLock);
    Event*    pEvent = nullptr;
    if (m_Events.Get(pName, &pEvent))
        return pEvent;
    return m_pParent != nullptr ? m_pParent->FindEventInHeirarchy(pName) : nullptr;
}

void EventSystem::BaseChannel::RemoveEventsFromQueue()
{
    // The events are retired without the table's lock: a running handler holds its event's lock and
    // may look events of this channel up. Events leave the table only in UnInit.
    ContainerList<Event*> events;
    {
        ScopeLock       lock(m_EventsLock);
        AllocationScope scope(GetOwnHeap());
        Event*          pEvent = nullptr;
        m_pLastEvent = nullptr;
        // One more than the table's size, so the list is never asked to start with zero entries
        // when the channel has no events.
        events.Init(m_Events.GetSize() + 1, 16, 2147483647);
        m_Events.EnumReset();
        while (m_Events.EnumNext(nullptr, &pEvent))
            events.Add(pEvent);
    }
    for (int i = 0; i < events.GetSize(); ++i)
        events[i]->RemoveFromQueue();
}

// Returns 1 once the event is found and the signatures match, even if no handler is bound. Returns
// 0 if nothing was sent.
int EventSystem::BaseChannel::Broadcast(const char* pName, const char* pSig, const char* pBuffer, unsigned SignatureSize)
{
    Event* pEvent = GetEvent(pName, 1);
    if (pEvent == nullptr)
        return 0;
    if (!EventSignaturesMatch(pEvent->GetSignature(), pSig))
    {
        VX_ASSERT(strcmp( pEvent->GetSignature(), pSig ) == 0,
                  "BaseChannel::Broadcast\nInvalid handler signature for event: \"%s\"\nReceived Sig: %s\nExpected Sig: %s",
                  NameOrUnknown(pName), pSig, pEvent->GetSignature());
        return 0;
    }
    Event::Broadcast(pEvent, pSig, pBuffer, SignatureSize, pName);
    return 1;
}

// Scripts' arguments are taken to follow the event's own signature.
int EventSystem::BaseChannel::Broadcast(const char* pName, EventArgs* pEventArgs, int assertOnFailure)
{
    Event* pEvent = GetEvent(pName, assertOnFailure);
    if (pEvent == nullptr)
        return 0;
    // Passing the event's own signature makes its text check succeed, so the bytes must already be
    // packed in the order and sizes of its parameters.
    Event::Broadcast(pEvent, pEvent->GetSignature(), pEventArgs->GetArgs(), pEventArgs->GetArgsSize(), pName);
    return 1;
}

// Looks only in this channel's table. An event registered here has no parent event, even if an
// ancestor channel has one of the same name, so its sends stop at this channel.
void EventSystem::BaseChannel::RegisterEventSig(const char* pName, const char* pSig)
{
    AllocationScope scope(GetOwnHeap());
    ScopeLock       lock(m_EventsLock);
    // The first registration stays: its handlers and the events spawned from it remain valid.
    if (m_Events.Exists(pName))
    {
        VX_ASSERT(!m_Events.Exists( pName ), "BaseChannel::RegisterEventSig\nEvent already registered: \"%s\"", pName);
        return;
    }
    Event* pEvent = EventSystem::Instance()->AllocEvent();
    pEvent->Init(pName, pSig, nullptr);
    m_Events.Add(pEvent->GetName(), pEvent);
}

void EventSystem::BaseChannel::AddHandler(Event* pEvent, EventHandler* pHandler, const char* pName, int isMember)
{
    if (!EventSignaturesMatch(pEvent->GetSignature(), pHandler->GetSignature()))
    {
        if (isMember)
            VX_ASSERT(FALSE,
                      "BaseChannel::AddHandler (obj, func)\nInvalid handler signature for event: \"%s\"\nEvent Sig: %s\n"
                      "Function Sig: %s",
                      pName, pEvent->GetSignature(), pHandler->GetSignature());
        else
            VX_ASSERT(FALSE,
                      "BaseChannel::AddHandler (func)\nInvalid handler signature for event: \"%s\"\nEvent Sig: %s\n"
                      "Function Sig: %s\nChannel: %s",
                      pName, pEvent->GetSignature(), pHandler->GetSignature(), NameOrUnknown(GetChannelName()));
        // This function owns pHandler from the call on, so a rejected one is deleted here. The
        // caller must not use the pointer afterwards.
        delete pHandler;
        return;
    }
    pEvent->AddHandler(pHandler, pName);
}

void EventSystem::BaseChannel::RemoveHandler(const char* pName, const EventHandler& probe, const char* pForm)
{
    // This lookup can create the channel's own event from an ancestor's. The removal then searches
    // that event's list only, not the handlers bound on the parent.
    Event* pEvent = GetEvent(pName, 1);
    if (pEvent == nullptr)
    {
        VX_ASSERT(pEvent != NULL, "BaseChannel::RemoveHandler %s\nAttempt to remove handler for undefined event: \"%s\"",
                  pForm, pName);
        return;
    }
    pEvent->RemoveHandler(probe, pName);
}

EventSystem::Channel::Channel()
{
}

EventSystem::Channel::~Channel()
{
}

void EventSystem::Channel::Init(BaseChannel* pParent)
{
    BaseChannel::Init(pParent);
}

void EventSystem::Channel::UnInit()
{
    BaseChannel::UnInit();
}

// Reserves space for a typed sender. A non-null result comes with the queue lock held: the sender
// packs exactly size bytes and then calls ReleasePendingEventsLock. After null there is nothing to
// release.
char* EventSystem::Channel::QueuePendingEvent(const char* pName, const char* pRawSignature, unsigned long size)
{
    Event* pEvent = GetEvent(pName, 1);
    if (pEvent == nullptr)
        return nullptr;
    // Handlers would read the bytes by their own signature: a mismatch is reported, not queued.
    if (!EventSignaturesMatch(pEvent->GetSignature(), pRawSignature))
    {
        VX_ASSERT(strcmp( pEvent->GetSignature(), pRawSignature ) == 0,
                  "Channel::QueuePendingEvent\nInvalid handler signature for event: \"%s\"\nReceived Sig: %s\nExpected Sig: %s",
                  pName, pRawSignature, pEvent->GetSignature());
        return nullptr;
    }
    char* pBuffer = EventSystem::Instance()->AddPendingEvent(pEvent, size);
    VX_ASSERT(pBuffer, "Channel::QueuePendingEvent\nEventSystem queue overflow, ignoring event: %s on channel: %s!", pName,
              NameOrUnknown(GetChannelName()));
    return pBuffer;
}

int EventSystem::Channel::QueuePendingEvent(const char* pName, EventArgs* pEventArgs, int assertOnFailure)
{
    Event* pEvent = GetEvent(pName, assertOnFailure);
    if (pEvent == nullptr)
        return 0;
    unsigned int size = pEventArgs->GetArgsSize();
    // An event without arguments still gets a non-null address, just past its header, so null
    // means a full queue and not an empty payload.
    char*        pQueueBuffer = EventSystem::Instance()->AddPendingEvent(pEvent, size);
    if (pQueueBuffer == nullptr)
    {
        VX_ASSERT(pQueueBuffer != NULL, "Channel::Queue\nEventSystem queue overflow, ignoring event: %s on channel: %s!",
                  pName, NameOrUnknown(GetChannelName()));
        return 0;
    }
    // Copied while the reservation's lock is held, so Flush cannot take the record half filled.
    memcpy(pQueueBuffer, pEventArgs->GetArgs(), size);
    EventSystem::Instance()->ReleasePendingEventsLock();
    return 1;
}
