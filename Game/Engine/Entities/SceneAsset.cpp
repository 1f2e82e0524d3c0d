/*
 * Turns a scene file into live entities, takes them down again, and keeps the table from entity
 * identifiers to handles that all scenes share. Load creates the entities and their descriptions;
 * InitializeEntities uses the descriptions and binds the handles, AddEntitiesToScene passes the
 * handles to the scene manager, and PostInitializeEntities uses the descriptions a last time and
 * frees them. The entity array may have empty slots while the description buffer has none, so the
 * two are walked with separate indices. m_State tells Unload how far a scene got.
 */
#include "Engine/Entities/SceneAsset.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/XMLReader.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"

const AssetTypeDefinition<SceneAsset> SceneAsset::Type(AssetTypeFromName("scene"));

SceneAsset::SceneAsset()
    : m_NumEntities(0), m_State(State_Invalid), m_pEntityArray(nullptr), m_NumSlots(0), m_pDescBuffer(nullptr),
      m_NumDescs(0)
{
}

// Head of a doubly linked list of the scenes that have started initialising their entities;
// ReleaseEntity searches it.
SceneAsset* SceneAsset::s_pFirstLive = nullptr;

SceneAsset::~SceneAsset()
{
    UnlinkLive();
}

void SceneAsset::UnlinkLive()
{
    // Both DeleteEntities and the destructor come here, so a second call must do nothing.
    if (!m_IsLive)
        return;
    if (m_pPrevLive != nullptr)
        m_pPrevLive->m_pNextLive = m_pNextLive;
    else
        s_pFirstLive = m_pNextLive;
    if (m_pNextLive != nullptr)
        m_pNextLive->m_pPrevLive = m_pPrevLive;
    m_pNextLive = m_pPrevLive = nullptr;
    m_IsLive = 0;
}

// Empties the entity's slot so that its scene will no longer take it down or delete it; from then
// on the entity is the caller's to free. Gives 0 when no scene in the live list holds it.
int SceneAsset::ReleaseEntity(Entity* pEntity)
{
    for (SceneAsset* pScene = s_pFirstLive; pScene != nullptr; pScene = pScene->m_pNextLive)
        for (unsigned int j = 0; pScene->m_pEntityArray != nullptr && j < pScene->m_NumSlots; ++j)
            if (pScene->m_pEntityArray[j] == pEntity)
            {
                pScene->m_pEntityArray[j] = nullptr;
                return 1;
            }
    return 0;
}

Entity* SceneAsset::GetEntity(unsigned int index) const
{
    // Null means either an index out of range or a slot whose element gave no entity.
    return m_pEntityArray != nullptr && index < m_NumSlots ? m_pEntityArray[index] : nullptr;
}

int SceneAsset::Load(IInputStream* pInputStream)
{
    AllocationScope scope(MemoryManager::Instance()->GetCurrentHeap());
    XMLReader       reader;
    int             loaded;
    {
        // Only the reader's data is allocated under this scope; the entities made later use the
        // heap of the outer one.
        AllocationScope overflow("Overflow", "SceneAsset");
        loaded = reader.LoadFromBXML(pInputStream);
    }
    if (!loaded)
    {
        StatusPrintf(SU_Engine, SI_Error, "SceneAsset::Load - the scene '%s' could not be read; it has no entities.\n",
                     GetName() != nullptr ? GetName() : "");
        // A failed load still counts as loaded, with no entities, so the later steps run over
        // nothing.
        m_State = State_Loaded;
        return 0;
    }
    reader.SetCurrentTag(reader.GetRootTag());
    LoadEntities(&reader);
    return 1;
}

