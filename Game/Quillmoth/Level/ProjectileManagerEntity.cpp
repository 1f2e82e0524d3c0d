/*
 * Keeps a fixed pool of rigid bodies for each projectile type read from level data, launches them
 * on request and moves them before each physics step. FireProjectile takes a record from the pool
 * and puts its body into the world; OnPreTickPhysics then settles contacts left by the last step
 * and calls MoveProjectile, which casts rays for linear and parabolic shots, while simulated ones
 * report through the collision events. Hit and Deactivate take the body out again, ready for
 * reuse. Bodies, scripts and characters hold raw pointers to the records, so a pool never grows
 * once built, and a table of live slots tells whether a kept pointer still counts.
 */
#include "Quillmoth/Level/ProjectileManagerEntity.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/IXMLReader.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/CharacterCollisionListener.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/CollisionLayer.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Render/Effects/EffectsManager.h"
#include "Engine/Script/Binding/EngineModule.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Collide/Shape.h"
#include "Host/Havok/Dynamics/CharacterProxy.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Quillmoth/Level/LevelEntityBinding.h"

#include <float.h>
#include <math.h>
#include <string.h>
#include <strings.h>

DEFINE_ENTITY_TYPE(ProjectileManagerEntity, "ProjectileManagerEntity", Entity,
                   "VX.Data.Level.ProjectileManagerEntityData")

ProjectileManagerEntity* ProjectileManagerEntity::s_pInstance = nullptr;
// Head of a linked list through m_pNextLive of the managers constructed and not yet destroyed.
// s_pInstance differs: it is the manager that last finished PostInitialize.
ProjectileManagerEntity* ProjectileManagerEntity::s_pFirstLive = nullptr;

namespace
{
RegistryBool g_ProjectileRenderDebugSphere("Projectiles", "RenderDebugSphere", false);
RegistryBool g_ProjectileRenderDebugMatrix("Projectiles", "RenderDebugMatrix", false);
RegistryBool g_ProjectileRenderDebugRays("Projectiles", "RenderDebugRays", false);

// Object names looked up in this order in the level data. A missing one is skipped, so a type's
// index can differ from its place here; callers go by name through GetProjectileTypeIndex.
const char* const kProjectileTypeObjects[] = {"WebShotProjectileType", "TB1_RangedShotProjectileType",
                                              "HRN_BloodSpurtProjectileType"};

// Level data is checked before it builds bodies: a value no pool can use is refused with a line.
bool ProjectileFinite(float value)
{
    return isfinite(value) != 0;
}

// Gives the entity the body belongs to, not the shooter of a projectile. For a projectile's body
// that is the manager, whose handle PostInitialize attaches.
EntityHandle* ProjectileOwnerOf(const hkpWorldObject* pObject)
{
    if (pObject == nullptr || !pObject->hasProperty(EntityHandleProperty))
        return nullptr;
    return static_cast<EntityHandle*>(pObject->getProperty(EntityHandleProperty).getPtr());
}

// Null unless the collidable is a rigid body made by PostInitialize, which is where
// ProjectileProperty is attached. Phantoms are sorted out first because hkGetRigidBody only fits
// rigid bodies.
Projectile* ProjectileOfCollidable(const hkpCollidable* pCollidable)
{
    hkpRigidBody* pBody = pCollidable != nullptr && pCollidable->getType() != hkpCollidable::BROAD_PHASE_PHANTOM
                              ? hkGetRigidBody(pCollidable)
                              : nullptr;
    if (pBody == nullptr || !pBody->hasProperty(ProjectileProperty))
        return nullptr;
    return static_cast<Projectile*>(pBody->getProperty(ProjectileProperty).getPtr());
}

// The nearest hit of the ray that is not the projectile's own body: a ray starts inside its body.
class ProjectileRayCollector : public hkpRayHitCollector
{
public:
    explicit ProjectileRayCollector(const hkpRigidBody* pOwnBody) : m_pOwnBody(pOwnBody) {}
    void addRayHit(const hkpWorldRayCastOutput& hit) override
    {
        if (hit.m_rootCollidable == nullptr || hit.m_rootCollidable == m_pOwnBody->getCollidable())
            return;
        // Hits arrive in no promised order, so the smallest fraction is kept: after 0.5 a hit at
        // 0.3 replaces it, and a later 0.4 is dropped.
        if (m_Best.hasHit() && m_Best.m_hitFraction <= hit.m_hitFraction)
            return;
        m_Best = hit;
    }
    const hkpRigidBody*   m_pOwnBody;
    hkpWorldRayCastOutput m_Best;
};

// The defaults mean no hit: a null entity and the largest distance. A struck object that carries
// no entity handle also leaves pEntity null, but with its distance, point and normal filled in.
struct ProjectileRayHit
{
    EntityHandle* pEntity = nullptr;
    float         distance = FLT_MAX;
    Vector        point;
    Vector        normal;
};

// Casts from the given point over length times direction and reports the nearest foreign hit. The
// direction should have length 1, or the returned distance is not in world units.
ProjectileRayHit ProjectileCastRay(hkpWorld* pWorld, const hkpRigidBody* pOwnBody, const Vector& from,
                                   const Vector& direction, float length)
{
    ProjectileRayHit result;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // lengths; a projectile that did not move casts nothing.
    if (pWorld == nullptr || !(length > 0.0f) || !ProjectileFinite(length))
        return result;
    hkpWorldRayCastInput input;
    input.m_from = from;
    Vector to = from + direction * length;
    input.m_to = to;
    // The ray carries the same filter info as the projectile bodies, so it is filtered by the same
    // layer.
    input.m_filterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_Projectiles, 0, 0, 0);
    ProjectileRayCollector collector(pOwnBody);
    pWorld->castRay(input, collector);
    if (!collector.m_Best.hasHit())
        return result;
    const hkpCollidable* pRoot = collector.m_Best.m_rootCollidable;
    // The root collidable may belong to a phantom or a body, and each has its own accessor; both
    // end as a world object, which is all the handle lookup needs.
    const hkpWorldObject* pObject = pRoot->getType() == hkpCollidable::BROAD_PHASE_PHANTOM
                                        ? static_cast<const hkpWorldObject*>(hkGetPhantom(pRoot))
                                        : static_cast<const hkpWorldObject*>(hkGetRigidBody(pRoot));
    result.pEntity = ProjectileOwnerOf(pObject);
    // The fraction runs from 0 to 1 along the ray: with length 40 and fraction 0.25 the hit lies
    // 10 from the start.
    result.distance = length * collector.m_Best.m_hitFraction;
    result.point = from + direction * result.distance;
    result.normal = collector.m_Best.m_normal;
    return result;
}

