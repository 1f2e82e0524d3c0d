/*
 * Plays a list of timed verb and noun events, once, a set number of times or without end. The desc
 * reads the events from XML and owns them until Initialize moves them, with the pool holding their
 * texts, into the entity. Tick then adds up time, queues each event as it falls due and decides at
 * the end of a pass whether to start over or to stop and disable the entity. Events are taken in
 * stored order and the last one sets the length of a pass, so times are expected to ascend.
 */
#include "Engine/Entities/TimeLineEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/StringPool.h"
#include "Engine/Core/StringRef.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"

#include <math.h>

DEFINE_ENTITY_TYPE(TimeLineEntity, "TimeLineEntity", Entity, "VX.Data.Level.TimeLineEntityData")

RegistryBool g_ShowTimeLineInfo("Debug", "ShowTimeLineInfo", false);

namespace
{
const char* TextOf(const StringRef* pRef)
{
    return pRef != nullptr ? pRef->GetString() : nullptr;
}

void FreeEvents(StringPool* pPool, TimeLineEvent* pEvents, int count)
{
    // Texts go back to the pool before the pool is deleted. With null pointers and a count of 0
    // nothing happens, which is the state left behind once events have been moved or released.
    if (pPool != nullptr && pEvents != nullptr)
        for (int i = 0; i < count; ++i)
        {
            pPool->FreeString(pEvents[i].pVerb);
            pPool->FreeString(pEvents[i].pNoun);
        }
    delete[] pEvents;
    delete pPool;
}
} // namespace

TimeLineEntityChannel::TimeLineEntityChannel()
    : TEntityTypeChannel<TimeLineEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    if (m_pChannel == nullptr)
        return;
    m_pChannel->RegisterEvent<EntityHandle*, const char*, const char*>("TimeLineEvent");
    m_pChannel->RegisterEvent<EntityHandle*>("TimeLineEnded");
}

TimeLineEntityDesc::TimeLineEntityDesc()
    : m_pStringPool(nullptr), m_pTimeLineEvents(nullptr), m_NumEvents(0), m_LoopCount(1), m_LoopDelay(0.0f)
{
}

TimeLineEntityDesc::~TimeLineEntityDesc()
{
    FreeEvents(m_pStringPool, m_pTimeLineEvents, m_NumEvents);
}

// Only a failing base class gives 0. Without a tag for this type the constructor's values stay: no
// events, one pass and no delay.
int TimeLineEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    // The reader has a single current tag, moved here to the type's tag and to each event in turn.
    // It is put back before returning so the caller can go on reading from where it was.
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, TimeLineEntity::Type.Name);
    if (hOwn != nullptr)
    {
        pIXMLReader->SetCurrentTag(hOwn);
        int count = (int)ObjectUtil::GetNumElements(pIXMLReader, "TimeLineEvents");
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pStringPool = new StringPool(64, -1);
        if (count > 0)
        {
            VXSetMemoryInfo(__FILE__, __LINE__);
            m_pTimeLineEvents = new TimeLineEvent[count];
        }
        m_NumEvents = 0;
        for (int i = 0; i < count; ++i)
        {
            void* hElement = ObjectUtil::GetElementTag(pIXMLReader, (unsigned int)i, "TimeLineEvents");
            // An element that cannot be found still takes up an entry, with time 0 and no texts,
            // so the number of events equals the number of elements.
            TimeLineEvent& event = m_pTimeLineEvents[m_NumEvents];
            event.time = 0.0f;
            event.pVerb = nullptr;
            event.pNoun = nullptr;
            if (hElement != nullptr)
            {
                pIXMLReader->SetCurrentTag(hElement);
                event.time = ObjectUtil::GetFloat(pIXMLReader, "Time", 0.0f);
                const char* pVerb = ObjectUtil::GetString(pIXMLReader, "Verb", nullptr);
                const char* pNoun = ObjectUtil::GetString(pIXMLReader, "Noun", nullptr);
                event.pVerb = pVerb != nullptr ? m_pStringPool->AllocString(pVerb) : nullptr;
                event.pNoun = pNoun != nullptr ? m_pStringPool->AllocString(pNoun) : nullptr;
                pIXMLReader->SetCurrentTag(hOwn);
            }
            // Tick waits until an event's time is not later than the elapsed time. For NaN or
            // positive infinity that never comes true, and this event would hold up all those
            // after it.
            if (!isfinite(event.time))
            {
                StatusPrintf(SU_Engine, SI_Error, "TimeLineEntity %s: event %d has no usable time; it fires at 0.\n",
                             m_Name, i);
                event.time = 0.0f;
            }
            if (g_ShowTimeLineInfo)
                StatusPrintf(SU_Engine, SI_Info, "Adding: (%f) %s : %s\n", event.time, TextOf(event.pVerb),
                             TextOf(event.pNoun));
            ++m_NumEvents;
        }
        m_LoopCount = ObjectUtil::GetInt(pIXMLReader, "LoopCount", 1);
        m_LoopDelay = ObjectUtil::GetFloat(pIXMLReader, "LoopDelay", 0.0f);
        // A NaN or positive infinite delay would make the end time unreachable, so the pass would
        // neither repeat nor end.
        if (!isfinite(m_LoopDelay))
            m_LoopDelay = 0.0f;
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

TimeLineEntity::TimeLineEntity()
    : m_pStringPool(nullptr), m_pTimeLineEvents(nullptr), m_NumEvents(0), m_CurrentEvent(0), m_LoopCount(1),
      m_CurrentLoop(1), m_EndTime(0.0f), m_ElapsedTime(0.0f)
{
}

TimeLineEntity::~TimeLineEntity()
{
    ReleaseEvents();
}

void TimeLineEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<TimeLineEntityChannel>::Instance();
}

