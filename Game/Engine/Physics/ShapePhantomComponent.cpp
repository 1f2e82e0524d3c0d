#include "Engine/Physics/ShapePhantomComponent.h"

#include "Engine/Core/Core.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Collide/GroupFilter.h"
#include "Host/Havok/Dynamics/Phantom.h"

void ShapePhantomComponent::Initialize(const Volume* pVolume, const Matrix* pMatrix, CollisionLayer layer, Entity* pEntity)
{
    PhysicsComponent::Initialize(nullptr, layer, pEntity);
    if (pVolume == nullptr)
        return;
    SetRootWorldObject(HavokManager::GetPhantomFromVolume(pVolume, pMatrix, GetOwnerHandle(),
                                                          hkpGroupFilter::calcFilterInfo(layer, 0, 0, 0)));
}

void ShapePhantomComponent::Uninitialize()
{
    PhysicsComponent::Uninitialize();
}

void ShapePhantomComponent::GetPhysicsMatrix(Matrix* pOut)
{
    hkpShapePhantom* pPhantom = static_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (pPhantom == nullptr)
    {
        GetOwnerMatrix(pOut);
        return;
    }
    HavokWorldScopedWriteLock lock;
    hkTransform               t;
    MulTransforms(&t, pPhantom->getTransform(), m_RootWorldObjectOffset);
    *pOut = t;
}

void ShapePhantomComponent::AddPhysicsSystemToWorld()
{
    HavokWorldScopedWriteLock lock;
    hkpShapePhantom*          pPhantom = static_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (lock.GetWorld() != nullptr && pPhantom != nullptr && pPhantom->getWorld() == nullptr)
        lock.GetWorld()->addPhantom(pPhantom);
}

void ShapePhantomComponent::RemovePhysicsSystemFromWorld()
{
    HavokWorldScopedWriteLock lock;
    hkpShapePhantom*          pPhantom = static_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (pPhantom != nullptr && pPhantom->getWorld() != nullptr)
        pPhantom->getWorld()->removePhantom(pPhantom);
}

void ShapePhantomComponent::SnapRootToMatrix(const Matrix& matrix)
{
    hkpShapePhantom* pPhantom = static_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (pPhantom == nullptr)
        return;
    hkTransform t, placed;
    Math::MatrixToHkTransform(&t, matrix);
    MulTransforms(&placed, t, m_RootWorldObjectOffset);
    HavokWorldScopedWriteLock lock;
    pPhantom->setTransform(placed);
}

void ShapePhantomComponent::CustomRender()
{
    hkpShapePhantom* pPhantom = static_cast<hkpShapePhantom*>(m_pRootWorldObject);
    if (pPhantom == nullptr || pPhantom->getWorld() == nullptr)
        return;
    if (IsWithinRenderDistance())
        CollisionRenderer::RenderShapePhantom(pPhantom, CollisionRenderer::GetRenderColor(m_CollisionLayer));
}
