/*
 * Gives a level entity a collision presence and reports its contacts as events. Populate reads
 * either a volume or a physics asset into the desc; Initialize copies the plain settings and
 * PostInitialize builds the matching component, a phantom for a volume or a rigid body for an
 * asset. From then on Update takes the matrix from that component, and FireCollisionDetectedEvent
 * queues contacts on the entity's channel. UnInitialize is where the component is deleted, so it
 * has to run before the entity is initialized again or destroyed.
 */
#include "Engine/Physics/CollisionEntity.h"

#include "Engine/Core/Debug.h"
#include "Engine/Data/ObjectUtil.h"
#include "Engine/Entities/EntityChannel.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Memory/MemoryManager.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Physics/RigidBodyComponent.h"
#include "Engine/Physics/ShapePhantomComponent.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"

#include <math.h>

DEFINE_ENTITY_TYPE(CollisionEntity, "CollisionEntity", Entity, "VX.Data.Level.CollisionEntityData")

CollisionEntityChannel::CollisionEntityChannel()
    : TEntityTypeChannel<CollisionEntityChannel>(TEntityTypeChannel<EntityChannel>::Instance())
{
    // The argument types and their order must match the Queue call in FireCollisionDetectedEvent:
    // two handles, position, normal, distance, projected velocity, then the two contact indices.
    if (m_pChannel != nullptr)
        m_pChannel->RegisterEvent<EntityHandle*, EntityHandle*, Vector, Vector, float, float, int, int>(
            "OnCollisionDetected");
}

CollisionEntityDesc::CollisionEntityDesc()
    : m_pPhysicsHandle(nullptr), m_UseVolume(0), m_CollisionLayer(CollisionLayer_EnvironmentFixed),
      m_TraversableType(TraversableType_Ground), m_CharacterDamage(0.0f)
{
}

// Returns 0 if this type's part is absent or its volume has a bad size, otherwise the base class's
// result. A bad volume does not stop the read: the layer, traversable type and damage are still
// filled in.
int CollisionEntityDesc::Populate(IXMLReader* pIXMLReader)
{
    int   result = EntityDesc::Populate(pIXMLReader);
    void* hRemembered = pIXMLReader->GetCurrentTag();
    void* hBase = hRemembered != nullptr ? ObjectUtil::GetBaseTag(pIXMLReader, CollisionEntity::Type.Name) : nullptr;
    if (hBase == nullptr)
    {
        StatusPrintf(SU_Engine, SI_Error, "CollisionEntityDesc::Populate - no %s part in the level data; re-export the level.\n",
                     CollisionEntity::Type.Name);
        pIXMLReader->SetCurrentTag(hRemembered);
        return 0;
    }
    pIXMLReader->SetCurrentTag(hBase);

    ObjectUtil::GetBOOL(pIXMLReader, "UseVolume", &m_UseVolume, 0);
    if (m_UseVolume)
    {
        ObjectUtil::GetVolume(pIXMLReader, "Volume", &m_Volume);
        // The kit would take a size that is not a finite, non-negative number as it is.
        const Vector& d = m_Volume.GetDimensions();
        // Written as a negated test so that NaN is refused too: each comparison with NaN is false,
        // which makes the whole condition true. Infinity passes the >= 0 tests and is caught by
        // isfinite. A size of 0 is accepted.
        if (!(d.GetX() >= 0.0f && d.GetY() >= 0.0f && d.GetZ() >= 0.0f && isfinite(d.GetX()) && isfinite(d.GetY()) &&
              isfinite(d.GetZ())))
        {
            StatusPrintf(SU_Engine, SI_Error, "CollisionEntityDesc::Populate - %s has a volume of size %f %f %f; it gets no collision.\n",
                         m_Name, d.GetX(), d.GetY(), d.GetZ());
            // With the flag cleared and no asset handle read on this branch, PostInitialize
            // matches neither of its cases and creates no component.
            m_UseVolume = 0;
            result = 0;
        }
    }
    else
        m_pPhysicsHandle = ObjectUtil::GetAssetHandle(pIXMLReader, "PhysicsAsset", 1);

    // The null default lets the assert tell a missing setting from a real one, instead of a layer
    // being chosen silently.
    const char* pCollisionLayer = ObjectUtil::GetEnum(pIXMLReader, "CollisionLayer", nullptr);
    VX_ASSERT(pCollisionLayer, "An entity has no collision layer, the level must be reexported");
    m_CollisionLayer = CollisionLayerFromString(pCollisionLayer);

    const char* pTraversableType = ObjectUtil::GetEnum(pIXMLReader, "TraversableType", nullptr);
    VX_ASSERT(pTraversableType, "An entity has no traversable type layer, the level must be reexported");
    m_TraversableType = TraversableTypeFromString(pTraversableType);

    ObjectUtil::GetFloat(pIXMLReader, "CharacterDamage", &m_CharacterDamage, 0.0f);
    pIXMLReader->SetCurrentTag(hRemembered);
    return result;
}

