/*
 * Builds a component's rigid bodies from its asset, places them on the owning entity and passes
 * matrices, velocities, forces and layers between the engine and Havok. InitializePhysics clones
 * the asset's system, takes body 0 as the root and records the offset that leads from the root
 * back to the entity; GetPhysicsMatrix and SnapRootToMatrix apply that offset in opposite
 * directions. The virtual methods mostly hand the root to static helpers that take the body and
 * offset as arguments and keep no state. Access to live bodies is made under the world write lock.
 */
#include "Engine/Physics/RigidBodyComponent.h"

#include "Engine/Core/Debug.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/PhysicsData.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Serialize/hkRootLevelContainer.h"

#include <strings.h>

// Fixed and keyframed bodies count as massless, as does a missing one. InitializePhysics relies on
// the zero to choose the layer.
float RigidBodyComponent::GetBodyMass(const hkpRigidBody* pBody)
{
    return pBody == nullptr || pBody->isFixedOrKeyframed() ? 0.0f : pBody->getMass();
}

hkpRigidBody* RigidBodyComponent::GetRootBody() const
{
    // Null both for a missing root and for a root that is not a rigid body, so callers need only
    // one test.
    return dynamic_cast<hkpRigidBody*>(m_pRootWorldObject);
}

// The entity is the root's transform composed with the offset. A root at (0, 1, 0) in the asset
// has the offset (0, -1, 0), so a body now at (5, 1, 0) gives an entity at (5, 0, 0). pRoot must
// not be null.
void RigidBodyComponent::GetRootMatrix(hkpRigidBody* pRoot, const hkTransform& offset, Matrix* pOut)
{
    HavokWorldScopedWriteLock lock;
    hkTransform               entity;
    MulTransforms(&entity, pRoot->getTransform(), offset);
    *pOut = entity;
}

void RigidBodyComponent::GetPhysicsMatrix(Matrix* pOut)
{
    // Without a root, for instance when the asset had no physics data, the component reports where
    // its owner is.
    if (GetRootBody() == nullptr)
        GetOwnerMatrix(pOut);
    else
        GetRootMatrix(GetRootBody(), m_RootWorldObjectOffset, pOut);
}

void RigidBodyComponent::AddFilterUpdates(hkpPhysicsSystem* pSystem)
{
    HavokWorldScopedWriteLock lock;
    if (lock.GetWorld() == nullptr || pSystem == nullptr)
        return;
    // Has Havok decide again which pairs may collide, for bodies in this world only; the others
    // have no pairs here to update.
    for (hkpRigidBody* pBody : pSystem->getRigidBodies())
        if (pBody->getWorld() == lock.GetWorld())
            lock.GetWorld()->updateCollisionFilterOnEntity(pBody, HK_UPDATE_FILTER_ON_ENTITY_FULL_CHECK,
                                                           HK_UPDATE_COLLECTION_FILTER_PROCESS_SHAPE_COLLECTIONS);
}

void RigidBodyComponent::AddPhysicsSystemToWorld()
{
    // The system is added first, because AddFilterUpdates passes over bodies that are not yet in
    // the world.
    PhysicsComponent::AddPhysicsSystemToWorld();
    AddFilterUpdates(m_pSystem);
}

// Finds the body by address. A null object or one that is not a rigid body asserts and gives -1.
int RigidBodyComponent::IndexOfBody(hkpPhysicsSystem* pSystem, hkpWorldObject* pObject)
{
    hkpRigidBody* pRigidBody = dynamic_cast<hkpRigidBody*>(pObject);
    VX_ASSERT(pRigidBody, "No skeleton loaded");
    if (pRigidBody == nullptr || pSystem == nullptr)
        return -1;
    const std::vector<hkpRigidBody*>& bodies = pSystem->getRigidBodies();
    for (size_t i = 0; i < bodies.size(); ++i)
        if (bodies[i] == pRigidBody)
            return (int)i;
    return -1;
}

int RigidBodyComponent::IndexOfBody(hkpPhysicsSystem* pSystem, const char* pName)
{
    if (pName == nullptr || pSystem == nullptr)
        return -1;
    const std::vector<hkpRigidBody*>& bodies = pSystem->getRigidBodies();
    // Case is ignored, and of several bodies with the same name the first is returned.
    for (size_t i = 0; i < bodies.size(); ++i)
        if (strcasecmp(bodies[i]->getName(), pName) == 0)
            return (int)i;
    return -1;
}

int RigidBodyComponent::GetWorldObjectIndex(hkpWorldObject* pObject)
{
    return IndexOfBody(m_pSystem, pObject);
}

int RigidBodyComponent::GetWorldObjectIndex(const char* pName)
{
    return IndexOfBody(m_pSystem, pName);
}