void ProjectileRemoveFromWorld(hkpRigidBody* pBody)
{
    HavokWorldScopedWriteLock lock;
    if (pBody != nullptr && lock.GetWorld() != nullptr && pBody->getWorld() == lock.GetWorld())
        lock.GetWorld()->removeEntity(pBody);
}

// Drives a keyframed body to the target over the step: velocity from the distance, rotation set.
void ProjectileKeyframe(hkpRigidBody* pBody, const Vector& target, const Matrix& rotation, float invDeltaSeconds)
{
    Vector now;
    now = pBody->getPosition();
    // From 0 to 20 in a step of 0.02 seconds gives 20 * 50 = 1000. The physics step then covers
    // the distance, so the body sweeps to the target instead of jumping there.
    Vector velocity = (target - now) * invDeltaSeconds;
    velocity.SetW(0.0f);
    pBody->setLinearVelocity(velocity);
    pBody->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    Matrix oriented = rotation;
    // The transform is set at the present position on purpose of rotation alone; using the target
    // here would add the step's movement twice.
    oriented.SetTranslation(now);
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, oriented);
    pBody->setTransform(transform);
}

// Two captureless lambdas, used as plain function pointers: the first gives a projectile's
// shooter, the second ends its flight through Hit. Register hands the table to the character code,
// which thus needs no knowledge of Projectile.
const CharacterProjectileCalls kProjectileCharacterCalls = {
    [](Projectile* pProjectile) -> EntityHandle* { return pProjectile != nullptr ? pProjectile->m_pOwner : nullptr; },
    [](Projectile* pProjectile, EntityHandle* pCharacter, const hkVector4& position, const hkVector4& normal) {
        if (pProjectile != nullptr)
        {
            Vector point, n;
            point = position;
            n = normal;
            pProjectile->Hit(pCharacter, point, n);
        }
    }};
} // namespace

ProjectileSimulationType ProjectileSimulationTypeFromString(const char* pText)
{
    // The index found is cast straight to the enum, so the names must stay in the order of its
    // values. The comparison is case-sensitive, and an unknown or null text falls back to Linear
    // after the assert.
    static const char* const kNames[] = {"Linear", "Simulated", "Parabolic"};
    for (int i = 0; i < 3; ++i)
        if (pText != nullptr && strcmp(pText, kNames[i]) == 0)
            return (ProjectileSimulationType)i;
    VX_ASSERT(FALSE, "No matching enum found for %s", pText != nullptr ? pText : "(null)");
    return ProjectileSimulationType_Linear;
}

// Reads one type and checks it. A number missing from the data becomes 0. A refused type returns 0
// with m_NumInstances at 0, which later gives it an empty pool.
int ProjectileTypeDesc::Populate(IXMLReader* pIXMLReader)
{
    ObjectUtil::GetInt(pIXMLReader, "NumInstances", &m_NumInstances, 0);
    ObjectUtil::GetString(pIXMLReader, "Name", m_Name, sizeof(m_Name), "");
    ObjectUtil::GetFloat(pIXMLReader, "BaseDamage", &m_BaseDamage, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "BaseMuzzleVelocity", &m_BaseMuzzleVelocity, 0.0f);
    ObjectUtil::GetVolume(pIXMLReader, "CollisionVolume", &m_CollisionVolume);
    const char* pSimulation = ObjectUtil::GetEnum(pIXMLReader, "SimulationType", nullptr);
    if (pSimulation == nullptr)
    {
        VX_ASSERT(FALSE, "Can't find simulation type for projectile type '%s', please fix and re-export!", m_Name);
        m_SimulationType = ProjectileSimulationType_Linear;
    }
    else
    {
        m_SimulationType = ProjectileSimulationTypeFromString(pSimulation);
    }
    ObjectUtil::GetFloat(pIXMLReader, "MaxTravelDistance", &m_MaxTravelDistance, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "MaxLifetime", &m_MaxLifetime, 0.0f);
    // The smallest of the three extents: a volume of 4 by 6 by 10 gives 4. MoveProjectile
    // lengthens a linear shot's ray by ten times this.
    m_HitRadius = Math::Min(Math::Min(m_CollisionVolume.GetWidth(), m_CollisionVolume.GetDepth()),
                            m_CollisionVolume.GetHeight());
    ObjectUtil::GetVector(pIXMLReader, "CenterOfMass", &m_CenterOfMass, Vector(0.0f, 0.0f, 0.0f, 0.0f));
    ObjectUtil::GetFloat(pIXMLReader, "Mass", &m_Mass, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "LinearDamping", &m_LinearDamping, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "AngularDamping", &m_AngularDamping, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "Friction", &m_Friction, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "Restitution", &m_Restitution, 0.0f);
    ObjectUtil::GetFloat(pIXMLReader, "TimeScale", &m_TimeScale, 0.0f);
    m_pEffectAsset = ObjectUtil::GetAssetHandle(pIXMLReader, "EffectsAsset", 1);

    // Checked together because one NaN or infinity here would spread into body positions and ray
    // lengths. The flag stays false once any value has failed.
    const float values[] = {m_BaseDamage, m_BaseMuzzleVelocity, m_MaxTravelDistance, m_MaxLifetime, m_Mass,
                            m_LinearDamping, m_AngularDamping, m_Friction, m_Restitution, m_TimeScale,
                            m_CollisionVolume.GetWidth(), m_CollisionVolume.GetHeight(), m_CollisionVolume.GetDepth()};
    bool finite = true;
    for (float value : values)
        finite = finite && ProjectileFinite(value);
    if (m_NumInstances < 0 || m_NumInstances > MAX_INSTANCES || !finite || m_Mass < 0.0f)
    {
        StatusPrintf(SU_Engine, SI_Error,
                     "Projectile type '%s': refused (NumInstances %d of at most %d, values must be finite, mass not "
                     "negative); it has no pool\n",
                     m_Name, m_NumInstances, (int)MAX_INSTANCES);
        m_NumInstances = 0;
        return 0;
    }
    return 1;
}

