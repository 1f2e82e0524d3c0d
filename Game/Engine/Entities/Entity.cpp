/*
 * Carries an entity from its level data to a live scene object and back. LoadEntity creates the
 * object by type name, EntityDesc::Populate decodes the shared data block, and Initialize copies
 * that description in, sets the state bits and registers the entity's channel; UnInitialize must
 * follow before deletion. Enable, Show and ForceHide work on the same state bits and keep physics
 * and the scene's render and light lists in step with them. Static handlers on the root type
 * channel turn events into calls on the entity behind a handle. Matrix operations a class does not
 * provide assert and give null, which the helpers here test for.
 */
#include "Engine/Entities/Entity.h"

#include "Engine/Physics/PhysicsComponent.h"

#include "Engine/Core/Debug.h"
#include "Engine/Core/Profiler.h"
#include "Engine/Core/StringUtil.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/IO/PlatformStream.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Render/Renderable.h"

#include <string.h>

const EntityTypeDefinition<Entity> Entity::Type("Entity", "VX.Data.Level.EntityData");

namespace
{
// Scratch space of Show: one list, cleared before each use, so Show is not re-entrant.
ContainerList<Renderable*>* RenderableList()
{
    static ContainerList<Renderable*>* s_pRenderableList =
        NewResident<ContainerList<Renderable*>>(__FILE__, __LINE__, 32, -1, 2147483647);
    return s_pRenderableList;
}

void NotImplemented()
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}
} // namespace

// Records the heap that is current at construction, or 0 when there is none. The identifier and
// channel stay unset until Initialize.
Entity::Entity()
    : m_HeapID(MemoryManager::Instance()->GetCurrentHeap() != nullptr
                   ? MemoryManager::Instance()->GetCurrentHeap()->GetHeapID()
                   : 0),
      m_IsNameExported(0), m_TickInterval(0.0f), m_LastTickTimestamp(0.0f), m_TickOrder(1000.0f), m_State(0),
      m_RequiresUnInitialize(0), m_Name(), m_pChannel(nullptr)
{
}

Entity::~Entity()
{
    VX_ASSERT(!m_RequiresUnInitialize, "UnInitialize has not been called on this Entity, yet this Entity is being deleted!");
    if (!(m_EntityID == EntityID::m_Empty))
    {
        // Looked up without making a handle: a destroyed entity leaves no trace in the registry.
        EntityHandle* pHandle = SceneAsset::FindEntityHandle(m_EntityID);
        // UnInitialize does not clear the identifier, so whoever deletes an initialized entity
        // must first make its handle stop pointing here.
        VX_ASSERT(pHandle == nullptr || pHandle->m_pEntity != this,
                  "Entity %s being deleted by is still loaded with an EntityHandle", m_EntityID.ToString());
    }
}

// Pure virtual in the class yet given a body: a concrete class must still override it, and may
// call this one as the end of its own check.
int Entity::IsTypeOf(unsigned int)
{
    return 0;
}

unsigned int Entity::GetEntityType()
{
    return Type.Id;
}

void Entity::Initialize(const EntityDesc* pEntityDesc)
{
    VX_ASSERT(!(pEntityDesc->m_EntityID == EntityID::m_Empty), "EntityId is Empty in Descriptor for Entity: %s",
              pEntityDesc->m_Name);
    m_EntityID = pEntityDesc->m_EntityID;
    VXCopy(m_Name, pEntityDesc->m_Name, sizeof(m_Name));
    m_IsNameExported = pEntityDesc->m_AddNameToLookup;
    m_TickInterval = 0.0f;
    m_LastTickTimestamp = 0.0f;
    m_TickOrder = pEntityDesc->m_TickOrder;
    // Every entity starts enabled, visible and running: 4 + 8 + 16 = 28. Plain assignment also
    // clears the tick and forced bits, so SetCanTick has to be called after this.
    m_State = EntityState_Enabled | EntityState_Visible | EntityState_Running;
    // Needs the identifier set above, which keys the channel. The virtual call lets a derived
    // class register with its own type channel.
    m_pChannel = GetEntityTypeChannel()->RegisterChannel(m_EntityID);
    m_RequiresUnInitialize = 1;
}

void Entity::UnInitialize()
{
    VX_ASSERT(m_RequiresUnInitialize, "Uninitialize entity already called");
    m_RequiresUnInitialize = 0;
    if (m_pChannel != nullptr)
    {
        EventSystem::Instance()->UnregisterChannel(m_pChannel);
        // Cleared so that a repeated call cannot unregister the channel twice, and so that
        // OnSendCustomEvent stops forwarding.
        m_pChannel = nullptr;
    }
}

