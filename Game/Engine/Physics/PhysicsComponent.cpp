/*
 * Ties an entity to the Havok objects built from its physics asset and does the work common to the
 * derived components: setup and teardown, entering and leaving the world, rebuilding after a
 * reload, debug drawing and transform arithmetic. Initialize stores its inputs and calls the
 * derived InitializePhysics, which is meant to fill m_pSystem and m_pRootWorldObject; adding,
 * removing and drawing do nothing while either is null. The component owns one reference on each,
 * and UninitializePhysics gives both back. The root speaks for the whole system: whether it has a
 * world decides if the system is added or removed.
 */
#include "Engine/Physics/PhysicsComponent.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/AssetHandle.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Engine/Physics/PhysicsAsset.h"
#include "Engine/Render/WiiVertexManager.h"
#include "Host/Havok/Animation/hkaPose.h"
#include "Host/Havok/Animation/hkaSkeletonMapper.h"
#include "Host/Havok/Collide/Collidable.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Dynamics/WorldObject.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

namespace
{
RegistryFloat s_RenderCollisionMaxDistance("Debug\\Collision", "RenderCollisionMaxDistance", 300.0f);
}

PhysicsComponent::PhysicsComponent()
    : m_pRootWorldObject(nullptr), m_pSystem(nullptr), m_pPhysicsHandle(nullptr), m_pAttachedEntity(nullptr),
      m_CollisionLayer(CollisionLayer_EnvironmentFixed), m_ListensForReloads(0)
{
    // With an identity offset the entity's transform and the root's are the same; a derived
    // InitializePhysics may set another.
    m_RootWorldObjectOffset.setIdentity();
}

// Releases nothing. A virtual call from here would no longer reach the derived class, so
// Uninitialize has to run before the delete, or the references and the reload handler stay behind.
PhysicsComponent::~PhysicsComponent() {}

// Expects a component that holds nothing, either new or after Uninitialize: the object pointers
// are overwritten without a release and a reload handler is added each time.
void PhysicsComponent::Initialize(AssetHandle* pPhysics, CollisionLayer layer, Entity* pEntity)
{
    m_pPhysicsHandle = pPhysics;
    m_CollisionLayer = layer;
    m_pAttachedEntity = pEntity;
    m_pRootWorldObject = nullptr;
    m_pSystem = nullptr;
    m_RootWorldObjectOffset.setIdentity();

    InitializePhysics();
    // InitializePhysics may settle on a layer other than the one passed in, as the rigid-body
    // version does for massless bodies, so the member is applied here and not the parameter.
    ChangeCollisionLayer(m_CollisionLayer);

    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
    {
        pDatabase->GetChannel()->AddHandler("PostAssetReloaded", this, &PhysicsComponent::OnPostAssetReloaded);
        // Remembered so that Uninitialize removes only a handler that was added. Without a
        // database or channel the component still works but does not follow reloads.
        m_ListensForReloads = 1;
    }
}

