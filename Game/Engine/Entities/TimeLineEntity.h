// A list of timed events (a verb and a noun at a time in seconds) played while the entity runs, each
// queued as "TimeLineEvent" on its channel; passes repeat a set number of times or for ever, then
// "TimeLineEnded" is queued and the entity disables itself, rewound.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityTypeChannel.h"

class StringPool;
class StringRef;

class TimeLineEntityChannel : public TEntityTypeChannel<TimeLineEntityChannel>
{
public:
    static const char* GetName() { return "TimeLineEntityChannel"; }
    TimeLineEntityChannel();
};

struct TimeLineEvent
{
    float      time;
    StringRef* pVerb;
    StringRef* pNoun;
};

class TimeLineEntityDesc : public EntityDesc
{
public:
    TimeLineEntityDesc();
    // Frees the events and their pool unless an entity took them over.
    ~TimeLineEntityDesc() override;
    int Populate(IXMLReader* pIXMLReader) override;

    mutable StringPool*    m_pStringPool;
    mutable TimeLineEvent* m_pTimeLineEvents;
    mutable int            m_NumEvents;
    int                    m_LoopCount;
    float                  m_LoopDelay;
};

class TimeLineEntity : public Entity
{
    DECLARE_ENTITY_TYPE(TimeLineEntity)

public:
    TimeLineEntity();
    ~TimeLineEntity() override;

    static void Register();

    void               Initialize(const EntityDesc* pEntityDesc) override;
    void               UnInitialize() override;
    EntityTypeChannel* GetEntityTypeChannel() override;
    void               Tick(float deltaSeconds) override;
    EntityDesc*        GetLoadingDesc() override;

    int   GetNumEvents() const { return m_NumEvents; }
    int   GetCurrentEvent() const { return m_CurrentEvent; }
    int   GetLoopCount() const { return m_LoopCount; }
    int   GetCurrentLoop() const { return m_CurrentLoop; }
    float GetEndTime() const { return m_EndTime; }
    float GetElapsedTime() const { return m_ElapsedTime; }

private:
    void ReleaseEvents();

    StringPool*    m_pStringPool;
    TimeLineEvent* m_pTimeLineEvents;
    int            m_NumEvents;
    int            m_CurrentEvent;
    int            m_LoopCount;
    int            m_CurrentLoop;
    float          m_EndTime;
    float          m_ElapsedTime;
};