EntityTypeChannel* Entity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<EntityChannel>::Instance();
}

const char* Entity::GetChannelName() const
{
    return m_pChannel != nullptr ? m_pChannel->GetChannelName() : nullptr;
}

void Entity::Enable(int enable)
{
    int enabled = (m_State & EntityState_Enabled) != 0 ? 1 : 0;
    // Both sides are reduced to true or false, so any nonzero argument counts as on. An unchanged
    // state returns here, which keeps the physics system from being added or removed twice.
    if ((enable != 0) == (enabled != 0))
        return;
    SetFlag(EntityState_Enabled, enable);
    if (PhysicsComponent* pComponent = GetPhysicsComponent())
    {
        if (enable)
            pComponent->AddPhysicsSystemToWorld();
        else
            pComponent->RemovePhysicsSystemFromWorld();
    }
    // Visibility follows the enabled state. From 28, Enable(0) clears 4 to give 24 and Show(0)
    // then clears 8 to give 16; Enable(1) leads back through 20 to 28.
    Show(enable);
}

void Entity::Pause(int pause)
{
    int running = (m_State & EntityState_Running) != 0;
    // Pausing is stored inverted, as the running bit: Pause(1) takes 28 to 12 and Pause(0) takes
    // it back.
    if ((pause == 0) == running)
        return;
    SetFlag(EntityState_Running, pause == 0);
}

void Entity::Show(int show)
{
    if ((show != 0) == (IsVisible() != 0))
        return;
    // Set before the renderables are gathered, so an entity with nothing to draw still records its
    // visibility.
    SetFlag(EntityState_Visible, show);
    ContainerList<Renderable*>* pList = RenderableList();
    pList->Clear();
    GetRenderables(pList);
    if (pList->GetSize() == 0)
        return;
    SceneManager* pScene = SceneManager::Instance();
    EntityHandle* pHandle = pScene->GetEntity(m_EntityID);
    if (show)
    {
        // Both lists are changed together here and in the branch below; updating only one would
        // leave a hidden entity in the other.
        pScene->AddRenderablesToRenderList(pHandle, pList);
        pScene->AddRenderablesToLightList(pHandle, pList);
    }
    else
    {
        pScene->RemoveRenderablesFromRenderList(pHandle, pList);
        pScene->RemoveRenderablesFromLightList(pHandle, pList);
    }
}

void Entity::ForceHide(int forceHide)
{
    int forced = (m_State & EntityState_ForceHidden) != 0 ? 1 : 0;
    if ((forceHide != 0) == (forced != 0))
        return;
    // Takes the renderables off the lists while the visible bit keeps the wanted state. From 28,
    // forcing runs Show(0), restores 28 and adds 32 to give 60. An entity already hidden has
    // nothing listed, so only the forced bit changes.
    if (m_State & EntityState_Visible)
    {
        int remembered = m_State;
        // Show returns early when the visible bit already matches, so the bit is dropped first to
        // make it add the renderables. Releasing from 60 goes to 52, Show(1) brings back 60, and
        // the line at the end leaves 28.
        if (!forceHide)
            SetFlag(EntityState_Visible, 0);
        Show(!forceHide);
        m_State = remembered;
    }
    SetFlag(EntityState_ForceHidden, forceHide);
}

void Entity::SetDeltaValueMatrix(const char* pName, const Matrix* pMatrix)
{
    // Other names are ignored without a message, since tracks meant for derived classes may arrive
    // here.
    if (pName == nullptr || pMatrix == nullptr || strcmp(pName, "Transform") != 0)
        return;
    const Matrix* pProposed = GetProposedWorldMatrix();
    if (pProposed == nullptr)
        return;
    Matrix product;
    // The delta is the left factor, and swapping the two would apply it in another frame. The
    // product gets its own matrix because the current one is still being read.
    Math::Multiply(&product, *pMatrix, *pProposed);
    SetProposedWorldMatrix(&product);
}

void Entity::PerformRenderEvent()
{
    NotImplemented();
}

void Entity::GetPosition(Vector* pOutPosition)
{
    // A class without a world matrix reports the origin, with w = 1 as for a point.
    const Matrix* pMatrix = GetWorldMatrix();
    *pOutPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    if (pMatrix != nullptr)
        pMatrix->GetTranslation(pOutPosition);
}

