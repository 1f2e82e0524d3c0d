// A physics world and a scene for volume tests: entities placed by code, characters as keyframed
// boxes on the movement proxy's layer, all taken down again after the test.
#pragma once

#include "Engine/Data/RegistryFloat.h"
#include "Engine/Entities/TriggerComponent.h"
#include "Engine/Entities/TriggerEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Engine/Physics/HavokWorldScopedWriteLock.h"
#include "Host/Havok/Dynamics/RigidBody.h"
#include "Host/Havok/Dynamics/World.h"
#include "Tests/Engine/Entities/SceneTestSupport.h"
#include "Tests/Engine/Entities/TestCharacterEntity.h"

#include <stdio.h>

#include <vector>

// The world must hold the test's placements.
inline RegistryFloat g_VolumeTestWorldSize("Game", "PhysicsWorldSize", 10000.0f);

// Owns what the tests create: Place records entities and Character records bodies, and TearDown
// releases both lists. A derived SetUp must call this one first, since the physics world is
// created here.
class VolumeSceneFixture : public scenetest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // Set before InitWorld so that the size is in force when the world is built, whatever an
        // earlier test left behind.
        g_VolumeTestWorldSize = 10000.0f;
        HavokManager::Instance()->InitWorld();
    }
    void TearDown() override
    {
        // The scene lets go of the entity first, while it is still registered with SceneAsset and
        // its handle can be looked up; deletion comes last.
        for (Entity* pEntity : m_Entities)
        {
            SceneManager::Instance()->RemoveEntity(HandleOf(pEntity));
            pEntity->UnInitialize();
            SceneAsset::RemoveEntity(pEntity);
            delete pEntity;
        }
        m_Entities.clear();
        // Removing the body drops the world's reference, and removeReference drops the one
        // AddProxyBody handed over.
        for (hkpRigidBody* pBody : m_Bodies)
        {
            HavokWorldScopedWriteLock lock;
            if (lock.GetWorld() != nullptr && pBody->getWorld() != nullptr)
                lock.GetWorld()->removeEntity(pBody);
            pBody->removeReference();
        }
        m_Bodies.clear();
        // Delivers whatever the teardown queued, so it does not surface in the next test.
        EventSystem::Instance()->Flush();
        TriggerEntity::SetPlayerOfCharacter(nullptr);
        TriggerComponent::SetTriggerLock(0);
        HavokManager::Instance()->UnInitWorld();
        SceneFixture::TearDown();
    }

    // Takes ownership of the entity and overwrites the id and name in the descriptor, cutting a
    // name that is too long. Initialize must run before the entity is registered, because the id
    // comes from the descriptor.
    template <class T>
    T* Place(T* pEntity, EntityDesc* pDesc, const char* pName)
    {
        pDesc->m_EntityID = EntityID::Create();
        snprintf(pDesc->m_Name, sizeof(pDesc->m_Name), "%s", pName);
        pEntity->Initialize(pDesc);
        SceneManager::Instance()->AddEntity(SceneAsset::AddEntity(pEntity));
        m_Entities.push_back(pEntity);
        return pEntity;
    }

    TestCharacterEntity* Character(const char* pName, float x, int isCharacter = 1)
    {
        EntityDesc desc;
        desc.m_WorldMatrix.SetTranslation(Vector(x, 0.0f, 0.0f, 1.0f));
        TestCharacterEntity* pCharacter = Place(new TestCharacterEntity, &desc, pName);
        pCharacter->m_IsCharacter = isCharacter;
        // Must follow Place, because AddProxyBody looks up the handle of an entity that Place has
        // registered.
        m_Bodies.push_back(pCharacter->AddProxyBody(x));
        EXPECT_NE(nullptr, pCharacter->m_pBody->getWorld());
        return pCharacter;
    }

    std::vector<Entity*>       m_Entities;
    std::vector<hkpRigidBody*> m_Bodies;
};
