// A graph of named states joined by named links, read from a state-machine asset. Entering, leaving
// and ticking a state run its Lua object; a reloaded asset rebuilds the machine in its entry state.
#pragma once

#include "Engine/Entities/Entity.h"
#include "Engine/Script/StateMachineLuaContext.h"

class AssetHandle;
class IXMLReader;
class Link;
class NetworkMessage;
class State;

class StateMachine : public Entity
{
    DECLARE_ENTITY_TYPE(StateMachine)

public:
    static void Register() { Type.Register(); }

    StateMachine();
    ~StateMachine() override;

    void UnInitialize() override;
    void Tick(float deltaSeconds) override;
    void PauseTick(float deltaSeconds) override;

    virtual void AllocateStates(int count);
    virtual void DeallocateStates();
    virtual void AllocateLinks(int count);
    virtual void DeallocateLinks();
    virtual void SetState(State* pState);

    // Reads the states and links; 0 when the asset cannot be read.
    int  Initialize(AssetHandle* pAssetHandle);
    void PostInitialize(int start);
    void Start();
    void Stop();
    int  IsStarted() const { return m_Started; }
    void FollowLink(Link* pLink);

    State*                  GetCurrentState() const { return m_pCurrentState; }
    State*                  GetEntryState() const { return m_pEntryState; }
    float                   GetStateDuration() const { return m_StateDuration; }
    StateMachineLuaContext* GetLuaContext() { return &m_StateMachineLuaContext; }
    AssetHandle*            GetAssetHandle() const { return m_pHandle; }
    int                     GetNumStates() const { return m_NumStates; }
    int                     GetNumLinks() const { return m_NumLinks; }
    State*                  GetStateByIndex(int index);

    State* GetState(const EntityID& id);
    // Ignores letter case.
    State* GetState(const char* pName);
    Link*  GetLink(const EntityID& id);
    // Case-sensitive, among the state's outgoing links.
    Link*  GetLink(State* pState, const char* pName);
    State* GetLinkState(Link* pLink);

    // Whether the pointer is a machine that still exists: scripts may hold one past its end.
    static int IsLive(const StateMachine* pStateMachine);
    // A number of its own, never given to another object: a script's handle keeps it, so that a new
    // object made at a freed one's address is not taken for it. 0 when the object is not live.
    static unsigned long long LiveSerialOf(const StateMachine* pStateMachine);

    void OnPostAssetReloaded(AssetHandle* pAssetHandle);
    void OnStateMachineStateChanged(NetworkMessage* pMessage);

private:
    unsigned long long m_LiveSerial;
    IXMLReader* GetReader();

    State*                 m_pCurrentState;
    State*                 m_pEntryState;
    State*                 m_pStateList;
    Link*                  m_pLinkList;
    int                    m_NumStates;
    int                    m_NumLinks;
    StateMachineLuaContext m_StateMachineLuaContext;
    float                  m_StateDuration;
    AssetHandle*           m_pHandle;
    int                    m_Started;
    int                    m_Initialized;
    void*                  m_pEditorChannel; // the channels the handlers were added to
    void*                  m_pDatabaseChannel;
};