void Entity::GetProposedPosition(Vector* pOutPosition)
{
    const Matrix* pMatrix = GetProposedWorldMatrix();
    *pOutPosition = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    if (pMatrix != nullptr)
        pMatrix->GetTranslation(pOutPosition);
}

const Matrix* Entity::GetProposedWorldMatrix()
{
    NotImplemented();
    // Null lets callers such as SetDeltaValueMatrix give up, and the copying overload fall back to
    // the identity, when the assertion does not stop the program.
    return nullptr;
}

void Entity::SetProposedWorldMatrix(const Matrix*)
{
    NotImplemented();
}

const Matrix* Entity::GetPreviousWorldMatrix()
{
    NotImplemented();
    return nullptr;
}

void Entity::FireCollisionDetectedEvent(EntityHandle*, hkpContactPointConfirmedEvent*)
{
    NotImplemented();
}

void Entity::FireCollisionTestEvent(EntityHandle*, hkpContactPointAddedEvent*)
{
    NotImplemented();
}

EntityDesc* Entity::GetLoadingDesc()
{
    NotImplemented();
    return nullptr;
}

void Entity::GetWorldMatrix(Matrix* pWorldMatrix)
{
    const Matrix* pMatrix = GetWorldMatrix();
    *pWorldMatrix = pMatrix != nullptr ? *pMatrix : Math::IdentityMatrix;
}

void Entity::GetProposedWorldMatrix(Matrix* pWorldMatrix)
{
    const Matrix* pMatrix = GetProposedWorldMatrix();
    *pWorldMatrix = pMatrix != nullptr ? *pMatrix : Math::IdentityMatrix;
}

void Entity::GetPreviousWorldMatrix(Matrix* pWorldMatrix)
{
    const Matrix* pMatrix = GetPreviousWorldMatrix();
    *pWorldMatrix = pMatrix != nullptr ? *pMatrix : Math::IdentityMatrix;
}

void Entity::SetProposedPosition(const Vector* pPosition)
{
    const Matrix* pProposed = GetProposedWorldMatrix();
    if (pProposed == nullptr)
        return;
    // The whole matrix is copied and only its translation replaced, so rotation and scale survive
    // the move.
    Matrix moved(*pProposed);
    moved.SetTranslation(*pPosition);
    SetProposedWorldMatrix(&moved);
}

void Entity::DrawBoundingBoxes()
{
    // Uses a list of its own, so drawing does not disturb the shared one that Show fills.
    ContainerList<Renderable*> renderables(32, -1, 2147483647);
    GetRenderables(&renderables);
    for (int i = 0; i < renderables.GetSize(); ++i)
        renderables.Get(i)->DrawBoundingBoxes();
}

Entity* Entity::LoadEntity(IXMLReader* pIXMLReader)
{
    void*       hTag = pIXMLReader->GetCurrentTag();
    const char* pType = hTag != nullptr ? ObjectUtil::GetObjectType(pIXMLReader) : nullptr;
    // Reading the type may move the reader, so the tag is put back here for the early return and
    // again after creation.
    pIXMLReader->SetCurrentTag(hTag);
    if (pType == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "Entity::LoadEntity - an element without a type is skipped.\n");
        return nullptr;
    }
    Entity* pEntity;
    {
        // The inner block ends the heap scope and the allocation tracking as soon as the entity is
        // made; the tracker books the allocations under the type name.
        AllocationScope            scope(MemoryManager::Instance()->GetCurrentHeap());
        ProfilerAllocTracker_Scope tracker(pType);
        pEntity = CreateEntity(pType);
    }
    pIXMLReader->SetCurrentTag(hTag);
    return pEntity;
}

void Entity::Register()
{
    // Twice would run every state command twice.
    static bool s_Registered = false;
    EventSystem::Channel* pChannel = TEntityTypeChannel<EntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr || s_Registered)
        return;
    // Set only once a channel exists, so a call made too early does nothing and a later one can
    // still register.
    s_Registered = true;
    pChannel->AddHandler("ForceActivate", &Entity::OnActivate);
    pChannel->AddHandler("Deactivate", &Entity::OnDeactivate);
    pChannel->AddHandler("Enable", &Entity::OnEnable);
    pChannel->AddHandler("Show", &Entity::OnShow);
    pChannel->AddHandler("SendCustomEvent", &Entity::OnSendCustomEvent);
}