// Ends the flight and leaves the record ready for FireProjectile. A second call does nothing
// further, since the active flag and the effect ID are cleared as they are used; a contact still
// waiting is dropped too.
void Projectile::Deactivate()
{
    m_HitPending = 0;
    {
        // The inner braces release the world lock before the effects manager is called.
        HavokWorldScopedWriteLock lock;
        if (m_Active)
        {
            // The body must be in the locked world to be removed; it may have left already, or the
            // world may be gone, and then only the flag changes.
            if (m_pRigidBody != nullptr && lock.GetWorld() != nullptr && m_pRigidBody->getWorld() == lock.GetWorld())
                lock.GetWorld()->removeEntity(m_pRigidBody);
            m_Active = 0;
        }
    }
    if (m_EffectID != 0)
    {
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pEffects->TurnOff(m_EffectID, 0.1f);
        m_EffectID = 0;
    }
}

// Logs what was struck and retires the projectile. The active test makes the first hit count:
// later reports for the same flight return at once. A null target is allowed and logged as
// nothing.
void Projectile::Hit(const EntityHandle* pTarget, const Vector& point, const Vector&)
{
    if (!m_Active)
        return;
    Entity* pEntity = pTarget != nullptr ? pTarget->GetEntity() : nullptr;
    StatusPrintf(SU_Engine, SI_Info, "Projectile %s hit %s at %.0f %.0f %.0f\n",
                 m_pProjectileDesc != nullptr ? m_pProjectileDesc->m_Name : "?",
                 pEntity != nullptr ? pEntity->GetName() : "nothing", point.GetX(), point.GetY(), point.GetZ());
    Deactivate();
}

ProjectileManagerEntityDesc::ProjectileManagerEntityDesc()
{
    m_ProjectileTypes.Init(10, 5, 2147483647);
}

ProjectileManagerEntityDesc::~ProjectileManagerEntityDesc()
{
}

int ProjectileManagerEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    if (!EntityDesc::Populate(pIXMLReader))
        return 0;
    void* hRemembered = pIXMLReader->GetCurrentTag();
    // The types sit under this entity's own tag; when that is not found the tag the reader stood
    // on is searched instead.
    void* hOwn = ObjectUtil::GetBaseTag(pIXMLReader, ProjectileManagerEntity::Type.Name);
    if (hOwn == nullptr)
        hOwn = hRemembered;
    for (const char* pObject : kProjectileTypeObjects)
    {
        // The previous pass left the reader inside a type's tag, so each lookup starts again from
        // the entity's own.
        pIXMLReader->SetCurrentTag(hOwn);
        void* hType = ObjectUtil::GetObjectTag(pIXMLReader, pObject, 0);
        if (hType == nullptr)
        {
            VX_ASSERT(FALSE, "ProjectileManagerEntityDesc: %s not found!\n", pObject);
            continue;
        }
        pIXMLReader->SetCurrentTag(hType);
        ProjectileTypeDesc type;
        // The result is not needed: a refused type is still added, with no instances, so its name
        // can be found but firing it returns 0.
        type.Populate(pIXMLReader);
        m_ProjectileTypes.Add(type);
    }
    // Puts the reader back where the caller had it.
    pIXMLReader->SetCurrentTag(hRemembered);
    return 1;
}