CollisionEntity::CollisionEntity()
    : m_pPhysicsComponent(nullptr), m_TraversableType(TraversableType_Ground), m_CharacterDamage(0.0f)
{
}

CollisionEntity::~CollisionEntity()
{
}

void CollisionEntity::Register()
{
    Type.Register();
    TEntityTypeChannel<CollisionEntityChannel>::Instance();
}

EntityTypeChannel* CollisionEntity::GetEntityTypeChannel()
{
    return TEntityTypeChannel<CollisionEntityChannel>::Instance();
}

void CollisionEntity::Initialize(const EntityDesc* pEntityDesc)
{
    Entity::Initialize(pEntityDesc);
    const CollisionEntityDesc* pDesc = static_cast<const CollisionEntityDesc*>(pEntityDesc);
    m_pPhysicsComponent = nullptr;
    m_TraversableType = pDesc->m_TraversableType;
    m_CharacterDamage = pDesc->m_CharacterDamage;
    // Both matrices start at the level's placement, so an Update before any proposal leaves the
    // entity where it was put.
    m_Matrices.m_WorldMatrix = pDesc->m_WorldMatrix;
    m_Matrices.m_ProposedMatrix = pDesc->m_WorldMatrix;
}

// An entity with neither a volume nor an asset is valid and simply has no component. In both other
// cases the component is given this entity and added to the world before the pointer is stored.
void CollisionEntity::PostInitialize(const EntityDesc* pEntityDesc)
{
    Entity::PostInitialize(pEntityDesc);
    const CollisionEntityDesc* pDesc = static_cast<const CollisionEntityDesc*>(pEntityDesc);
    if (!pDesc->m_UseVolume && pDesc->m_pPhysicsHandle != nullptr)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        RigidBodyComponent* pComponent = new RigidBodyComponent();
        pComponent->Initialize(pDesc->m_pPhysicsHandle, pDesc->m_CollisionLayer, this);
        pComponent->AddPhysicsSystemToWorld();
        m_pPhysicsComponent = pComponent;
    }
    else if (pDesc->m_UseVolume)
    {
        VXSetMemoryInfo(__FILE__, __LINE__);
        ShapePhantomComponent* pComponent = new ShapePhantomComponent();
        pComponent->Initialize(&pDesc->m_Volume, &pDesc->m_WorldMatrix, pDesc->m_CollisionLayer, this);
        pComponent->AddPhysicsSystemToWorld();
        m_pPhysicsComponent = pComponent;
    }
}

void CollisionEntity::UnInitialize()
{
    if (m_pPhysicsComponent != nullptr)
    {
        // The component was set up with a pointer to this entity, so it is shut down and deleted
        // before the base class is torn down.
        m_pPhysicsComponent->Uninitialize();
        delete m_pPhysicsComponent;
        m_pPhysicsComponent = nullptr;
    }
    Entity::UnInitialize();
}

// Takes effect at the next Update, and lasts only if there is no physics component, since Update
// overwrites the proposal with the component's matrix. Null leaves the earlier proposal in place.
void CollisionEntity::SetProposedWorldMatrix(const Matrix* pWorldMatrix)
{
    if (pWorldMatrix != nullptr)
        m_Matrices.m_ProposedMatrix = *pWorldMatrix;
}

void CollisionEntity::Update()
{
    if (m_pPhysicsComponent != nullptr)
        m_pPhysicsComponent->GetPhysicsMatrix(&m_Matrices.m_ProposedMatrix);
    m_Matrices.m_WorldMatrix = m_Matrices.m_ProposedMatrix;
}

void CollisionEntity::FireCollisionDetectedEvent(EntityHandle* pOther, hkpContactPointConfirmedEvent* pEvent)
{
    // Time-of-impact and expanded-manifold points are not reported.
    if (pEvent->m_type != hkpContactPointConfirmedEvent::TYPE_MANIFOLD)
        return;
    // The indices are worked out from this entity's component, the other entity and the event, and
    // are sent with this entity's index first, in the same order as the two handles.
    int myIndex, otherIndex;
    PhysicsComponent::GetContactIndices(GetPhysicsComponent(), pOther, pEvent, &myIndex, &otherIndex);

    const hkContactPoint* pContact = pEvent->m_contactPoint;
    Vector                position;
    Vector                normal;
    position = pContact->getPosition();
    normal = pContact->getSeparatingNormal();
    if (m_pChannel != nullptr)
        m_pChannel->Queue("OnCollisionDetected", SceneAsset::GetEntityHandle(m_EntityID), pOther, position, normal,
                          (float)pContact->getDistance(), (float)pEvent->m_projectedVelocity, myIndex, otherIndex);
}

EntityDesc* CollisionEntity::GetLoadingDesc()
{
    VXSetMemoryInfo(__FILE__, __LINE__);
    // The caller receives a new heap object, whose type is the one Initialize and PostInitialize
    // cast back to.
    return new CollisionEntityDesc;
}
