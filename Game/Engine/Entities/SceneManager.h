// The scene: the live entities in tick order, their tick and pause-tick every frame with time scale
// and tick intervals, lookups by identifier and exported name, scene assets brought live at the safe
// point of the frame, removals only while no frame is drawn; the fixed-rate physics step and the
// viewports.
#pragma once

#include "Engine/Containers/ContainerHashTable.h"
#include "Engine/Containers/ContainerList.h"
#include "Engine/Containers/HashFunctions.h"
#include "Engine/Entities/EntityID.h"
#include "Engine/Events/EventSystem.h"
#include "Engine/Math/Vector.h"

class AssetHandle;
class Entity;
class EntityHandle;
class IViewport;
class Light;
class Renderable;
class hkBool;
class hkVector4;
class hkpRigidBody;
class hkpWorld;

// One entity hit by an entity-list ray cast.
struct RayCastEntityResult
{
    EntityHandle* pEntityHit;    // never null in a stored result
    float         HitDistance;   // ray length × hit fraction
    Vector        HitLocation;   // start + direction × HitDistance

    bool operator==(const RayCastEntityResult& other) const { return pEntityHit == other.pEntityHit; }
};
class Camera;
class RenderableSearch;
class RenderableSearchResult;

class SceneManager
{
public:
    enum { SCENEMANAGER_MAX_VIEWPORTS = 5 };
    // What the distance form of CastRay returns when nothing was hit: the float just below the largest.
    static const float RAYCAST_MISS_DISTANCE;
    // Length of every physics world step.
    static const float PHYSICS_STEP_SECONDS;

    static SceneManager* Instance();

    void Initialize();
    void Uninitialize();
    // With the engine's timestamp and delta clamp.
    void Tick();
    // timestamp: seconds of unscaled engine time; deltaClamp: the largest delta an entity is given.
    void Tick(float timestamp, float deltaClamp);
    void RenderSafeUpdate();
    void GetInputs();
    // Unless paused: the contact markers age, then "PreTickPhysics" with the frame's delta.
    void StartPhysics();
    // Unless paused: fixed 1/30 s world steps from the accumulator, "PostTickPhysics", the world
    // manager's frame end, then every entity's Update.
    void FinishPhysics();
    // The same with a given frame delta in place of the engine's.
    void StartPhysics(float deltaSeconds);
    void FinishPhysics(float deltaSeconds);
    void      SetGravity(Vector gravity);
    hkpWorld* GetPhysicsWorld();

    // Closest hit between two points; the outputs are written only on a hit. pLayersToTest is read
    // for the user ray-cast layer only ("All" or layer names).
    hkBool CastRay(short rayLayer, const Vector& fromPoint, const Vector& toPoint, float* hitFractionOut,
                   hkVector4* normalWSOut, EntityHandle** pEntityHit = nullptr, const char* pLayersToTest = nullptr,
                   hkpRigidBody** pRigidBodyHit = nullptr);
    // Distance to the closest hit along direction × rayLength, or RAYCAST_MISS_DISTANCE with the
    // hit point and normal untouched.
    float CastRay(short rayLayer, const Vector& point, const Vector& direction, Vector* pHitPoint, Vector* pRayNormal,
                  float rayLength, EntityHandle** pEntityHit = nullptr, const char* pLayersToTest = nullptr,
                  hkpRigidBody** pRigidBodyHit = nullptr);
    // Every entity along the ray, nearest first, each once; 1 when the ray hit anything at all.
    // The results are shared by all callers until the next such cast.
    int           CastRayToEntityList(short rayLayer, const Vector& point, const Vector& direction, float rayLength,
                                      const char* pLayersToTest);
    EntityHandle* GetNextEntityFromRayCast(Vector* pHitPoint, float* pHitDistance);

    // block: live now; otherwise at the next render-safe update.
    void AddSceneAsset(AssetHandle* pSceneAssetHandle, int block);
    void AddQueuedScenes();

    // Refuses a handle that is already in the scene.
    void          AddEntity(EntityHandle* pEntityHandle);
    // 1 when taken out; 0, with a report and nothing changed, while a frame is being drawn.
    int           RemoveEntity(EntityHandle* pEntityHandle);
    void          AddEntityToLookup(EntityHandle* pEntityHandle);
    void          RemoveEntityFromLookup(EntityHandle* pEntityHandle);
    EntityHandle* GetEntityFromLookup(const char* pEntityName);
    EntityHandle* GetEntity(const EntityID& entityId);
    int           GetNumEntities() const { return m_EntityList.m_Size - m_NumVacated + m_AddedEntityList.m_Size; }
    EntityHandle* GetEntityByIndex(int index);
    void          GetEntityByType(unsigned int entityType, ContainerList<EntityHandle*>* pEntityList);
    ContainerList<EntityHandle*>* GetCharacterEntityList() { return &m_CharacterEntityList; }
    void          CreateDependency(EntityHandle* pDriverHandle, EntityHandle* pDrivenHandle);
    void          RemoveDependency(EntityHandle*, EntityHandle*) {}

    void Pause(int pause, int fromUI, int fromTRC);
    // Pauses the game and lets exactly one frame run: its tick ticks, its physics step ends the step.
    void SingleStep()
    {
        Pause(1, 0, 0);
        m_StepPaused = 1;
    }
    int  IsPaused() const { return m_TRCPaused || m_Paused || m_UIPaused; }
    int  IsUIPaused() const { return m_UIPaused || m_TRCPaused; }
    int  IsTRCPaused() const { return m_TRCPaused; }
    int  IsStepPaused() const { return m_StepPaused; }
    int  AreTimingControlsActive() const { return m_TimingControlsActive; }
    // Any of the four pause sources: the frame pause-ticks and physics does not step.
    int  IsPausedThisFrame() const;