// Only the root is moved; other bodies of the system stay where they are. With an offset of (0,
// -1, 0) and a matrix at (5, 0, 0) the root goes to (5, 1, 0), from which GetRootMatrix gives (5,
// 0, 0) again.
void RigidBodyComponent::SnapRoot(hkpRigidBody* pRoot, const hkTransform& offset, const Matrix& matrix)
{
    if (pRoot == nullptr)
        return;
    // The entity's transform is the root's composed with the offset, so the root takes the matrix
    // composed with the offset's inverse and the entity lands exactly on the matrix.
    hkTransform target, inverseOffset, root;
    Math::MatrixToHkTransform(&target, matrix);
    InvertTransform(&inverseOffset, offset);
    MulTransforms(&root, target, inverseOffset);
    HavokWorldScopedWriteLock lock;
    pRoot->setTransform(root);
}

void RigidBodyComponent::SnapRootToMatrix(const Matrix& matrix)
{
    SnapRoot(GetRootBody(), m_RootWorldObjectOffset, matrix);
}

float RigidBodyComponent::GetMass()
{
    HavokWorldScopedWriteLock lock;
    return GetBodyMass(GetRootBody());
}

// Writes the layer to each body, with the group and subsystem arguments zero, and lets the base
// class store it. Quality types stay as InitializePhysics set them.
void RigidBodyComponent::ChangeCollisionLayer(CollisionLayer layer)
{
    if (m_pSystem != nullptr)
    {
        HavokWorldScopedWriteLock lock;
        for (hkpRigidBody* pBody : m_pSystem->getRigidBodies())
            pBody->setCollisionFilterInfo(hkpGroupFilter::calcFilterInfo(layer, 0, 0, 0));
    }
    PhysicsComponent::ChangeCollisionLayer(layer);
}

void RigidBodyComponent::CopyRootVelocity(hkpRigidBody* pRoot, PhysicsComponent* pOther)
{
    // The other component may be of another kind, so its root is tested for being a rigid body; if
    // it is not, this one keeps its velocity.
    hkpRigidBody* pOtherRigidBody = pOther != nullptr ? dynamic_cast<hkpRigidBody*>(pOther->GetRootWorldObject()) : nullptr;
    VX_ASSERT(pOtherRigidBody, "No skeleton loaded");
    if (pOtherRigidBody == nullptr || pRoot == nullptr)
        return;
    // Both velocities are copied under one lock, so they belong to the same moment of the
    // simulation.
    HavokWorldScopedWriteLock lock;
    pRoot->setAngularVelocity(pOtherRigidBody->getAngularVelocity());
    pRoot->setLinearVelocity(pOtherRigidBody->getLinearVelocity());
}

void RigidBodyComponent::CopyVelocity(PhysicsComponent* pOther)
{
    CopyRootVelocity(GetRootBody(), pOther);
}

