/*
 * Wraps a single phantom, built from a volume, as the root object of a physics component.
 * Initialize makes the phantom but does not put it in the world; AddPhysicsSystemToWorld and
 * RemovePhysicsSystemFromWorld do that. There may be no phantom at all, so the methods that use it
 * check the root object first.
 */
#include "Engine/Physics/ShapePhantomComponent.h"

#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/World.h"

namespace
{
hkpShapePhantom* PhantomOf(hkpWorldObject* pObject)
{
    // The cast is unchecked. It holds because Initialize sets the root object from
    // GetPhantomFromVolume.
    return static_cast<hkpShapePhantom*>(pObject);
}
}  // namespace

void ShapePhantomComponent::Initialize(const Volume* pVolume, const Matrix* pMatrix, CollisionLayer layer,
                                       Entity* pEntity)
{
    PhysicsComponent::Initialize(nullptr, layer, pEntity);
    EntityHandle* pOwner = pEntity != nullptr ? SceneAsset::GetEntityHandle(pEntity->GetEntityID()) : nullptr;
    // System group 0 puts the phantom in no group, so only its layer decides what it meets.
    SetRootWorldObject(
        HavokManager::GetPhantomFromVolume(pVolume, pMatrix, pOwner, hkpGroupFilter::calcFilterInfo(layer, 0, 0, 0)));
}

// The offset of a volume's phantom is the identity.
void ShapePhantomComponent::GetPhysicsMatrix(Matrix* pOut)
{
    // With no phantom the caller still gets a valid matrix, the identity.
    if (m_pRootWorldObject == nullptr)
    {
        *pOut = Math::IdentityMatrix;
        return;
    }
    HavokWorldScopedWriteLock lock;
    *pOut = PhantomOf(m_pRootWorldObject)->getTransform();
}

void ShapePhantomComponent::AddPhysicsSystemToWorld()
{
    HavokWorldScopedWriteLock lock;
    // The phantom is added only while it is in no world, so a second call does nothing.
    if (lock.GetWorld() != nullptr && m_pRootWorldObject != nullptr && m_pRootWorldObject->getWorld() == nullptr)
        lock.GetWorld()->addPhantom(PhantomOf(m_pRootWorldObject));
}

void ShapePhantomComponent::RemovePhysicsSystemFromWorld()
{
    HavokWorldScopedWriteLock lock;
    // Removal goes through the world the phantom is actually in, and repeated calls are harmless.
    if (m_pRootWorldObject != nullptr && m_pRootWorldObject->getWorld() != nullptr)
        m_pRootWorldObject->getWorld()->removePhantom(PhantomOf(m_pRootWorldObject));
}

void ShapePhantomComponent::SnapRootToMatrix(const Matrix& matrix)
{
    if (m_pRootWorldObject == nullptr)
        return;
    hkTransform transform;
    Math::MatrixToHkTransform(&transform, matrix);
    HavokWorldScopedWriteLock lock;
    PhantomOf(m_pRootWorldObject)->setTransform(transform);
}

void ShapePhantomComponent::CustomRender()
{
    if (m_pRootWorldObject == nullptr || m_pRootWorldObject->getWorld() == nullptr)
        return;
    if (IsWithinRenderDistance())
        CollisionRenderer::RenderShapePhantom(PhantomOf(m_pRootWorldObject),
                                              CollisionRenderer::GetRenderColor(m_CollisionLayer));
}
