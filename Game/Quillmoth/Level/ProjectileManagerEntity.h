// The level's projectiles: a fixed pool of physics bodies per projectile type, built when the level
// starts, fired by type name, moved before every physics step along a line, an arc or as free bodies,
// and ended by a hit, their lifetime or their range. The shooter is never hit by its own shot.
#pragma once

#include "Engine/Containers/ContainerList.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityDesc.h"
#include "Engine/Math/Vector.h"
#include "Engine/Math/Volume.h"

#include <vector>

class AssetHandle;
class EntityHandle;
class IXMLReader;
class hkpRigidBody;

enum ProjectileSimulationType
{
    ProjectileSimulationType_Linear = 0,
    ProjectileSimulationType_Simulated = 1,
    ProjectileSimulationType_Parabolic = 2
};

// Exact names; any other text asserts and gives Linear.
ProjectileSimulationType ProjectileSimulationTypeFromString(const char* pText);

class ProjectileTypeDesc
{
public:
    // The largest pool a type may ask for; level data beyond it is refused.
    enum { MAX_INSTANCES = 256 };

    // Reads the type's keys at the reader's current tag; 0 (with a line) for a block that cannot make a
    // pool, which then holds no projectile.
    int Populate(IXMLReader* pIXMLReader);

    int                      m_NumInstances = 0;
    float                    m_BaseDamage = 0.0f;
    float                    m_PoisonDamage = 0.0f;
    float                    m_PoisonDuration = 0.0f;
    float                    m_BaseMuzzleVelocity = 0.0f;
    char                     m_Name[32] = {};
    Volume                   m_CollisionVolume;
    ProjectileSimulationType m_SimulationType = ProjectileSimulationType_Linear;
    float                    m_MaxTravelDistance = 0.0f;
    float                    m_MaxLifetime = 0.0f;
    float                    m_HitRadius = 0.0f;
    Vector                   m_CenterOfMass;
    float                    m_Mass = 0.0f;
    float                    m_LinearDamping = 0.0f;
    float                    m_AngularDamping = 0.0f;
    float                    m_Friction = 0.0f;
    float                    m_Restitution = 0.0f;
    float                    m_TimeScale = 0.0f;
    AssetHandle*             m_pEffectAsset = nullptr;
};

class Projectile
{
public:
    int  IsActive() const { return m_Active; }
    void Deactivate();
    void Hit(const EntityHandle* pTarget, const Vector& point, const Vector& normal);

    ProjectileTypeDesc* m_pProjectileDesc = nullptr;
    hkpRigidBody*       m_pRigidBody = nullptr;
    EntityHandle*       m_pOwner = nullptr;
    float               m_Damage = 0.0f;
    float               m_PoisonDamage = 0.0f;
    float               m_PoisonDuration = 0.0f;
    float               m_MuzzleVelocity = 1.0f;
    float               m_ActiveTime = 0.0f;
    Vector              m_LaunchPoint = Vector(0.0f, 0.0f, 0.0f, 1.0f);
    Vector              m_LaunchDirection = Vector(0.0f, 0.0f, 1.0f, 0.0f);
    Vector              m_LaunchUp = Vector(0.0f, 1.0f, 0.0f, 0.0f);
    unsigned int        m_EffectID = 0;
    int                 m_Active = 0;
    // A free body's contact, heard inside the world's step and acted on before its next move.
    int                 m_HitPending = 0;
    EntityHandle*       m_pPendingHit = nullptr;
    Vector              m_PendingPoint;
    Vector              m_PendingNormal;
    // What a script handle made of this record keeps: it names the record's pool by a slot and that
    // slot's use, so the check of a kept handle neither walks the pools nor takes a new record at
    // the same address for this one (0: none, such handles are refused).
    unsigned long long  m_LiveKey = 0;
};

class ProjectileManagerEntityDesc : public EntityDesc
{
public:
    ProjectileManagerEntityDesc();
    ~ProjectileManagerEntityDesc() override;
    int Populate(IXMLReader* pIXMLReader) override;

    ContainerList<ProjectileTypeDesc> m_ProjectileTypes;
};

class ProjectileManagerEntity : public Entity
{
    DECLARE_ENTITY_TYPE(ProjectileManagerEntity)

public:
    // One type's pool. The records never move (the bodies point at them); `m_Order` lists them by
    // firing time, newest first.
    struct Pool
    {
        std::vector<Projectile> m_Projectiles;   // reserved once: never reallocated
        std::vector<int>        m_Order;
        int                     m_LiveSlot = -1;   // the pool's slot among the live pools (-1: none)
    };

    ProjectileManagerEntity();
    ~ProjectileManagerEntity() override;

    static void Register();

    void        Initialize(const EntityDesc* pEntityDesc) override;
    int         WantsPostInitialize() override { return 1; }
    void        PostInitialize(const EntityDesc* pEntityDesc) override;
    void        UnInitialize() override;
    void        Tick(float) override {}
    EntityDesc* GetLoadingDesc() override;
    void        FireCollisionDetectedEvent(EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent) override;
    void        FireCollisionTestEvent(EntityHandle* pOther, hkpContactPointAddedEvent* pEvent) override;

    // 1 when a free projectile was fired, 0 when the one fired longest ago was taken over (or when
    // the type is unknown or has no pool, firing nothing). -1 stands for the type's base values.
    int FireProjectile(const char* pType, Vector* pPosition, Vector* pLook, Vector* pUp, EntityHandle* pShooter = nullptr,
                       float damage = -1.0f, float muzzleVelocity = -1.0f);
    int GetProjectileTypeIndex(const char* pName);

    int                 GetNumProjectileTypes() const { return m_ProjectileTypes.m_Capacity > 0 ? m_ProjectileTypes.GetSize() : 0; }
    ProjectileTypeDesc* GetProjectileType(int index) { return &m_ProjectileTypes[index]; }
    int                 GetPoolSize(int typeIndex) const;
    // The pool's projectile at the given place in firing order (0: the newest).
    Projectile*         GetProjectileByAge(int typeIndex, int age);
    int                 GetNumActive(int typeIndex) const;

    void OnPreTickPhysics(float deltaSeconds);
    void OnPackageUnloaded(unsigned int packageId);

    // The manager of the running level, if there is one.
    static ProjectileManagerEntity* GetInstance() { return s_pInstance; }

    // Whether a projectile (by its m_LiveKey, in constant time) or a type record is one of a living
    // manager's, for script handles that outlive their manager.
    static int IsLiveProjectile(const void* pProjectile, unsigned long long liveKey);
    static int IsLiveProjectileType(const void* pType, unsigned long long liveKey);

private:
    int  NumPools() const { return m_ProjectileLists.m_Capacity > 0 ? m_ProjectileLists.GetSize() : 0; }
    void FreePools();
    void MoveProjectile(Projectile* pProjectile, float deltaSeconds);

    ContainerList<ProjectileTypeDesc> m_ProjectileTypes;
    ContainerList<Pool*>              m_ProjectileLists;
    EntityHandle*                     m_pOwnHandle;
    int                               m_Listening;

    static ProjectileManagerEntity* s_pInstance;
    // Linked through the managers themselves: a list that allocated would live in whichever heap was
    // current at the first manager's load and go with that heap's reset.
    static ProjectileManagerEntity* s_pFirstLive;
    ProjectileManagerEntity*        m_pNextLive;
};