void RigidBodyComponent::GetRootLinearVelocity(hkpRigidBody* pRoot, Vector* pOut)
{
    if (pRoot == nullptr)
    {
        pOut->Set(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    HavokWorldScopedWriteLock lock;
    hkVector4 v = pRoot->getLinearVelocity();
    // The fourth component is set to zero because a velocity is a direction, not a point.
    pOut->Set(v(0), v(1), v(2), 0.0f);
}

void RigidBodyComponent::GetLinearVelocity(Vector* pOut)
{
    GetRootLinearVelocity(GetRootBody(), pOut);
}

void RigidBodyComponent::ApplyRootForce(hkpRigidBody* pRoot, const Vector& force, float timeStep)
{
    if (pRoot == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    // Havok applies force times time step as an impulse at the centre of mass: a force of 10 over
    // 0.02 changes the speed of a body of mass 2 by 0.1.
    pRoot->applyForce(timeStep, hkVector4(force.GetX(), force.GetY(), force.GetZ()));
}

void RigidBodyComponent::ApplyForce(const Vector& force, float timeStep)
{
    ApplyRootForce(GetRootBody(), force, timeStep);
}

void RigidBodyComponent::SetRootLinearVelocity(hkpRigidBody* pRoot, const Vector& velocity)
{
    if (pRoot == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    pRoot->setLinearVelocity(hkVector4(velocity.GetX(), velocity.GetY(), velocity.GetZ()));
}

void RigidBodyComponent::SetLinearVelocity(const Vector& velocity)
{
    SetRootLinearVelocity(GetRootBody(), velocity);
}

void RigidBodyComponent::SetRootAngularVelocity(hkpRigidBody* pRoot, const Vector& velocity)
{
    if (pRoot == nullptr)
        return;
    HavokWorldScopedWriteLock lock;
    pRoot->setAngularVelocity(hkVector4(velocity.GetX(), velocity.GetY(), velocity.GetZ()));
}

void RigidBodyComponent::SetAngularVelocity(const Vector& velocity)
{
    SetRootAngularVelocity(GetRootBody(), velocity);
}

// The order matters: bodies are placed before anchors are made from their positions, and anchors
// exist before the layers are handed out. If the asset has no physics data or no system, it
// returns early with both object pointers still null, which the other methods allow for.
void RigidBodyComponent::InitializePhysics()
{
    hkTransform world;
    GetOwnerTransform(&world);

    hkRootLevelContainer* pContainer = GetRootContainer();
    hkpPhysicsData* physics = pContainer != nullptr ? static_cast<hkpPhysicsData*>(pContainer->findObjectByType("hkpPhysicsData")) : nullptr;
    VX_ASSERT(physics, "Could not find physics data in %s", GetAssetName());
    if (physics == nullptr)
        return;
    const std::vector<hkpPhysicsSystem*>& psys = physics->getPhysicsSystems();
    VX_ASSERT(psys.size( ) > 0, "No physics system in %s", GetAssetName());
    if (psys.empty())
        return;

    HavokWorldScopedWriteLock lock;
    // The loaded content is shared by assets of the same name, so the component works on a clone.
    // Only the first system of the asset is used.
    m_pSystem = HavokManager::ClonePhysicsSystem(psys[0]);
    EntityHandle* pOwner = GetOwnerHandle();

    std::vector<hkTransform> assetTransforms;
    for (hkpRigidBody* pBody : m_pSystem->getRigidBodies())
    {
        hkTransform placed;
        // Kept before setTransform overwrites it: the first entry is needed below for the root
        // offset.
        assetTransforms.push_back(pBody->getTransform());
        MulTransforms(&placed, world, assetTransforms.back());
        pBody->setTransform(placed);
        if (pOwner != nullptr)
            pBody->addProperty(EntityHandleProperty, pOwner);
    }

    if (m_pSystem->getRigidBodies().empty())
    {
        VX_ASSERT(0, "Unable to find root rigid body for model");
    }
    else
    {
        hkpRigidBody* pRoot = m_pSystem->getRigidBodies()[0];
        // The root's own reference, apart from the system's; UninitializePhysics releases it.
        pRoot->addReference();
        SetRootWorldObject(pRoot);
        // The root was placed at owner times asset transform, so composing it with the inverse of
        // the asset transform leads back to the owner.
        InvertTransform(&m_RootWorldObjectOffset, assetTransforms[0]);
    }

    // A constraint to the world holds its body to a fixed anchor of the system, where the body is.
    const std::vector<hkpConstraintInstance*>& constraints = m_pSystem->getConstraints();
    for (size_t i = 0; i < constraints.size(); ++i)
    {
        hkpConstraintInstance* pOld = constraints[i];
        // A missing entity B means the constraint is tied to the world; constraints between two
        // bodies are left alone.
        if (pOld->getEntityB() != nullptr || pOld->getEntityA() == nullptr)
            continue;
        hkpRigidBody*     pBodyA = static_cast<hkpRigidBody*>(pOld->getEntityA());
        hkpRigidBodyCinfo info;
        info.m_motionType = hkpMotion::MOTION_FIXED;
        info.m_mass = 0.0f;
        // Bodies were already moved to the owner above, so this is the placed position and not the
        // one in the asset.
        info.m_position = pBodyA->getPosition();
        info.m_rotation = pBodyA->getRotation();
        hkpRigidBody* pAnchor = new hkpRigidBody(info);
        if (pOwner != nullptr)
            pAnchor->addProperty(EntityHandleProperty, pOwner);
        hkpConstraintInstance* pNew =
            new hkpConstraintInstance(pBodyA, pAnchor, pOld->getData(), hkpConstraintInstance::PRIORITY_PSI);
        // Replacing at the same index keeps the number of constraints, so the loop stays valid.
        // The old constraint is not used after this point, and its data is carried on by the new
        // one.
        m_pSystem->replaceConstraint((int)i, pNew);
        m_pSystem->addRigidBody(pAnchor);
        // The system now holds its own references, so the ones from creation are dropped and both
        // objects go away with the system.
        pNew->removeReference();
        pAnchor->removeReference();
    }

    // A massless body (fixed, or an anchor) puts the whole system on the fixed layer.
    for (hkpRigidBody* pBody : m_pSystem->getRigidBodies())
    {
        // This changes the member itself, so the component no longer reports the layer it was
        // given. The change can come partway through the loop: with a movable body followed by an
        // anchor, the first still gets the movable layer here, and the ChangeCollisionLayer call
        // that follows in Initialize or OnPostAssetReloaded puts both on the fixed one. Foliage
        // and camera-only components keep their layer.
        if (GetBodyMass(pBody) == 0.0f && m_CollisionLayer != CollisionLayer_Foliage &&
            m_CollisionLayer != CollisionLayer_CameraOnly)
            m_CollisionLayer = CollisionLayer_EnvironmentFixed;
        pBody->setCollisionFilterInfo(hkpGroupFilter::calcFilterInfo(m_CollisionLayer, 0, 0, 0));
        // Layers not named here leave the body's quality type as it was cloned or created.
        if (m_CollisionLayer == CollisionLayer_EnvironmentFixed)
            pBody->setQualityType(HK_COLLIDABLE_QUALITY_FIXED);
        else if (m_CollisionLayer == CollisionLayer_EnvironmentMovable || m_CollisionLayer == CollisionLayer_EnvironmentDebris)
            pBody->setQualityType(HK_COLLIDABLE_QUALITY_MOVING);
    }
}
