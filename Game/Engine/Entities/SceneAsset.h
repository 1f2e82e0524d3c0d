// The asset "scene": a binary XML document of entities. Loading creates every entity by its type
// name and fills its description without making anything live; the scene manager later initialises
// the entities, binds them to their handles, adds them and post-initialises them; unloading takes them
// out of the scene and deletes them. Its statics are the registry of the one handle per identifier.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Data/Asset.h"
#include "Engine/Data/AssetTypeDefinition.h"
#include "Engine/Entities/EntityID.h"

class Entity;
class EntityDesc;
class EntityHandle;
class IXMLReader;

class SceneAsset : public Asset
{
public:
    enum State
    {
        State_Invalid = -1,
        State_Loaded = 0,
        State_Done = 1
    };

    typedef ContainerHashTable<const EntityID*, EntityHandle*, EntityIDHash<EntityID>> EntityHandleHash;

    SceneAsset();
    ~SceneAsset() override;

    long long GetType() override { return Type.Id; }
    // Entities go to the heap current at the call, descriptions and the document to "Overflow". An
    // unreadable document gives 0 and a scene of no entities.
    int  Load(IInputStream* pInputStream) override;
    void Unload() override;

    // Reads the entities of a document already loaded, from its root; also used by tools and tests.
    void LoadEntities(IXMLReader* pXMLReader);

    void InitializeEntities();
    void AddEntitiesToScene();
    void PostInitializeEntities();

    unsigned int GetNumEntities() const { return m_NumEntities; }
    State        GetState() const { return m_State; }
    // The entity of element i, or null where none could be made.
    Entity*      GetEntity(unsigned int index) const;

    static EntityHandle* GetEntityHandle(EntityID entityId);
    // The handle of an identifier if the registry has one; makes none and reports nothing.
    static EntityHandle* FindEntityHandle(const EntityID& entityId);
    static EntityHandle* AddEntity(Entity* pEntity);
    static void          RemoveEntity(Entity* pEntity);
    // Takes a live entity out of the scene asset that made it, which then no longer deletes it:
    // 1 when one of the live scene assets held it. Main thread.
    static int           ReleaseEntity(Entity* pEntity);
    static void          FlushEntityHandles();
    static EntityHandleHash* GetEntityHandleHash();

    static const AssetTypeDefinition<SceneAsset> Type;

private:
    // Removes the created entities in the order given; each one the scene refused to let go of is
    // kept (not uninitialised, not deleted) and the count of those comes back.
    unsigned int TakeDownLiveEntities();
    void         DeleteEntities();
    void         UnlinkLive();

    unsigned int m_NumEntities;
    State        m_State;
    Entity**     m_pEntityArray;
    unsigned int m_NumSlots;        // slots of m_pEntityArray, also when no entity was made
    EntityDesc** m_pDescBuffer;
    unsigned int m_NumDescs;
    // The scene assets whose entities have been initialised, linked on the main thread.
    SceneAsset*  m_pNextLive = nullptr;
    SceneAsset*  m_pPrevLive = nullptr;
    int          m_IsLive = 0;

    static SceneAsset* s_pFirstLive;
};
