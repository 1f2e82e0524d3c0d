// Creatures made the way a scene makes them, without a model: a box of known size stands in for one.
#pragma once

#include "Engine/Entities/SceneAsset.h"
#include "Engine/Math/Matrix.h"
#include "Engine/Physics/CharacterEntity.h"
#include "Engine/Physics/HavokManager.h"
#include "Quillmoth/Creatures/CreatureEntities.h"
#include "Tests/Engine/Core/DebugAssertCapture.h"
#include "Tests/Engine/Physics/PhysicsTestSupport.h"

#include <vector>

namespace creaturetest
{
// Gives a creature without a model a fixed size by overriding GetBoundingBox, and makes the kind's
// m_Proxy public so that a test can look at it.
template <class Kind>
class Boxed : public Kind
{
public:
    float GetBoundingBox(Vector* pCenter, Vector* pHalf) override
    {
        // With centre height 4 and half height 4 the box runs from y = 0 to y = 8, so it stands on
        // the ground level at which Make places the creature.
        pCenter->Set(0.0f, 4.0f, 0.0f, 0.0f);
        pHalf->Set(10.0f, 4.0f, 12.0f, 0.0f);
        return 16.0f;
    }
    using Kind::m_Proxy;
};

// Makes and destroys creatures in a physics world of its own.
class CreatureWorld
{
public:
    CreatureWorld()
    {
        physicstest::SetPhysicsWorldSize(10000.0f);
        HavokManager::Instance()->InitWorld();
        Creatures::RegisterAll();
    }
    ~CreatureWorld()
    {
        // Destroy erases the entry it is given, so the loop counts down and takes the newest
        // creature first; an empty list ends it at once.
        for (size_t i = m_Entities.size(); i-- > 0;)
            Destroy(m_Entities[i]);
        EventSystem::Instance()->Flush();
        HavokManager::Instance()->UnInitWorld();
    }

    // Runs Initialize, AddEntity and PostInitialize in that order, so the entity is already in the
    // scene asset when PostInitialize runs. The world keeps ownership: the caller must not delete
    // the pointer, but may hand it to Destroy early.
    template <class Kind>
    Boxed<Kind>* Make(float x, float z, int human = 0, const char* pPrefix = "", int respawn = 0)
    {
        CharacterEntityDesc desc;
        desc.m_EntityID = EntityID::Create();
        desc.m_WorldMatrix.SetIdentity();
        desc.m_WorldMatrix.SetTranslation(Vector(x, 0.0f, z, 1.0f));
        desc.m_Mass = 10.0f;
        desc.m_PlayerIsHuman = (unsigned char)human;
        desc.m_ProxyOffset.Set(0.0f, 8.0f, 0.0f, 0.0f);
        desc.m_ProxyVolume.SetShape(ShapeType_Sphere);
        desc.m_ProxyVolume.SetDimensions(Vector(16.0f, 16.0f, 16.0f, 0.0f));
        desc.m_Respawn.enable = respawn;
        desc.m_Respawn.time = 1.0f;
        snprintf(desc.m_CharacterPrefix, sizeof(desc.m_CharacterPrefix), "%s", pPrefix);
        desc.m_pCombatPhysicsHandle = m_pCombatPhysics;
        desc.m_pModelHandle = m_pModel;
        snprintf(desc.m_Name, sizeof(desc.m_Name), "%s", Kind::Type.ClassName);
        DebugTesting::AssertCapture capture;
        Boxed<Kind>*                p = new Boxed<Kind>;
        p->Initialize(&desc);
        SceneAsset::AddEntity(p);
        p->PostInitialize(&desc);
        m_Entities.push_back(p);
        return p;
    }

    void Destroy(Entity* p)
    {
        // Leaving the list comes before the delete, so that the destructor does not destroy this
        // creature a second time.
        for (size_t i = 0; i < m_Entities.size(); ++i)
            if (m_Entities[i] == p)
                m_Entities.erase(m_Entities.begin() + (long)i);
        DebugTesting::AssertCapture capture;
        p->UnInitialize();
        SceneAsset::RemoveEntity(p);
        delete p;
    }

    static EntityHandle* HandleOf(Entity* p) { return SceneAsset::GetEntityHandle(p->GetEntityID()); }

    // The combat physics asset and the model the next creatures are made with; none by default.
    AssetHandle* m_pCombatPhysics = nullptr;
    AssetHandle* m_pModel = nullptr;

private:
    std::vector<Entity*> m_Entities;
};
} // namespace creaturetest