namespace
{
// The live pools of every manager, in a table of the program's own (no heap: a pool outlives the
// heap that was current when the first was made). A slot's use grows each time a pool takes it.
struct ProjectileLiveSlot
{
    const ProjectileManagerEntity::Pool* pPool;
    unsigned int                         use;
};
// 4096 slots take 12 bits, which with the 20 index bits fill the lower half of a key. Changing one
// of them must keep the sum within 32, or slots would run into the use count. The slot count must
// stay a power of two, since IsLiveProjectile masks with it.
enum
{
    kProjectileLiveSlots = 4096,
    kProjectileIndexBits = 20
};
ProjectileLiveSlot s_ProjectileLiveSlots[kProjectileLiveSlots];
unsigned int       s_ProjectileNextSlot;

// Searches from the slot after the last one taken, so a freed slot rests as long as possible
// before it is used again. Returns -1 when the table is full; the pool still works, but its
// projectiles get key 0.
int TakeProjectileLiveSlot(const ProjectileManagerEntity::Pool* pPool)
{
    for (unsigned int tried = 0; tried < kProjectileLiveSlots; ++tried)
    {
        unsigned int slot = (s_ProjectileNextSlot + tried) % kProjectileLiveSlots;
        ProjectileLiveSlot& live = s_ProjectileLiveSlots[slot];
        if (live.pPool != nullptr)
            continue;
        live.pPool = pPool;
        // The count survives the pool that used the slot, so keys made for the former pool no
        // longer match. Zero is stepped over on wrap-around because it marks a key that is never
        // live.
        if (++live.use == 0)
            live.use = 1;
        s_ProjectileNextSlot = slot + 1;
        return (int)slot;
    }
    StatusPrintf(SU_Engine, SI_Warning, "ProjectileManagerEntity - more than %d projectile pools: scripts cannot keep their projectiles\n",
                 (int)kProjectileLiveSlots);
    return -1;
}

// Packs use, slot and index into one number: use 1, slot 2, index 3 gives 0x100200003. Without a
// slot, or with an index too big for its bits, the key is 0, which IsLiveProjectile refuses.
unsigned long long ProjectileLiveKey(int slot, int index)
{
    if (slot < 0 || index >= (1 << kProjectileIndexBits))
        return 0;
    return (unsigned long long)s_ProjectileLiveSlots[slot].use << 32 | (unsigned long long)slot << kProjectileIndexBits |
           (unsigned int)index;
}
} // namespace

// Links the new manager in front of the list, so its types can be found by IsLiveProjectileType
// from then on.
ProjectileManagerEntity::ProjectileManagerEntity() : m_pOwnHandle(nullptr), m_Listening(0), m_pNextLive(s_pFirstLive)
{
    s_pFirstLive = this;
}

ProjectileManagerEntity::~ProjectileManagerEntity()
{
    FreePools();
    // Walks the links rather than the managers, so removing the head needs no case of its own.
    for (ProjectileManagerEntity** ppLink = &s_pFirstLive; *ppLink != nullptr; ppLink = &(*ppLink)->m_pNextLive)
        if (*ppLink == this)
        {
            *ppLink = m_pNextLive;
            break;
        }
}

// Tells whether a pointer kept by a script still names a projectile. The pointer itself is only
// compared, not followed, so a stale one does no harm; pool, use count and index from the key must
// agree first, and then the address of that record.
int ProjectileManagerEntity::IsLiveProjectile(const void* pProjectile, unsigned long long liveKey)
{
    unsigned int use = (unsigned int)(liveKey >> 32);
    unsigned int slot = (unsigned int)(liveKey >> kProjectileIndexBits) & (kProjectileLiveSlots - 1);
    unsigned int index = (unsigned int)liveKey & ((1u << kProjectileIndexBits) - 1);
    const ProjectileLiveSlot& live = s_ProjectileLiveSlots[slot];
    if (use == 0 || live.pPool == nullptr || live.use != use || index >= live.pPool->m_Projectiles.size())
        return 0;
    return pProjectile == (const void*)&live.pPool->m_Projectiles[index];
}

// Compares addresses against the types of the managers in the list, without reading through the
// pointer.
int ProjectileManagerEntity::IsLiveProjectileType(const void* pType, unsigned long long)
{
    for (ProjectileManagerEntity* pManager = s_pFirstLive; pManager != nullptr; pManager = pManager->m_pNextLive)
        for (int i = 0; i < pManager->GetNumProjectileTypes(); ++i)
            if (pType == (const void*)pManager->GetProjectileType(i))
                return 1;
    return 0;
}

void ProjectileManagerEntity::Register()
{
    Type.Register();
    SetCharacterProjectileCalls(&kProjectileCharacterCalls);
    // The level entities' script classes come with the level entities.
    Engine_AddExtension(&LevelEntityBinding_Open);
}

EntityDesc* ProjectileManagerEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    return new ProjectileManagerEntityDesc;
}

void ProjectileManagerEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
}