    void  SetTimeScale(float timeScale) { m_TimeScale = timeScale; }
    float GetTimeScale() const { return m_TimeScale; }
    EventSystem::Channel* GetChannel() const { return m_pChannel; }
    unsigned int GetNumEntitiesTicked() const { return m_NumEntitiesTicked; }

    // Render and light lists: kept by the scene's visibility search and light list.
    void AddRenderablesToRenderList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void RemoveRenderablesFromRenderList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void AddRenderablesToLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void RemoveRenderablesFromLightList(EntityHandle* pEntityHandle, ContainerList<Renderable*>* pList);
    void RebuildLightLists();
    int  IsEntityInRenderList(EntityHandle* pEntityHandle);
    void AddLight(Light* pLight);
    int  RemoveLight(Light* pLight);
    int  GetNumLights() const;
    Light* GetLight(int index);
    RenderableSearch* GetRenderableSearch();
    void RunVisibilitySearch(Camera* pCamera, RenderableSearchResult* pResult);

    // At most five, each name once; null for a sixth (asserting) or a name already held (silently).
    IViewport*   AddIViewport(const char* pName);
    IViewport*   GetIViewport(const char* pName);
    unsigned int GetNumViewports() const { return m_NumViewports; }
    IViewport*   GetIViewport(unsigned int index);

    unsigned int GetPhysicsStepCount() const { return m_PhysicsStepCount; }
    float        GetPhysicsDeltaSeconds() const { return m_PhysicsDeltaSeconds; }
    // A fresh start with nothing carried over (tests and tools).
    void         ResetPhysicsDeltaSeconds() { m_PhysicsDeltaSeconds = 0.0f; }

    // The entity whose Tick or PauseTick runs; actions run for another entity set it and restore it.
    static EntityHandle* m_pCurrentEntityHandle;

private:
    SceneManager();
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    template <int RequiredState, bool IsPauseTick, bool IsProfiling>
    unsigned int TickEntities(float timestamp, float deltaClamp);

    // A live entity: its handle and, beside it, its entity and the tick order it was placed by, so
    // neither the tick nor the search for a place follows a pointer. A removed entity leaves its
    // place vacant (null handle and entity, order kept) until the list is next settled.
    struct SceneEntry
    {
        EntityHandle* pHandle;
        Entity*       pEntity;
        float         order;
    };

    // Joins the entities waiting to be placed, after every one of the same tick order; 0 when there
    // is no room for it.
    int  QueueEntry(const SceneEntry& entry);
    // Closes the vacant places and merges the waiting entities into the tick order, in one pass each.
    void SettleEntityList();
    // The same for the tick: the settled list is written into the snapshot and copied back; 0, with
    // nothing changed, when either list has no room.
    int  SettleIntoSnapshot();
    // Where the handle is in a list kept in ascending tick order, or -1.
    static int FindEntry(const ContainerList<SceneEntry>& list, EntityHandle* pEntityHandle);
    // Takes the handle out of the tick order or out of those waiting; 0 when it is in neither.
    int  RemoveEntry(EntityHandle* pEntityHandle);

    typedef ContainerHashTable<const EntityID*, EntityHandle*, EntityIDHash<EntityID>> EntityIDHashTable;
    typedef ContainerHashTable<const char*, EntityHandle*, NoCaseHash<const char*>>    EntityNameHashTable;

    typedef ContainerHashTable<const char*, IViewport*, StandardHash<const char*>> ViewportHashTable;

    IViewport*                   m_pIViewport[SCENEMANAGER_MAX_VIEWPORTS];
    unsigned int                 m_NumViewports;
    ViewportHashTable            m_ViewportHash;
    ContainerList<RayCastEntityResult> m_RayCastCollisionEntityList;
    int                          m_RayCastCollisionEntityListCurrentIndex;
    EntityNameHashTable          m_EntityNameLookup;
    EntityIDHashTable            m_EntityIDHash;
    ContainerList<SceneEntry>    m_EntityList;
    // Added since the list was last settled, in ascending tick order: adding never moves the list.
    ContainerList<SceneEntry>    m_AddedEntityList;
    // The tick's snapshot; taken again only when the set has changed since the last one. An entity
    // removed while the tick runs leaves its place here vacant too.
    ContainerList<SceneEntry>    m_CopiedEntityList;
    int                          m_EntityListChanged;
    int                          m_NumVacated;   // vacant places in m_EntityList
    int                          m_TickInProgress;
    ContainerList<EntityHandle*> m_RemovedEntityList;
    ContainerList<EntityHandle*> m_CharacterEntityList;
    ContainerList<AssetHandle*>  m_SceneAssetQueue;
    int                          m_TimingControlsActive;
    int                          m_TRCPaused;
    int                          m_UIPaused;
    int                          m_Paused;
    int                          m_StepPaused;
    int                          m_SlowMotion;
    int                          m_FastForward;
    EventSystem::Channel*        m_pChannel;
    float                        m_TimeScale;
    float                        m_PhysicsDeltaSeconds;   // unstepped remainder, carried across frames
    unsigned int                 m_PhysicsStepCount;
    unsigned int                 m_NumEntitiesTicked;
};
