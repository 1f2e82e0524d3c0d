// Actions: program code the world runs before each step, acting on its entities and phantoms.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"
#include "Host/Havok/Math.h"

#include <stdint.h>

#include <vector>

class hkpEntity;
class hkpPhantom;
class hkpWorld;

struct hkStepInfo
{
    hkReal m_startTime;
    hkReal m_endTime;
    hkReal m_deltaTime;
    hkReal m_invDeltaTime;
};

class hkpAction : public hkReferencedObject
{
public:
    hkpAction() : m_userData(0), m_world(nullptr) {}

    virtual void applyAction(const hkStepInfo& stepInfo) = 0;
    virtual void getEntities(std::vector<hkpEntity*>& entitiesOut) = 0;
    virtual void getPhantoms(std::vector<hkpPhantom*>& phantomsOut) {}
    // The same action on the entities and phantoms given in the order getEntities and getPhantoms
    // report them.
    virtual hkpAction* clone(const std::vector<hkpEntity*>& newEntities,
                             const std::vector<hkpPhantom*>& newPhantoms) const = 0;

    hkpWorld* getWorld() const { return m_world; }

    uintptr_t m_userData;

private:
    hkpWorld* m_world;
    friend class hkpWorld;
};