// Builds the pools: copies the types out of the description, makes the bodies for each, then
// starts listening. Bodies are created outside the world and enter it only when fired.
void ProjectileManagerEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    SetCanTick(1);
    SetCanPauseTick(1);
    // Needed before the bodies are made, since each one carries this handle.
    m_pOwnHandle = SceneAsset::GetEntityHandle(m_EntityID);
    const ProjectileManagerEntityDesc* pDesc = static_cast<const ProjectileManagerEntityDesc*>(pEntityDesc);
    // Clears what an earlier run may have left, so a repeated call does not leak bodies or live
    // slots.
    FreePools();
    m_ProjectileTypes.Init(10, -1, 2147483647);
    m_ProjectileLists.Init(10, -1, 2147483647);
    // The types are copied in full before the first pool is built, because projectiles keep
    // pointers into this array and a later addition could move its elements.
    for (int i = 0; i < pDesc->m_ProjectileTypes.GetSize(); ++i)
        m_ProjectileTypes.Add(pDesc->m_ProjectileTypes[i]);

    {
        HavokWorldScopedWriteLock lock;
        for (int i = 0; i < GetNumProjectileTypes(); ++i)
        {
            ProjectileTypeDesc* pType = &m_ProjectileTypes[i];
            Pool*               pPool = new Pool;
            // Added even when the type has no instances, so that the same index fits both the type
            // and its pool.
            m_ProjectileLists.Add(pPool);
            if (pType->m_NumInstances <= 0)
                continue;
            pPool->m_LiveSlot = TakeProjectileLiveSlot(pPool);
            // Reserving the full count keeps the records in place while they are added. Each body
            // stores the address of its record, and a reallocation would leave those addresses
            // dangling.
            pPool->m_Projectiles.reserve(pType->m_NumInstances);
            pPool->m_Order.reserve(pType->m_NumInstances);
            for (int n = 0; n < pType->m_NumInstances; ++n)
            {
                hkpShape* pShape = HavokManager::GetShapeFromVolume(&pType->m_CollisionVolume);
                // Without a shape the pool simply ends here, shorter than m_NumInstances. Other
                // code therefore takes its size from the vector, not from the type.
                if (pShape == nullptr)
                    break;
                hkpRigidBodyCinfo info;
                info.m_shape = pShape;
                info.m_mass = pType->m_Mass;
                info.m_collisionFilterInfo = hkpGroupFilter::calcFilterInfo(CollisionLayer_Projectiles, 0, 0, 0);
                info.m_linearDamping = pType->m_LinearDamping;
                info.m_angularDamping = pType->m_AngularDamping;
                info.m_friction = pType->m_Friction;
                info.m_restitution = pType->m_Restitution;
                // A free body needs mass to fall; a massless one flies as the kit's default.
                info.m_motionType = pType->m_SimulationType == ProjectileSimulationType_Simulated && pType->m_Mass > 0.0f
                                        ? hkpMotion::MOTION_SPHERE_INERTIA
                                        : hkpMotion::MOTION_KEYFRAMED;
                // Keyframed bodies are moved by velocity alone, so they are given no mass.
                if (info.m_motionType == hkpMotion::MOTION_KEYFRAMED)
                    info.m_mass = 0.0f;
                info.m_qualityType = HK_COLLIDABLE_QUALITY_CRITICAL;
                info.m_maxLinearVelocity = 2000.0f;
                info.m_maxAngularVelocity = 7.5f;
                hkpRigidBody* pBody = new hkpRigidBody(info);
                // The body holds its own reference to the shape; this drops the one received from
                // GetShapeFromVolume.
                pShape->removeReference();
                Projectile projectile;
                projectile.m_pRigidBody = pBody;
                projectile.m_pProjectileDesc = pType;
                projectile.m_LiveKey = ProjectileLiveKey(pPool->m_LiveSlot, n);
                pPool->m_Projectiles.push_back(projectile);
                pPool->m_Order.push_back(n);
                pBody->addProperty(EntityHandleProperty, m_pOwnHandle);
                // Taken from the vector after the push, not from the local projectile, which ends
                // with this pass.
                pBody->addProperty(ProjectileProperty, &pPool->m_Projectiles[n]);
            }
        }
    }

    if (SceneManager::Instance()->GetChannel() != nullptr)
        SceneManager::Instance()->GetChannel()->AddHandler("PreTickPhysics", this,
                                                           &ProjectileManagerEntity::OnPreTickPhysics);
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->AddHandler("PackageUnloaded", this, &ProjectileManagerEntity::OnPackageUnloaded);
    // Lets UnInitialize remove the handlers only when they were added.
    m_Listening = 1;
    s_pInstance = this;
}

// Releases bodies, pools and types. It is reached from PostInitialize, UnInitialize and the
// destructor, so it has to cope with lists that are already empty. It does not touch effects;
// UnInitialize turns those off first through Deactivate.
void ProjectileManagerEntity::FreePools()
{
    HavokWorldScopedWriteLock lock;
    for (int i = 0; i < NumPools(); ++i)
    {
        Pool* pPool = m_ProjectileLists[i];
        for (int n = 0; n < (int)pPool->m_Projectiles.size(); ++n)
        {
            hkpRigidBody* pBody = pPool->m_Projectiles[n].m_pRigidBody;
            if (pBody == nullptr)
                continue;
            // A body still flying leaves the world first; the reference released below is the one
            // from its creation.
            if (lock.GetWorld() != nullptr && pBody->getWorld() == lock.GetWorld())
                lock.GetWorld()->removeEntity(pBody);
            pBody->removeReference();
        }
        // Empties the slot before the pool is deleted, so IsLiveProjectile cannot look into freed
        // memory.
        if (pPool->m_LiveSlot >= 0)
            s_ProjectileLiveSlots[pPool->m_LiveSlot].pPool = nullptr;
        delete pPool;
    }
    m_ProjectileLists.UnInit();
    // Last, because the projectiles point into the types.
    m_ProjectileTypes.UnInit();
}

// The handlers go first, so that no physics tick or package event can reach pools being taken
// down. Deactivate must come before FreePools, which destroys the records holding the effect IDs.
void ProjectileManagerEntity::UnInitialize()
{
    if (m_Listening)
    {
        if (SceneManager::Instance()->GetChannel() != nullptr)
            SceneManager::Instance()->GetChannel()->RemoveHandler("PreTickPhysics", this,
                                                                  &ProjectileManagerEntity::OnPreTickPhysics);
        Database* pDatabase = Core::GetDatabase();
        if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
            pDatabase->GetChannel()->RemoveHandler("PackageUnloaded", this, &ProjectileManagerEntity::OnPackageUnloaded);
        m_Listening = 0;
    }
    for (int i = 0; i < NumPools(); ++i)
    {
        Pool* pPool = m_ProjectileLists[i];
        for (int n = 0; n < (int)pPool->m_Projectiles.size(); ++n)
            pPool->m_Projectiles[n].Deactivate();
    }
    FreePools();
    // Another manager may have taken over as the instance since, and must keep that place.
    if (s_pInstance == this)
        s_pInstance = nullptr;
    Entity::UnInitialize();
}