void SceneAsset::LoadEntities(IXMLReader* pXMLReader)
{
    ProfilerAllocTracker_Scope tracker("Entities");
    void*        hRoot = pXMLReader->GetCurrentTag();
    unsigned int count = hRoot != nullptr ? ObjectUtil::GetNumElements(pXMLReader, "Entities") : 0;
    if (count == 0)
    {
        m_State = State_Loaded;
        return;
    }

    VXSetMemoryInfo(__FILE__, __LINE__);
    // The first pass creates the entities and counts them; the second makes descriptions, whose
    // buffer needs that count.
    m_pEntityArray = new Entity*[count];
    m_NumSlots = count;
    unsigned int created = 0;
    for (unsigned int j = 0; j < count; ++j)
    {
        // The new array is uninitialised, so each slot is cleared first; an element that gives no
        // entity stays null.
        m_pEntityArray[j] = nullptr;
        void* hElement = ObjectUtil::GetElementTag(pXMLReader, j, "Entities");
        if (hElement != nullptr)
        {
            pXMLReader->SetCurrentTag(hElement);
            m_pEntityArray[j] = Entity::LoadEntity(pXMLReader);
        }
        if (m_pEntityArray[j] != nullptr)
            ++created;
        // Elements are looked up from the current tag, so it has to be the root again before the
        // next index.
        pXMLReader->SetCurrentTag(hRoot);
    }
    if (created == 0)
    {
        m_State = State_Loaded;
        return;
    }

    // Counts elements, not entities: with five elements of which one gave no entity, this is 5 and
    // the buffer holds 4 descriptions.
    m_NumEntities = count;
    {
        AllocationScope overflow("Overflow", "SceneAsset");
        VXSetMemoryInfo(__FILE__, __LINE__);
        m_pDescBuffer = new EntityDesc*[created];
    }
    m_NumDescs = 0;
    for (unsigned int j = 0; j < count; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity == nullptr)
            continue;
        pXMLReader->SetCurrentTag(ObjectUtil::GetElementTag(pXMLReader, j, "Entities"));
        EntityDesc* pDesc;
        {
            AllocationScope overflow("Overflow", "SceneAsset");
            pDesc = pEntity->GetLoadingDesc();
        }
        int populated = 0;
        if (pDesc != nullptr)
        {
            // Populate runs on the entity's own heap rather than the overflow one, because what it
            // allocates may pass to the entity, as the material order of LevelInfoEntity does.
            AllocationScope            entityHeap(pEntity->GetHeapID());
            ProfilerAllocTracker_Scope typeTracker(pEntity->GetTypeName());
            populated = pDesc->Populate(pXMLReader);
        }
        pXMLReader->SetCurrentTag(hRoot);
        if (!populated)
        {
            // No description, or level data it refused: the element is left out like an unknown type.
            if (pDesc == nullptr)
                StatusPrintf(SU_Engine, SI_Error, "SceneAsset::LoadEntities - a %s gives no description; skipped.\n",
                             pEntity->GetTypeName());
            delete pDesc;
            delete pEntity;
            // Emptying the slot keeps the rule that filled slots and descriptions match one to
            // one, in the same order.
            m_pEntityArray[j] = nullptr;
            continue;
        }
        // Packed without gaps: if slot 1 of three is empty, slot 2 gets description 1.
        m_pDescBuffer[m_NumDescs++] = pDesc;
    }
    pXMLReader->SetCurrentTag(hRoot);
    m_State = State_Loaded;
}

void SceneAsset::InitializeEntities()
{
    ProfilerAllocTracker_Scope tracker("Entities");
    // The flag keeps a scene from being linked twice, which would break the list.
    if (!m_IsLive)
    {
        m_pNextLive = s_pFirstLive;
        if (s_pFirstLive != nullptr)
            s_pFirstLive->m_pPrevLive = this;
        s_pFirstLive = this;
        m_IsLive = 1;
    }
    // Advances only on filled slots, which pairs each entity with its packed description.
    unsigned int i = 0;
    for (unsigned int j = 0; j < m_NumEntities && j < m_NumSlots; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity == nullptr)
            continue;
        {
            AllocationScope            entityHeap(pEntity->GetHeapID());
            ProfilerAllocTracker_Scope typeTracker(pEntity->GetTypeName());
            pEntity->Initialize(m_pDescBuffer[i]);
        }
        // The handle is bound after Initialize, so whoever finds an entity through it gets one
        // that is initialised.
        AddEntity(pEntity);
        ++i;
    }
}

