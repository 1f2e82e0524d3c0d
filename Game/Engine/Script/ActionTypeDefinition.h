// The type record of one action kind, its static member Type: the kind's data type name and id, and
// its registration with the action factory when the engine registers its types.
#pragma once

#include "Engine/Script/ActionTypeRegistrar.h"
#include "Engine/Memory/MemoryManager.h"

#include <new>

class ActionTypeDefinitionBase
{
public:
    // Ids count the records in the order they are made, from 1.
    explicit ActionTypeDefinitionBase(const char* pName) : Name(pName), Id(++NextId) {}
    virtual ~ActionTypeDefinitionBase() {}

    const char*  Name;
    unsigned int Id;

    static unsigned int NextId;

private:
    ActionTypeDefinitionBase(const ActionTypeDefinitionBase&) = delete;
    ActionTypeDefinitionBase& operator=(const ActionTypeDefinitionBase&) = delete;
};

template <class T>
class ActionTypeDefinition : public ActionTypeDefinitionBase
{
public:
    explicit ActionTypeDefinition(const char* pName) : ActionTypeDefinitionBase(pName) {}

    // Null, with no constructor run, when memory is out.
    static Action* Create()
    {
        VXSetMemoryInfo("ActionTypes", __LINE__);
        return new (std::nothrow) T();
    }

    void Register() const { g_ActionTypeRegistrar.Register(Name, &ActionTypeDefinition::Create); }
};