// Ignores case and returns the first match. A null or unknown name asserts and gives -1, which
// FireProjectile turns into a return of 0.
int ProjectileManagerEntity::GetProjectileTypeIndex(const char* pName)
{
    for (int i = 0; pName != nullptr && i < GetNumProjectileTypes(); ++i)
        if (strcasecmp(m_ProjectileTypes[i].m_Name, pName) == 0)
            return i;
    VX_ASSERT(FALSE, "Couldn't find projectile type '%s' in ProjectileManager!", pName != nullptr ? pName : "(null)");
    return -1;
}

int ProjectileManagerEntity::GetPoolSize(int typeIndex) const
{
    if (typeIndex < 0 || typeIndex >= NumPools())
        return 0;
    return (int)m_ProjectileLists[typeIndex]->m_Projectiles.size();
}

// Age 0 is the most recently fired, because FireProjectile moves each record it uses to the front
// of m_Order. Before the first shot the order is that of creation.
Projectile* ProjectileManagerEntity::GetProjectileByAge(int typeIndex, int age)
{
    if (age < 0 || age >= GetPoolSize(typeIndex))
        return nullptr;
    Pool* pPool = m_ProjectileLists[typeIndex];
    return &pPool->m_Projectiles[pPool->m_Order[age]];
}

int ProjectileManagerEntity::GetNumActive(int typeIndex) const
{
    int count = 0;
    // Adding the flags counts them only because m_Active is 0 or 1.
    for (int n = 0; n < GetPoolSize(typeIndex); ++n)
        count += m_ProjectileLists[typeIndex]->m_Projectiles[n].m_Active;
    return count;
}

// Launches one projectile and returns 1 if an idle record was free. With the whole pool in flight
// the oldest shot is ended and fired anew, and the result is 0, as it also is when nothing can be
// fired; 0 alone does not tell these apart.
int ProjectileManagerEntity::FireProjectile(const char* pType, Vector* pPosition, Vector* pLook, Vector* pUp,
                                            EntityHandle* pShooter, float damage, float muzzleVelocity)
{
    int typeIndex = GetProjectileTypeIndex(pType);
    if (typeIndex < 0 || pPosition == nullptr || pLook == nullptr || pUp == nullptr)
        return 0;
    ProjectileTypeDesc* pDesc = &m_ProjectileTypes[typeIndex];
    // Exactly -1 asks for the type's own value, here and for the velocity below. Zero is taken as
    // given.
    if (damage == -1.0f)
        damage = pDesc->m_BaseDamage;
    if (muzzleVelocity == -1.0f)
        muzzleVelocity = pDesc->m_BaseMuzzleVelocity;

    HavokWorldScopedWriteLock lock;
    Pool* pPool = m_ProjectileLists[typeIndex];
    int   size = (int)pPool->m_Order.size();
    // An empty pool fires nothing.
    if (size == 0 || lock.GetWorld() == nullptr)
        return 0;
    // Starts at the last place, the oldest shot, which is used if the search finds no idle record.
    int place = size - 1;
    int result = 0;
    for (int i = 0; i < size; ++i)
        if (!pPool->m_Projectiles[pPool->m_Order[i]].m_Active)
        {
            place = i;
            result = 1;
            break;
        }
    int record = pPool->m_Order[place];
    // Shifts the newer entries back by one and puts the chosen record in front: with order 4 1 3 0
    // 2 and place 2 the result is 3 4 1 0 2.
    for (int i = place; i > 0; --i)
        pPool->m_Order[i] = pPool->m_Order[i - 1];
    pPool->m_Order[0] = record;
    Projectile* pProjectile = &pPool->m_Projectiles[record];
    // A recycled shot is still in the world; it has to leave before its body is added again, and
    // its old effect has to end before a new one is stored.
    if (pProjectile->m_Active)
        pProjectile->Deactivate();

    // The look vector is not normalised, so only one of length 1 makes the muzzle velocity the
    // real speed.
    Vector look = *pLook;
    look.SetW(0.0f);
    Matrix launch;
    launch.Set(*pPosition, look, *pUp);
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, launch);
    hkpRigidBody* pBody = pProjectile->m_pRigidBody;
    // Placed and stopped before it enters the world, so it does not appear where its last flight
    // ended or carry on with that speed.
    pBody->setTransform(transform);
    pBody->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    pBody->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    lock.GetWorld()->addEntity(pBody, HK_ENTITY_ACTIVATION_DO_ACTIVATE);

    pProjectile->m_Damage = damage;
    pProjectile->m_MuzzleVelocity = muzzleVelocity;
    pProjectile->m_pOwner = pShooter;
    pProjectile->m_LaunchPoint = *pPosition;
    pProjectile->m_LaunchPoint.SetW(1.0f);
    pProjectile->m_LaunchDirection = look;
    pProjectile->m_LaunchUp = *pUp;
    // Zero also tells MoveProjectile that this is the first step of the flight.
    pProjectile->m_ActiveTime = 0.0f;
    pProjectile->m_Active = 1;
    if (pDesc->m_pEffectAsset != nullptr)
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pProjectile->m_EffectID = pEffects->Play(pDesc->m_pEffectAsset, &launch);
    return result;
}