EntityTypeChannel* TimeLineEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<TimeLineEntityChannel>::Instance();
}

EntityDesc* TimeLineEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new TimeLineEntityDesc;
}

void TimeLineEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const TimeLineEntityDesc  defaults;
    const TimeLineEntityDesc* pDesc = dynamic_cast<const TimeLineEntityDesc*>(pEntityDesc);
    // Covers a null desc as well as one of another type; the time line is then empty and runs a
    // single pass.
    if (pDesc == nullptr)
        pDesc = &defaults;
    // Frees what an earlier Initialize left, before the pointers are overwritten.
    ReleaseEvents();
    m_pStringPool = pDesc->m_pStringPool;
    m_pTimeLineEvents = pDesc->m_pTimeLineEvents;
    m_NumEvents = pDesc->m_NumEvents;
    // Ownership moves to the entity. Emptying the desc keeps its destructor from freeing the same
    // memory, and it also means a desc can supply its events to one entity only.
    pDesc->m_pStringPool = nullptr;
    pDesc->m_pTimeLineEvents = nullptr;
    pDesc->m_NumEvents = 0;

    // Zero or less becomes 0, which stands for endless repetition.
    m_LoopCount = pDesc->m_LoopCount > 0 ? pDesc->m_LoopCount : 0;
    // A last event at 8 seconds and a delay of 2 give a pass of 10 seconds. The delay follows the
    // last pass too, so the end is reported after it.
    m_EndTime = (m_NumEvents > 0 ? m_pTimeLineEvents[m_NumEvents - 1].time : 0.0f) + pDesc->m_LoopDelay;
    m_ElapsedTime = 0.0f;
    m_CurrentLoop = m_LoopCount < 1 ? m_LoopCount : 1;
    m_CurrentEvent = 0;
    SetCanTick(1);
}

void TimeLineEntity::ReleaseEvents()
{
    FreeEvents(m_pStringPool, m_pTimeLineEvents, m_NumEvents);
    // Clearing the fields lets UnInitialize and the destructor both call this without freeing
    // twice.
    m_pStringPool = nullptr;
    m_pTimeLineEvents = nullptr;
    m_NumEvents = 0;
}

void TimeLineEntity::UnInitialize()
{
    ReleaseEvents();
    Entity::UnInitialize();
}

void TimeLineEntity::Tick(float deltaSeconds)
{
    m_ElapsedTime += deltaSeconds;
    EntityHandle* pMe = SceneAsset::GetEntityHandle(m_EntityID);
    // One tick can fire several events. If the elapsed time goes from 4.9 to 5.2, events at 5.0
    // and 5.1 both go out, in list order.
    while (m_CurrentEvent < m_NumEvents && m_pTimeLineEvents[m_CurrentEvent].time <= m_ElapsedTime)
    {
        const TimeLineEvent& event = m_pTimeLineEvents[m_CurrentEvent];
        if (g_ShowTimeLineInfo)
            StatusPrintf(SU_Engine, SI_Info, "[%s] Event: (%f) [%s] : [%s]\n", m_Name, event.time, TextOf(event.pVerb),
                         TextOf(event.pNoun));
        if (m_pChannel != nullptr)
            m_pChannel->Queue("TimeLineEvent", pMe, TextOf(event.pVerb), TextOf(event.pNoun));
        ++m_CurrentEvent;
    }
    // The end must be passed, not just reached: at exactly 10.0 of a 10 second pass the time line
    // waits for the next tick.
    if (!(m_ElapsedTime > m_EndTime))
        return;
    // With a count of 3 the pass number goes 1, 2, 3 and the third end makes it 4, which stops the
    // time line. With 0 it stays 0, is never greater than the count, and the passes go on.
    if (m_LoopCount > 0)
        ++m_CurrentLoop;
    if (m_CurrentLoop > m_LoopCount)
    {
        if (g_ShowTimeLineInfo)
            StatusPrintf(SU_Engine, SI_Info, "%s Ending\n", m_Name);
        if (m_pChannel != nullptr)
            m_pChannel->Queue("TimeLineEnded", pMe);
        // Rewound before disabling, so enabling the entity again plays the time line from the
        // start with its full number of passes.
        m_ElapsedTime = 0.0f;
        m_CurrentLoop = 1;
        m_CurrentEvent = 0;
        Enable(0);
        return;
    }
    // Keeps the overshoot so repeated passes do not drift: 10.25 in a 10 second pass starts the
    // next at 0.25. A tick completes one pass at most; 25 leaves 15, and the rest is handled by
    // the following tick.
    m_ElapsedTime -= m_EndTime;
    m_CurrentEvent = 0;
}
