/*
 * Turns collision events into coloured markers that expire, and asks physics components to draw
 * themselves. The event handlers feed Add, which stores a marker only while the contact switch is
 * on; Tick then ages, draws and drops the stored markers. Construction tries to subscribe to the
 * entity channels, and Tick tries again each frame until that has succeeded.
 */
#include "Engine/Physics/DebugCollision.h"

#include "Engine/Core/Core.h"
#include "Engine/Data/RegistryBool.h"
#include "Engine/Memory/AllocationScope.h"
#include "Engine/DevTools/DebugGraphics.h"
#include "Engine/Entities/Entity.h"
#include "Engine/Entities/EntityHandle.h"
#include "Engine/Entities/SceneManager.h"
#include "Engine/Math/VXMath.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/PhysicsComponent.h"
#include "Engine/Render/ModelEntity.h"

RegistryBool g_DebugCollision_RenderContactPoints("Debug\\Collision", "RenderContactPoints", false);
RegistryBool g_DebugCollision_RenderCollision("Debug\\Collision", "RenderCollision", false);

DebugCollision::DebugCollision() : m_Collisions(10, 10, 0x7FFFFFFF), m_Listening(0)
{
    ListenForCollisions();
}

void DebugCollision::ListenForCollisions()
{
    // Tick comes through here each frame; without this guard the handlers would be added again and
    // each contact would leave several markers.
    if (m_Listening)
        return;
    EventSystem::Channel* pChannel = TEntityTypeChannel<ModelEntityChannel>::Instance()->GetChannel();
    if (pChannel == nullptr)
        return;
    pChannel->AddHandler("OnCollisionDetected", this, &DebugCollision::OnCollisionDetected);
    if (EventSystem::Channel* pCharacters = TEntityTypeChannel<CharacterEntityChannel>::Instance()->GetChannel())
    {
        pCharacters->AddHandler("OnCharacterCollisionDetected", this, &DebugCollision::OnChar2CharCollisionDetected);
        pCharacters->AddHandler("OnModelCollisionDetected", this, &DebugCollision::OnChar2ModelCollisionDetected);
    }
    // Reached only once the model channel exists; the early return above leaves the flag at 0, so
    // the next Tick retries.
    m_Listening = 1;
}

// The colour tells the kinds of contact apart: green for character against character, blue for
// character against model, red for contacts reported on the model entities' channel.
void DebugCollision::OnChar2CharCollisionDetected(EntityHandle*, EntityHandle*, Vector position, Vector normal, float,
                                                  int, int)
{
    Add(position, normal, 1.0f, 0xFF00FF00);
}

void DebugCollision::OnChar2ModelCollisionDetected(EntityHandle*, EntityHandle*, Vector position, Vector normal, float,
                                                   float, int, int)
{
    Add(position, normal, 1.0f, 0xFF0000FF);
}

void DebugCollision::OnCollisionDetected(EntityHandle*, EntityHandle*, Vector position, Vector normal, float, float,
                                         int, int)
{
    Add(position, normal, 1.0f, 0xFFFF0000);
}

DebugCollision* DebugCollision::Instance()
{
    // The lambda runs once, on the first call, so the memory scope and the allocation tag apply to
    // this single allocation and not to later calls.
    static DebugCollision* s_pInstance = [] {
        ResidentScope scope;
        VXSetMemoryInfo(__FILE__, __LINE__);
        return new DebugCollision();
    }();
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
    ListenForCollisions();
    // While the switch is off, stored markers do not age; they carry on with their remaining time
    // when it is turned on again.
    if (g_DebugCollision_RenderContactPoints)
    {
        DebugGraphics* pGraphics = Core::GetDebugGraphics();
        const Vector   up(0.0f, 1.0f, 0.0f);
        for (int i = 0; i < m_Collisions.GetSize();)
        {
            CollisionMarker& marker = m_Collisions[i];
            // Ageing comes before drawing: a marker of 1.0 second with ticks of 0.25 is drawn at
            // 0.75, 0.5 and 0.25 left and removed at 0.
            marker.time -= deltaSeconds;
            if (marker.time <= 0.0f)
            {
                // The next marker takes this index and is looked at next.
                m_Collisions.RemoveSorted(i);
                continue;
            }
            // Markers age and expire even when there is no debug graphics to draw them.
            if (pGraphics != nullptr)
            {
                pGraphics->SetColor(marker.color);
                pGraphics->RenderArrow(&marker.mark, &marker.normal, &up, 1.0f, &Math::IdentityMatrix);
            }
            ++i;
        }
    }
    if (g_DebugCollision_RenderCollision)
    {
        SceneManager* pScene = SceneManager::Instance();
        for (int i = 0; i < pScene->GetNumEntities(); ++i)
        {
            // A slot may have no handle, a handle no entity and an entity no physics component;
            // each is passed over.
            EntityHandle*     pHandle = pScene->GetEntityByIndex(i);
            Entity*           pEntity = pHandle != nullptr ? pHandle->GetEntity() : nullptr;
            PhysicsComponent* pComponent = pEntity != nullptr ? pEntity->GetPhysicsComponent() : nullptr;
            if (pComponent != nullptr)
                pComponent->Render();
        }
    }
}
