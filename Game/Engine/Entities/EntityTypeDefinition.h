// The type record of an entity class, its static member Type: the level-data type string, the
// class's run-time type id and its creation function.
#pragma once

#include "Engine/Memory/MemoryManager.h"

#include <new>
#include <type_traits>

class Entity;

class EntityTypeDefinitionBase
{
public:
    // The id comes from the engine's fixed list of entity classes (2 to 103, in the list's order),
    // so it does not depend on the order in which translation units are initialised. A class that
    // is not in the list (a tool's or a test's own) takes the next free id after the list.
    EntityTypeDefinitionBase(const char* pClassName, const char* pName);
    virtual ~EntityTypeDefinitionBase() {}

    // The class name of a type id ("Entity" for 0 and for ids nobody holds): labels and messages.
    static const char* GetClassName(unsigned int id);
    // The id the fixed list gives a class name, or 0.
    static unsigned int GetListedId(const char* pClassName);

    const char*  Name;
    const char*  ClassName;
    unsigned int Id;

    // The last id handed out.
    static unsigned int NextId;

private:
    EntityTypeDefinitionBase(const EntityTypeDefinitionBase&) = delete;
    EntityTypeDefinitionBase& operator=(const EntityTypeDefinitionBase&) = delete;
};

template <class T>
class EntityTypeDefinition : public EntityTypeDefinitionBase
{
public:
    EntityTypeDefinition(const char* pClassName, const char* pName) : EntityTypeDefinitionBase(pClassName, pName) {}

    // A new T in the heap current for the caller, who owns it. Abstract classes make nothing.
    static Entity* Create()
    {
        if constexpr (std::is_abstract<T>::value)
        {
            return nullptr;
        }
        else
        {
            VXSetMemoryInfo(__FILE__, __LINE__);
            return new T();
        }
    }

    // Makes Name loadable from level data.
    void Register() const;
};

// The declarations every entity class with a type record makes.
#define DECLARE_ENTITY_TYPE(Class)                                                                         \
public:                                                                                                    \
    static const EntityTypeDefinition<Class> Type;                                                         \
    unsigned int GetEntityType() override;                                                                 \
    int          IsTypeOf(unsigned int type) override;

// Defines the record and the type tests; Base is the class's direct base (for Entity itself, Entity).
#define DEFINE_ENTITY_TYPE(Class, ClassText, Base, DataTypeName)                                           \
    const EntityTypeDefinition<Class> Class::Type(ClassText, DataTypeName);                                \
    unsigned int Class::GetEntityType() { return Type.Id; }                                                \
    int          Class::IsTypeOf(unsigned int type) { return type == Type.Id ? 1 : Base::IsTypeOf(type); }

#include "Engine/Entities/EntityTypeRegistrar.h"

template <class T>
void EntityTypeDefinition<T>::Register() const
{
    // The factory outlives the engine: a second start-up in one process finds the first one's types.
    if (g_EntityTypeRegistrar.IsRegistered(Name))
        return;
    g_EntityTypeRegistrar.Register(Name, &EntityTypeDefinition<T>::Create);
}
