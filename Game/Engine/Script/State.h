// One named state of a state machine: its outgoing links and the Lua object of its script, whose
// OnEnter, OnExit and Tick run as the machine enters, leaves and ticks the state.
#pragma once

#include "Engine/Entities/EntityID.h"
#include "Engine/Events/EventSystem.h"

class IXMLReader;
class Link;
class LuaObject;
class StateMachine;

class State : public EventSystem::Channel
{
public:
    enum
    {
        NAME_SIZE = 64
    };

    State();
    // Whether the address is a state that exists now: scripts may hold a state past its machine's reload.
    static int IsLive(const State* pState);
    // A number of its own, never given to another object: a script's handle keeps it, so that a new
    // object made at a freed one's address is not taken for it. 0 when the object is not live.
    static unsigned long long LiveSerialOf(const State* pState);
    ~State() override;

    virtual void        Initialize(IXMLReader* pIXMLReader, StateMachine* pStateMachine);
    virtual void        PostInitialize(IXMLReader* pIXMLReader);
    virtual const char* GetLuaObjectName(const char*);
    virtual bool        ExecuteLuaFunction(const char* pFunction, const char* pSignature, ...);
    virtual void        OnEnter();
    virtual void        OnExit();
    virtual void        OnInterrupt() { OnExit(); }
    virtual void        OnResume() { OnEnter(); }
    virtual void        Tick(float deltaSeconds);
    virtual void        AllocateLinks(int count);
    virtual void        DeallocateLinks();
    virtual int         HasLink(const char* pName);
    virtual int         HasLink(Link* pLink);
    virtual Link*       GetLink(const char* pName);

    const char* GetName() const { return m_Name; }
    EntityID    GetID() const { return m_StateID; }
    int         IsEntryState() const { return m_IsEntryState; }
    int         GetNumLinks() const { return m_NumLinks; }
    LuaObject*  GetLuaObject() const { return m_pLuaObject; }

private:
    unsigned long long m_LiveSerial;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    EntityID      m_StateID;
    char          m_Name[NAME_SIZE];
    int           m_IsEntryState;
    int           m_NumLinks;
    Link**        m_pLinks;
    LuaObject*    m_pLuaObject;
    StateMachine* m_pStateMachine;
};
