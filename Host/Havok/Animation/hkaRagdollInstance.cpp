/*
 * Holds counted references to a ragdoll's bodies and constraints and copies the whole set. The
 * position in the body array is the bone index throughout, and clone relies on the same positions
 * to match old bodies to new ones. The skeleton is only pointed to, so a clone shares it.
 */
#include "Host/Havok/Animation/hkaRagdollInstance.h"

#include "Host/Havok/Dynamics/Constraint.h"
#include "Host/Havok/Dynamics/RigidBody.h"

hkaRagdollInstance::hkaRagdollInstance(const std::vector<hkpRigidBody*>& bodies,
                                       const std::vector<hkpConstraintInstance*>& constraints,
                                       const hkaSkeleton* skeleton)
    : m_rigidBodies(bodies), m_constraints(constraints), m_skeleton(skeleton)
{
    for (hkpRigidBody* pBody : m_rigidBodies)
        pBody->addReference();
    for (hkpConstraintInstance* pConstraint : m_constraints)
        pConstraint->addReference();
}

hkaRagdollInstance::~hkaRagdollInstance()
{
    // The constraints go first, while the bodies they join are still held.
    for (hkpConstraintInstance* pConstraint : m_constraints)
        pConstraint->removeReference();
    for (hkpRigidBody* pBody : m_rigidBodies)
        pBody->removeReference();
}

hkpRigidBody* hkaRagdollInstance::getRigidBodyOfBone(int bone) const
{
    return bone >= 0 && bone < (int)m_rigidBodies.size() ? m_rigidBodies[bone] : nullptr;
}

int hkaRagdollInstance::getParentOfBone(int bone) const
{
    // Checked against the skeleton, not the bodies, so a bone without a body still has a parent;
    // -1 stands for a root and for a bad index alike.
    if (m_skeleton == nullptr || bone < 0 || bone >= (int)m_skeleton->m_parentIndices.size())
        return -1;
    return m_skeleton->m_parentIndices[bone];
}

int hkaRagdollInstance::getBoneIndexOfRigidBody(const hkpRigidBody* body) const
{
    for (size_t i = 0; i < m_rigidBodies.size(); ++i)
        if (m_rigidBodies[i] == body)
            return (int)i;
    return -1;
}

hkaRagdollInstance* hkaRagdollInstance::clone(CloningMode) const
{
    std::vector<hkpRigidBody*> bodies;
    bodies.reserve(m_rigidBodies.size());
    for (hkpRigidBody* pBody : m_rigidBodies)
        bodies.push_back(pBody->clone());
    auto newFor = [&](const hkpEntity* pOld) -> hkpEntity* {
        for (size_t i = 0; i < m_rigidBodies.size(); ++i)
            if (m_rigidBodies[i] == pOld)
                return bodies[i];
        // An entity that is not one of this ragdoll's bodies is handed to the constraint's clone
        // as null.
        return nullptr;
    };
    std::vector<hkpConstraintInstance*> constraints;
    constraints.reserve(m_constraints.size());
    for (hkpConstraintInstance* pConstraint : m_constraints)
        constraints.push_back(pConstraint->clone(newFor(pConstraint->getEntityA()), newFor(pConstraint->getEntityB()),
                                                 hkpConstraintInstance::CLONE_INSTANCES_ONLY));
    hkaRagdollInstance* pClone = new hkaRagdollInstance(bodies, constraints, m_skeleton);
    // The new instance has taken its own references, so the creation ones are dropped; doing this
    // earlier could destroy the clones.
    for (hkpConstraintInstance* pConstraint : constraints)
        pConstraint->removeReference();
    for (hkpRigidBody* pBody : bodies)
        pBody->removeReference();
    return pClone;
}
