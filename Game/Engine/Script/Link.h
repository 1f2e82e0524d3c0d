// A named transition of a state machine, leading to one state.
#pragma once

#include "Engine/Entities/EntityID.h"

class IXMLReader;
class State;
class StateMachine;

class Link
{
public:
    enum
    {
        NAME_SIZE = 64
    };

    Link();
    virtual ~Link();
    // Whether the address is a link that exists now: scripts may hold a link past its machine's reload.
    static int IsLive(const Link* pLink);
    // A number of its own, never given to another object: a script's handle keeps it, so that a new
    // object made at a freed one's address is not taken for it. 0 when the object is not live.
    static unsigned long long LiveSerialOf(const Link* pLink);

    virtual void   Initialize(IXMLReader* pIXMLReader, StateMachine* pStateMachine);
    virtual void   PostInitialize(IXMLReader* pIXMLReader);
    // Null when the document names no such state.
    virtual State* GetNextState() { return m_pNextState; }

    const char* GetName() const { return m_Name; }
    EntityID    GetID() const { return m_LinkID; }

private:
    unsigned long long m_LiveSerial;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    EntityID      m_LinkID;
    char          m_Name[NAME_SIZE];
    State*        m_pNextState;
    StateMachine* m_pStateMachine;
};