// Runs before each physics step, when bodies may be removed. Contacts recorded during the last
// step are settled first, so a projectile that has struck something does not move again.
void ProjectileManagerEntity::OnPreTickPhysics(float deltaSeconds)
{
    // Also turns away NaN, and keeps the divisions by the step time in MoveProjectile valid.
    if (!(deltaSeconds > 0.0f))
        return;
    AllocationScope scope("Engine", "ProjectileManager");
    for (int i = 0; i < NumPools(); ++i)
    {
        HavokWorldScopedWriteLock lock;
        Pool*                     pPool = m_ProjectileLists[i];
        for (int n = 0; n < (int)pPool->m_Projectiles.size(); ++n)
        {
            Projectile* pProjectile = &pPool->m_Projectiles[n];
            if (pProjectile->m_HitPending)
            {
                pProjectile->m_HitPending = 0;
                pProjectile->Hit(pProjectile->m_pPendingHit, pProjectile->m_PendingPoint, pProjectile->m_PendingNormal);
            }
            if (pProjectile->m_Active)
                MoveProjectile(pProjectile, deltaSeconds);
        }
    }
}

// Advances one active projectile by a step. Linear and parabolic shots are placed by formula from
// the launch point and elapsed time, so errors do not add up over the flight, and a ray finds what
// they strike. Simulated ones are left to the physics and only checked against their limits.
void ProjectileManagerEntity::MoveProjectile(Projectile* p, float dt)
{
    const ProjectileTypeDesc* pType = p->m_pProjectileDesc;
    hkpRigidBody*             pBody = p->m_pRigidBody;
    hkpWorld*                 pWorld = pBody->getWorld();
    const float               v = p->m_MuzzleVelocity;
    const Vector              d = p->m_LaunchDirection;
    const Vector              p0 = p->m_LaunchPoint;

    // Given once, before the time moves on from 0; after that gravity, damping and contacts own
    // the velocity.
    if (pType->m_SimulationType == ProjectileSimulationType_Simulated && p->m_ActiveTime == 0.0f)
        pBody->setLinearVelocity(d * v);
    p->m_ActiveTime += dt;
    const float t = p->m_ActiveTime;

    Matrix bodyMatrix;
    bodyMatrix = pBody->getTransform();
    Vector position;
    bodyMatrix.GetTranslation(&position);

    ProjectileRayHit hit;
    float            projectedVelocity = v;
    if (pType->m_SimulationType == ProjectileSimulationType_Linear)
    {
        // Distance flown by the end and by the start of this step; the ray starts from the latter,
        // so consecutive rays leave no gap.
        const float s = v * t;
        const float s0 = v * (t - dt);
        Vector      previous = p0 + d * s0;
        position = p0 + d * s;
        ProjectileKeyframe(pBody, position, bodyMatrix, 1.0f / dt);
        // Reaches past the step itself: with speed 1000, a step of 0.02 and a hit radius of 2 the
        // ray is 20 + 20 = 40 long.
        const float length = (s - s0) + 10.0f * pType->m_HitRadius;
        if (g_ProjectileRenderDebugRays)
            if (DebugGraphics* pDebug = Core::GetDebugGraphics())
            {
                Vector end = previous + d * length;
                pDebug->SetColor(0xFFFF0000u);
                pDebug->RenderVector(&previous, &end);
            }
        hit = ProjectileCastRay(pWorld, pBody, previous, d, length);
    }
    else if (pType->m_SimulationType == ProjectileSimulationType_Parabolic)
    {
        const float k = pType->m_TimeScale;
        // The time scale changes how fast the arc is run through, not its shape: at 2 the same
        // path takes half the time.
        const float u = k * t;
        const float u0 = k * (t - dt);
        // Offset from the launch point at scaled time w: straight along the launch direction, with
        // a drop growing by the square. Level flight at speed 1000 and w 0.5 gives 500 forward and
        // 490.5 * 0.25 = 122.625 down.
        auto        offset = [&](float w) {
            return Vector(w * v * d.GetX(), w * v * d.GetY() - 490.5f * w * w, w * v * d.GetZ(), 0.0f);
        };
        Vector previous = p0 + offset(u0);
        position = p0 + offset(u);
        Vector step = position - previous;
        float  length = Math::Magnitude(step);
        // Direction of the step, used to turn the body along its arc and to aim the ray. Without
        // movement the launch direction stands in, which avoids a division by zero.
        Vector e = length > 0.0f ? step * (1.0f / length) : d;
        Matrix oriented;
        oriented.Set(position, e, Math::YVector);
        oriented.SetOrthonormalize();
        ProjectileKeyframe(pBody, position, oriented, 1.0f / dt);
        hit = ProjectileCastRay(pWorld, pBody, previous, e, length);
        // The speed along the arc in this step, which includes the fall and the time scale; the
        // other types report the muzzle velocity.
        projectedVelocity = length / dt;
    }

    // A hit counts when it has an entity, is not at distance 0 and is not the shooter. Projectile
    // bodies carry the manager's handle, so the last condition lets parabolic shots pass other
    // projectiles. Simulated shots cast no ray and so come out false here.
    bool isHit = hit.pEntity != nullptr && hit.distance != 0.0f && hit.pEntity != p->m_pOwner &&
                 !(pType->m_SimulationType == ProjectileSimulationType_Parabolic && hit.pEntity == m_pOwnHandle);
    if (isHit)
    {
        Entity* pTarget = hit.pEntity->GetEntity();
        // Characters are told in the form of a Havok character interaction event, built here
        // because a ray hit produces none.
        if (pTarget != nullptr && pTarget->IsTypeOf(CharacterEntity::Type.Id))
        {
            hkpCharacterObjectInteractionEvent event = {};
            event.m_position = hit.point;
            event.m_normal = hit.normal;
            event.m_body = pBody;
            event.m_projectedVelocity = projectedVelocity;
            event.m_timestep = dt;
            static_cast<CharacterEntity*>(pTarget)->FireProjectileCollisionDetected(m_pOwnHandle, &event, nullptr);
        }
    }

    Vector fromStart = position - p0;
    fromStart.SetW(0.0f);
    // Both limits are inclusive. A lifetime of 0, as from data that omits it, ends the shot in its
    // first move, after its ray was cast. Distance is measured straight from the launch point and
    // compared squared, which saves the root.
    if (t >= pType->m_MaxLifetime)
        p->Deactivate();
    else if (Math::MagnitudeSquared(fromStart) >= pType->m_MaxTravelDistance * pType->m_MaxTravelDistance)
        p->Deactivate();

    // Read again because the keyframing has turned the body. Its position is still the one before
    // the coming physics step.
    bodyMatrix = pBody->getTransform();
    if (DebugGraphics* pDebug = Core::GetDebugGraphics())
    {
        if (g_ProjectileRenderDebugSphere)
        {
            Vector centre;
            bodyMatrix.GetTranslation(&centre);
            pDebug->SetColor(0xFFFFFFFFu);
            pDebug->RenderSphere(&centre, pType->m_CollisionVolume.GetBoundingRadius(), 4);
        }
        if (g_ProjectileRenderDebugMatrix)
            pDebug->RenderMatrix(&bodyMatrix, 10.0f);
    }
    // Deactivate has cleared the ID if the shot just ended, so an effect being turned off is not
    // moved.
    if (p->m_EffectID != 0)
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pEffects->UpdateMatrix(p->m_EffectID, &bodyMatrix);

    // Hit does nothing for an inactive projectile, hence the flag is raised around the call. The
    // second Deactivate inside it copes with a body that has already left the world.
    if (isHit)
    {
        // A shot that ended by its lifetime this step still reports what its last ray struck.
        p->m_Active = 1;
        p->Hit(hit.pEntity, hit.point, hit.normal);
        p->m_Active = 0;
    }
}