void SceneAsset::AddEntitiesToScene()
{
    for (unsigned int j = 0; j < m_NumEntities && j < m_NumSlots; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity != nullptr)
            SceneManager::Instance()->AddEntity(GetEntityHandle(pEntity->GetEntityID()));
    }
}

void SceneAsset::PostInitializeEntities()
{
    ProfilerAllocTracker_Scope tracker("Entities");
    // The pairing holds only if no slot has been emptied since LoadEntities built the buffer.
    unsigned int i = 0;
    for (unsigned int j = 0; j < m_NumEntities && j < m_NumSlots; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity == nullptr)
            continue;
        if (pEntity->WantsPostInitialize())
        {
            AllocationScope            entityHeap(pEntity->GetHeapID());
            ProfilerAllocTracker_Scope typeTracker(pEntity->GetTypeName());
            pEntity->PostInitialize(m_pDescBuffer[i]);
        }
        // Outside the test above, since an entity that wants no post-initialisation still has a
        // description to step over.
        ++i;
    }
    // Disabling waits until every entity of the scene is post-initialised.
    i = 0;
    for (unsigned int j = 0; j < m_NumEntities && j < m_NumSlots; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity == nullptr)
            continue;
        if (m_pDescBuffer[i]->m_Enabled == 0)
            pEntity->Enable(0);
        // The enabled flag was the last thing needed from the description.
        delete m_pDescBuffer[i];
        m_pDescBuffer[i] = nullptr;
        ++i;
    }
    delete[] m_pDescBuffer;
    m_pDescBuffer = nullptr;
    m_NumDescs = 0;
    // From here Unload has live entities to take down and no descriptions to free.
    m_State = State_Done;
    StatusPrintf(SU_Engine, SI_Info, "%d entities added to scene\n", (int)m_NumEntities);
}

// Works in two passes, so every entity has been taken out of the scene, or given up, before the
// first one is uninitialised. Returns how many the scene manager would not remove; their slots are
// emptied, which spares them from DeleteEntities.
unsigned int SceneAsset::TakeDownLiveEntities()
{
    unsigned int kept = 0;
    for (unsigned int j = 0; j < m_NumSlots; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity == nullptr)
            continue;
        if (!SceneManager::Instance()->RemoveEntity(GetEntityHandle(pEntity->GetEntityID())))
        {
            // Still ticked and drawn: it must outlive this asset rather than be freed under the scene.
            m_pEntityArray[j] = nullptr;
            ++kept;
        }
    }
    for (unsigned int j = 0; j < m_NumSlots; ++j)
    {
        Entity* pEntity = m_pEntityArray[j];
        if (pEntity == nullptr)
            continue;
        pEntity->UnInitialize();
        // Unbinds the handle before the entity is deleted, so holders of the handle find null
        // rather than a freed entity.
        RemoveEntity(pEntity);
    }
    return kept;
}

void SceneAsset::DeleteEntities()
{
    // Comes before the early return, because a scene without an array can be in the live list as
    // well.
    UnlinkLive();
    if (m_pEntityArray == nullptr)
        return;
    for (unsigned int j = 0; j < m_NumSlots; ++j)
        delete m_pEntityArray[j];
    delete[] m_pEntityArray;
    m_pEntityArray = nullptr;
    m_NumSlots = 0;
}

void SceneAsset::Unload()
{
    // The descriptions have not been used up yet, so they are freed here, and the entities are
    // deleted without being uninitialised.
    if (m_State == State_Loaded && m_pDescBuffer != nullptr)
    {
        for (unsigned int i = 0; i < m_NumDescs; ++i)
            delete m_pDescBuffer[i];
        delete[] m_pDescBuffer;
    }
    else if (m_State == State_Done && m_pEntityArray != nullptr)
    {
        unsigned int kept = TakeDownLiveEntities();
        if (kept != 0)
            StatusPrintf(SU_Engine, SI_Error,
                         "SceneAsset::Unload - %u entities of '%s' stay in the scene; they are not deleted.\n", kept,
                         GetName() != nullptr ? GetName() : "");
    }
    DeleteEntities();
    m_pDescBuffer = nullptr;
    m_NumDescs = 0;
    m_NumEntities = 0;
    m_State = State_Invalid;
    // Comes after the deletion, so the lists are rebuilt without this scene's entities.
    SceneManager::Instance()->RebuildLightLists();
}