void PhysicsComponent::Uninitialize()
{
    Database* pDatabase = Core::GetDatabase();
    // The handler goes before the objects do, so a reload cannot rebuild them on a component that
    // is being torn down.
    if (m_ListensForReloads && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("PostAssetReloaded", this, &PhysicsComponent::OnPostAssetReloaded);
    m_ListensForReloads = 0;
    UninitializePhysics();
}

void PhysicsComponent::AddPhysicsSystemToWorld()
{
    HavokWorldScopedWriteLock lock;
    // The root's world stands for that of the whole system, so a repeated call adds nothing. A
    // component whose InitializePhysics found no content is skipped here as well.
    if (lock.GetWorld() != nullptr && m_pSystem != nullptr && m_pRootWorldObject != nullptr &&
        m_pRootWorldObject->getWorld() == nullptr)
        lock.GetWorld()->addPhysicsSystem(m_pSystem);
}

void PhysicsComponent::RemovePhysicsSystemFromWorld()
{
    HavokWorldScopedWriteLock lock;
    if (m_pSystem != nullptr && m_pRootWorldObject != nullptr && m_pRootWorldObject->getWorld() != nullptr)
        m_pRootWorldObject->getWorld()->removePhysicsSystem(m_pSystem);
}

// The base class has no body to act on: this method, ApplyForce and the two velocity setters
// assert and change nothing, while GetLinearVelocity quietly answers zero.
void PhysicsComponent::CopyVelocity(PhysicsComponent* pOther)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

void PhysicsComponent::GetLinearVelocity(Vector* pOut)
{
    pOut->Set(0.0f, 0.0f, 0.0f, 0.0f);
}

void PhysicsComponent::ApplyForce(const Vector& force, float timeStep)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

void PhysicsComponent::SetLinearVelocity(const Vector& velocity)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

void PhysicsComponent::SetAngularVelocity(const Vector& velocity)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

// The system leaves the world first, because RemovePhysicsSystemFromWorld needs both pointers and
// asks the root which world that is. The root has a reference of its own, so it outlives the
// release of the system and is given back last. Both pointers end up null, which makes a second
// call harmless.
void PhysicsComponent::UninitializePhysics()
{
    RemovePhysicsSystemFromWorld();
    if (m_pSystem != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        m_pSystem->removeReference();
        m_pSystem = nullptr;
    }
    if (m_pRootWorldObject != nullptr)
    {
        m_pRootWorldObject->removeReference();
        m_pRootWorldObject = nullptr;
    }
}

void PhysicsComponent::OnPostAssetReloaded(AssetHandle* pHandle)
{
    // Handles are compared by address, so reloads of other assets are ignored.
    if (pHandle == nullptr || pHandle != m_pPhysicsHandle)
        return;
    // Teardown has to come first, since InitializePhysics overwrites the pointers without
    // releasing them. GetRootContainer then yields the new content and the objects are built
    // afresh from it.
    UninitializePhysics();
    InitializePhysics();
    // The rebuilt objects carry the asset's layers; the component's own comes back on them.
    ChangeCollisionLayer(m_CollisionLayer);
    AddPhysicsSystemToWorld();
}

void PhysicsComponent::Render()
{
    if (CollisionRenderer::RenderLayerEnabled(m_CollisionLayer))
        CustomRender();
}

void PhysicsComponent::CustomRender()
{
    if (m_pRootWorldObject == nullptr || m_pRootWorldObject->getWorld() == nullptr || m_pSystem == nullptr)
        return;
    if (IsWithinRenderDistance())
        CollisionRenderer::RenderSystem(m_pSystem, CollisionRenderer::GetRenderColor(m_CollisionLayer));
}

int PhysicsComponent::IsWithinRenderDistance()
{
    Matrix physics, camera = WiiVertexManager::Instance()->GetFrameCameraWorld();
    GetPhysicsMatrix(&physics);
    Vector from, to, offset;
    camera.GetTranslation(&from);
    physics.GetTranslation(&to);
    Math::Subtract(&offset, to, from);
    float maxDistance = s_RenderCollisionMaxDistance;
    // Comparing squares spares the square root. With the default of 300 an offset of (200, 200,
    // 100) gives 90000, which is not below 90000, so a component exactly at the limit is not
    // drawn.
    return Math::MagnitudeSquared(offset) < maxDistance * maxDistance ? 1 : 0;
}

hkRootLevelContainer* PhysicsComponent::GetRootContainer() const
{
    // The type test is what makes the static_cast below valid: a handle to another kind of asset
    // counts as no content.
    if (m_pPhysicsHandle == nullptr || m_pPhysicsHandle->GetType() != PhysicsAsset::Type.Id)
        return nullptr;
    // Looked up on each call and not kept, so a rebuild after a reload reads the current content.
    PhysicsAsset* pAsset = static_cast<PhysicsAsset*>(m_pPhysicsHandle->GetAssetPointer());
    return pAsset != nullptr ? pAsset->GetRootContainer() : nullptr;
}

const char* PhysicsComponent::GetAssetName() const
{
    return m_pPhysicsHandle != nullptr ? m_pPhysicsHandle->GetName() : "";
}

const char* PhysicsComponent::GetOwnerName() const
{
    return m_pAttachedEntity != nullptr ? m_pAttachedEntity->GetName() : "";
}

void PhysicsComponent::GetOwnerMatrix(Matrix* pOut) const
{
    if (m_pAttachedEntity != nullptr)
        m_pAttachedEntity->GetWorldMatrix(pOut);
    else
        pOut->SetIdentity();
}

void PhysicsComponent::GetOwnerTransform(hkTransform* pOut) const
{
    Matrix owner;
    GetOwnerMatrix(&owner);
    Math::MatrixToHkTransform(pOut, owner);
}

EntityHandle* PhysicsComponent::GetOwnerHandle() const
{
    if (m_pAttachedEntity == nullptr)
        return nullptr;
    return SceneAsset::FindEntityHandle(m_pAttachedEntity->GetEntityID());
}

// Columns are a's axes: each column of b's rotation and b's translation is a weighted sum of them,
// and a's translation is added to the latter. If a turns 90 degrees about z and stands at (10, 0,
// 0), a b at (1, 0, 0) comes out at (10, 1, 0).
void PhysicsComponent::MulTransforms(hkTransform* pOut, const hkTransform& a, const hkTransform& b)
{
    // Built in a local so that pOut may also be a or b.
    hkTransform result;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            result.m_rotation.m_col[c](r) = a.m_rotation.m_col[0](r) * b.m_rotation.m_col[c](0) +
                                            a.m_rotation.m_col[1](r) * b.m_rotation.m_col[c](1) +
                                            a.m_rotation.m_col[2](r) * b.m_rotation.m_col[c](2);
    for (int r = 0; r < 3; ++r)
        result.m_translation(r) = a.m_rotation.m_col[0](r) * b.m_translation(0) +
                                  a.m_rotation.m_col[1](r) * b.m_translation(1) +
                                  a.m_rotation.m_col[2](r) * b.m_translation(2) + a.m_translation(r);
    // The loops above write components 0 to 2 only, so the fourth is cleared explicitly.
    for (int c = 0; c < 3; ++c)
        result.m_rotation.m_col[c](3) = 0.0f;
    result.m_translation(3) = 0.0f;
    *pOut = result;
}

// The inverse rotation is the transpose, and the new translation is the old one turned by it and
// negated. This holds only for a rotation without scale. For a 90 degree turn about z at (10, 0,
// 0) the inverse translation is (0, 10, 0).
void PhysicsComponent::InvertTransform(hkTransform* pOut, const hkTransform& a)
{
    hkTransform result;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            result.m_rotation.m_col[c](r) = a.m_rotation.m_col[r](c);
    for (int r = 0; r < 3; ++r)
        result.m_translation(r) = -(a.m_rotation.m_col[r](0) * a.m_translation(0) +
                                    a.m_rotation.m_col[r](1) * a.m_translation(1) +
                                    a.m_rotation.m_col[r](2) * a.m_translation(2));
    for (int c = 0; c < 3; ++c)
        result.m_rotation.m_col[c](3) = 0.0f;
    result.m_translation(3) = 0.0f;
    *pOut = result;
}

void PhysicsComponent::QsToTransform(hkTransform* pOut, const hkQsTransform& qs)
{
    Matrix m;
    m = qs;
    Math::MatrixToHkTransform(pOut, m);
}

// With no rotations, a root at (0, 1, 0) in the asset, a part at (0, 3, 0) and an owner at (5, 0,
// 0), the part is (0, 2, 0) from the root and is placed at (5, 2, 0), while the root itself goes
// to (5, 0, 0).
void PhysicsComponent::PlaceHierarchyPart(hkTransform* pOut, const hkTransform& world, const hkTransform& inverseRoot,
                                          const hkTransform& asset, int index)
{
    if (index == 0)
    {
        *pOut = world;
        return;
    }
    hkTransform fromRoot;
    MulTransforms(&fromRoot, inverseRoot, asset);
    MulTransforms(pOut, world, fromRoot);
}

// Both output pointers must be null on entry: a slot already filled is left as it is, and so the
// first match in each direction wins. Skeletons are matched by address, so pRagdollSkeleton has to
// come from the same container. With a null container the loop is skipped and both are reported
// missing.
void PhysicsComponent::FindSkeletonMappers(hkRootLevelContainer* pContainer, const hkaSkeleton* pRagdollSkeleton,
                                           hkaSkeletonMapper** ppHighToLow, hkaSkeletonMapper** ppLowToHigh) const
{
    for (void* p = pContainer != nullptr ? pContainer->findObjectByType("hkaSkeletonMapper") : nullptr; p != nullptr;
         p = pContainer->findObjectByType("hkaSkeletonMapper", p))
    {
        hkaSkeletonMapper* pMapper = static_cast<hkaSkeletonMapper*>(p);
        // A mapper converts from its skeleton A to its skeleton B, so the ragdoll on side A means
        // low to high, and on side B high to low.
        if (*ppLowToHigh == nullptr && pMapper->m_mapping.m_skeletonA == pRagdollSkeleton)
        {
            *ppLowToHigh = pMapper;
            pMapper->addReference();
        }
        else if (*ppHighToLow == nullptr && pMapper->m_mapping.m_skeletonB == pRagdollSkeleton)
        {
            *ppHighToLow = pMapper;
            pMapper->addReference();
        }
    }
    VX_ASSERT(*ppHighToLow, "Couldn't load high-to-low skeleton mapping for ragdoll \"%s\"", GetOwnerName());
    VX_ASSERT(*ppLowToHigh, "Couldn't load low-to-high skeleton mapping for ragdoll \"%s\"", GetOwnerName());
}

// Gives back the references FindSkeletonMappers took and clears both pointers, so they can be
// searched for again or released twice without harm.
void PhysicsComponent::ReleaseSkeletonMappers(hkaSkeletonMapper** ppHighToLow, hkaSkeletonMapper** ppLowToHigh)
{
    if (*ppHighToLow != nullptr)
        (*ppHighToLow)->removeReference();
    if (*ppLowToHigh != nullptr)
        (*ppLowToHigh)->removeReference();
    *ppHighToLow = nullptr;
    *ppLowToHigh = nullptr;
}

int PhysicsComponent::MapToAnimationBone(const hkaSkeletonMapper* pLowToHigh, int ragdollBone)
{
    if (ragdollBone < 0 || pLowToHigh == nullptr)
        return -1;
    // In the low-to-high mapper side A is the ragdoll, so a pair with bone A 3 and bone B 17 turns
    // 3 into 17. Only the simple one-to-one pairs are searched.
    for (const hkaSkeletonMapperData::SimpleMapping& mapping : pLowToHigh->m_mapping.m_simpleMappings)
        if (mapping.m_boneA == ragdollBone)
            return mapping.m_boneB;
    return -1;
}

void PhysicsComponent::MapToRagdollPose(const hkaSkeletonMapper* pHighToLow, const hkaPose& animation,
                                        hkaPose* pRagdollPose)
{
    // Set before mapping so that ragdoll bones the mapper does not drive still have a defined
    // pose. pHighToLow must not be null.
    pRagdollPose->setToReferencePose();
    pHighToLow->mapPose(animation, *pRagdollPose, hkaSkeletonMapper::CURRENT_POSE);
}

void PhysicsComponent::GetContactIndices(PhysicsComponent* pMine, EntityHandle* pOther,
                                         const hkpContactPointConfirmedEvent* pEvent, int* pMyIndex, int* pOtherIndex)
{
    hkpRigidBody* pA = hkGetRigidBody(pEvent->m_collidableA);
    hkpRigidBody* pB = hkGetRigidBody(pEvent->m_collidableB);
    // Both sides hear the same event: whichever body is not ours is the other side.
    hkpRigidBody* pOtherSide = pB;
    *pMyIndex = -1;
    // Body A is tried first: if pMine has it at index 2, the result is 2 and B is the other side.
    // If A is not pMine's, B is looked up and A becomes the other side. The lookups are virtual,
    // so each kind of component searches its own objects.
    if (pMine != nullptr)
    {
        *pMyIndex = pMine->GetWorldObjectIndex(pA);
        if (*pMyIndex == -1)
        {
            *pMyIndex = pMine->GetWorldObjectIndex(pB);
            pOtherSide = pA;
        }
    }
    Entity*           pOtherEntity = pOther != nullptr ? pOther->GetEntity() : nullptr;
    PhysicsComponent* pOtherComponent = pOtherEntity != nullptr ? pOtherEntity->GetPhysicsComponent() : nullptr;
    *pOtherIndex = pOtherComponent != nullptr ? pOtherComponent->GetWorldObjectIndex(pOtherSide) : -1;
}
