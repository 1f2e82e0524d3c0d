/*
 * Holds the members of a physics system and balances their reference counts: an add takes one
 * reference, and removal, replacement or destruction gives it back. Null members are ignored,
 * except actions, whose list may hold null entries that later loops must check for.
 */
#include "Host/Havok/Dynamics/PhysicsSystem.h"

#include "Host/Havok/Dynamics/Action.h"
#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/Phantom.h"
#include "Host/Havok/Dynamics/RigidBody.h"

hkpPhysicsSystem::~hkpPhysicsSystem()
{
    removeAll();
}

void hkpPhysicsSystem::addRigidBody(hkpRigidBody* body)
{
    if (body == nullptr)
        return;
    body->addReference();
    m_rigidBodies.push_back(body);
}

void hkpPhysicsSystem::addPhantom(hkpPhantom* phantom)
{
    if (phantom == nullptr)
        return;
    phantom->addReference();
    m_phantoms.push_back(phantom);
}

void hkpPhysicsSystem::addConstraint(hkpConstraintInstance* constraint)
{
    if (constraint == nullptr)
        return;
    constraint->addReference();
    m_constraints.push_back(constraint);
}

void hkpPhysicsSystem::addAction(hkpAction* action)
{
    if (action != nullptr)
        action->addReference();
    m_actions.push_back(action);
}

void hkpPhysicsSystem::removeRigidBody(int index)
{
    if (index < 0 || index >= (int)m_rigidBodies.size())
        return;
    // Released while the pointer is still in the list. Erasing then moves later bodies down one
    // index.
    m_rigidBodies[index]->removeReference();
    m_rigidBodies.erase(m_rigidBodies.begin() + index);
}

void hkpPhysicsSystem::replaceConstraint(int index, hkpConstraintInstance* constraint)
{
    if (index < 0 || index >= (int)m_constraints.size() || constraint == nullptr)
        return;
    // The new reference comes first: replacing a constraint by itself at count 1 goes to 2 and
    // back to 1, where the other order would destroy it.
    constraint->addReference();
    m_constraints[index]->removeReference();
    m_constraints[index] = constraint;
}

void hkpPhysicsSystem::removeAll()
{
    // Constraints and actions hold the bodies; they go first.
    for (hkpAction* pAction : m_actions)
        if (pAction != nullptr)
            pAction->removeReference();
    for (hkpConstraintInstance* pConstraint : m_constraints)
        pConstraint->removeReference();
    for (hkpPhantom* pPhantom : m_phantoms)
        pPhantom->removeReference();
    for (hkpRigidBody* pBody : m_rigidBodies)
        pBody->removeReference();
    // Emptied lists make a second call harmless, as when the destructor runs after an explicit
    // removeAll.
    m_actions.clear();
    m_constraints.clear();
    m_phantoms.clear();
    m_rigidBodies.clear();
}