SceneAsset::EntityHandleHash* SceneAsset::GetEntityHandleHash()
{
    static EntityHandleHash* s_pEntityHandleHash = nullptr;
    if (s_pEntityHandleHash == nullptr)
    {
        // Handles outlive their entities and the scenes that made them.
        ResidentScope scope;
        VXSetMemoryInfo(__FILE__, __LINE__);
        s_pEntityHandleHash = new EntityHandleHash(2048, 0, 1.0f);
    }
    return s_pEntityHandleHash;
}

// Looks up only; an unknown identifier gives null and no handle is made.
EntityHandle* SceneAsset::FindEntityHandle(const EntityID& entityId)
{
    EntityHandle* pHandle = nullptr;
    return GetEntityHandleHash()->Get(&entityId, &pHandle) ? pHandle : nullptr;
}

// Makes the handle on first request, so code can hold one for an entity that does not exist yet;
// AddEntity fills it in later.
EntityHandle* SceneAsset::GetEntityHandle(EntityID entityId)
{
    VX_ASSERT(entityId != EntityID::m_Empty,
              "Empty entity ID passed to GetEntityHandle, This will return an invalid entity handle");
    EntityHandle* pHandle = FindEntityHandle(entityId);
    if (pHandle != nullptr)
        return pHandle;
    ResidentScope scope;
    VXSetMemoryInfo(__FILE__, __LINE__);
    pHandle = new EntityHandle(entityId);
    // The key is the address of the handle's own identifier, since the parameter is gone once the
    // function returns.
    GetEntityHandleHash()->Add(&pHandle->m_EntityId, pHandle);
    return pHandle;
}

// Binds an entity to its handle. The identifier must not be empty, and the handle must not be
// bound already.
EntityHandle* SceneAsset::AddEntity(Entity* pEntity)
{
    EntityHandle* pEntityHandle = GetEntityHandle(pEntity->GetEntityID());
    VX_ASSERT(pEntity->GetEntityID() != EntityID::m_Empty,
              "Empty entity ID passed to AddDynamicEntity, This will return an invalid entity handle");
    VX_ASSERT(NULL == pEntityHandle->m_pEntity, "AddEntity called twice on entity %s (%s)", pEntity->GetName(),
              pEntity->GetEntityID().ToString());
    pEntityHandle->m_pEntity = pEntity;
    return pEntityHandle;
}

void SceneAsset::RemoveEntity(Entity* pEntity)
{
    EntityHandle* pHandle = GetEntityHandle(pEntity->GetEntityID());
    VX_ASSERT(pHandle->m_pEntity, "RemoveEntity called on an entity which was not added.  Entity %s",
              pEntity->GetEntityID().ToString());
    if (SceneManager::Instance()->GetEntity(pHandle->GetEntityID()) != nullptr)
    {
        VX_ASSERT(FALSE, "RemoveEntity called but entity is still in the scene.  Entity %s (%s)", pEntity->GetName(),
                  pEntity->GetEntityID().ToString());
        // The scene would go on ticking an entity its owner is about to delete.
        SceneManager::Instance()->RemoveEntity(pHandle);
    }
    // The handle itself stays in the table, so the same identifier can be bound again later.
    pHandle->m_pEntity = nullptr;
}

// Deletes the handles that have no entity, so a pointer kept to one of them must not be used
// afterwards. Handles that are still bound are not deleted, but the table no longer lists them.
void SceneAsset::FlushEntityHandles()
{
    EntityHandleHash* pHash = GetEntityHandleHash();
    pHash->EnumReset();
    const EntityID* pKey = nullptr;
    EntityHandle*   pHandle = nullptr;
    while (pHash->EnumNext(&pKey, &pHandle))
    {
        if (pHandle->m_pEntity != nullptr)
            continue;
        // The entry goes before the handle, because its key lies inside the handle.
        pHash->Remove(pKey, nullptr, nullptr);
        delete pHandle;
    }
    pHash->Clear();
}
