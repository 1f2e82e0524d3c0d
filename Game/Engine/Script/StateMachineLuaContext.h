// The script context of a state machine: its states' calls and its character's.
#pragma once

#include "Engine/Script/CharacterEntityLuaContext.h"

class StateMachine;

class StateMachineLuaContext : public CharacterEntityLuaContext
{
public:
    StateMachineLuaContext() : m_pStateMachine(nullptr) { m_Kind = Kind_StateMachine; }

    void Bind() override {}
    void Unbind() override {}

    virtual StateMachine* GetStateMachine() { return m_pStateMachine; }
    virtual void          SetStateMachine(StateMachine* pStateMachine) { m_pStateMachine = pStateMachine; }

private:
    StateMachine* m_pStateMachine;
};
