// A ragdoll of the entity's physics asset, cloned for the entity and driven as keyframed bodies
// after its animated pose each frame: other bodies collide with the moving limbs, and each limb is
// one entity part that events can name. The root object is the system's first body (offset
// identity).
//
// The owner calls UpdatePose once a frame with the animation's pose and where the model stands. A
// new hierarchy, one after Snap() and one whose animation turned more than 45 degrees away from the
// owner's matrix in one frame only primes on its next update (nothing moves), and drives after.
#pragma once

#include "Engine/Physics/PhysicsComponent.h"
#include "Host/Havok/Animation/hkaKeyFrameHierarchyUtility.h"

#include <vector>

class hkaPose;
class hkaRagdollInstance;
class hkaSkeletonMapper;
class hkpRigidBody;

class RigidBodyHierarchyComponent : public PhysicsComponent
{
public:
    RigidBodyHierarchyComponent();
    ~RigidBodyHierarchyComponent() override;

    void  GetPhysicsMatrix(Matrix* pOut) override;
    void  AddPhysicsSystemToWorld() override;
    int   GetWorldObjectIndex(hkpWorldObject* pObject) override;
    int   GetWorldObjectIndex(const char* pName) override;
    int   GetMappedBoneIndex(const char* pBoneName) override;
    void  SnapRootToMatrix(const Matrix& matrix) override;
    float GetMass() override;
    void  ChangeCollisionLayer(CollisionLayer layer) override;
    void  CopyVelocity(PhysicsComponent* pOther) override;
    void  GetLinearVelocity(Vector* pOut) override;
    void  ApplyForce(const Vector& force, float timeStep) override;
    void  SetLinearVelocity(const Vector& velocity) override;
    void  SetAngularVelocity(const Vector& velocity) override;
    void  InitializePhysics() override;
    void  UninitializePhysics() override;

    void UpdatePose(float deltaSeconds, hkaPose* pPose, const hkQsTransform& worldFromModel, int snap);
    void Snap() { m_InitController = 0; }
    void ResetVelocity();
    void InitializeKeyFrameUtilities();
    void ApplyKeyFrame(hkaKeyFrameHierarchyUtility::KeyFrameData* pData, float deltaSeconds, int snap);

    hkaRagdollInstance* GetRagdollInstance() const { return m_pRagdollInstance; }
    hkaSkeletonMapper*  GetHighToLowMapper() const { return m_pHighToLowMapper; }
    hkaSkeletonMapper*  GetLowToHighMapper() const { return m_pLowToHighMapper; }
    // The collision system group of this ragdoll; every hierarchy gets its own.
    int                 GetRagdollLayer() const { return m_RagdollLayer; }
    int                 IsPrimed() const { return m_InitController; }

    // The control entry of the drive.
    static const hkaKeyFrameHierarchyUtility::ControlData& GetControlData();
    // Ragdolls of more bodies do not collide with themselves at all.
    enum { MAX_SELF_COLLIDING_BODIES = 30 };

private:
    hkpRigidBody* GetRootBody() const;
    // The bodies' world transforms drawn with the ragdoll skeleton.
    void          DrawBodyPose();
    // The filter info of ragdoll body i on the layer.
    unsigned int CalcBodyFilterInfo(CollisionLayer layer, int bone, int numBones) const;

    hkaRagdollInstance*                               m_pRagdollInstance;
    hkaSkeletonMapper*                                m_pHighToLowMapper;
    hkaSkeletonMapper*                                m_pLowToHighMapper;
    unsigned char                                     m_InitController;
    int                                               m_RagdollLayer;
    hkaKeyFrameHierarchyUtility::BodyData             m_BodyData;
    std::vector<hkaKeyFrameHierarchyUtility::WorkElem> m_WorkElem;
    std::vector<char>                                 m_PoseMemory;
};
