#include "Engine/Physics/PhysicsComponent.h"

#include "Engine/Core/Core.h"
#include "Engine/Core/Debug.h"
#include "Engine/Data/Database.h"
#include "Engine/Data/RegistryFloat.h"
#include "Engine/DevTools/CollisionRenderer.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Math/Vector.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"
#include "Host/Havok/Dynamics/World.h"
#include "Host/Havok/Dynamics/WorldObject.h"

RegistryFloat g_PhysicsComponent_RenderCollisionMaxDistance("Debug\\Collision", "RenderCollisionMaxDistance", 300.0f);

PhysicsComponent::PhysicsComponent()
    : m_pRootWorldObject(nullptr), m_pSystem(nullptr), m_pPhysicsHandle(nullptr), m_pAttachedEntity(nullptr),
      m_CollisionLayer(CollisionLayer_EnvironmentFixed), m_Subscribed(0)
{
    m_RootWorldObjectOffset.setIdentity();
}

PhysicsComponent::~PhysicsComponent()
{
}

void PhysicsComponent::Initialize(AssetHandle* pPhysics, CollisionLayer layer, Entity* pEntity)
{
    m_pPhysicsHandle = pPhysics;
    m_CollisionLayer = layer;
    m_pAttachedEntity = pEntity;
    m_pRootWorldObject = nullptr;
    m_pSystem = nullptr;
    m_RootWorldObjectOffset.setIdentity();
    InitializePhysics();
    ChangeCollisionLayer(m_CollisionLayer);
    Database* pDatabase = Core::GetDatabase();
    if (pDatabase != nullptr && pDatabase->GetChannel() != nullptr && !m_Subscribed)
    {
        pDatabase->GetChannel()->AddHandler("PostAssetReloaded", this, &PhysicsComponent::OnPostAssetReloaded);
        m_Subscribed = 1;
    }
}

void PhysicsComponent::Uninitialize()
{
    Database* pDatabase = Core::GetDatabase();
    if (m_Subscribed && pDatabase != nullptr && pDatabase->GetChannel() != nullptr)
        pDatabase->GetChannel()->RemoveHandler("PostAssetReloaded", this, &PhysicsComponent::OnPostAssetReloaded);
    m_Subscribed = 0;
    UninitializePhysics();
}

void PhysicsComponent::AddPhysicsSystemToWorld()
{
    HavokWorldScopedWriteLock lock;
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

void PhysicsComponent::CopyVelocity(PhysicsComponent*)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

void PhysicsComponent::GetLinearVelocity(Vector* pOut)
{
    pOut->Set(0.0f, 0.0f, 0.0f, 0.0f);
}

void PhysicsComponent::ApplyForce(const Vector&, float)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

void PhysicsComponent::SetLinearVelocity(const Vector&)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

void PhysicsComponent::SetAngularVelocity(const Vector&)
{
    VX_ASSERT(FALSE, "This function should be implemented in the derived class");
}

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
    if (pHandle == nullptr || pHandle != m_pPhysicsHandle)
        return;
    UninitializePhysics();
    InitializePhysics();
    AddPhysicsSystemToWorld();
}

void PhysicsComponent::Render()
{
    if (CollisionRenderer::RenderLayerEnabled(m_CollisionLayer))
        CustomRender();
}

int PhysicsComponent::IsWithinRenderDistance()
{
    // Measured from the main viewport's camera once cameras carry their eye; until then every
    // component is near enough.
    (void)g_PhysicsComponent_RenderCollisionMaxDistance;
    return 1;
}

void PhysicsComponent::CustomRender()
{
    if (m_pRootWorldObject == nullptr || m_pRootWorldObject->getWorld() == nullptr || m_pSystem == nullptr)
        return;
    if (IsWithinRenderDistance())
        CollisionRenderer::RenderSystem(m_pSystem, CollisionRenderer::GetRenderColor(m_CollisionLayer));
}
