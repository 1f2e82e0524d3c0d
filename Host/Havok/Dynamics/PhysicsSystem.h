// A group of bodies, phantoms, constraints and actions added to and removed from a world together.
// The system keeps a reference on each member.
#pragma once

#include "Host/Havok/Base/ReferencedObject.h"

#include <stdint.h>

#include <string>
#include <vector>

class hkpAction;
class hkpConstraintInstance;
class hkpPhantom;
class hkpRigidBody;

class hkpPhysicsSystem : public hkReferencedObject
{
public:
    hkpPhysicsSystem() : m_userData(0), m_active(true) {}
    ~hkpPhysicsSystem() override;

    void addRigidBody(hkpRigidBody* body);
    void addPhantom(hkpPhantom* phantom);
    void addConstraint(hkpConstraintInstance* constraint);
    // A null action is kept as a null entry.
    void addAction(hkpAction* action);
    void removeRigidBody(int index);
    // The constraint at the index gives way to another (the system takes a reference on it).
    void replaceConstraint(int index, hkpConstraintInstance* constraint);
    void removeAll();

    const std::vector<hkpRigidBody*>&          getRigidBodies() const { return m_rigidBodies; }
    const std::vector<hkpPhantom*>&            getPhantoms() const { return m_phantoms; }
    const std::vector<hkpConstraintInstance*>& getConstraints() const { return m_constraints; }
    const std::vector<hkpAction*>&             getActions() const { return m_actions; }

    const char* getName() const { return m_name.c_str(); }
    void        setName(const char* name) { m_name = name != nullptr ? name : ""; }
    uintptr_t   getUserData() const { return m_userData; }
    void        setUserData(uintptr_t data) { m_userData = data; }
    bool        isActive() const { return m_active; }
    void        setActive(bool active) { m_active = active; }

private:
    std::vector<hkpRigidBody*>          m_rigidBodies;
    std::vector<hkpPhantom*>            m_phantoms;
    std::vector<hkpConstraintInstance*> m_constraints;
    std::vector<hkpAction*>             m_actions;
    std::string                         m_name;
    uintptr_t                           m_userData;
    bool                                m_active;
};
