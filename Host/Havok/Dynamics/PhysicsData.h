// What a physics packfile holds of simulation: its physics systems, in the order they were saved.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Dynamics/PhysicsSystem.h"

#include <vector>

class hkpPhysicsData : public hkReferencedObject
{
public:
    ~hkpPhysicsData() override
    {
        for (hkpPhysicsSystem* pSystem : m_systems)
            pSystem->removeReference();
    }

    // Takes a reference.
    void addPhysicsSystem(hkpPhysicsSystem* system)
    {
        system->addReference();
        m_systems.push_back(system);
    }
    const std::vector<hkpPhysicsSystem*>& getPhysicsSystems() const { return m_systems; }

private:
    std::vector<hkpPhysicsSystem*> m_systems;
};