void Entity::OnActivate(EntityHandle* pMe)
{
    // Lookup turns the handle into an entity, and a null result drops the event. The call that
    // follows is virtual, so a container reached this way switches its members too.
    Entity* pEntity = EntityHandle::Lookup(pMe, Entity::Type, __FILE__, __LINE__);
    if (pEntity != nullptr)
        pEntity->Enable(1);
}

void Entity::OnDeactivate(EntityHandle* pMe)
{
    Entity* pEntity = EntityHandle::Lookup(pMe, Entity::Type, __FILE__, __LINE__);
    if (pEntity != nullptr)
        pEntity->Enable(0);
}

void Entity::OnEnable(EntityHandle* pMe, int enable)
{
    Entity* pEntity = EntityHandle::Lookup(pMe, Entity::Type, __FILE__, __LINE__);
    if (pEntity != nullptr)
        pEntity->Enable(enable);
}

void Entity::OnShow(EntityHandle* pMe, int show)
{
    Entity* pEntity = EntityHandle::Lookup(pMe, Entity::Type, __FILE__, __LINE__);
    if (pEntity != nullptr)
        pEntity->Show(show);
}

void Entity::OnSendCustomEvent(EntityHandle* pMe, const char* pEventName, int userData)
{
    Entity* pEntity = EntityHandle::Lookup(pMe, Entity::Type, __FILE__, __LINE__);
    // Forwards an event from the shared type channel to the channel of this one entity, where its
    // own listeners are. An entity that is not initialized has no channel, and the event is
    // dropped.
    if (pEntity != nullptr && pEntity->m_pChannel != nullptr)
        pEntity->m_pChannel->Send("CustomEvent", pMe, pEventName, userData);
}

EntityDesc::EntityDesc()
    : m_WorldMatrix(Math::IdentityMatrix), m_EntityID(), m_AddNameToLookup(0), m_Enabled(1), m_TickOrder(1000.0f),
      m_Name()
{
}

int EntityDesc::Populate(IXMLReader* pIXMLReader)
{
    void* hRemembered = pIXMLReader->GetCurrentTag();
    // Without a current tag there is nothing to search, so that case joins the missing part: an
    // error is logged and 0 returned, on which the derived descriptions stop as well.
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, Entity::Type.Name) : nullptr;
    int   result = 0;
    if (hBase == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "EntityDesc::Populate - no %s part in the level data; re-export the level.\n",
                     Entity::Type.Name);
    }
    else
    {
        pIXMLReader->SetCurrentTag(hBase);
        // Null and zero are what ReadBaseBlock rejects, so a "Data" value that leaves them unset
        // ends as a failure.
        const void*   pData = nullptr;
        unsigned long size = 0;
        ObjectUtil::GetBytes(pIXMLReader, "Data", &pData, &size);
        result = ReadBaseBlock(pData, size);
    }
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

int EntityDesc::ReadBaseBlock(const void* pData, unsigned long size)
{
    // The name is the only field of variable length: its terminator must lie inside the block with
    // the four bytes of the last field after it.
    const char* pBytes = static_cast<const char*>(pData);
    const void* pNul = pData != nullptr && size > BASE_BLOCK_NAME_OFFSET
                           ? memchr(pBytes + BASE_BLOCK_NAME_OFFSET, '\0', size - BASE_BLOCK_NAME_OFFSET)
                           : nullptr;
    // Checked before any field is read, so a rejected block leaves the description unchanged. For
    // the name "abc" the terminator is 3 bytes past the name offset, so the block must reach 3 + 1
    // + 4 = 8 bytes past it; with 7 it is refused.
    if (pData == nullptr || size < BASE_BLOCK_MIN_SIZE || pNul == nullptr ||
        (unsigned long)(static_cast<const char*>(pNul) - pBytes) + 1 + 4 > size)
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "EntityDesc::Populate - the entity's \"Data\" block (%lu bytes) is short or its name is not "
                     "terminated; the entity is skipped.\n",
                     size);
        return 0;
    }
    PlatformStream stream(pData, size);
    // Each read advances the stream, so this order is the layout of the block and must match what
    // wrote it. The flag after the name has no fixed offset and can only be reached by reading the
    // name first.
    stream.Get(&m_EntityID, 1);
    stream.Get(&m_Enabled, 1);
    stream.Get(&m_TickOrder, 1);
    stream.Get(&m_WorldMatrix, 1);
    stream.GetString(m_Name, sizeof(m_Name));
    stream.Get(&m_AddNameToLookup, 1);
    return 1;
}
