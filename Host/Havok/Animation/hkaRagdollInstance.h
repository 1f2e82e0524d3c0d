// A ragdoll: one rigid body per bone of its skeleton and, for every bone but the root, the
// constraint that joins the bone's body (A) to its parent's (B). The skeleton belongs to whoever
// loaded it and outlives the instance.
#pragma once

#include "Host/Havok/Animation/hkaSkeleton.h"
#include "Host/Havok/Base/ReferencedObject.h"

#include <vector>

class hkpConstraintInstance;
class hkpRigidBody;

class hkaRagdollInstance : public hkReferencedObject
{
public:
    enum CloningMode
    {
        CLONE_INSTANCES_ONLY = 0
    };

    // Takes a reference on every body and constraint. Bones past the bodies given have none.
    hkaRagdollInstance(const std::vector<hkpRigidBody*>& bodies, const std::vector<hkpConstraintInstance*>& constraints,
                       const hkaSkeleton* skeleton);
    ~hkaRagdollInstance() override;

    // New bodies (clones of these) and new constraint instances on them over the same joint data and
    // skeleton; the caller owns the creation reference.
    hkaRagdollInstance* clone(CloningMode mode = CLONE_INSTANCES_ONLY) const;

    int                getNumBones() const { return (int)m_rigidBodies.size(); }
    hkpRigidBody*      getRigidBodyOfBone(int bone) const;
    int                getParentOfBone(int bone) const;
    const hkaSkeleton* getSkeleton() const { return m_skeleton; }
    // The bone whose body it is, or -1.
    int                getBoneIndexOfRigidBody(const hkpRigidBody* body) const;

    const std::vector<hkpRigidBody*>&          getRigidBodyArray() const { return m_rigidBodies; }
    const std::vector<hkpConstraintInstance*>& getConstraintArray() const { return m_constraints; }

private:
    std::vector<hkpRigidBody*>          m_rigidBodies;
    std::vector<hkpConstraintInstance*> m_constraints;
    const hkaSkeleton*                  m_skeleton;
};
