// Base class of everything placed in a level or made by code as a live object of the scene. Holds the
// heap it lives on, its identifier and name, the tick parameters the scene reads, the state bits and
// its own event channel, and the virtual interface through which the engine drives every entity.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Entities/EntityTypeChannel.h"
#include "Engine/Entities/EntityTypeDefinition.h"
#include "Engine/Events/EventSystem.h"

class EntityDesc;
class EntityHandle;
class EntityTypeChannel;
class IXMLReader;
class Matrix;
class PhysicsComponent;
class Renderable;
class Vector;
class hkpContactPointAddedEvent;
class hkpContactPointConfirmedEvent;

enum EntityState
{
    EntityState_None = 0,
    EntityState_CanTick = 1,
    EntityState_CanPauseTick = 2,
    EntityState_Enabled = 4,
    EntityState_Visible = 8,
    EntityState_Running = 16,
    EntityState_ForceHidden = 32,
    EntityState_ForcePaused = 64,
};

class Entity
{
public:
    static const EntityTypeDefinition<Entity> Type;

    Entity();
    virtual ~Entity();

    virtual void Initialize(const EntityDesc* pEntityDesc);
    virtual int  WantsPostInitialize() { return 0; }
    virtual void PostInitialize(const EntityDesc*) {}
    virtual void UnInitialize();
    virtual EntityTypeChannel* GetEntityTypeChannel();
    virtual unsigned int GetEntityType() = 0;
    // Classes derived directly from Entity answer for their own id alone: the base answers 0.
    virtual int  IsTypeOf(unsigned int type) = 0;
    virtual int  IsEnabled() { return (m_State & EntityState_Enabled) != 0 ? 1 : 0; }
    virtual void Enable(int enable);
    virtual void Pause(int pause);
    virtual void Show(int show);
    virtual void Tick(float) {}
    virtual void PauseTick(float) {}
    virtual const char* GetLuaObjectName(const char*) { return nullptr; }
    virtual void SetDeltaValueFloat(const char*, float) {}
    virtual void SetDeltaValueColor(const char*, const Vector*) {}
    virtual void SetDeltaValueVector(const char*, const Vector*) {}
    // "Transform" applies the matrix in the entity's own frame to the proposed world matrix.
    virtual void SetDeltaValueMatrix(const char* pName, const Matrix* pMatrix);
    virtual void PerformRenderEvent();
    virtual void GetPosition(Vector* pOutPosition);
    virtual void GetProposedPosition(Vector* pOutPosition);
    virtual const Matrix* GetWorldMatrix() { return nullptr; }
    virtual void GetRenderables(ContainerList<Renderable*>*) {}
    virtual PhysicsComponent* GetPhysicsComponent() { return nullptr; }
    virtual const Matrix* GetProposedWorldMatrix();
    virtual void SetProposedWorldMatrix(const Matrix* pWorldMatrix);
    virtual const Matrix* GetPreviousWorldMatrix();
    virtual void FireCollisionDetectedEvent(EntityHandle*, hkpContactPointConfirmedEvent*);
    virtual void FireCollisionTestEvent(EntityHandle*, hkpContactPointAddedEvent*);
    virtual void Update() {}
    virtual void RenderSafeUpdate() {}
    virtual EntityDesc* GetLoadingDesc();

    EntityID              GetEntityID() const { return m_EntityID; }
    const EntityID&       GetEntityIDRef() const { return m_EntityID; }
    const char*           GetName() const { return m_Name; }
    char                  GetHeapID() const { return m_HeapID; }
    EventSystem::Channel* GetChannel() const { return m_pChannel; }
    const char*           GetChannelName() const;
    int                   GetState() const { return m_State; }
    int                   IsVisible() const { return (m_State & EntityState_Visible) != 0 ? 1 : 0; }
    int                   IsNameExported() const { return m_IsNameExported; }
    float                 GetTickInterval() const { return m_TickInterval; }
    float                 GetLastTickTimestamp() const { return m_LastTickTimestamp; }
    float                 GetTickOrder() const { return m_TickOrder; }
    void                  SetLastTickTimestamp(float lastTickTimestamp) { m_LastTickTimestamp = lastTickTimestamp; }
    void                  SetTickOrder(float tickOrder) { m_TickOrder = tickOrder; }
    void                  SetTickInterval(float tickInterval) { m_TickInterval = tickInterval; }
    void                  SetCanTick(int canTick) { SetFlag(EntityState_CanTick, canTick); }
    void                  SetCanPauseTick(int canPauseTick) { SetFlag(EntityState_CanPauseTick, canPauseTick); }
    void                  ForceHide(int forceHide);
    // The class name ("MarkerEntity"), for labels of profiler scopes and messages.
    const char*           GetTypeName() { return EntityTypeDefinitionBase::GetClassName(GetEntityType()); }

    // Copies of the matrices the virtual operations give; the identity when a class has none.
    void GetWorldMatrix(Matrix* pWorldMatrix);
    void GetProposedWorldMatrix(Matrix* pWorldMatrix);
    void GetPreviousWorldMatrix(Matrix* pWorldMatrix);
    void SetProposedPosition(const Vector* pPosition);
    void DrawBoundingBoxes();

    // Creates the entity of the level-data element at the reader's current tag, on the current heap;
    // null for an element without "type" or of a type nobody registered. The tag is kept.
    static Entity* LoadEntity(IXMLReader* pIXMLReader);
    // Adds the base handlers to the root type channel; once, from the game root's type registration.
    static void Register();

    static void OnActivate(EntityHandle* pMe);
    static void OnDeactivate(EntityHandle* pMe);
    static void OnEnable(EntityHandle* pMe, int enable);
    static void OnShow(EntityHandle* pMe, int show);
    static void OnSendCustomEvent(EntityHandle* pMe, const char* pEventName, int userData);

protected:
    void SetFlag(int flag, int set) { m_State = set ? (m_State | flag) : (m_State & ~flag); }

    char                  m_HeapID;
    int                   m_IsNameExported;
    float                 m_TickInterval;
    float                 m_LastTickTimestamp;
    float                 m_TickOrder;
    int                   m_State;
    unsigned int          m_RequiresUnInitialize;
    char                  m_Name[64];
    EntityID              m_EntityID;
    EventSystem::Channel* m_pChannel;
};