// Asked before a contact point is added: contacts between a projectile and its shooter are
// rejected, so a shot starting at or inside the shooter is not deflected by it.
void ProjectileManagerEntity::FireCollisionTestEvent(EntityHandle* pOther, hkpContactPointAddedEvent* pEvent)
{
    if (pEvent == nullptr)
        return;
    // The projectile may be either of the two bodies, so the second is tried when the first is not
    // one.
    Projectile* pProjectile = ProjectileOfCollidable(pEvent->m_bodyA.getRootCollidable());
    if (pProjectile == nullptr)
        pProjectile = ProjectileOfCollidable(pEvent->m_bodyB.getRootCollidable());
    if (pProjectile != nullptr && pProjectile->m_pOwner != nullptr && pProjectile->m_pOwner == pOther)
        pEvent->m_status = HK_CONTACT_POINT_REJECT;
}

// Records a contact for OnPreTickPhysics to settle. Only active projectiles count, and contact
// with the shooter is ignored.
void ProjectileManagerEntity::FireCollisionDetectedEvent(EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent)
{
    if (pEvent == nullptr || pEvent->m_contactPoint == nullptr)
        return;
    Projectile* pProjectile = ProjectileOfCollidable(pEvent->m_collidableA);
    if (pProjectile == nullptr)
        pProjectile = ProjectileOfCollidable(pEvent->m_collidableB);
    if (pProjectile == nullptr || !pProjectile->m_Active || pOther == pProjectile->m_pOwner)
        return;
    // Brings the effect to where the body is now, as the next move will end the shot without
    // updating it.
    if (pProjectile->m_EffectID != 0 && pProjectile->m_pRigidBody != nullptr)
    {
        Matrix matrix;
        matrix = pProjectile->m_pRigidBody->getTransform();
        if (Effects::EffectsManager* pEffects = Core::GetEffectsManager())
            pEffects->UpdateMatrix(pProjectile->m_EffectID, &matrix);
    }
    // The world is inside its step: the body leaves it at the next move, before anything else.
    if (pProjectile->m_HitPending)
        return;
    // The first contact of a step is the one kept; further ones return above until this has been
    // settled.
    pProjectile->m_HitPending = 1;
    pProjectile->m_pPendingHit = pOther;
    pProjectile->m_PendingPoint = pEvent->m_contactPoint->getPosition();
    pProjectile->m_PendingNormal = pEvent->m_contactPoint->getNormal();
}

// A shooter may go with the unloaded package while its shots still fly. Such handles are cleared,
// and the shots carry on without an owner.
void ProjectileManagerEntity::OnPackageUnloaded(unsigned int)
{
    for (int i = 0; i < NumPools(); ++i)
    {
        Pool* pPool = m_ProjectileLists[i];
        for (int n = 0; n < (int)pPool->m_Projectiles.size(); ++n)
        {
            Projectile& projectile = pPool->m_Projectiles[n];
            if (projectile.m_pOwner != nullptr && !projectile.m_pOwner->CheckEntityLoaded(__FILE__, __LINE__))
                projectile.m_pOwner = nullptr;
        }
    }
}
