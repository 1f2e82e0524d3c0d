#include "Engine/Physics/DebugCollision.h"

#include "Engine/Data/RegistryBool.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Physics/PhysicsComponent.h"

RegistryBool g_DebugCollision_RenderContactPoints("Debug\\Collision", "RenderContactPoints", false);
RegistryBool g_DebugCollision_RenderCollision("Debug\\Collision", "RenderCollision", false);

DebugCollision::DebugCollision() : m_Collisions(10, 10, 0x7FFFFFFF) {}

DebugCollision* DebugCollision::Instance()
{
    static DebugCollision* s_pInstance = new DebugCollision();
    return s_pInstance;
}

RegistryBool& DebugCollision::RenderContactPoints()
{
    return g_DebugCollision_RenderContactPoints;
}

RegistryBool& DebugCollision::RenderCollision()
{
    return g_DebugCollision_RenderCollision;
}

void DebugCollision::Add(const Vector& point, const Vector& normal, float seconds, unsigned int color)
{
    if (g_DebugCollision_RenderContactPoints)
        m_Collisions.Add(CollisionMarker(point, normal, seconds, color));
}

void DebugCollision::Tick(float deltaSeconds)
{
    if (g_DebugCollision_RenderContactPoints)
    {
        for (int i = 0; i < m_Collisions.GetSize();)
        {
            CollisionMarker& marker = m_Collisions[i];
            marker.time -= deltaSeconds;
            if (marker.time <= 0.0f)
            {
                // The next marker takes this index and is looked at next.
                m_Collisions.RemoveSorted(i);
                continue;
            }
            ++i;
        }
    }
    if (g_DebugCollision_RenderCollision)
    {
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumEntities(); ++i)
        {
            EntityHandle*     pHandle = pScene->GetEntityByIndex(i);
            Entity*           pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
            PhysicsComponent* pComponent = pEntity != nullptr ? pEntity->GetPhysicsComponent() : nullptr;
            if (pComponent != nullptr)
                pComponent->Render();
        }
    }
}
