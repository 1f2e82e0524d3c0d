// Creates objects of a family by key: each type registers its creation function once at start-up, and
// the table is only read afterwards. The error policy decides what an unknown key yields.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Core/Debug.h"
#include "Engine/Containers/HashFunctions.h"

template <class Base, typename Key, template <typename, class> class ErrorPolicy, typename Creator>
class Factory : public ErrorPolicy<Key, Base>
{
public:
    // Factories are statics: their tables last the run and grow as types register.
    Factory()
    {
        ResidentScope scope;
        m_Associations.Init(128, -1, 1.0f);
    }
    virtual ~Factory() {}

    // A second registration of a key replaces the first creation function.
    void Register(const Key& id, Creator creator)
    {
        VX_ASSERT(!IsRegistered(id), "Type already registered in factory!");
        m_Associations.Add(id, creator);
    }

    // Tools and tests that build their own set of types take them out again.
    void Unregister(const Key& id) { m_Associations.Remove(id, nullptr, nullptr); }

    int IsRegistered(const Key& id) const { return m_Associations.Exists(id) ? 1 : 0; }

    Base* CreateObject(const Key& id)
    {
        Creator creator = nullptr;
        if (m_Associations.Get(id, &creator) && creator != nullptr)
            return creator();
        return ErrorPolicy<Key, Base>::OnUnknownType(id);
    }

private:
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    ContainerHashTable<Key, Creator, StandardHash<Key>> m_Associations;
};
